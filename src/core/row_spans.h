#pragma once
// A set of picture rows as sorted, disjoint runs [top, bottom): what changed on a screen, what a
// picture still lacks. Runs that touch or overlap are joined.

#include <vector>

namespace nelvora {

struct RowSpan {
    int top = 0;
    int bottom = 0;  // one past the last row
    bool operator==(const RowSpan&) const = default;
};

class RowSpans {
public:
    // Adds [top, bottom); an empty or inverted run adds nothing.
    void add(int top, int bottom);
    void add(const RowSpans& other);
    void clear() { spans_.clear(); }

    bool empty() const { return spans_.empty(); }
    const std::vector<RowSpan>& spans() const { return spans_; }
    // How many rows the runs hold.
    int rows() const;

    // The same rows widened to start and end on even rows, none past `height`: what a picture
    // with chroma shared by row pairs must redo.
    RowSpans even(int height) const;
    // Runs fewer than `gap` rows apart joined into one, the rows between included: fewer reads,
    // each a little longer.
    RowSpans joined(int gap) const;

private:
    std::vector<RowSpan> spans_;
};

}  // namespace nelvora
