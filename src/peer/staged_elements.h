#pragma once
// Elements added to a running pipeline for a branch that may still fail: unless the branch is
// kept, they are stopped and taken out again, so no half-built branch stalls the pipeline.

#include <gst/gst.h>

#include <vector>

#include "core/result.h"
#include "peer/gst_element.h"

namespace nelvora {

class StagedElements {
public:
    explicit StagedElements(GstElement* pipeline) : pipeline_(pipeline) {}
    StagedElements(const StagedElements&) = delete;
    StagedElements& operator=(const StagedElements&) = delete;
    ~StagedElements() {
        for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
            gst_element_set_state(*it, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline_), *it);
        }
    }

    Status add(GstElement* element) {
        if (auto added = add_to_bin(pipeline_, element); !added) return added;
        added_.push_back(element);
        return ok_status();
    }

    // The branch is complete: the pipeline keeps everything.
    void keep() { added_.clear(); }

private:
    GstElement* pipeline_;
    std::vector<GstElement*> added_;  // the pipeline holds a reference to each until removal
};

}  // namespace nelvora
