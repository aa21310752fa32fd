#pragma once
// How a per-cycle figure moved over a soak. Single readings are noisy (idle pool threads, the
// allocator's timing), so levels are medians of a few cycles; a steady climb that the medians
// could miss shows in the means of an early and a late window.

#include <cstddef>
#include <vector>

namespace nelvora::e2e {

struct Drift {
    double baseline = 0;    // median of the `level` cycles right after the warm-up
    double last = 0;        // median of the last `level` cycles
    double early_mean = 0;  // mean of the `window` cycles right after the warm-up
    double late_mean = 0;   // mean of the last `window` cycles

    double growth() const { return last - baseline; }
    double trend() const { return late_mean - early_mean; }
};

// values[i] is the figure after cycle i + 1; needs more values than `warmup`. Spans are cut
// short where there are fewer cycles, and may then overlap.
Drift drift(const std::vector<double>& values, std::size_t warmup, std::size_t level, std::size_t window);

}  // namespace nelvora::e2e
