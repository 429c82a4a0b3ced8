/*
 * Builds a zoomable view of one PDF page and turns taps on it into link targets. create() adopts
 * or opens the document and records either the page's size or a failure reason; later methods test
 * loaded_ before they use the document. The geometry comes from pageRect(): layoutForZoom() sizes
 * the content and the thumbnail by it, and processSingleTap() runs it backwards. A change of zoom
 * or frame therefore has to be followed by layoutForZoom().
 */
#include "platform/pdf/PdfPageView.h"

#include "platform/pdf/ThumbCache.h"

#include <algorithm>
#include <cctype>

namespace platform::pdf {

namespace {

// The size of the thumbnail a page view shows until it is drawn.
constexpr CGSize kPageThumbSize{256, 256};

} // namespace

// A colon ends a scheme only if it comes before the first '/', '?' or '#' and has nothing but
// letters, digits, '+', '-' or '.' ahead of it. "page?a=b:c" thus has no scheme and is returned as
// it is, while "mailto:x" gives none.
std::optional<std::string> webAddressOfUri(const std::string &uri)
{
    size_t colon = uri.find(':');
    size_t firstSpecial = uri.find_first_of("/?#");
    bool hasScheme = colon != std::string::npos && colon > 0 && (firstSpecial == std::string::npos || colon < firstSpecial);
    if (hasScheme) {
        for (size_t i = 0; i < colon; ++i) {
            // Unsigned, because std::isalnum is undefined for negative values, which bytes above
            // 127 can be in a plain char.
            unsigned char c = uri[i];
            if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
                hasScheme = false;
                break;
            }
        }
    }
    if (!hasScheme) return uri.empty() ? std::nullopt : std::optional<std::string>(uri);
    std::string scheme = uri.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "http" || scheme == "https") return uri;
    return std::nullopt;
}

std::shared_ptr<PdfPageView> PdfPageView::create(CGRect frame, const std::string &path, int page,
                                                 const std::string &password, std::shared_ptr<PdfDocument> opened)
{
    auto view = std::make_shared<PdfPageView>(frame, page);
    view->path_ = path;
    view->password_ = password;
    view->setShowsHorizontalScrollIndicator(false);
    view->setShowsVerticalScrollIndicator(false);
    view->setMinimumZoomScale(1);
    view->setMaximumZoomScale(kMaximumZoom);
    view->thumbView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    view->thumbView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    // As on the device, an image view takes no touches: they reach the page.
    view->thumbView_->setUserInteractionEnabled(false);
    view->addSubview(view->thumbView_);
    Error error;
    view->document_ = opened ? std::move(opened) : PdfDocument::open(path, password, &error);
    if (!view->document_) {
        view->failure_ = error.localizedDescription;
    } else if (!view->document_->pageLoads(page)) {
        // Page 0 or pageCount() + 1 gets the first reason; a number within range that will not
        // load gets the second.
        view->failure_ = page < 1 || page > view->document_->pageCount() ? "The page does not exist."
                                                                          : "The page is damaged and cannot be shown.";
    } else {
        view->loaded_ = true;
        view->pageSize_ = *view->document_->pageSize(page);
    }
    view->layoutForZoom();
    return view;
}

const std::string &PdfPageView::pageText()
{
    // The optional tells "not read yet" from "no text", so a page with empty text is not read
    // again.
    if (!text_) text_ = loaded_ ? document_->pageText(page_) : std::string{};
    return *text_;
}

void PdfPageView::showPageThumb(const std::string &guid)
{
    if (!loaded_) return;
    // Each call raises the token, so an image that arrives late for an earlier call is dropped.
    // The weak pointer lets the view go while a drawing is pending.
    int token = ++thumbToken_;
    std::weak_ptr<UIResponder> weak = weak_from_this();
    ThumbRequest request{path_, password_, guid, page_, kPageThumbSize};
    auto image = ThumbCache::shared().thumbRequest(request, [weak, token](std::shared_ptr<UIImage> image) {
        auto self = std::static_pointer_cast<PdfPageView>(weak.lock());
        if (self && self->thumbToken_ == token && image) self->thumbView_->setImage(image);
    });
    if (image) thumbView_->setImage(image);
}

CGRect PdfPageView::pageRect() const
{
    CGRect b = bounds();
    if (!loaded_ || pageSize_.width <= 0 || pageSize_.height <= 0 || b.size.width <= 0 || b.size.height <= 0)
        return CGRectMake(0, 0, 0, 0);
    // A 600x600 page in 300x400 bounds fits at 0.5: 300x300 at (0, 50). At zoom 2 it is 600x600,
    // and the origin stays at 0 instead of going negative.
    double fit = std::min(b.size.width / pageSize_.width, b.size.height / pageSize_.height) * zoomScale();
    double w = pageSize_.width * fit, h = pageSize_.height * fit;
    return CGRectMake(std::max(0.0, (b.size.width - w) / 2), std::max(0.0, (b.size.height - h) / 2), w, h);
}

void PdfPageView::layoutForZoom()
{
    CGRect r = pageRect();
    CGRect b = bounds();
    setContentSize({std::max(b.size.width, r.size.width), std::max(b.size.height, r.size.height)});
    // An empty rectangle means there is no page to place, so the thumbnail view fills the bounds.
    thumbView_->setFrame(r.size.width > 0 ? r : b);
}

void PdfPageView::zoomIncrement()
{
    // From 1 the steps are 1.5, 2.25, 3.375 and then 4, where the cap cuts the last one short.
    setZoomScale(std::min(kMaximumZoom, zoomScale() * kZoomStep));
    layoutForZoom();
}

void PdfPageView::zoomDecrement()
{
    setZoomScale(std::max(1.0, zoomScale() / kZoomStep));
    layoutForZoom();
    CGPoint o = contentOffset();
    // The content has just shrunk, so an offset past its new right or bottom edge is pulled back.
    // The limits are not negative, as layoutForZoom() makes the content at least as large as the
    // bounds.
    setContentOffset({std::min(o.x, contentSize().width - bounds().size.width),
                      std::min(o.y, contentSize().height - bounds().size.height)});
}

void PdfPageView::zoomReset()
{
    if (zoomScale() == 1 && contentOffset().x == 0 && contentOffset().y == 0) return;
    setZoomScale(1);
    layoutForZoom();
    setContentOffset({0, 0});
}

void PdfPageView::setFrame(CGRect frame)
{
    UIScrollView::setFrame(frame);
    // thumbView_ is null until create() makes it.
    if (thumbView_) layoutForZoom();
}

TapResult PdfPageView::processSingleTap(CGPoint point) const
{
    TapResult result;
    CGRect r = pageRect();
    if (!loaded_ || r.size.width <= 0) return result;
    // From bounds to content coordinates, then relative to the page's corner. Dividing by the
    // scale gives page units: at scale 0.5, a tap 100 from the page's left edge is at x = 200.
    double x = point.x + contentOffset().x - r.origin.x, y = point.y + contentOffset().y - r.origin.y;
    double scale = r.size.width / pageSize_.width;
    auto link = document_->linkAt(page_, CGPoint{x / scale, y / scale});
    if (!link) return result;
    // A link to a page outside the document leaves the result at Nothing.
    if (link->kind == LinkTarget::Kind::Page && link->page >= 1 && link->page <= document_->pageCount()) {
        result.kind = TapResult::Kind::Page;
        result.page = link->page;
    } else if (link->kind == LinkTarget::Kind::Uri) {
        if (auto address = webAddressOfUri(link->uri)) {
            result.kind = TapResult::Kind::WebAddress;
            result.address = *address;
        }
    }
    return result;
}

} // namespace platform::pdf
