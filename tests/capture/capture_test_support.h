#pragma once
// Helpers of the capture tests: a peer-like receiving pipeline, element lookup, event counting.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gst_ptr.h"

namespace nelvora::testing {

inline void init_gst() { gst_init(nullptr, nullptr); }

// Sets DISPLAY for the scope, then puts the old value back.
class DisplayScope {
public:
    explicit DisplayScope(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayScope() {
        if (old_) ::setenv("DISPLAY", old_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> old_;
};

// An appsrc feeding an appsink: stands in for a peer's pipeline. basesrc stamps DTS 0 on the
// first buffer of a stream, so the receiver spends that first buffer on one of its own: from
// then on it passes on exactly what the capture pushed. With `lists`, a pushed list arrives as
// one sample holding it, else as one sample per buffer.
class Receiver {
public:
    explicit Receiver(bool lists = false) {
        const std::string description =
            std::string("appsrc name=in ! appsink name=sink sync=false buffer-list=") + (lists ? "true" : "false");
        GstElement* parsed = gst_parse_launch(description.c_str(), nullptr);
        if (parsed && g_object_is_floating(parsed)) gst_object_ref_sink(parsed);
        pipeline_ = adopt(parsed);
        appsrc_ = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "in"));
        appsink_ = adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
        gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), gst_buffer_new_allocate(nullptr, 1, nullptr));
        primed_ = pull(2000) != nullptr;
    }
    ~Receiver() {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        appsink_.reset();
        appsrc_.reset();
        pipeline_.reset();
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    GstElement* appsrc() const { return appsrc_.get(); }
    bool primed() const { return primed_; }

    // The next buffer the appsrc passed on, or null after `timeout_ms`.
    GstMiniPtr<GstSample> pull(int timeout_ms) {
        return GstMiniPtr<GstSample>(
            gst_app_sink_try_pull_sample(GST_APP_SINK(appsink_.get()), GstClockTime(timeout_ms) * GST_MSECOND));
    }

private:
    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> appsrc_;
    GstPtr<GstElement> appsink_;
    bool primed_ = false;
};

// The first element in `bin` (at any depth) made by the factory `factory`.
inline GstPtr<GstElement> find_by_factory(GstElement* bin, const std::string& factory) {
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    GstPtr<GstElement> found;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(element);
        if (f && factory == gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f))) found = retain(element);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Counts the upstream force-key-unit events that reach an element's source pad.
class KeyUnitCounter {
public:
    explicit KeyUnitCounter(GstElement* element) : pad_(adopt(gst_element_get_static_pad(element, "src"))) {
        probe_ = gst_pad_add_probe(pad_.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, on_event, &count_, nullptr);
    }
    ~KeyUnitCounter() { gst_pad_remove_probe(pad_.get(), probe_); }
    KeyUnitCounter(const KeyUnitCounter&) = delete;
    KeyUnitCounter& operator=(const KeyUnitCounter&) = delete;

    int count() const { return count_.load(); }

private:
    static GstPadProbeReturn on_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
        if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info))) ++*static_cast<std::atomic<int>*>(data);
        return GST_PAD_PROBE_OK;
    }
    GstPtr<GstPad> pad_;
    gulong probe_ = 0;
    std::atomic<int> count_{0};
};

}  // namespace nelvora::testing
