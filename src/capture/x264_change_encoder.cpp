#include "capture/x264_change_encoder.h"

#include <gst/video/gstvideoencoder.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "capture/changed_macroblocks.h"
#include "capture/changed_rows_meta.h"
#include "capture/h264_picture_order.h"
#include "capture/h264_skip_frame.h"

// x264.h needs the fixed-width integer types declared first.
#include <x264.h>

namespace nelvora {

void mark_unchanged_macroblocks(const RowSpans& changed, int mb_width, int mb_height, std::uint8_t* map) {
    std::memset(map, X264_MBINFO_CONSTANT, static_cast<std::size_t>(mb_width) * mb_height);
    for (const RowSpan& span : changed.spans()) {
        const int first = std::max(span.top, 0) / 16;
        const int end = std::min((span.bottom + 15) / 16, mb_height);
        if (first < end) std::memset(map + first * mb_width, 0, static_cast<std::size_t>(end - first) * mb_width);
    }
}

namespace {

GST_DEBUG_CATEGORY_STATIC(x264_change_debug);

// The cap's buffer, as x264enc's default: 600 ms at the cap rate.
constexpr guint VBV_BUFFER_MS = 600;
// The most macroblocks a picture may change to go out without x264 (384 bytes each, as they are):
// a few typed characters, a pointer's move.
constexpr std::size_t PATCH_MACROBLOCKS = 8;
// Property defaults, x264enc's own.
constexpr guint DEFAULT_BITRATE = 2048;
constexpr guint DEFAULT_QUANTIZER = 21;
constexpr guint DEFAULT_QP_MIN = 10;

enum Property : guint { PROP_0, PROP_BITRATE, PROP_QUANTIZER, PROP_QP_MIN, PROP_KEY_INT_MAX, PROP_THREADS, PROP_REFINED };

// What the element knows of the stream beyond x264: enough to send a picture that changed little
// without encoding it.
struct RepeatState {
    std::optional<H264StreamFacts> facts;  // none: every picture goes through x264, as it made it
    std::optional<std::uint32_t> frame_num;  // of x264's last picture
    std::uint32_t order = 0;  // the next picture's place in the stream's order
    int quality = 0;  // the quantizer x264 refines to
    int last_qp = 0;  // of x264's last picture
    GstBuffer* reference = nullptr;  // the picture x264 was last given
    RowSpans since_reference;  // rows changed since it, in the pictures sent without x264
    const void* previous_memory = nullptr;  // of the last picture given: the same again is a repeat

