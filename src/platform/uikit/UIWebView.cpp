#include "platform/uikit/UIWebView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Url.h"

UIWebView::UIWebView() : UIWebView(CGRectZero) {}

UIWebView::UIWebView(CGRect frame) : UIView(frame), scrollView_(std::make_shared<UIScrollView>(CGRectMake(0, 0, frame.size.width, frame.size.height))) {}

bool UIWebView::begin(const std::string &url, UIWebViewNavigationType type)
{
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, url, type)) return false;
    request_ = url;
    history_.push_back(url);
    loading_ = true;
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    return true;
}

void UIWebView::loadRequest(const std::string &url)
{
    html_.clear();
    mimeType_.clear();
    if (!begin(url, UIWebViewNavigationType::Other))
        return;
    failUnreadableFileURL(url);
}

void UIWebView::failUnreadableFileURL(const std::string &url)
{
    if (url.rfind("file:", 0) != 0)
        return;
    const auto path = platform::url::pathFromFileURL(url);
    if (path && platform::fs::isRegularFile(*path, true) && platform::fs::isReadable(*path))
        return;
    // The platform's web view learns this only once it tries to read the
    // file, so the failure arrives later, on the main queue, as its own does.
    const bool exists = path && platform::fs::existsAtPath(*path);
    platform::Error error =
        exists ? platform::makeError("NSURLErrorDomain", -1102,
                                     "You do not have permission to access the requested resource.")
               : platform::makeError("NSURLErrorDomain", -1100, "The requested URL was not found on this server.");
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    const size_t load = history_.size();
    platform::dispatch::async(platform::dispatch::main(), [weak, load, error] {
        auto self = weak.lock();
        // Only the load that asked: a later request has its own answer.
        if (self && self->history_.size() == load)
            self->simulateFailLoad(error);
    });
}

void UIWebView::loadHTMLStringBaseURL(std::string html, std::string baseURL)
{
    html_ = std::move(html);
    mimeType_ = "text/html";
    begin(baseURL.empty() ? "about:blank" : baseURL, UIWebViewNavigationType::Other);
}

void UIWebView::loadDataMIMETypeTextEncodingNameBaseURL(std::vector<uint8_t> data, std::string mimeType, std::string,
                                                        std::string baseURL)
{
    html_.assign(data.begin(), data.end());
    mimeType_ = std::move(mimeType);
    begin(baseURL.empty() ? "about:blank" : baseURL, UIWebViewNavigationType::Other);
}

void UIWebView::reload()
{
    if (!request_.empty()) begin(request_, UIWebViewNavigationType::Reload);
}

bool UIWebView::simulateFinishLoad()
{
    if (!loading_) return false;
    auto self = shared_from_this();
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
    return true;
}

bool UIWebView::simulateFailLoad(const platform::Error &error)
{
    if (!loading_) return false;
    auto self = shared_from_this();
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
    return true;
}

bool UIWebView::simulateTapLink(const std::string &url) { return begin(url, UIWebViewNavigationType::LinkClicked); }

std::string UIWebView::consoleText() const
{
    if (request_.empty()) return "<web view: empty>";
    return "<web view: " + request_ + (loading_ ? " (loading)" : "") + ">";
}
