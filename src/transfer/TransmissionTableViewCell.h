// TransmissionTableViewCell: the cell of one row of the transfer screen. It
// carries the content view the screen builds and, behind it, a strip of
// buttons that a horizontal swipe uncovers: "Sync" (failed or finished
// downloads that do not go to the photo library) and "Delete". The cell does
// not act on the queue: it reports the swipe and the buttons to its delegate.
//
// Ownership: the cell owns its content view, strip and recognizers; the
// delegate (the transfer screen) is held weakly.
//
// Threads: main thread only.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKit.h"
#include "transfer/TransmissionInfo.h"

#include <memory>

class TransmissionTableViewCell;

using TransmissionInfoPtr = std::shared_ptr<TransmissionInfo>;

// What the cell reports, each with the cell and its row.
class TransmissionTableViewCellDelegate {
public:
    virtual ~TransmissionTableViewCellDelegate() = default;
    // A swipe begins on the cell.
    virtual void beginGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) = 0;
    // A swipe has ended and the strip has been opened or closed.
    virtual void endGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) = 0;
    // Sync was tapped (after the strip closed).
    virtual void syncCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) = 0;
    // Delete was tapped.
    virtual void deleteCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) = 0;
};

class TransmissionTableViewCell : public UITableViewCell {
public:
    // Swipe directions (swipeDirectionWithCurrectLocation).
    enum SwipeDirection : int { kSwipeRight = 1, kSwipeLeft = 2 };
    static constexpr double kButtonWidth = 80;
    // A swipe moves nothing until it is this long, and opens or closes the
    // strip on release only when it is longer than kOpenDistance.
    static constexpr double kDeadZone = 20;
    static constexpr double kOpenDistance = 50;
    static constexpr double kAnimationDuration = 0.25;

    // initWithStyle:reuseIdentifier: a plain background view that grows with
    // the cell, a white content view, actionViewWidth 80. Cells are made
    // here only (the views need the cell's shared pointer); the constructor
    // is public for make_shared.
    static std::shared_ptr<TransmissionTableViewCell> initWithStyleReuseIdentifier(UITableViewCellStyle style,
                                                                                  std::string reuseIdentifier);
    TransmissionTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
    ~TransmissionTableViewCell() override;

    std::shared_ptr<TransmissionTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TransmissionTableViewCellDelegate> d) { delegate_ = std::move(d); }
    const TransmissionInfoPtr &transInfo() const { return transInfo_; }
    void setTransInfo(TransmissionInfoPtr row) { transInfo_ = std::move(row); }

    // Adds the view to the cell's content view, keeps it as cellContentView
    // and attaches the pan recognizer that drives handlePanGesture.
    void addContentView(const std::shared_ptr<UIView> &view);
    // Removes cellContentView and closes the strip at once (for reuse).
    void removeSubviews();
    // Opens the strip: the cell's content view slides to -actionViewWidth; a
    // tap on the content then closes it.
    void showCellActionView(bool animated);
    // Closes the strip: the content slides back, the strip goes away.
    void removeCellActionView(bool animated);
    // Builds the strip (Sync when canShowSyncButton, Delete) behind the content.
    void loadCellActionsView();
    bool canShowSyncButton() const;
    void syncAction();
    void deleteAction();
    void handleTapGesture(UITapGestureRecognizer &recognizer);
    void handlePanGesture(UIPanGestureRecognizer &recognizer);
    int swipeDirectionWithCurrectLocation(CGPoint location) const;

    CGPoint firstTouchLocation() const { return firstTouchLocation_; }
    double actionViewWidth() const { return actionViewWidth_; }
    bool showingActionView() const { return showingActionView_; }
    const std::shared_ptr<UIView> &cellActionView() const { return cellActionView_; }
    const std::shared_ptr<UIView> &cellContentView() const { return cellContentView_; }
    const std::shared_ptr<UITapGestureRecognizer> &tapGesture() const { return tapGesture_; }
    const std::shared_ptr<UIPanGestureRecognizer> &panGesture() const { return panGesture_; }
    // The strip's buttons while it exists (Sync is null when it does not show).
    const std::shared_ptr<UIButton> &syncButton() const { return syncButton_; }
    const std::shared_ptr<UIButton> &deleteButton() const { return deleteButton_; }

private:
    class PanDelegate;
    void setUpViews();
    // Moves the cell's content view to x.
    void setContentX(double x);
    std::weak_ptr<TransmissionTableViewCell> weakCell();

    CGPoint firstTouchLocation_{};
    double actionViewWidth_ = kButtonWidth;
    std::weak_ptr<TransmissionTableViewCellDelegate> delegate_;
    TransmissionInfoPtr transInfo_;
    bool showingActionView_ = false;
    std::shared_ptr<UIView> cellActionView_;
    std::shared_ptr<UIView> cellContentView_;
    std::shared_ptr<UITapGestureRecognizer> tapGesture_;
    std::shared_ptr<UIPanGestureRecognizer> panGesture_;
    std::shared_ptr<PanDelegate> panDelegate_;
    // The strip's own tap recognizer, which swallows taps beside the buttons.
    std::shared_ptr<UITapGestureRecognizer> stripTap_;
    std::shared_ptr<UIButton> syncButton_;
    std::shared_ptr<UIButton> deleteButton_;
};

using TransmissionTableViewCellPtr = std::shared_ptr<TransmissionTableViewCell>;
