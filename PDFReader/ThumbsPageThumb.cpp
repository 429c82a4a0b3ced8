/*
 * Lays out one page thumbnail cell: a white back, a centred text label over it and the page image
 * on top. Until an image arrives, all three share a default portrait rectangle; showImage then
 * shrinks or grows them together to the image's size, and reuse puts the rectangle back. The
 * bookmark and the tint live inside the image view, so each change of its frame is followed by
 * placeMarkAndTint.
 */
#include "PDFReader/ThumbsPageThumb.h"

#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"

#include <cmath>

std::shared_ptr<ThumbsPageThumb> ThumbsPageThumb::initWithFrame(CGRect frame)
{
    auto cell = std::make_shared<ThumbsPageThumb>(frame);
    CGRect inset = CGRectInset(cell->bounds(), 8, 8);
    cell->maximumSize_ = inset.size;
    // Three quarters of the inset width, centred: a cell 160 by 200 has an inset of 144 by 184, so
    // the rectangle is 108 wide and starts at x = 8 + 18 = 26.
    double narrowed = inset.size.width * 0.75;
    cell->defaultRect_ = CGRectMake(inset.origin.x + (inset.size.width - narrowed) / 2, inset.origin.y, narrowed,
                                    inset.size.height);
    cell->imageView_->setFrame(cell->defaultRect_);
    cell->imageView_->setContentMode(UIViewContentMode::Center);

    cell->textLabel_ = std::make_shared<UILabel>(cell->defaultRect_);
    cell->textLabel_->setTextAlignment(NSTextAlignment::Center);
    cell->textLabel_->setFont(UIFont::systemFontOfSize(isPadIdiom() ? 19 : 16));
    cell->textLabel_->setTextColor(UIColor::colorWithWhiteAlpha(0.24, 1));
    cell->textLabel_->setBackgroundColor(UIColor::whiteColor());
    cell->textLabel_->setUserInteractionEnabled(false);

    cell->backView_ = std::make_shared<UIView>(cell->defaultRect_);
    cell->backView_->setBackgroundColor(UIColor::whiteColor());

    // Back, then the number, then the image on top.
    cell->addSubview(cell->backView_);
    cell->addSubview(cell->textLabel_);
    cell->addSubview(cell->imageView_);

    cell->tintView_ = std::make_shared<UIView>(cell->imageView_->bounds());
    cell->tintView_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.25));
    cell->tintView_->setHidden(true);
    cell->imageView_->addSubview(cell->tintView_);

    cell->bookMark_ = std::make_shared<UIImageView>(UIImage::imageNamed("bookmark_red_bar.png"));
    cell->bookMark_->setHidden(true);
    cell->imageView_->addSubview(cell->bookMark_);
    cell->placeMarkAndTint();
    return cell;
}

// Works in the image view's own coordinates and needs both subviews to exist, so initWithFrame
// calls it last.
void ThumbsPageThumb::placeMarkAndTint()
{
    CGRect image = imageView_->bounds();
    CGSize mark = bookMark_->image() ? bookMark_->image()->size() : CGSize{0, 0};
    // The mark hangs at the image's top right, 6 points above its top.
    bookMark_->setFrame(CGRectMake(image.size.width - mark.width, -6, mark.width, mark.height));
    tintView_->setFrame(image);
}

void ThumbsPageThumb::showImage(const std::shared_ptr<UIImage> &image)
{
    // Without an image the cell keeps its present look.
    if (!image) return;
    CGSize size = image->size();
    CGRect b = bounds();
    // Rounding down keeps the origin on whole points: width 101 in a cell of 160 gives 29, not
    // 29.5.
    CGRect frame = CGRectMake(std::floor(b.size.width / 2 - size.width / 2), std::floor(b.size.height / 2 - size.height / 2),
                              size.width, size.height);
    imageView_->setImage(image);
    imageView_->setFrame(frame);
    textLabel_->setFrame(frame);
    backView_->setFrame(frame);
    placeMarkAndTint();
}

void ThumbsPageThumb::reuse()
{
    PdfThumbCell::reuse();
    textLabel_->setText("");
    imageView_->setFrame(defaultRect_);
    textLabel_->setFrame(defaultRect_);
    backView_->setFrame(defaultRect_);
    // Hidden again so the previous page's mark doesn't show on the next one.
    bookMark_->setHidden(true);
    tintView_->setHidden(true);
    placeMarkAndTint();
}

std::string ThumbsPageThumb::consoleText() const
{
    return textLabel_->text() + (bookMark_->isHidden() ? "" : " [bookmarked]");
}
