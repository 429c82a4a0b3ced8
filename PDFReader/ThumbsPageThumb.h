// ThumbsPageThumb: one cell of the navigator's page grids: the page's
// thumbnail over a white back, the page number under it until the image
// comes, a bookmark mark at the image's top right and a tint while touched.
#pragma once

#include "platform/pdf/PdfThumbsView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

#include <memory>
#include <string>

class ThumbsPageThumb : public platform::pdf::PdfThumbCell {
public:
    static std::shared_ptr<ThumbsPageThumb> initWithFrame(CGRect frame);
    explicit ThumbsPageThumb(CGRect frame) : PdfThumbCell(frame) {}

    void showText(const std::string &text) { textLabel_->setText(text); }
    void showBookmark(bool show) { bookMark_->setHidden(!show); }
    void showImage(const std::shared_ptr<UIImage> &image) override;
    void showTouched(bool touched) override { tintView_->setHidden(!touched); }
    void reuse() override;
    CGSize maximumContentSize() const override { return maximumSize_; }

    const std::shared_ptr<UIView> &backView() const { return backView_; }
    const std::shared_ptr<UIView> &tintView() const { return tintView_; }
    const std::shared_ptr<UILabel> &textLabel() const { return textLabel_; }
    const std::shared_ptr<UIImageView> &bookMark() const { return bookMark_; }
    CGRect defaultRect() const { return defaultRect_; }

    std::string consoleText() const override;

private:
    void placeMarkAndTint();

    std::shared_ptr<UIView> backView_;
    std::shared_ptr<UIView> tintView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UIImageView> bookMark_;
    CGSize maximumSize_{};
    CGRect defaultRect_{};
};
