// SlideshowSettingsViewController: the slideshow's settings list (time per
// slide, repeat, music on or off, the chosen songs, shuffle for local
// images) and its "Start Slideshow" row. Changes go to the settings store in
// memory; Start saves the store to its file, closes the screen and asks the
// delegate to play; cancelling closes without saving.
//
// SlideshowIntervalViewController: the list of times per slide (2, 3, 5, 10,
// 20 seconds) with a check mark on the stored one.
//
// How the viewer pane shows it: initWithStyle (grouped), setDelegate,
// setPlayFromRemoteServer (shuffle is offered for local images only), in a
// navigation controller: a popover on the iPad (setPopoverCtrl), a modal
// screen on the iPhone.
//
// Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class SlideshowSettingsViewController;
class AppPreference;

class SlideshowSettingsViewControllerDelegate {
public:
    virtual ~SlideshowSettingsViewControllerDelegate() = default;
    virtual void playSlideshow(SlideshowSettingsViewController &controller) = 0;
};

class SlideshowSettingsViewController : public UITableViewController {
public:
    explicit SlideshowSettingsViewController(UITableViewStyle style);

    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> popover) { popoverCtrl_ = std::move(popover); }
    std::shared_ptr<SlideshowSettingsViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SlideshowSettingsViewControllerDelegate> d) { delegate_ = std::move(d); }
    bool playFromRemoteServer() const { return playFromRemoteServer_; }
    void setPlayFromRemoteServer(bool remote) { playFromRemoteServer_ = remote; }
    bool supportRotation() const { return supportRotation_; }

    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return supportRotation_; }

    int numberOfSectionsInTableView(UITableView &) override { return 2; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    void switchRepeat(UISwitch &sender);
    void switchShuffle(UISwitch &sender);
    void musicSwitch(UISwitch &sender);
    // Asks the installed music library's picker for songs (nothing without
    // one).
    void showMediaPicker();
    // The picker's answers: picked songs (by persistent ID) replace the
    // stored list unless none were picked; both close the picker.
    void mediaPickerDidPickMediaItems(const std::vector<uint64_t> &persistentIDs);
    void mediaPickerDidCancel();
    // Dismisses the media picker, from wherever it was presented.
    void dismissMediaPicker();
    void playSlideshow();
    void dismiss();

private:
    void close();

    std::weak_ptr<UIPopoverController> popoverCtrl_;
    std::shared_ptr<AppPreference> pref_;
    std::weak_ptr<SlideshowSettingsViewControllerDelegate> delegate_;
    bool supportRotation_ = true;
    std::atomic<bool> playFromRemoteServer_{false};
};

class SlideshowIntervalViewController : public UITableViewController {
public:
    explicit SlideshowIntervalViewController(UITableViewStyle style);

    const std::vector<int> &intervals() const { return intervals_; }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return static_cast<int>(intervals_.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    std::vector<int> intervals_{2, 3, 5, 10, 20};
    std::shared_ptr<AppPreference> pref_;
};
