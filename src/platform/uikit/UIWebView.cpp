#include "platform/uikit/UIWebView.h"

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
    begin(url, UIWebViewNavigationType::Other);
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
