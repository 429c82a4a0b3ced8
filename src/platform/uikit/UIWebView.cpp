/*
 * Runs each load of the view from request to delegate call. begin asks the delegate, clears the
 * old page and appends to history_, whose new size then numbers the load. Work goes to a global
 * queue, where deliver turns the answer into a Page, and comes back to show on the main queue,
 * which drops it unless that number is still the current one and loading_ is still set. Every
 * ending that reaches the delegate passes through simulateFinishLoad or simulateFailLoad, and both
 * need loading_ to be true. The scroll view's offset and the fixed line height then pick the lines
 * that consoleText prints.
 */
#include "platform/uikit/UIWebView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/HtmlText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <sstream>

namespace {

// The largest file a web view reads from the disk.
constexpr uint64_t kMaxFileBytes = 16 << 20;
// Lines a screenful holds in a view too small to hold one (not laid out).
constexpr size_t kConsoleLines = 40;

// Guards the loader below, which the main thread installs and fetch copies; take it before calling
// networkLoader().
std::mutex loaderMutex;
UIWebNetworkLoader &networkLoader()
{
    static UIWebNetworkLoader loader;
    return loader;
}

std::string lowered(std::string s)
{
    // tolower is undefined for negative values, so bytes above 127 must pass through unsigned char
    // first.
    for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string schemeOf(const std::string &url)
{
    auto colon = url.find(':');
    return colon == std::string::npos ? std::string{} : lowered(url.substr(0, colon));
}

// The extension of the URL's path, lowered ("" when none).
std::string extensionOf(const std::string &url)
{
    // The query and fragment go first, so a dot or slash in them cannot count:
    // "/x/Read.HTML?v=1.2" gives "html". A dot before the last slash belongs to a directory, so
    // "/a.b/c" gives an empty string.
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowered(path.substr(dot + 1));
}

enum class PageKind { Html, Text, Pdf, Other };

// What a document is, by its MIME type when it has one, else by its name.
PageKind kindOf(const std::string &contentType, const std::string &url)
{
    // Parameters and spaces are cut off before comparing: "Text/HTML; charset=utf-8" becomes
    // "text/html".
    std::string type = lowered(contentType.substr(0, contentType.find(';')));
    type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
    // A generic binary type says no more than a missing one, so both fall back on the URL's
    // extension.
    if (type.empty() || type == "application/octet-stream") {
        const std::string ext = extensionOf(url);
        if (ext == "html" || ext == "htm" || ext == "xhtml" || ext == "xht" || ext == "shtml") return PageKind::Html;
        if (ext == "txt" || ext == "text" || ext == "log" || ext == "csv") return PageKind::Text;
        if (ext == "pdf") return PageKind::Pdf;
        // A server's page with neither a type nor an extension ("/help/").
        if (type.empty() && ext.empty() && schemeOf(url) != "file") return PageKind::Html;
        return PageKind::Other;
    }
    // The exact HTML test has to precede the "text/" prefix test, which would otherwise claim
    // "text/html" and show its markup as plain lines.
    if (type == "text/html" || type == "application/xhtml+xml") return PageKind::Html;
    if (type == "application/pdf") return PageKind::Pdf;
    if (type.rfind("text/", 0) == 0) return PageKind::Text;
    return PageKind::Other;
}

// Splits on newlines and drops blank lines, so "a\r\n\r\nb" gives two lines, "a" and "b". Line
// indexes in the view therefore count kept lines, not those of the file.
std::vector<std::string> textLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

} // namespace

// The finished result of one load, built on a worker and handed to the main queue as a const
// object, so the two threads never change it at once.
struct UIWebView::Page {
    std::optional<std::string> failure; // the answer failed: why
    bool rendered = true;               // false: a document type the view does not render
    std::string title;
    std::shared_ptr<const std::vector<std::string>> lines;
};

// The static empty vector lets this return a reference even when no page is loaded. A reference to
// a page's lines holds only while the view keeps that page: begin resets pageLines_.
const std::vector<std::string> &UIWebView::pageLines() const
{
    static const std::vector<std::string> none;
    return pageLines_ ? *pageLines_ : none;
}

// Affects loads started afterwards; one already queued carries its own copy of the loader.
void UIWebView::setNetworkLoader(UIWebNetworkLoader loader)
{
    std::lock_guard lock(loaderMutex);
    networkLoader() = std::move(loader);
}

UIWebView::UIWebView() : UIWebView(CGRectZero) {}

UIWebView::UIWebView(CGRect frame) : UIView(frame), scrollView_(std::make_shared<UIScrollView>(CGRectMake(0, 0, frame.size.width, frame.size.height))) {}

// Starts a load, or returns false with the request, history and shown page untouched when the
// delegate refuses. Callers queue the answer only after true, because the load number they capture
// is the size of history_ after the push here.
bool UIWebView::begin(const std::string &url, UIWebViewNavigationType type)
{
    // Keeps the view alive if a delegate callback drops the last outside reference. It also means
    // the view must already be owned by a shared_ptr.
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequestNavigationType(*this, url, type)) return false;
    request_ = url;
    // Reloads are pushed too, so each start gets a new number: if load 1 is pending when load 2
    // begins, the size is 2 and the answer for 1 is ignored.
    history_.push_back(url);
    loading_ = true;
    pageTitle_.clear();
    pageLines_.reset();
    failure_.clear();
    scrollView_->setContentOffset(CGPointZero);
    scrollView_->setContentSize(CGSizeZero);
    // Called after the state is reset, so the delegate sees the new request, loading, with no
    // page.
    if (auto d = delegate()) d->webViewDidStartLoad(*this);
    return true;
}

