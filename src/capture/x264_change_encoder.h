#pragma once
// An H.264 encoder element on libx264 that is told which rows of each picture changed (the
// picture's changed-rows meta) and takes every macroblock outside them as unchanged, unanalysed:
// on a screen where a keystroke changes a line, a frame then costs about what the line costs.
// It takes the settings of x264enc's "tune=zerolatency speed-preset=ultrafast pass=qual" with
// the bit rate as the cap, and makes byte-stream constrained baseline.

#include <cstdint>

#include "core/row_spans.h"

namespace nelvora {

inline constexpr const char* X264_CHANGE_ENCODER = "nelvorax264enc";
// Its read-only boolean: x264's last picture came out at or below the quality it refines to.
inline constexpr const char* REFINED_PROPERTY = "refined";

// Makes the element known to GStreamer (once; later calls do nothing). False if it could not be.
bool register_x264_change_encoder();

// Marks each macroblock of a picture of `mb_width` x `mb_height` (16x16 pixels each) unchanged
// unless one of its rows is in `changed`.
void mark_unchanged_macroblocks(const RowSpans& changed, int mb_width, int mb_height, std::uint8_t* map);

}  // namespace nelvora
