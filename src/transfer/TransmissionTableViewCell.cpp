/*
 * Shows a row's content view and, behind it, a strip of action buttons that a sideways drag
 * uncovers. The pan handler builds the strip when a drag begins, slides the content with the
 * finger, and on release settles it open or closed. While it is open, a tap on the content closes
 * it again. Button presses go to the delegate together with the row's record. Whether a strip
 * exists and whether it counts as open are kept apart: during a drag or a closing animation there
 * can be a strip while the cell counts as closed.
 */
#include "transfer/TransmissionTableViewCell.h"

#include "platform/uikit/UIGestureRecognizer.h"
#include "util/LocalizedUtils.h"

#include <cmath>

// The cell is the delegate of its pan recognizer: the pan is recognized
// together with the table's own scrolling.
class TransmissionTableViewCell::PanDelegate : public UIGestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer &,
                                                                            UIGestureRecognizer &) override
    {
        return true;
    }
};

// The views are set up after make_shared, once a shared_ptr owns the cell; shared_from_this, on
// which weakCell relies, does not work inside a constructor.
std::shared_ptr<TransmissionTableViewCell> TransmissionTableViewCell::initWithStyleReuseIdentifier(
    UITableViewCellStyle style, std::string reuseIdentifier)
{
    auto cell = std::make_shared<TransmissionTableViewCell>(style, std::move(reuseIdentifier));
    cell->setUpViews();
    return cell;
}

TransmissionTableViewCell::TransmissionTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)), panDelegate_(std::make_shared<PanDelegate>())
{
}

void TransmissionTableViewCell::setUpViews()
{
    // The strip lives in the background view, below the content view; the
    // content view is opaque white so that it hides the strip until it slides.
    auto content = contentView();
    content->setBackgroundColor(UIColor::whiteColor());
    auto background = std::make_shared<UIView>(bounds());
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setBackgroundView(background);
    insertSubviewBelowSubview(background, content);
}

TransmissionTableViewCell::~TransmissionTableViewCell() = default;

// Handlers capture this instead of a strong pointer: the cell owns its recognizers and buttons,
// and a strong capture in their handlers would close a cycle that keeps the cell alive.
std::weak_ptr<TransmissionTableViewCell> TransmissionTableViewCell::weakCell()
{
    return std::static_pointer_cast<TransmissionTableViewCell>(shared_from_this());
}

// 0 covers the strip; a negative x uncovers it from the right, down to -actionViewWidth_ when
// fully open.
void TransmissionTableViewCell::setContentX(double x)
{
    auto content = contentView();
    CGRect frame = content->frame();
    frame.origin.x = x;
    content->setFrame(frame);
}

// A cell being reused needs removeSubviews first: the members are overwritten here without taking
// out the former view or its recognizer.
void TransmissionTableViewCell::addContentView(const std::shared_ptr<UIView> &view)
{
    if (!view) return;
    contentView()->addSubview(view);
    cellContentView_ = view;
    auto pan = std::make_shared<UIPanGestureRecognizer>([weakSelf = weakCell()](UIGestureRecognizer &r) {
        if (auto cell = weakSelf.lock()) cell->handlePanGesture(static_cast<UIPanGestureRecognizer &>(r));
    });
    pan->setMaximumNumberOfTouches(1);
    pan->setDelegate(panDelegate_);
    pan->attachToView(view);
    panGesture_ = pan;
}

// Readies the cell for new content. If a closing animation is still running, its completion finds
// cellActionView_ empty afterwards and leaves the cell alone.
void TransmissionTableViewCell::removeSubviews()
{
    if (cellContentView_) {
        cellContentView_->removeFromSuperview();
        cellContentView_.reset();
    }
    if (panGesture_) {
        panGesture_->detachFromView();
        panGesture_.reset();
    }
    removeCellActionView(false);
    // Without animation the strip goes at once; the content view goes back
    // to its place here, since the stand-in has no cell layout pass that
    // would do it before the cell shows again.
    setContentX(0);
}

