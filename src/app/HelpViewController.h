// HelpViewController: the online help page in a web view, loaded again each
// time the screen is about to be shown, under a "Loading..." overlay while a
// load runs. A "Done" button dismisses the modal presentation. A page that
// fails to load is not reported; the overlay stays until Done. Main thread
// only.
#pragma once

#include "platform/uikit/UIKit.h"
#include "util/ui/TKLoadingView.h"

class HelpViewController : public UIViewController, public UIWebViewDelegate {
public:
    HelpViewController();

    const std::shared_ptr<UIWebView> &helpWebView() const { return helpWebView_; }
    const std::shared_ptr<TKLoadingView> &loadingView() const { return loadingView_; }

    // The Done button's action.
    void done();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    void webViewDidStartLoad(UIWebView &webView) override;
    void webViewDidFinishLoad(UIWebView &webView) override;

private:
    std::shared_ptr<UIWebView> helpWebView_;
    std::shared_ptr<TKLoadingView> loadingView_;
};
