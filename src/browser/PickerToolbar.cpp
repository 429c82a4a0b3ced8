/*
 * Builds a tagged toolbar on a navigation controller's view and takes it away again. The tag is
 * the only link between the two calls: no pointer to the bar is kept, so remove() must get the tag
 * that install() got.
 */
#include "browser/PickerToolbar.h"

#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

namespace pickertoolbar {

void remove(const std::shared_ptr<UINavigationController> &nav, int tag)
{
    if (!nav)
        return;
    // Each lookup yields one view, so it is repeated until none with the tag is left.
    while (auto old = nav->view()->viewWithTag(tag))
        old->removeFromSuperview();
}

void install(const std::shared_ptr<UINavigationController> &nav, int tag, std::function<void()> cancel,
             std::function<void()> save)
{
    if (!nav)
        return;
    // Clearing first keeps a repeated install from stacking bars.
    remove(nav, tag);
    CGRect bounds = nav->view()->bounds();
    // The frame is in the view's own coordinates: a view 480 high puts the bar at y 436.
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, bounds.size.height - 44, bounds.size.width, 44));
    toolbar->setTag(tag);
    // The flexible top margin keeps the bar at the bottom edge when the view's height changes, as
    // on rotation.
    toolbar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    if (!CommonUtils::isIOS7orLater())
        toolbar->setBarStyle(UIBarStyle::Black);
    toolbar->setItems({UIBarButtonItem::flexibleSpace(),
                       UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("cancel", "Cancel"),
                                                  UIBarButtonItemStyle::Bordered,
                                                  [cancel](UIBarButtonItem &) { cancel(); }),
                       UIBarButtonItem::flexibleSpace(),
                       UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("save", "Save"),
                                                  UIBarButtonItemStyle::Bordered, [save](UIBarButtonItem &) { save(); }),
                       UIBarButtonItem::flexibleSpace()});
    nav->view()->addSubview(toolbar);
}

} // namespace pickertoolbar
