/*
 * Puts a tagged cover with a progress overlay over a view and takes it away again. Both operations
 * only queue a block on the main queue, and the tag is the sole link between them, so both must be
 * given the same one.
 */
#include "util/ui/TKLoadingView.h"

#include "platform/dispatch/Dispatch.h"

TKLoadingView::TKLoadingView(std::string title) { setLabelText(std::move(title)); }

void TKLoadingView::showCoverInViewWithTitle(const std::shared_ptr<UIView> &view, const std::string &title, int coverTag)
{
    if (!view) return;
    // Held weakly, so a queued block does not keep the view alive; if it is gone by then, nothing
    // happens.
    std::weak_ptr<UIView> weak = view;
    platform::dispatch::async(platform::dispatch::main(), [weak, title, coverTag] {
        auto target = weak.lock();
        if (!target) return;
        for (auto &sub : target->subviews())
            if (sub->tag() == coverTag) return;
        auto cover = std::make_shared<UIView>(target->bounds());
        cover->setTag(coverTag);
        cover->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        auto overlay = TKLoadingView::initWithTitle(title);
        cover->addSubview(overlay);
        target->addSubview(cover);
        overlay->startAnimating();
        overlay->setCenter({cover->bounds().size.width / 2, cover->bounds().size.height / 2});
    });
}

void TKLoadingView::removeCoverFromView(const std::shared_ptr<UIView> &view, int coverTag)
{
    if (!view) return;
    std::weak_ptr<UIView> weak = view;
    platform::dispatch::async(platform::dispatch::main(), [weak, coverTag] {
        auto target = weak.lock();
        if (!target) return;
        // A copy of the list, since removing a subview changes the original.
        auto subs = target->subviews();
        for (auto &sub : subs)
            if (sub->tag() == coverTag) sub->removeFromSuperview();
    });
}