    void forget() {
        frame_num.reset();
        if (reference) gst_buffer_unref(reference);
        reference = nullptr;
        since_reference.clear();
        previous_memory = nullptr;
    }
};

}  // namespace

struct NelvoraX264Enc {
    GstVideoEncoder parent;
    x264_t* x264;
    RepeatState* repeat;
    GstVideoCodecState* input;
    int mb_width;
    int mb_height;
    // Settings, read when the encoder opens.
    guint bitrate;      // kbit/s, the cap
    guint quantizer;    // constant quality
    guint qp_min;
    guint key_int_max;  // frames
    guint threads;      // 0: as many as x264 likes
    gboolean refined;   // x264's last picture came out at or below its quality
};

struct NelvoraX264EncClass {
    GstVideoEncoderClass parent_class;
};

G_DEFINE_TYPE(NelvoraX264Enc, nelvora_x264_enc, GST_TYPE_VIDEO_ENCODER)

namespace {

NelvoraX264Enc* self_of(gpointer object) { return reinterpret_cast<NelvoraX264Enc*>(object); }

void log_to_gst(void*, int level, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const GstDebugLevel gst_level = level <= X264_LOG_ERROR ? GST_LEVEL_ERROR
                                    : level == X264_LOG_WARNING ? GST_LEVEL_WARNING
                                                                : GST_LEVEL_DEBUG;
    GST_CAT_LEVEL_LOG(x264_change_debug, gst_level, nullptr, "%s", text);
}

void close_encoder(NelvoraX264Enc* self) {
    if (self->x264) x264_encoder_close(self->x264);
    self->x264 = nullptr;
    self->repeat->forget();
    self->repeat->facts.reset();
}

// The stream's parameters, for the pictures sent without x264.
void learn_stream(NelvoraX264Enc* self) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int size = x264_encoder_headers(self->x264, &nals, &count);
    // x264 keeps the units back to back in one block.
    if (size > 0 && count > 0) self->repeat->facts = read_stream_facts({nals[0].p_payload, std::size_t(size)});
    if (!self->repeat->facts) GST_CAT_INFO_OBJECT(x264_change_debug, self, "every picture goes through x264");
}

bool open_encoder(NelvoraX264Enc* self, const GstVideoInfo& info) {
    close_encoder(self);
    x264_param_t param;
    if (x264_param_default_preset(&param, "ultrafast", "zerolatency") < 0) return false;
    param.pf_log = log_to_gst;
    param.i_log_level = X264_LOG_WARNING;
    GST_OBJECT_LOCK(self);
    param.i_threads = static_cast<int>(self->threads);
    if (self->key_int_max > 0) param.i_keyint_max = static_cast<int>(self->key_int_max);
    param.rc.i_rc_method = X264_RC_CRF;
    param.rc.f_rf_constant = static_cast<float>(self->quantizer);
    self->repeat->quality = static_cast<int>(self->quantizer);
    param.rc.i_qp_min = static_cast<int>(self->qp_min);
    param.rc.i_vbv_max_bitrate = static_cast<int>(self->bitrate);
    param.rc.i_vbv_buffer_size = static_cast<int>(self->bitrate * VBV_BUFFER_MS / 1000);
    GST_OBJECT_UNLOCK(self);
    param.i_bframe = 0;
    param.i_width = GST_VIDEO_INFO_WIDTH(&info);
    param.i_height = GST_VIDEO_INFO_HEIGHT(&info);
    param.i_csp = X264_CSP_I420;
    // Time stamps in nanoseconds, passed through. The rate control counts frames at the caps'
    // rate, as x264enc's does: taking the time stamps instead holds each frame back until the next.
    param.i_timebase_num = 1;
    param.i_timebase_den = GST_SECOND;
    if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0) {
        param.i_fps_num = static_cast<std::uint32_t>(GST_VIDEO_INFO_FPS_N(&info));
        param.i_fps_den = static_cast<std::uint32_t>(GST_VIDEO_INFO_FPS_D(&info));
    }
    // The decoder converts back with the matrix and range the picture was made with.
    const GstVideoColorimetry& colour = info.colorimetry;
    param.vui.i_colorprim = static_cast<int>(gst_video_color_primaries_to_iso(colour.primaries));
    param.vui.i_transfer = static_cast<int>(gst_video_transfer_function_to_iso(colour.transfer));
    param.vui.i_colmatrix = static_cast<int>(gst_video_color_matrix_to_iso(colour.matrix));
    param.vui.b_fullrange = colour.range == GST_VIDEO_COLOR_RANGE_0_255;
    param.b_aud = 1;
    param.b_annexb = 1;
    param.b_repeat_headers = 1;
    param.analyse.b_mb_info = 1;
    if (x264_param_apply_profile(&param, "baseline") < 0) return false;
    self->x264 = x264_encoder_open(&param);
    self->mb_width = (param.i_width + 15) / 16;
    self->mb_height = (param.i_height + 15) / 16;
    if (!self->x264) return false;
    learn_stream(self);
    return true;
}

GstFlowReturn finish_output(NelvoraX264Enc* self, std::span<const std::uint8_t> units, const x264_picture_t& out) {
    GstVideoEncoder* base = GST_VIDEO_ENCODER(self);
    GstVideoCodecFrame* frame = gst_video_encoder_get_frame(base, GPOINTER_TO_UINT(out.opaque));
    if (!frame) {
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Encoded a frame that was never given"), (nullptr));
        return GST_FLOW_ERROR;
    }
    frame->output_buffer = gst_video_encoder_allocate_output_buffer(base, units.size());
    gst_buffer_fill(frame->output_buffer, 0, units.data(), units.size());
    if (out.b_keyframe) GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame);
    return gst_video_encoder_finish_frame(base, frame);
}

