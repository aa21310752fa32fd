/*
 * Keeps up to MAX_I420_PICTURES I420 pictures, each a Slot whose lacking holds the rows changed
 * since it was last filled. changed adds rows to every slot. fill picks a slot no buffer holds, or
 * makes one, converts only its lacking rows from the BGRx picture, and hands its memory out as a
 * read-only GstBuffer. Large fills are split with a helper thread. When that buffer is freed,
 * release clears the slot's held flag and calls freed, so the caller can fill again.
 */
#include "capture/i420_pool.h"

#include <algorithm>
#include <atomic>

namespace nelvora {

namespace {

// A fill of at least this many rows is shared with the helper thread: below it the hand-over
// costs more than it saves.
constexpr int SHARED_ROWS = 128;

// The rows of `spans` split into two sets of about the same size, cut on an even row.
std::pair<RowSpans, RowSpans> halves(const RowSpans& spans) {
    std::pair<RowSpans, RowSpans> out;
    // left counts the rows still owed to the first half. E.g. spans [0,10) and [20,30) give left
    // 10: the first span goes wholly to the first half, and the second span is cut at 20, so all
    // of it goes to the second.
    int left = spans.rows() / 2;
    for (const RowSpan& span : spans.spans()) {
        const int first = std::min(span.bottom, span.top + std::max(0, left));
        // An odd cut is rounded up to an even row so a chroma row is never split, e.g. top 0 and
        // left 5 give first 5 and cut 6.
        const int cut = first == span.bottom ? first : std::min(span.bottom, (first + 1) & ~1);
        out.first.add(span.top, cut);
        out.second.add(cut, span.bottom);
        left -= cut - span.top;
    }
    return out;
}

}  // namespace

struct I420Pool::Slot {
    std::vector<std::uint8_t> memory;
    RowSpans lacking;
    // Set while a buffer made of this memory is downstream; atomic because release runs on
    // whatever thread frees the buffer.
    std::atomic<bool> held{false};
    // A copy of the pool's callback, so release can call it even after the pool is gone.
    std::function<void()> freed;
};

void I420Pool::release(gpointer hold) {
    // hold is the heap copy of the slot's shared_ptr made by fill, which keeps the slot's memory
    // alive until this delete even if the pool was destroyed.
    auto* slot = static_cast<std::shared_ptr<Slot>*>(hold);
    (*slot)->held = false;
    (*slot)->freed();
    delete slot;
}

I420Pool::I420Pool(int width, int height, std::function<void()> freed) : freed_(std::move(freed)) {
    gst_video_info_set_format(&info_, GST_VIDEO_FORMAT_I420, static_cast<guint>(width), static_cast<guint>(height));
    gst_video_colorimetry_from_string(&info_.colorimetry, I420_COLORIMETRY);
}

GstMiniPtr<GstCaps> I420Pool::caps(int fps) const {
    // A copy, so the stored info never gains a frame rate.
    GstVideoInfo info = info_;
    info.fps_n = fps;
    info.fps_d = 1;
    return GstMiniPtr<GstCaps>(gst_video_info_to_caps(&info));
}

void I420Pool::changed(const RowSpans& rows) {
    // Rows are only ever added here; a slot held downstream gains them too and converts them at
    // its next fill.
    const RowSpans even = rows.even(GST_VIDEO_INFO_HEIGHT(&info_));
    for (const auto& slot : slots_) slot->lacking.add(even);
}

bool I420Pool::can_fill() const {
    // True when the pool can still grow or some slot has no buffer out.
    return slots_.size() < MAX_I420_PICTURES ||
           std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return !slot->held.load(); });
}

GstMiniPtr<GstBuffer> I420Pool::fill(const BgrxPicture& from) {
    std::shared_ptr<Slot> slot;
    for (const auto& candidate : slots_) {
        if (!candidate->held.load()) {
            slot = candidate;
            break;
        }
    }
    // A new slot lacks every row, so its first fill converts the whole picture.
    if (!slot) {
        if (slots_.size() >= MAX_I420_PICTURES) return nullptr;
        slot = std::make_shared<Slot>();
        slot->memory.resize(GST_VIDEO_INFO_SIZE(&info_));
        slot->lacking.add(0, GST_VIDEO_INFO_HEIGHT(&info_));
        slot->freed = freed_;
        slots_.push_back(slot);
    }
    I420Picture to;
    for (int plane = 0; plane < 3; ++plane) {
        to.planes[plane] = slot->memory.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info_, plane);
        to.strides[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&info_, plane);
    }
    const auto convert = [&from, to](const RowSpans& spans) {
        for (const RowSpan& rows : spans.spans()) convert_to_i420(from, to, {0, rows.top, from.width, rows.bottom});
    };
    // Recorded before conversion, because lacking is cleared below.
    rows_converted_ = slot->lacking.rows();
    if (rows_converted_ >= SHARED_ROWS) {
        if (!helper_) helper_ = std::make_unique<HelperThread>("screen-convert");
        const auto [mine, theirs] = halves(slot->lacking);
        // The helper captures locals by reference, so wait must return before they go out of
        // scope. halves cuts on even rows, so the two threads never write the same chroma row.
        helper_->start([&convert, &theirs] { convert(theirs); });
        convert(mine);
        helper_->wait();
    } else {
        convert(slot->lacking);
    }
    slot->lacking.clear();
    // Marked held before the buffer exists, so no later fill can pick this slot while it is out.
    slot->held = true;
    auto* hold = new std::shared_ptr<Slot>(slot);
    // The buffer wraps the slot's memory without copying; release runs with hold when its last
    // reference goes.
    return GstMiniPtr<GstBuffer>(gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, slot->memory.data(),
                                                             slot->memory.size(), 0, slot->memory.size(), hold,
                                                             release));
}

}  // namespace nelvora