// The strip must have been built before, since loadCellActionsView sets the width the content
// slides by.
void TransmissionTableViewCell::showCellActionView(bool animated)
{
    auto move = [this] { setContentX(-actionViewWidth_); };
    if (animated)
        UIView::animateWithDurationAnimations(kAnimationDuration, move);
    else
        move();
    showingActionView_ = true;
    // Opening can happen again while already open, for example after a short drag that settles
    // back; the test keeps a second tap recognizer from being added.
    if (!tapGesture_ && cellContentView_) {
        auto tap = std::make_shared<UITapGestureRecognizer>([weakSelf = weakCell()](UIGestureRecognizer &r) {
            if (auto cell = weakSelf.lock()) cell->handleTapGesture(static_cast<UITapGestureRecognizer &>(r));
        });
        tap->attachToView(cellContentView_);
        tapGesture_ = tap;
    }
}

// The tap recognizer and the open flag go at once, even when animated; the strip itself stays
// until the animation completes. Calling it with no strip is harmless and still clears both.
void TransmissionTableViewCell::removeCellActionView(bool animated)
{
    if (cellActionView_) {
        if (animated) {
            // The strip is taken away once the content has covered it again;
            // a strip built anew in the meantime stays.
            std::weak_ptr<UIView> strip = cellActionView_;
            UIView::animateWithDurationAnimationsCompletion(
                kAnimationDuration, [this] { setContentX(0); },
                [weakSelf = weakCell(), strip](bool) {
                    auto cell = weakSelf.lock();
                    auto view = strip.lock();
                    if (!cell || !view || cell->cellActionView_ != view) return;
                    view->removeFromSuperview();
                    cell->cellActionView_.reset();
                    cell->syncButton_.reset();
                    cell->deleteButton_.reset();
                    cell->stripTap_.reset();
                });
        } else {
            cellActionView_->removeFromSuperview();
            cellActionView_.reset();
            syncButton_.reset();
            deleteButton_.reset();
            stripTap_.reset();
        }
    }
    if (tapGesture_) {
        tapGesture_->detachFromView();
        tapGesture_.reset();
    }
    showingActionView_ = false;
}

// Waiting and transferring rows get no Sync, nor do uploads, copies and moves. A download without
// a target path is not taken for one to the photo library.
bool TransmissionTableViewCell::canShowSyncButton() const
{
    if (!transInfo_) return false;
    const TransmissionInfo &row = *transInfo_;
    return row.targetPath != std::optional<std::string>(kTransferToCameraRoll) &&
           row.transmissionType == kTransmissionTypeDownload &&
           (row.transmissionStatus == kTransmissionStatusFailed || row.transmissionStatus == kTransmissionStatusFinished);
}

// Builds the strip from the row's state at this moment. A finished download into a folder gets a
// strip of 2 * kButtonWidth, with Sync at 0 and Delete at kButtonWidth; an upload gets one
// button's width, with Delete at 0.
void TransmissionTableViewCell::loadCellActionsView()
{
    bool withSync = canShowSyncButton();
    actionViewWidth_ = withSync ? 2 * kButtonWidth : kButtonWidth;
    CGRect cellBounds = bounds();
    auto strip = std::make_shared<UIView>(
        CGRectMake(cellBounds.size.width - actionViewWidth_, 0, actionViewWidth_, cellBounds.size.height));
    // The flexible left margin keeps the strip against the right edge when the cell changes width,
    // for instance on rotation.
    strip->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleHeight);
    // Taps on the strip outside its buttons stop here instead of selecting
    // the row.
    stripTap_ = std::make_shared<UITapGestureRecognizer>([](UIGestureRecognizer &) {});
    stripTap_->attachToView(strip);

    auto weakSelf = weakCell();
    double x = 0;
    if (withSync) {
        auto sync = UIButton::buttonWithType(UIButtonType::Custom);
        sync->setFrame(CGRectMake(0, 0, kButtonWidth, cellBounds.size.height));
        sync->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
        sync->setTitleForState(LocalizedUtils::localizedStringForKeyComment("trans.sync", "Sync"), UIControlStateNormal);
        sync->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1.0, 1));
        sync->addTarget(
            [weakSelf](UIControl &) {
                if (auto cell = weakSelf.lock()) cell->syncAction();
            },
            UIControlEventTouchUpInside);
        strip->addSubview(sync);
        syncButton_ = sync;
        x = kButtonWidth;
    }
    auto del = UIButton::buttonWithType(UIButtonType::Custom);
    del->setFrame(CGRectMake(x, 0, kButtonWidth, cellBounds.size.height));
    del->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    del->setTitleForState(LocalizedUtils::localizedStringForKeyComment("trans.delete", "Delete"), UIControlStateNormal);
    del->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(1.0, 0.231, 0.184, 1));
    del->addTarget(
        [weakSelf](UIControl &) {
            if (auto cell = weakSelf.lock()) cell->deleteAction();
        },
        UIControlEventTouchUpInside);
    strip->addSubview(del);
    deleteButton_ = del;

    // It goes into the background view, so the opaque content hides it until the drag moves that
    // aside.
    backgroundView()->addSubview(strip);
    cellActionView_ = strip;
}

