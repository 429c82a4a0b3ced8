// One zoomable page of a PDF document: made from a frame, the file, a page
// number and the password. It shows the page's cached thumbnail until the
// page is drawn, zooms in and out in steps, resets its zoom, and reports the
// link under a tap.
//
// The page is fitted into the view's bounds (aspect kept, centred); zooming
// multiplies that fit. A page that does not exist or that poppler cannot
// load leaves the view empty, with isPageLoaded() false and a reason.
//
// Main thread only.
#pragma once

#include "platform/pdf/PdfDocument.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScrollView.h"

#include <memory>
#include <string>

namespace platform::pdf {

// What a tap on a page hit: a web address (http, https, or written without
// a scheme), a page of the document, or nothing the viewer follows.
struct TapResult {
    enum class Kind { Nothing, WebAddress, Page };
    Kind kind = Kind::Nothing;
    std::string address;
    int page = 0;
};

class PdfPageView : public UIScrollView {
public:
    static constexpr double kMaximumZoom = 4.0;
    static constexpr double kZoomStep = 1.5;

    // opened: the document already open (shown from, not opened again);
    // none opens the file.
    static std::shared_ptr<PdfPageView> create(CGRect frame, const std::string &path, int page,
                                               const std::string &password,
                                               std::shared_ptr<PdfDocument> opened = nullptr);
    PdfPageView(CGRect frame, int page) : UIScrollView(frame), page_(page) {}

    int page() const { return page_; }
    bool isPageLoaded() const { return loaded_; }
    const std::string &failureReason() const { return failure_; }
    CGSize pageSize() const { return pageSize_; }
    // The page's text, read once on first use.
    const std::string &pageText();

    // Shows the page's thumbnail from the cache (at once when held, or when
    // drawn); a page that does not load gets none.
    void showPageThumb(const std::string &guid);
    const std::shared_ptr<UIImageView> &thumbView() const { return thumbView_; }

    void zoomIncrement();
    void zoomDecrement();
    void zoomReset();

    // The link under a point of this view's bounds.
    TapResult processSingleTap(CGPoint point) const;

    void setFrame(CGRect frame) override;

private:
    void layoutForZoom();
    // The page's rectangle in content coordinates at the present zoom.
    CGRect pageRect() const;

    int page_;
    std::string path_;
    std::string password_;
    PdfDocumentPtr document_;
    bool loaded_ = false;
    std::string failure_;
    CGSize pageSize_{};
    std::optional<std::string> text_;
    std::shared_ptr<UIImageView> thumbView_;
    int thumbToken_ = 0;
};

using PdfPageViewPtr = std::shared_ptr<PdfPageView>;

// The URI of a link when it is a web address the viewer may open: http and
// https as written; an address without a scheme as written (the viewer
// decides); none for every other scheme (javascript:, file:, mailto:, ...).
std::optional<std::string> webAddressOfUri(const std::string &uri);

} // namespace platform::pdf
