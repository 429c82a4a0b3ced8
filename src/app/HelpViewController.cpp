/*
 * Shows a web page in a view built in code, with a loading overlay driven by the web view's
 * delegate callbacks. The web view and overlay are created once when the view loads, which comes
 * before the first appearance, so the request and the callbacks can use them unchecked.
 */
#include "app/HelpViewController.h"
#include "app/WeakAction.h"

#include "app/MakerInfo.h"
#include "util/CommonUtils.h"

HelpViewController::HelpViewController()
{
    setTitle("Help");
}

void HelpViewController::loadView()
{
    auto v = std::make_shared<UIView>(CommonUtils::screenBounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
}

void HelpViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
        "Done", UIBarButtonItemStyle::Bordered, weakItemAction(sharedAs<HelpViewController>(), &HelpViewController::done)));
    helpWebView_ = std::make_shared<UIWebView>(view()->bounds());
    helpWebView_->setScalesPageToFit(true);
    helpWebView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    helpWebView_->setDelegate(weakAs<UIWebViewDelegate>());
    view()->addSubview(helpWebView_);
    loadingView_ = TKLoadingView::initWithTitle("Loading...");
}

void HelpViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    helpWebView_->loadRequest(MakerInfo::shared().helpURL);
}

void HelpViewController::done()
{
    dismissViewControllerAnimatedCompletion(true);
}

void HelpViewController::webViewDidStartLoad(UIWebView &webView)
{
    // Centred afresh at each start, as the bounds may have changed with rotation: 320 by 400 gives
    // (160, 200).
    loadingView_->setCenter(CGPointMake(webView.bounds().size.width / 2, webView.bounds().size.height / 2));
    loadingView_->startAnimating();
    // A page may report several starts before a finish; the overlay is added just once.
    if (!loadingView_->superview())
        webView.addSubview(loadingView_);
}

void HelpViewController::webViewDidFinishLoad(UIWebView &)
{
    loadingView_->stopAnimating();
    loadingView_->removeFromSuperview();
}