void UIWebView::loadRequest(const std::string &url)
{
    html_.clear();
    mimeType_.clear();
    if (!begin(url, UIWebViewNavigationType::Other))
        return;
    if (!failUnreadableFileURL(url))
        fetch(url);
}

bool UIWebView::failUnreadableFileURL(const std::string &url)
{
    if (schemeOf(url) != "file")
        return false;
    const auto path = platform::url::pathFromFileURL(url);
    if (path && platform::fs::isRegularFile(*path, true) && platform::fs::isReadable(*path))
        return false;
    // The platform's web view learns this only once it tries to read the
    // file, so the failure arrives later, on the main queue, as its own does.
    const bool exists = path && platform::fs::existsAtPath(*path);
    // A path that exists but is not a readable regular file, such as a directory, gets -1102; a
    // missing file, or a URL that yields no path, gets -1100.
    platform::Error error =
        exists ? platform::makeError("NSURLErrorDomain", -1102,
                                     "You do not have permission to access the requested resource.")
               : platform::makeError("NSURLErrorDomain", -1100, "The requested URL was not found on this server.");
    // Held weakly so that a pending answer does not prolong the view's life.
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    const size_t load = history_.size();
    platform::dispatch::async(platform::dispatch::main(), [weak, load, error] {
        auto self = weak.lock();
        // Only the load that asked: a later request has its own answer.
        if (self && self->history_.size() == load)
            self->simulateFailLoad(error);
    });
    return true;
}

