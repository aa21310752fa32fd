/*
 * Computes a Drift from the values after the warm-up: medians over `level` cycles and means over
 * `window` cycles at both ends, each span clipped to the cycles there are.
 */
#include "e2e/soak/drift.h"

#include <algorithm>
#include <numeric>

namespace nelvora::e2e {

namespace {

using Iter = std::vector<double>::const_iterator;

double mean(Iter first, Iter last) { return std::accumulate(first, last, 0.0) / double(last - first); }

double median(Iter first, Iter last) {
    std::vector<double> sorted(first, last);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    // An even count averages the two middle values: {1, 2, 3, 4} gives 2.5.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

}  // namespace

Drift drift(const std::vector<double>& values, std::size_t warmup, std::size_t level, std::size_t window) {
    const auto after = values.begin() + std::ptrdiff_t(warmup);
    // With 10 values and warmup 2, a level of 5 stays 5 while a window of 20 is cut to 8.
    const auto span = [&](std::size_t n) { return std::ptrdiff_t(std::min(n, values.size() - warmup)); };
    Drift d;
    d.baseline = median(after, after + span(level));
    d.last = median(values.end() - span(level), values.end());
    d.early_mean = mean(after, after + span(window));
    d.late_mean = mean(values.end() - span(window), values.end());
    return d;
}

}  // namespace nelvora::e2e
