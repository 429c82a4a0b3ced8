// A scrolling view: content size, offset and insets; nothing moves by itself.
#pragma once

#include "platform/uikit/UIView.h"

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView &scrollView) {}
    virtual void scrollViewDidZoom(UIScrollView &scrollView) {}
    virtual void scrollViewWillBeginDragging(UIScrollView &scrollView) {}
    virtual void scrollViewDidEndDraggingWillDecelerate(UIScrollView &scrollView, bool decelerate) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView &scrollView) {}
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView &scrollView) { return nullptr; }
    // An animated scroll started from code (setContentOffsetAnimated) has
    // come to its end.
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView &scrollView) {}
    // A pinch has ended at the scale (view: the one viewForZoomingInScrollView
    // answered, or none).
    virtual void scrollViewDidEndZoomingWithViewAtScale(UIScrollView &scrollView, const std::shared_ptr<UIView> &view,
                                                        double scale) {}
};

class UIScrollView : public UIView {
public:
    using UIView::UIView;

    CGSize contentSize() const { return contentSize_; }
    // A new size asks for layout, as on the device: layoutSubviews runs once
    // in a later pass of the main queue (layoutIfNeeded), however many
    // changes come before it.
    void setContentSize(CGSize s);
    // Asks for layout in a later pass of the main queue, as a new content
    // size does (one pass for any number of requests before it).
    void setNeedsLayoutPass();
    CGPoint contentOffset() const { return contentOffset_; }
    // Moves the visible part; tells the delegate (scrollViewDidScroll).
    virtual void setContentOffset(CGPoint offset);
    // Animated: the offset moves at once (scrollViewDidScroll) and the end
    // of the animation (scrollViewDidEndScrollingAnimation) comes later, from
    // the main queue, as on the device. Not animated, or to where it is
    // already: only the move.
    virtual void setContentOffsetAnimated(CGPoint offset, bool animated);
    // The user drags the content to the offset and lets go: dragging begins,
    // the offset moves (to the nearest whole page of the bounds' size when
    // paging is on, within the content), dragging ends with deceleration and
    // the scroll comes to rest (scrollViewDidEndDecelerating). Nothing
    // happens while scrolling is off.
    bool simulateSwipeToOffset(CGPoint offset);
    // The first half of a swipe: dragging begins, the offset moves (paged and
    // clamped as in a swipe) and dragging ends with the content still moving;
    // it comes to rest only with simulateDecelerationEnd.
    bool simulateDragToOffset(CGPoint offset);
    // The moving content comes to rest (scrollViewDidEndDecelerating).
    void simulateDecelerationEnd();
    // A pinch to the scale, held within the zoom range: the scale changes
    // (scrollViewDidZoom) and zooming ends
    // (scrollViewDidEndZoomingWithViewAtScale). Nothing happens when the
    // delegate names no view to zoom.
    bool simulatePinchToScale(double scale);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets i) { contentInset_ = i; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double s) { zoomScale_ = s; }
    void setZoomScaleAnimated(double s, bool animated) { setZoomScale(s); }
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s) { minZoom_ = s; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s) { maxZoom_ = s; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    void scrollRectToVisibleAnimated(CGRect rect, bool animated);
    std::shared_ptr<UIScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }
    void setScrollDelegate(std::weak_ptr<UIScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }

protected:
    CGSize contentSize_{};
    CGPoint contentOffset_{};
    UIEdgeInsets contentInset_{};
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool bounces_ = true;
    double zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
    std::weak_ptr<UIScrollViewDelegate> scrollDelegate_;
    bool layoutPassPending_ = false;
};
