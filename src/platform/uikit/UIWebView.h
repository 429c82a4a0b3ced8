// A web view that loads what it is asked to and shows it as text: a file
// URL is read from the disk, an http or https URL is fetched through the
// network loader the application installs (setNetworkLoader), on a global
// queue; the answer comes back on the main queue and tells the delegate as
// the platform would. An HTML page shows its title and its text (HtmlText.h),
// a text file its lines, a PDF one line saying so; any other type of
// document (a word processor's, a spreadsheet) is not rendered and its load
// fails, as does an unreachable server, an HTTP error status, a file that
// cannot be read, or a URL of another scheme. A later request replaces an
// earlier one's answer. The simulate hooks still finish or fail the load
// under way at once (tests). The delegate is held weakly. The read, the
// fetch and the page's parse run on a global queue, so a large page costs
// the main thread only its hand-over (the parsed lines are shared, never
// copied); the view reports loading meanwhile.
//
// The page's lines stand one under the other, kLineHeight points each, in
// the scroll view: what shows is the screenful of lines its offset reaches.
//
// Main thread only, except the loader, which runs on a global queue.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <optional>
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

// What the network loader answers for a URL: the body when the fetch
// succeeded (a status of 200 to 299), with its Content-Type; else why not.
struct UIWebResponse {
    std::optional<std::string> body;
    std::string contentType;
    std::string error;
};
using UIWebNetworkLoader = std::function<UIWebResponse(const std::string &url)>;

class UIWebView : public UIView {
public:
    // How http and https are fetched (any thread may call the loader);
    // without one such a load fails as offline. Set once at start.
    static void setNetworkLoader(UIWebNetworkLoader loader);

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
    // What the loaded page shows: its title and lines of text.
    const std::string &pageTitle() const { return pageTitle_; }
    const std::vector<std::string> &pageLines() const;
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool on) { scalesPageToFit_ = on; }
    const std::shared_ptr<UIScrollView> &scrollView() const { return scrollView_; }
    // The height of one of the page's lines, in points.
    static constexpr double kLineHeight = 12;
    // How many lines a screenful holds (at least one), and the index of the
    // first line the scroll view's offset shows.
    size_t linesOnScreen() const;
    size_t firstLineOnScreen() const;

    // --- Test hooks: the page finishes or fails loading. Answer false when
    // nothing was loading.
    bool simulateFinishLoad();
    bool simulateFailLoad(const platform::Error &error);
    // A tap on a link in the page: asks the delegate and loads when allowed.
    bool simulateTapLink(const std::string &url);

    std::string consoleText() const override;

private:
    struct Page;
    bool begin(const std::string &url, UIWebViewNavigationType type);
    // Queues the failure of a file URL that names no readable file; answers
    // whether it did.
    bool failUnreadableFileURL(const std::string &url);
    // Reads or fetches the URL of the load under way on a global queue and
    // shows (or fails) it on the main queue.
    void fetch(const std::string &url);
    // What the answer shows: the bytes read as their type (a MIME type,
    // else the URL's extension) tells. Any thread.
    static Page pageOf(const std::string &url, const UIWebResponse &response);
    // Makes the page of the answer on the calling (worker) thread and shows
    // it on the main queue.
    static void deliver(std::weak_ptr<UIWebView> weak, size_t load, const std::string &url,
                        const UIWebResponse &response);
    // Shows the page, or fails the load when its answer failed or its type
    // is not one the view renders; only for the load numbered load, still
    // under way.
    void show(size_t load, const Page &page);
    // Answers the load numbered load later, its page made on a global
    // queue, as the platform's does.
    void showLater(const std::string &url, UIWebResponse response);

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::string request_;
    std::vector<std::string> history_;
    std::string html_;
    std::string mimeType_;
    std::string pageTitle_;
    // Made on the worker that parsed the page and handed over as it is;
    // shared as a large model, so a long page's lines are freed off the
    // main thread when the view leaves them (LargeMemory.h).
    std::shared_ptr<const std::vector<std::string>> pageLines_;
    std::string failure_; // why the last load failed, for the console
    bool loading_ = false;
    bool scalesPageToFit_ = false;
    std::shared_ptr<UIScrollView> scrollView_;
};