void UIWebView::fetch(const std::string &url)
{
    const std::string scheme = schemeOf(url);
    // Anything else, "about" included, fails through the same queued route as a real answer, so
    // the delegate is not told of it from inside the load call.
    if (scheme != "file" && scheme != "http" && scheme != "https") {
        UIWebResponse response;
        response.error = "unsupported URL";
        return showLater(url, std::move(response));
    }
    UIWebNetworkLoader loader;
    if (scheme != "file") {
        // The loader is copied under the lock and called without it, so a slow fetch does not
        // block setNetworkLoader.
        std::lock_guard lock(loaderMutex);
        loader = networkLoader();
    }
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    const size_t load = history_.size();
    platform::dispatch::async(platform::dispatch::global(), [weak, load, url, scheme, loader] {
        UIWebResponse response;
        if (scheme == "file") {
            const auto path = platform::url::pathFromFileURL(url);
            platform::Error error;
            // The bound is the opener's: the size of the file opened
            // (through its links), checked before a byte is read, never the
            // size of a link, nor of what the name named before the open.
            auto file = path ? platform::fs::UserFile::open(*path, kMaxFileBytes, &error) : nullptr;
            auto body = file ? platform::fs::readFile(*file, &error) : std::nullopt;
            if (body) response.body = std::move(*body);
            else if (path && error.code == EFBIG) response.error = "the file is too large to show";
            else response.error = error.localizedDescription.empty() ? "the file cannot be read" : error.localizedDescription;
        } else if (loader) {
            response = loader(url);
        } else {
            response.error = "The Internet connection appears to be offline.";
        }
        deliver(weak, load, url, response);
    });
}

// Static, and given only a weak pointer, so the parse runs without holding the view. The pointer
// is locked on the main queue alone, which keeps the worker from ever releasing the last reference
// to the view.
void UIWebView::deliver(std::weak_ptr<UIWebView> weak, size_t load, const std::string &url,
                        const UIWebResponse &response)
{
    auto page = std::make_shared<const Page>(pageOf(url, response));
    platform::dispatch::async(platform::dispatch::main(), [weak = std::move(weak), load, page] {
        if (auto self = weak.lock()) self->show(load, *page);
    });
}

// Sends an answer already in hand through the worker as well, so parsing a long HTML string stays
// off the main thread.
void UIWebView::showLater(const std::string &url, UIWebResponse response)
{
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(shared_from_this());
    const size_t load = history_.size();
    platform::dispatch::async(platform::dispatch::global(), [weak, load, url, response = std::move(response)] {
        deliver(weak, load, url, response);
    });
}

UIWebView::Page UIWebView::pageOf(const std::string &url, const UIWebResponse &response)
{
    Page page;
    // The presence of a body decides success: an empty body is still a page, and error is read
    // only when there is no body.
    if (!response.body) {
        page.failure = response.error;
        return page;
    }
    switch (kindOf(response.contentType, url)) {
    case PageKind::Html: {
        auto html = htmlText(*response.body);
        page.title = std::move(html.title);
        page.lines = platform::shareLargeModel(std::move(html.lines));
        break;
    }
    case PageKind::Text: page.lines = platform::shareLargeModel(textLines(*response.body)); break;
    case PageKind::Pdf: page.lines = platform::shareLargeModel(std::vector<std::string>{"(PDF document)"}); break;
    case PageKind::Other: page.rendered = false; break;
    }
    return page;
}

void UIWebView::show(size_t load, const Page &page)
{
    // Only the load that asked, while it is still under way.
    if (history_.size() != load || !loading_) return;
    if (page.failure) {
        simulateFailLoad(platform::makeError("NSURLErrorDomain", -1100, *page.failure));
        return;
    }
    if (!page.rendered) {
        // A document type the web view does not render.
        simulateFailLoad(platform::makeError("WebKitErrorDomain", 102, "Frame load interrupted"));
        return;
    }
    pageTitle_ = page.title;
    // The worker's lines themselves: a long page's are not copied here.
    pageLines_ = page.lines;
    // Ties the scrolling range to the line count: 100 lines at 12 points make a content height of
    // 1200. Title, lines and size are all set before the delegate hears of the finish.
    scrollView_->setContentSize(CGSizeMake(bounds().size.width, double(pageLines().size()) * kLineHeight));
    simulateFinishLoad();
}

void UIWebView::loadHTMLStringBaseURL(std::string html, std::string baseURL)
{
    // Kept as well as copied into the response, because reload answers from html_ when it is not
    // empty.
    html_ = std::move(html);
    mimeType_ = "text/html";
    if (!begin(baseURL.empty() ? "about:blank" : baseURL, UIWebViewNavigationType::Other)) return;
    UIWebResponse response;
    response.body = html_;
    response.contentType = mimeType_;
    showLater(request_, std::move(response));
}