GstFlowReturn encode(NelvoraX264Enc* self, x264_picture_t* in) {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    x264_picture_init(&out);
    const int size = x264_encoder_encode(self->x264, &nals, &count, in, &out);
    if (size < 0) {
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Encode x264 frame failed."), ("x264_encoder_encode returned %d", size));
        return GST_FLOW_ERROR;
    }
    if (size == 0 || count == 0) {
        self->repeat->frame_num.reset();
        return GST_FLOW_OK;
    }
    GST_CAT_LOG_OBJECT(x264_change_debug, self, "frame of %d bytes at quantizer %d%s", size, out.i_qpplus1 - 1,
                       out.b_keyframe ? ", a key frame" : "");
    // x264 keeps a frame's units back to back in one block.
    const std::span<const std::uint8_t> units(nals[0].p_payload, std::size_t(size));
    RepeatState& repeat = *self->repeat;
    if (!repeat.facts) return finish_output(self, units, out);
    repeat.frame_num = slice_frame_num(units, *repeat.facts);
    repeat.last_qp = out.i_qpplus1 - 1;
    GST_OBJECT_LOCK(self);
    self->refined = repeat.last_qp <= repeat.quality;
    GST_OBJECT_UNLOCK(self);
    if (out.b_keyframe) repeat.order = 0;  // x264's key pictures start the stream afresh (IDR)
    const auto ordered = with_picture_order(units, *repeat.facts, repeat.order);
    if (!ordered) {
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Encode x264 frame failed."), ("x264 made a unit it cannot be read back"));
        return GST_FLOW_ERROR;
    }
    repeat.order += 2;
    return finish_output(self, *ordered, out);
}

// Sends what x264 still holds (nothing with these settings, but a frame must never be lost).
GstFlowReturn drain(NelvoraX264Enc* self) {
    GstFlowReturn flow = GST_FLOW_OK;
    while (self->x264 && flow == GST_FLOW_OK && x264_encoder_delayed_frames(self->x264) > 0) flow = encode(self, nullptr);
    return flow;
}

void release(NelvoraX264Enc* self) {
    close_encoder(self);
    if (self->input) gst_video_codec_state_unref(self->input);
    self->input = nullptr;
}

gboolean on_set_format(GstVideoEncoder* base, GstVideoCodecState* state) {
    NelvoraX264Enc* self = self_of(base);
    drain(self);
    if (self->input) gst_video_codec_state_unref(self->input);
    self->input = gst_video_codec_state_ref(state);
    if (!open_encoder(self, state->info)) {
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Can not initialize x264 encoder."), (nullptr));
        return FALSE;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                        G_TYPE_STRING, "au", "profile", G_TYPE_STRING, "constrained-baseline", nullptr);
    GstVideoCodecState* output = gst_video_encoder_set_output_state(base, caps, state);
    gst_video_codec_state_unref(output);
    gst_video_encoder_set_latency(base, 0, 0);
    return TRUE;
}

// A picture that changed few macroblocks since the picture x264 was last given goes out without
// x264's whole-picture work: x264's last picture again with those macroblocks as they are, kept
// by nothing (no macroblock at all when the rows said to change hold what they held: a redraw,
// a space typed). x264 takes the first picture that changed more, told of every row changed
// since its last. A repeat (the same picture again) is for refining, so it always goes to x264,
// and so does every picture while x264's last came out coarser than the quality it refines to.
std::optional<std::vector<MacroblockSamples>> patch_for(const RepeatState& repeat, const GstVideoInfo& info,
                                                       GstBuffer* input, const RowSpans& rows) {
    if (!repeat.facts || !repeat.frame_num || !repeat.reference) return std::nullopt;
    // A picture still coarser than x264 makes it is refined by x264's pictures, changes included.
    if (repeat.last_qp > repeat.quality) return std::nullopt;
    GstVideoFrame now, before;
    if (!gst_video_frame_map(&now, &info, input, GST_MAP_READ)) return std::nullopt;
    if (!gst_video_frame_map(&before, &info, repeat.reference, GST_MAP_READ)) {
        gst_video_frame_unmap(&now);
        return std::nullopt;
    }
    auto blocks = changed_macroblocks(now, before, rows, PATCH_MACROBLOCKS);
    gst_video_frame_unmap(&before);
    gst_video_frame_unmap(&now);
    // Deblocked, a block sent as it is would not stay exact.
    if (blocks && !blocks->empty() && !repeat.facts->deblocking_control) return std::nullopt;
    return blocks;
}

