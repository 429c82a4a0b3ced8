/*
 * Sizes and centres the progress box when it is shown, and on hiding detaches it if asked before
 * telling the delegate.
 */
#include "platform/uikit/UIProgressHUD.h"

UIProgressHUD::UIProgressHUD() { hidden_ = true; }

void UIProgressHUD::show(bool)
{
    shown_ = true;
    hidden_ = false;
    UIFont font = UIFont::boldSystemFontOfSize(16);
    // Label width plus 40 points, at least 120: a 50-point label gives 120, a 100-point one 140.
    double w = std::max(120.0, font.widthOfText(labelText_) + 40);
    CGPoint c = superview() ? superview()->bounds().size.width > 0
                                  ? CGPoint{superview()->bounds().size.width / 2, superview()->bounds().size.height / 2}
                                  : center()
                            : center();
    frame_ = CGRectMake(c.x - w / 2, c.y - 50, w, 100);
}

void UIProgressHUD::hide(bool)
{
    if (!shown_) return;
    // Keeps the overlay alive if removal drops its last other owner; the delegate still receives
    // *this.
    auto self = shared_from_this();
    shown_ = false;
    hidden_ = true;
    if (removeOnHide_) removeFromSuperview();
    if (auto d = delegate()) d->hudWasHidden(*this);
}