void TransmissionTableViewCell::syncAction()
{
    removeCellActionView(true);
    // The delegate may reload the table, which empties this cell for reuse:
    // keep what the call needs.
    auto keep = shared_from_this();
    auto row = transInfo_;
    if (auto d = delegate()) d->syncCellWithTransmissionInfo(*this, row);
}

// Unlike syncAction this leaves the strip open. The cell and the record are held here too, as the
// delegate's work may empty or release the cell during the call.
void TransmissionTableViewCell::deleteAction()
{
    auto keep = shared_from_this();
    auto row = transInfo_;
    if (auto d = delegate()) d->deleteCellWithTransmissionInfo(*this, row);
}

void TransmissionTableViewCell::handleTapGesture(UITapGestureRecognizer &)
{
    removeCellActionView(true);
}

// An unchanged x counts as left, so callers test the distance travelled first.
int TransmissionTableViewCell::swipeDirectionWithCurrectLocation(CGPoint location) const
{
    return location.x > firstTouchLocation_.x ? kSwipeRight : kSwipeLeft;
}

void TransmissionTableViewCell::handlePanGesture(UIPanGestureRecognizer &recognizer)
{
    auto keep = shared_from_this();
    // Measured in the cell, which stands still, and not in the content view, whose own sliding
    // would alter the reading.
    CGPoint location = recognizer.locationInView(this);
    switch (recognizer.state()) {
    case UIGestureRecognizerState::Began:
        if (auto d = delegate()) d->beginGestureOnCellWithTransmissionInfo(*this, transInfo_);
        firstTouchLocation_ = location;
        // A strip still there, as when an open row is dragged shut, is used again with its width.
        if (!cellActionView_) loadCellActionsView();
        break;
    case UIGestureRecognizerState::Changed: {
        double d = std::fabs(location.x - firstTouchLocation_.x);
        if (d < kDeadZone) break;
        // Taking off the dead zone lets the content start from where it rests instead of jumping
        // by kDeadZone.
        double e = d - kDeadZone;
        int direction = swipeDirectionWithCurrectLocation(location);
        double offset;
        // The offset is how much of the strip shows. From closed, a drag left by kDeadZone + 30
        // gives 30; from open, the same drag to the right gives actionViewWidth_ - 30. Drags the
        // other way leave the content where it is.
        if (!showingActionView_ && direction == kSwipeLeft)
            offset = e;
        else if (showingActionView_ && direction == kSwipeRight)
            offset = actionViewWidth_ - e;
        else
            break;
        // Held between 0 and the strip's width, so a long drag neither uncovers space beyond the
        // buttons nor pushes the content past its resting place.
        if (offset < 0)
            setContentX(0);
        else if (offset > actionViewWidth_)
            setContentX(-actionViewWidth_);
        else
            setContentX(-offset);
        break;
    }
    case UIGestureRecognizerState::Ended: {
        double d = std::fabs(location.x - firstTouchLocation_.x);
        // A drag longer than kOpenDistance settles by its direction; a shorter one returns to the
        // state before it. The pan also runs along with the table's scrolling, so a mostly
        // vertical drag on a closed row ends here as closed, which takes away the strip built at
        // its start.
        bool open = d > kOpenDistance ? swipeDirectionWithCurrectLocation(location) == kSwipeLeft : showingActionView_;
        if (open)
            showCellActionView(true);
        else
            removeCellActionView(true);
        // Told last, when showingActionView_ already holds the outcome of the drag.
        if (auto del = delegate()) del->endGestureOnCellWithTransmissionInfo(*this, transInfo_);
        break;
    }
    default:
        break;
    }
}
