/*
 * Keeps the runs sorted and disjoint by merging on every add; even and joined build new sets
 * rather than changing this one.
 */
#include "core/row_spans.h"

#include <algorithm>

namespace nelvora {

void RowSpans::add(int top, int bottom) {
    if (bottom <= top) return;
    // The first run that ends at or after `top` and the first that starts after `bottom`: every
    // run between them touches the new one.
    auto first = std::lower_bound(spans_.begin(), spans_.end(), top,
                                  [](const RowSpan& s, int row) { return s.bottom < row; });
    auto last = std::upper_bound(first, spans_.end(), bottom, [](int row, const RowSpan& s) { return row < s.top; });
    // Nothing touches the new run, so it is inserted where the order needs it.
    if (first == last) {
        spans_.insert(first, RowSpan{top, bottom});
        return;
    }
    // Merges into the first touching run: adding [2,5) to [0,2),[5,7) yields [0,7).
    first->top = std::min(first->top, top);
    first->bottom = std::max((last - 1)->bottom, bottom);
    spans_.erase(first + 1, last);
}

void RowSpans::add(const RowSpans& other) {
    for (const RowSpan& s : other.spans_) add(s.top, s.bottom);
}

int RowSpans::rows() const {
    int count = 0;
    for (const RowSpan& s : spans_) count += s.bottom - s.top;
    return count;
}

RowSpans RowSpans::even(int height) const {
    RowSpans out;
    // E.g. [3,6) with height 5 becomes [2,5).
    for (const RowSpan& s : spans_) out.add(std::max(0, s.top & ~1), std::min(height, (s.bottom + 1) & ~1));
    return out;
}

RowSpans RowSpans::joined(int gap) const {
    RowSpans out;
    for (const RowSpan& s : spans_) {
        // The gap counts rows between runs: [0,2),[5,7) with gap 4 join, since 5-2=3 is under 4.
        if (!out.spans_.empty() && s.top - out.spans_.back().bottom < gap) {
            out.spans_.back().bottom = s.bottom;
        } else {
            out.spans_.push_back(s);
        }
    }
    return out;
}

}  // namespace nelvora
