// The page bar under a PDF: a strip of small page images spread over the
// document and the current page's number ("P of N"). The user picks a page
// by touching the strip; the bar tells its delegate. It can be updated,
// hidden and shown, and tells whether the user is touching it.
//
// Main thread only. The delegate is held weakly.
#pragma once

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::pdf {

class PdfPageBar;

class PdfPageBarDelegate {
public:
    virtual ~PdfPageBarDelegate() = default;
    virtual void pagebarGotoPage(PdfPageBar &pagebar, int page) = 0;
};

class PdfPageBar : public UIView {
public:
    static constexpr double kHeight = 48;
    static constexpr double kStripThumbWidth = 24;
    static constexpr double kStripThumbHeight = 32;

    static std::shared_ptr<PdfPageBar> create(CGRect frame, const std::string &path, const std::string &password,
                                              const std::string &guid, int pageCount);
    using UIView::UIView;

    void setDelegate(std::weak_ptr<PdfPageBarDelegate> d) { delegate_ = std::move(d); }
    // Shows the page as the current one and fills the strip's images.
    void updatePagebar(int page);
    void hidePagebar() { setHidden(true); }
    void showPagebar() { setHidden(false); }
    bool isTouching() const { return touching_; }
    int currentPage() const { return page_; }
    int pageCount() const { return count_; }
    // "P of N".
    std::string pageLabelText() const { return pageLabel_ ? pageLabel_->text() : std::string{}; }
    // The pages the strip shows, left to right.
    const std::vector<int> &stripPages() const { return stripPages_; }
    const std::vector<std::shared_ptr<UIImageView>> &stripImages() const { return stripImages_; }

    // The user's finger: down on the bar, then up. Picking a page touches
    // down, tells the delegate (pages outside 1..N are not offered), lifts.
    void simulateTouchDown() { touching_ = true; }
    void simulateTouchUp() { touching_ = false; }
    bool simulatePickPage(int page);
    // A slide along the strip picks the page of the value (rounded).
    bool takesSlide() const override { return !isHidden() && count_ > 0; }
    bool simulateSlideTo(double value) override;
    // "page strip 1 to N".
    std::string consoleText() const override;

    void setFrame(CGRect frame) override;

private:
    void layoutStrip();

    std::weak_ptr<PdfPageBarDelegate> delegate_;
    std::string path_, password_, guid_;
    int count_ = 0;
    int page_ = 0;
    bool touching_ = false;
    std::shared_ptr<UILabel> pageLabel_;
    std::vector<int> stripPages_;
    std::vector<std::shared_ptr<UIImageView>> stripImages_;
};

using PdfPageBarPtr = std::shared_ptr<PdfPageBar>;

} // namespace platform::pdf
