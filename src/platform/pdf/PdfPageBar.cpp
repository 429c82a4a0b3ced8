/*
 * Shows a row of evenly spread page thumbnails under a "page of count" label and reports picked
 * pages to a delegate. A width change rebuilds the row, and updatePagebar then fills it from the
 * shared thumbnail cache. A pick doesn't move the label itself; that changes only when
 * updatePagebar is called.
 */
#include "platform/pdf/PdfPageBar.h"

#include "platform/pdf/ThumbCache.h"

#include <algorithm>
#include <cmath>

namespace platform::pdf {

namespace {
constexpr double kStripMargin = 8;
constexpr double kStripGap = 4;
constexpr double kLabelWidth = 96;
} // namespace

std::shared_ptr<PdfPageBar> PdfPageBar::create(CGRect frame, const std::string &path, const std::string &password,
                                               const std::string &guid, int pageCount)
{
    auto bar = std::make_shared<PdfPageBar>(frame);
    bar->path_ = path;
    bar->password_ = password;
    bar->guid_ = guid;
    // A negative count becomes 0, which leaves the strip empty and makes every pick fail.
    bar->count_ = std::max(0, pageCount);
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    bar->pageLabel_ = std::make_shared<UILabel>(CGRectMake(0, 0, kLabelWidth, 16));
    bar->addSubview(bar->pageLabel_);
    bar->layoutStrip();
    return bar;
}

void PdfPageBar::setFrame(CGRect frame)
{
    bool resized = frame.size.width != frame_.size.width;
    UIView::setFrame(frame);
    // The label is null until create makes it, and layoutStrip dereferences it.
    if (resized && pageLabel_) layoutStrip();
}

void PdfPageBar::layoutStrip()
{
    for (auto &v : stripImages_) v->removeFromSuperview();
    stripImages_.clear();
    stripPages_.clear();
    double width = frame_.size.width - 2 * kStripMargin;
    // n thumbnails need only n - 1 gaps, so one gap is added to the width before dividing.
    int slots = width > kStripThumbWidth ? int((width + kStripGap) / (kStripThumbWidth + kStripGap)) : 0;
    slots = std::min(slots, count_);
    for (int i = 0; i < slots; ++i) {
        // Pages spread evenly from the first to the last.
        int page = slots == 1 ? 1 : 1 + int((long(i) * (count_ - 1)) / (slots - 1));
        stripPages_.push_back(page);
        auto image = std::make_shared<UIImageView>(CGRectMake(kStripMargin + i * (kStripThumbWidth + kStripGap),
                                                              (kHeight - kStripThumbHeight) / 2, kStripThumbWidth,
                                                              kStripThumbHeight));
        stripImages_.push_back(image);
        addSubview(image);
    }
    pageLabel_->setFrame(CGRectMake((frame_.size.width - kLabelWidth) / 2, 0, kLabelWidth, 16));
    // The new views are empty, so they are filled again once a page has been set.
    if (page_ > 0) updatePagebar(page_);
}

void PdfPageBar::updatePagebar(int page)
{
    page_ = page;
    pageLabel_->setText(std::to_string(page) + " of " + std::to_string(count_));
    for (size_t i = 0; i < stripPages_.size(); ++i) {
        if (stripImages_[i]->image()) continue;
        // A rebuild may drop the view before its thumbnail arrives; the weak pointer lets the
        // callback skip it.
        std::weak_ptr<UIImageView> weak = stripImages_[i];
        ThumbRequest request{path_, password_, guid_, stripPages_[i], {kStripThumbWidth, kStripThumbHeight}};
        auto image = ThumbCache::shared().thumbRequest(request, [weak](std::shared_ptr<UIImage> image) {
            if (auto view = weak.lock(); view && image) view->setImage(image);
        });
        if (image) stripImages_[i]->setImage(image);
    }
}

bool PdfPageBar::simulatePickPage(int page)
{
    if (isHidden() || page < 1 || page > count_) return false;
    // Keeps the bar alive if the delegate releases it, as touching_ is written afterwards.
    auto keep = weak_from_this().lock();
    touching_ = true;
    if (auto d = delegate_.lock()) d->pagebarGotoPage(*this, page);
    touching_ = false;
    return true;
}

bool PdfPageBar::simulateSlideTo(double value)
{
    // Checked before rounding, so lround gets a finite value in range; 2.5 picks page 3.
    if (!std::isfinite(value) || value < 1 || value > count_) return false;
    return simulatePickPage(static_cast<int>(std::lround(value)));
}

std::string PdfPageBar::consoleText() const
{
    return count_ > 0 ? "page strip 1 to " + std::to_string(count_) : std::string{};
}

} // namespace platform::pdf
