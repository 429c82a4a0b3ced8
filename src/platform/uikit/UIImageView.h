// A view that shows an image.
#pragma once

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

// Stores a shared image, a highlighted one and an animating flag. Either image may be null, and
// the inline setters just swap the pointer or flag, with no layout or redraw from here.
class UIImageView : public UIView {
public:
    using UIView::UIView;
    explicit UIImageView(UIImagePtr image);

    const UIImagePtr &image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    const UIImagePtr &highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(UIImagePtr image) { highlightedImage_ = std::move(image); }
    bool isAnimating() const { return animating_; }
    // No timer starts; isAnimating() simply answers true until stopAnimating().
    void startAnimating() { animating_ = true; }
    void stopAnimating() { animating_ = false; }

    CGSize sizeThatFits(CGSize size) const override;
    std::string consoleText() const override;

private:
    UIImagePtr image_;
    UIImagePtr highlightedImage_;
    bool animating_ = false;
};