GstFlowReturn send_patched(NelvoraX264Enc* self, GstVideoCodecFrame* frame, const std::vector<MacroblockSamples>& blocks) {
    RepeatState& repeat = *self->repeat;
    const std::vector<std::uint8_t> unit = patched_picture(*repeat.facts, *repeat.frame_num + 1, repeat.order, blocks);
    repeat.order += 2;
    GstVideoEncoder* base = GST_VIDEO_ENCODER(self);
    frame->output_buffer = gst_video_encoder_allocate_output_buffer(base, unit.size());
    gst_buffer_fill(frame->output_buffer, 0, unit.data(), unit.size());
    GST_CAT_LOG_OBJECT(x264_change_debug, self, "%zu macroblocks changed, sent as they are (%zu bytes)", blocks.size(),
                       unit.size());
    return gst_video_encoder_finish_frame(base, frame);
}

GstFlowReturn on_handle_frame(GstVideoEncoder* base, GstVideoCodecFrame* frame) {
    NelvoraX264Enc* self = self_of(base);
    if (!self->x264 || !self->input) {
        gst_video_codec_frame_unref(frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    RepeatState& repeat = *self->repeat;
    GstBuffer* input = frame->input_buffer;
    const void* memory = gst_buffer_n_memory(input) > 0 ? gst_buffer_peek_memory(input, 0) : nullptr;
    const bool again = memory && memory == repeat.previous_memory;
    repeat.previous_memory = memory;
    const bool key = GST_VIDEO_CODEC_FRAME_IS_FORCE_KEYFRAME(frame);
    std::optional<RowSpans> rows = changed_rows(input);
    if (rows && !key) {
        // The pictures sent without x264 since its last changed these rows too.
        rows->add(repeat.since_reference);
        if (!again) {
            if (const auto blocks = patch_for(repeat, self->input->info, input, *rows)) {
                repeat.since_reference = *rows;
                return send_patched(self, frame, *blocks);
            }
        }
    }
    GstVideoFrame video;
    if (!gst_video_frame_map(&video, &self->input->info, frame->input_buffer, GST_MAP_READ)) {
        gst_video_codec_frame_unref(frame);
        GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Encode x264 frame failed."), ("Could not map video frame"));
        return GST_FLOW_ERROR;
    }
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    for (int plane = 0; plane < 3; ++plane) {
        in.img.plane[plane] = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&video, plane));
        in.img.i_stride[plane] = GST_VIDEO_FRAME_COMP_STRIDE(&video, plane);
    }
    in.i_pts = static_cast<std::int64_t>(frame->pts);
    in.opaque = GUINT_TO_POINTER(frame->system_frame_number);
    if (GST_VIDEO_CODEC_FRAME_IS_FORCE_KEYFRAME(frame)) {
        in.i_type = X264_TYPE_IDR;
    } else if (rows) {
        // x264 keeps the map with the frame and frees it when done with both.
        auto* map = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(self->mb_width) * self->mb_height));
        if (map) {
            mark_unchanged_macroblocks(*rows, self->mb_width, self->mb_height, map);
            in.prop.mb_info = map;
            in.prop.mb_info_free = std::free;
        }
    }
    GstBuffer* given = gst_buffer_ref(input);
    // The base class keeps the frame until it is finished by its number.
    gst_video_codec_frame_unref(frame);
    const GstFlowReturn flow = encode(self, &in);  // x264 copies the picture in before returning
    gst_video_frame_unmap(&video);
    if (repeat.reference) gst_buffer_unref(repeat.reference);
    repeat.reference = given;
    repeat.since_reference.clear();
    return flow;
}

GstFlowReturn on_finish(GstVideoEncoder* base) { return drain(self_of(base)); }

gboolean on_stop(GstVideoEncoder* base) {
    release(self_of(base));
    return TRUE;
}