void UIWebView::loadDataMIMETypeTextEncodingNameBaseURL(std::vector<uint8_t> data, std::string mimeType, std::string,
                                                        std::string baseURL)
{
    html_.assign(data.begin(), data.end());
    mimeType_ = std::move(mimeType);
    if (!begin(baseURL.empty() ? "about:blank" : baseURL, UIWebViewNavigationType::Other)) return;
    UIWebResponse response;
    response.body = html_;
    // An empty type is replaced so that kindOf does not take data without an extension for HTML,
    // as it does for an untyped server page.
    response.contentType = mimeType_.empty() ? "application/octet-stream" : mimeType_;
    showLater(request_, std::move(response));
}

void UIWebView::reload()
{
    // A reload goes through begin like any load: the delegate is asked again and the history gains
    // another entry. Nothing happens before the first request.
    if (request_.empty() || !begin(request_, UIWebViewNavigationType::Reload)) return;
    if (!html_.empty()) {
        UIWebResponse response;
        response.body = html_;
        response.contentType = mimeType_;
        showLater(request_, std::move(response));
    } else if (!failUnreadableFileURL(request_)) {
        fetch(request_);
    }
}

bool UIWebView::simulateFinishLoad()
{
    if (!loading_) return false;
    auto self = shared_from_this();
    // Cleared before the callback, so the delegate reads isLoading() as false, and a new load it
    // starts from there keeps its own loading state.
    loading_ = false;
    if (auto d = delegate()) d->webViewDidFinishLoad(*this);
    return true;
}

bool UIWebView::simulateFailLoad(const platform::Error &error)
{
    if (!loading_) return false;
    auto self = shared_from_this();
    loading_ = false;
    // Never left empty, since consoleText reports a failure only when this text is not.
    failure_ = error.localizedDescription.empty() ? "failed" : error.localizedDescription;
    if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
    return true;
}

// Clears the held HTML as loadRequest does, so a later reload goes to the URL instead. True means
// the load was started, not that it will succeed.
bool UIWebView::simulateTapLink(const std::string &url)
{
    html_.clear();
    mimeType_.clear();
    if (!begin(url, UIWebViewNavigationType::LinkClicked)) return false;
    if (!failUnreadableFileURL(url)) fetch(url);
    return true;
}

// Counts whole lines only: a height of 30 gives 2. Below 12 points the fixed count stands in, so
// the result is never zero.
size_t UIWebView::linesOnScreen() const
{
    const double height = bounds().size.height;
    return height >= kLineHeight ? static_cast<size_t>(height / kLineHeight) : kConsoleLines;
}

size_t UIWebView::firstLineOnScreen() const
{
    const double y = scrollView_->contentOffset().y;
    const size_t first = y > 0 ? static_cast<size_t>(y / kLineHeight) : 0;
    return std::min(first, pageLines().size());
}

std::string UIWebView::consoleText() const
{
    if (request_.empty()) return "<web view: empty>";
    std::string out = "<web view: " + request_ + (loading_ ? " (loading)" : "") +
                      (!loading_ && !failure_.empty() ? " (failed: " + failure_ + ")" : "") + ">";
    if (!pageTitle_.empty()) out += "\ntitle: " + pageTitle_;
    const size_t first = firstLineOnScreen();
    const auto &lines = pageLines();
    const size_t end = std::min(lines.size(), first + linesOnScreen());
    for (size_t i = first; i < end; ++i) out += "\n" + lines[i];
    // Where the screenful stands in a page longer than it.
    if (first > 0 || end < lines.size())
        out += "\n(lines " + std::to_string(first + 1) + "-" + std::to_string(end) + " of " +
               std::to_string(lines.size()) + ")";
    return out;
}
