// TKLoadingView: the progress overlay with a title that screens put over
// their content while slow work runs.
//
// showCoverInViewWithTitle / removeCoverFromView put the overlay into (and
// take it out of) a covering view of the whole view, tagged so it can be
// found. The "is a cover already there" check and the insertion run
// together in one block on the main queue, so two quick calls from any
// thread never leave a second cover behind that nothing removes.
#pragma once

#include "platform/uikit/UIProgressHUD.h"

#include <memory>
#include <string>

class TKLoadingView : public UIProgressHUD {
public:
    // No frame; the label text is the title.
    explicit TKLoadingView(std::string title);
    static std::shared_ptr<TKLoadingView> initWithTitle(std::string title)
    {
        return std::make_shared<TKLoadingView>(std::move(title));
    }

    // Shows the overlay, animated.
    void startAnimating() { show(true); }
    // Hides the overlay, animated.
    void stopAnimating() { hide(true); }

    // On the main queue (later, also when called on the main thread): unless
    // the view already holds a view with coverTag, adds a view of its
    // bounds with that tag holding a started overlay with the title, centred.
    static void showCoverInViewWithTitle(const std::shared_ptr<UIView> &view, const std::string &title, int coverTag);
    // On the main queue: removes every view with coverTag from the view.
    static void removeCoverFromView(const std::shared_ptr<UIView> &view, int coverTag);
};