void on_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    NelvoraX264Enc* self = self_of(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_BITRATE: self->bitrate = g_value_get_uint(value); break;
        case PROP_QUANTIZER: self->quantizer = g_value_get_uint(value); break;
        case PROP_QP_MIN: self->qp_min = g_value_get_uint(value); break;
        case PROP_KEY_INT_MAX: self->key_int_max = g_value_get_uint(value); break;
        case PROP_THREADS: self->threads = g_value_get_uint(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void on_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    NelvoraX264Enc* self = self_of(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_BITRATE: g_value_set_uint(value, self->bitrate); break;
        case PROP_QUANTIZER: g_value_set_uint(value, self->quantizer); break;
        case PROP_QP_MIN: g_value_set_uint(value, self->qp_min); break;
        case PROP_KEY_INT_MAX: g_value_set_uint(value, self->key_int_max); break;
        case PROP_THREADS: g_value_set_uint(value, self->threads); break;
        case PROP_REFINED: g_value_set_boolean(value, self->refined); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void on_finalize(GObject* object) {
    release(self_of(object));
    delete self_of(object)->repeat;
    G_OBJECT_CLASS(nelvora_x264_enc_parent_class)->finalize(object);
}

GParamSpec* uint_property(const char* name, const char* blurb, guint low, guint high, guint initial) {
    return g_param_spec_uint(name, name, blurb, low, high, initial,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

}  // namespace

// G_DEFINE_TYPE declared these two.
void nelvora_x264_enc_init(NelvoraX264Enc* self) {
    self->x264 = nullptr;
    self->repeat = new RepeatState();
    self->input = nullptr;
    self->bitrate = DEFAULT_BITRATE;
    self->quantizer = DEFAULT_QUANTIZER;
    self->qp_min = DEFAULT_QP_MIN;
    self->key_int_max = 0;
    self->threads = 0;
    self->refined = FALSE;
}

void nelvora_x264_enc_class_init(NelvoraX264EncClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = on_set_property;
    object_class->get_property = on_get_property;
    object_class->finalize = on_finalize;
    g_object_class_install_property(object_class, PROP_BITRATE,
                                    uint_property("bitrate", "the most it sends, kbit/s", 1, 2000 * 1024, DEFAULT_BITRATE));
    g_object_class_install_property(object_class, PROP_QUANTIZER,
                                    uint_property("quantizer", "constant quality (lower is better)", 0, 50, DEFAULT_QUANTIZER));
    g_object_class_install_property(object_class, PROP_QP_MIN, uint_property("qp-min", "lowest quantizer", 0, 51, DEFAULT_QP_MIN));
    g_object_class_install_property(object_class, PROP_KEY_INT_MAX,
                                    uint_property("key-int-max", "most frames between key frames (0: x264's own)", 0,
                                                  G_MAXINT, 0));
    g_object_class_install_property(object_class, PROP_THREADS,
                                    uint_property("threads", "slice threads (0: as many as x264 likes)", 0, 128, 0));
    // A small frame out of a starved rate control is not a settled picture: this tells them apart.
    g_object_class_install_property(
        object_class, PROP_REFINED,
        g_param_spec_boolean(REFINED_PROPERTY, REFINED_PROPERTY, "the last picture came out at or below the quality",
                             FALSE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element_class, "H.264 encoder of changed rows", "Codec/Encoder/Video",
                                          "Encodes with libx264, leaving the rows that did not change unanalysed",
                                          "Nelvora");
    static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("video/x-raw, format=(string)I420, width=(int)[16, 16384], height=(int)[16, 16384], "
                        "framerate=(fraction)[0/1, MAX]"));
    static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, "
                        "profile=(string)constrained-baseline"));
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    GstVideoEncoderClass* encoder_class = GST_VIDEO_ENCODER_CLASS(klass);
    encoder_class->set_format = on_set_format;
    encoder_class->handle_frame = on_handle_frame;
    encoder_class->finish = on_finish;
    encoder_class->stop = on_stop;
}

bool register_x264_change_encoder() {
    static const bool registered = [] {
        GST_DEBUG_CATEGORY_INIT(x264_change_debug, "nelvorax264enc", 0, "the changed-rows H.264 encoder");
        return gst_element_register(nullptr, X264_CHANGE_ENCODER, GST_RANK_NONE, nelvora_x264_enc_get_type()) == TRUE;
    }();
    return registered;
}

}  // namespace nelvora
