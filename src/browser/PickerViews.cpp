/*
 * Holds the drawing code pickers share, in two independent parts. One puts a Cancel and Save
 * toolbar on a navigation controller's view and finds it again by its fixed tag alone, so no
 * picker has to keep a pointer to it. The other fills a table cell with an icon and a text at
 * fixed places.
 */
#include "browser/PickerViews.h"

#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

#include <algorithm>

void removePickerToolbar(const std::shared_ptr<UINavigationController> &nav)
{
    if (!nav)
        return;
    // The lookup gives one view at a time; the loop ends when no view with the tag remains.
    while (auto old = nav->view()->viewWithTag(kPickerToolbarTag))
        old->removeFromSuperview();
}

void installPickerToolbar(const std::shared_ptr<UINavigationController> &nav, std::function<void()> cancel,
                          std::function<void()> save)
{
    if (!nav)
        return;
    // Must come before the new bar is added, since it carries the same tag and would be removed
    // too.
    removePickerToolbar(nav);
    CGRect bounds = nav->view()->bounds();
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, bounds.size.height - 44, bounds.size.width, 44));
    toolbar->setTag(kPickerToolbarTag);
    // Width follows the view, and the flexible top margin keeps the bar at the bottom when the
    // height changes.
    toolbar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    if (!CommonUtils::isIOS7orLater())
        toolbar->setBarStyle(UIBarStyle::Black);
    toolbar->setItems({UIBarButtonItem::flexibleSpace(),
                       UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("cancel"), UIBarButtonItemStyle::Bordered,
                                                  [cancel](UIBarButtonItem &) {
                                                      // An empty action leaves its button without effect;
                                                      // calling an empty std::function would throw.
                                                      if (cancel)
                                                          cancel();
                                                  }),
                       UIBarButtonItem::flexibleSpace(),
                       UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("save"), UIBarButtonItemStyle::Bordered,
                                                  [save](UIBarButtonItem &) {
                                                      if (save)
                                                          save();
                                                  }),
                       UIBarButtonItem::flexibleSpace()});
    nav->view()->addSubview(toolbar);
}

void addPickerRowContent(const std::shared_ptr<UITableViewCell> &cell, const std::string &imageName, const std::string &text)
{
    // Each call adds another container and removes none, so a reused cell must be cleared by the
    // caller first.
    auto container = std::make_shared<UIView>(CGRectMake(40, 0, 260, 40));
    auto icon = std::make_shared<UIImageView>(CGRectMake(0, 10, 32, 32));
    icon->setImage(UIImage::imageNamed(imageName));
    container->addSubview(icon);
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setFont(UIFont::boldSystemFontOfSize(15));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(text);
    // The huge limits let the text be measured at its natural size, before the width is capped.
    CGSize size = label->sizeThatFits(CGSizeMake(1e6, 1e6));
    // A text 90 wide keeps 90, one 260 wide gets 200. The label then ends at 242 at most, inside
    // the container's 260.
    label->setFrame(CGRectMake(42, 15, std::min(size.width, 200.0), size.height));
    container->addSubview(label);
    cell->contentView()->addSubview(container);
}
