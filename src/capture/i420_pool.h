#pragma once
// The I420 pictures the screen feed sends, a few of them: each remembers the rows it has lacked
// since it was last filled, so filling it again converts only those. A picture is free again once
// every buffer made of it is gone.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "capture/i420_conversion.h"
#include "core/gst_ptr.h"
#include "core/helper_thread.h"
#include "core/row_spans.h"

namespace nelvora {

// Pictures in flight at once: the last one sent (kept for repeats), one being filled and the
// rest in the encoder. More are never needed, since the encoder lets go of each once encoded.
inline constexpr std::size_t MAX_I420_PICTURES = 4;

class I420Pool {
public:
    // `freed` is called, from whichever thread lets go of it, when a picture becomes free; a
    // picture still downstream may call it after the pool is gone.
    I420Pool(int width, int height, std::function<void()> freed);
    I420Pool(const I420Pool&) = delete;
    I420Pool& operator=(const I420Pool&) = delete;

    // The caps of what fill makes.
    GstMiniPtr<GstCaps> caps(int fps) const;

    // These rows of the picture changed: every picture lacks them from now on.
    void changed(const RowSpans& rows);
    // Whether a picture is free to be filled.
    bool can_fill() const;
    // Converts into a free picture the rows it lacks of `from`, which must be the whole picture
    // as it is now, and returns it as a buffer; none while every picture is held.
    GstMiniPtr<GstBuffer> fill(const BgrxPicture& from);
    // The rows the last fill converted.
    int rows_converted() const { return rows_converted_; }

private:
    struct Slot;
    static void release(gpointer hold);
    GstVideoInfo info_{};
    std::function<void()> freed_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::unique_ptr<HelperThread> helper_;  // from the first fill with many rows
    int rows_converted_ = 0;
};

}  // namespace nelvora
