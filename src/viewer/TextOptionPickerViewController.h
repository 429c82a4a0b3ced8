// TextOptionPickerViewController: the shared layout of the text viewer's two
// pickers (EncodingSettingViewController, FontSizeSettingViewController): a
// plain list of options, each a title and a number stored under the
// picker's preference key, with a checkmark on the chosen row.
//
// Checkmark: once a row is remembered (currentSelected), only it is checked.
// Until then, the first drawn row whose value equals the stored preference is
// checked and remembered, so of two rows sharing a value only one is ever
// checked; a missing preference checks nothing.
//
// A tap stores the row's value, saves the preferences, sends reloadText to
// the delegate and then runs the selection action with the value.
//
// Ownership: the delegate and the popover are held weakly. Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"
#include "util/AppPreference.h"
#include "util/TextEncodingOptions.h"
#include "viewer/TextViewerSettingDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TextOptionPickerViewController : public UITableViewController {
public:
    const std::shared_ptr<AppPreference> &pref() const { return pref_; }
    const std::vector<TextEncodingOption> &options() const { return options_; }
    const std::optional<NSIndexPath> &currentSelected() const { return currentSelected_; }
    const char *prefKey() const { return prefKey_; }

    void setMyPopoverController(std::weak_ptr<UIPopoverController> popover) { myPopoverController_ = std::move(popover); }
    void setDelegate(std::weak_ptr<TextViewerSettingDelegate> delegate) { delegate_ = std::move(delegate); }
    // Run after a choice has been stored, with the chosen value.
    void setSelectedAction(std::function<void(int64_t value)> action) { action_ = std::move(action); }

    // iPhone: dismisses the modal screen; iPad: dismisses the popover.
    void dismiss();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(UITableView &) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

protected:
    TextOptionPickerViewController(UITableViewStyle style, const char *prefKey, std::string screenTitle);

    std::shared_ptr<AppPreference> pref_;
    std::vector<TextEncodingOption> options_;
    std::optional<NSIndexPath> currentSelected_;
    std::weak_ptr<UIPopoverController> myPopoverController_;
    std::weak_ptr<TextViewerSettingDelegate> delegate_;
    std::function<void(int64_t)> action_;

private:
    const char *prefKey_;
    std::string screenTitle_;
};
