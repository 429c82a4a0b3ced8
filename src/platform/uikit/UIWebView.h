// A web view: records what it is asked to load. Nothing is fetched; a test
// (or the console) completes or fails the load with the simulate hooks,
// which tell the delegate as the platform would. A request for a file URL
// that names no readable file fails by itself, later on the main queue. The delegate is held
// weakly. Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"

#include <string>
#include <vector>

class UIWebView;

enum class UIWebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequestNavigationType(UIWebView &webView, const std::string &url,
                                                                 UIWebViewNavigationType type)
    {
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView &webView) {}
    virtual void webViewDidFinishLoad(UIWebView &webView) {}
    virtual void webViewDidFailLoadWithError(UIWebView &webView, const platform::Error &error) {}
};

class UIWebView : public UIView {
public:
    UIWebView();
    explicit UIWebView(CGRect frame);

    std::shared_ptr<UIWebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIWebViewDelegate> d) { delegate_ = std::move(d); }
    // Asks the delegate, then records the request and starts loading.
    void loadRequest(const std::string &url);
    void loadHTMLStringBaseURL(std::string html, std::string baseURL);
    void loadDataMIMETypeTextEncodingNameBaseURL(std::vector<uint8_t> data, std::string mimeType, std::string encoding,
                                                 std::string baseURL);
    void stopLoading() { loading_ = false; }
    void reload();
    bool isLoading() const { return loading_; }
    // The last request (URL), or empty.
    const std::string &request() const { return request_; }
    const std::vector<std::string> &requestHistory() const { return history_; }
    const std::string &loadedHTML() const { return html_; }
    const std::string &loadedMIMEType() const { return mimeType_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }
    const std::shared_ptr<UIScrollView> &scrollView() const { return scrollView_; }

    // --- Test hooks: the page finishes or fails loading. Answer false when
    // nothing was loading.
    bool simulateFinishLoad();
    bool simulateFailLoad(const platform::Error &error);
    // A tap on a link in the page: asks the delegate and loads when allowed.
    bool simulateTapLink(const std::string &url);

    std::string consoleText() const override;

private:
    bool begin(const std::string &url, UIWebViewNavigationType type);
    // Queues the failure of a file URL that names no readable file.
    void failUnreadableFileURL(const std::string &url);

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::string request_;
    std::vector<std::string> history_;
    std::string html_;
    std::string mimeType_;
    bool loading_ = false;
    bool scalesPageToFit_ = false;
    std::shared_ptr<UIScrollView> scrollView_;
};
