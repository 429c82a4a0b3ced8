// Views: a tree of rectangles that holds state the application sets and that
// tests and the console read. Nothing is drawn.
//
// Ownership: a view owns its subviews (shared) and knows its superview
// weakly. A view belongs to at most one superview; adding it elsewhere moves
// it. Main thread only.
#pragma once

#include "platform/uikit/Geometry.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIResponder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIWindow;
class UIViewController;
class UIGestureRecognizer;

enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
    TopLeft, TopRight, BottomLeft, BottomRight,
};

// What assistive technology is told a view is or does (a bit set).
using UIAccessibilityTraits = uint64_t;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNone = 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSelected = 1 << 3;

class UIView : public UIResponder {
public:
    UIView() = default;
    explicit UIView(CGRect frame) : frame_(frame) {}
    ~UIView() override;

    // --- Geometry. Changing the frame resizes subviews by their autoresizing masks.
    CGRect frame() const { return frame_; }
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return CGRectMake(0, 0, frame_.size.width, frame_.size.height); }
    void setBounds(CGRect bounds);
    CGPoint center() const { return {CGRectGetMidX(frame_), CGRectGetMidY(frame_)}; }
    void setCenter(CGPoint center);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(const CGAffineTransform &t) { transform_ = t; }
    // Converts a point in this view's coordinates to another view's (or the
    // window's, when other is null), through their common ancestor and every
    // scroll offset on the way. A scroll view's coordinates are its
    // content's (its bounds start at its offset), as on the platform.
    CGPoint convertPointToView(CGPoint point, const UIView *other) const;
    CGPoint convertPointFromView(CGPoint point, const UIView *other) const;
    // The deepest visible, interaction-enabled subview under a point in this
    // view's coordinates (this view itself when no subview is there).
    virtual std::shared_ptr<UIView> hitTest(CGPoint point);
    // Sizes the view to fit its content (labels: the text).
    virtual CGSize sizeThatFits(CGSize size) const { return frame_.size; }
    void sizeToFit();
    virtual void layoutSubviews() {}
    void setNeedsLayout() { needsLayout_ = true; }
    void layoutIfNeeded();
    void setNeedsDisplay() {}
    // Draws the view's own content into the current context
    // (UIGraphicsGetCurrentContext); nothing by default. drawnContent runs
    // it into a fresh recording context over the bounds and answers what it
    // drew.
    virtual void drawRect(CGRect rect) {}
    CGContextRecording drawnContent();
    // The layer's border, corners and shadow.
    CALayer &layer() { return layer_; }
    const CALayer &layer() const { return layer_; }
    // Called on every subview (and down the tree) when an enclosing scroll
    // view's content offset changes; tables update their visible cells.
    virtual void ancestorDidScroll();

    // --- Appearance state.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const UIColor &backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const UIColor &c) { backgroundColor_ = c; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool on) { clipsToBounds_ = on; }
    const std::string &accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    UIAccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(UIAccessibilityTraits traits) { accessibilityTraits_ = traits; }
    // True when neither the view nor any ancestor is hidden or fully transparent.
    bool isVisibleInTree() const;

    // --- The tree.
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>> &subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<UIView> &view);
    void insertSubviewAtIndex(const std::shared_ptr<UIView> &view, std::size_t index);
    void insertSubviewBelowSubview(const std::shared_ptr<UIView> &view, const std::shared_ptr<UIView> &sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<UIView> &view, const std::shared_ptr<UIView> &sibling);
    void bringSubviewToFront(const std::shared_ptr<UIView> &view);
    void sendSubviewToBack(const std::shared_ptr<UIView> &view);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView *view) const;
    // The view itself when its tag matches, else the first match of a
    // depth-first search of the whole subtree in subview order.
    std::shared_ptr<UIView> viewWithTag(int tag);
    // The window that holds this view, or none.
    std::shared_ptr<UIWindow> window() const;
    // Every view of the subtree (this one first, depth-first) that is a T.
    template <typename T>
    std::vector<std::shared_ptr<T>> subviewsOfType()
    {
        std::vector<std::shared_ptr<T>> out;
        forEachInTree([&](const std::shared_ptr<UIView> &v) {
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
        });
        return out;
    }
    void forEachInTree(const std::function<void(const std::shared_ptr<UIView> &)> &visit);

    // The gesture recognizers watching the view now (attached with
    // UIGestureRecognizer::attachToView and alive), in the order attached.
    // The view does not own them.
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;
    // Called by attachToView.
    void noteGestureRecognizer(const std::shared_ptr<UIGestureRecognizer> &recognizer);

    // Hooks called when the tree changes.
    virtual void willMoveToSuperview(UIView *newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow *newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(const std::shared_ptr<UIView> &subview) {}
    virtual void willRemoveSubview(const std::shared_ptr<UIView> &subview) {}

    // The controller whose view this is, when any (held weakly).
    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<UIResponder> nextResponder() const override;

    // --- Animations run their blocks at once; completions run right after
    // (finished == true), so state is final when the call returns.
    static void animateWithDurationAnimations(double duration, const std::function<void()> &animations);
    static void animateWithDurationAnimationsCompletion(double duration, const std::function<void()> &animations,
                                                        const std::function<void(bool finished)> &completion);
    static void animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay, unsigned options,
                                                                    const std::function<void()> &animations,
                                                                    const std::function<void(bool finished)> &completion);
    static void transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView> &view, double duration,
                                                                      unsigned options,
                                                                      const std::function<void()> &animations,
                                                                      const std::function<void(bool finished)> &completion);

    // A short text that the console shows for this view (empty: nothing).
    virtual std::string consoleText() const { return {}; }
    // A view a finger slides along to pick a value (a slider, a page strip):
    // whether it takes a slide now, and the slide itself (the finger goes
    // down, moves to the value and lifts). The defaults take none.
    virtual bool takesSlide() const { return false; }
    virtual bool simulateSlideTo(double value) { return false; }

protected:
    friend class UIViewController;
    void resizeSubviewsFromOldSize(CGSize oldSize);
    void notifyWindowChange(UIWindow *newWindow, bool did);

    CGRect frame_{};
    unsigned autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    CGAffineTransform transform_{};
    int tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    bool opaque_ = true;
    UIColor backgroundColor_ = UIColor::clearColor();
    bool userInteractionEnabled_ = true;
    bool clipsToBounds_ = false;
    bool needsLayout_ = false;
    std::string accessibilityLabel_;
    UIAccessibilityTraits accessibilityTraits_ = UIAccessibilityTraitNone;
    CALayer layer_;
    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIViewController> viewController_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
};

using UIViewPtr = std::shared_ptr<UIView>;
