// The region text is laid out in: a size, the padding at both ends of every
// line fragment, and exclusion rectangles that keep text away from the
// container's left edge (a rectangle at x 0 pushes every line fragment it
// meets to its right edge). Changing any of them lays the text out again.
//
// Ownership: a layout manager owns its containers; a container knows its
// layout manager weakly. Main thread only.
#pragma once

#include "platform/uikit/Geometry.h"

#include <memory>
#include <vector>

class NSLayoutManager;

class NSTextContainer {
public:
    explicit NSTextContainer(CGSize size = {}) : size_(size) {}
    NSTextContainer(const NSTextContainer &) = delete;
    NSTextContainer &operator=(const NSTextContainer &) = delete;

    CGSize size() const { return size_; }
    void setSize(CGSize size);
    CGFloat lineFragmentPadding() const { return lineFragmentPadding_; }
    void setLineFragmentPadding(CGFloat padding);
    const std::vector<CGRect> &exclusionPaths() const { return exclusionPaths_; }
    void setExclusionPaths(std::vector<CGRect> rects);

    std::shared_ptr<NSLayoutManager> layoutManager() const { return layoutManager_.lock(); }
    void setLayoutManager(std::weak_ptr<NSLayoutManager> lm) { layoutManager_ = std::move(lm); }

    // How far exclusion rectangles push a line fragment that spans the rows
    // [y, y + height) from the left edge.
    CGFloat leftExclusion(CGFloat y, CGFloat height) const;
    // True when every exclusion rectangle covers the rows [0, height): the
    // fragments' widths then do not depend on where a line lands.
    bool exclusionsCoverRows(CGFloat height) const;

private:
    void invalidate();

    CGSize size_;
    CGFloat lineFragmentPadding_ = 5;
    std::vector<CGRect> exclusionPaths_;
    std::weak_ptr<NSLayoutManager> layoutManager_;
};
