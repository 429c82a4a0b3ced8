// LocalFilePickerViewController: a multi-select chooser of files in one
// folder of the documents folder (reached only from LocalPickerViewController,
// which no screen shows). Every item of the folder is a row (hidden names
// too, the documents folder's ".myDoc" left out), sorted by whole path as
// people sort names; a tapped folder pushes a picker for it (with an empty
// selection of its own), a tapped file toggles its check box. "Save" closes
// the picker and reports the ticked files of this screen, in ticking order,
// with the action code; "Cancel" (iPhone) closes it and reports the cancel.
// On the iPad the picker lives in a popover and carries "Save" on the right;
// on the iPhone it puts the picker toolbar (PickerToolbar) on its navigation
// view while shown.
//
// The delegate and popover are held weakly. Main thread only.
#pragma once

#include "browser/local/Dirent.h"
#include "platform/uikit/UIKit.h"
#include "util/TickedSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LocalFilePickViewControllerDelegate {
public:
    virtual ~LocalFilePickViewControllerDelegate() = default;
    virtual void didPickFilesWithAction(const std::vector<std::string> &files, int32_t action) {}
    virtual void didCancelFilePicker() {}
};

class LocalFilePickerViewController : public UITableViewController {
public:
    LocalFilePickerViewController(UITableViewStyle style, const std::string &folder, int32_t fileAction);

    void setDelegate(std::weak_ptr<LocalFilePickViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> p) { popoverCtrl_ = std::move(p); }
    int32_t action() const { return action_; }
    const std::string &currentFolderPath() const { return currentFolderPath_; }
    const std::vector<Dirent> &contentsInFolder() const { return contentsInFolder_; }
    // Selected rows, in the order they were ticked.
    // The ticked rows, in ticking order.
    std::vector<int> selectedItems() const { return selectedItems_.items(); }

    // The folder's items (".myDoc" of the documents folder left out) sorted
    // by whole path: case-insensitively, digit runs by value, widths alike.
    static std::vector<Dirent> contentsInFolderAtPath(const std::string &folder);
    // Whether the folder holds an item whose name does not begin with ".".
    static bool hasContents(const std::string &folder);

    void save();
    void dismiss();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int tableViewNumberOfRowsInSection(UITableView &, int) override { return int(contentsInFolder_.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &) override { return 50; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void close();
    void setupToolbar();
    static void showTick(const UITableViewCellPtr &cell, bool ticked);

    int32_t action_;
    std::string currentFolderPath_;
    std::vector<Dirent> contentsInFolder_;
    TickedSet<int> selectedItems_;
    std::weak_ptr<LocalFilePickViewControllerDelegate> delegate_;
    std::weak_ptr<UIPopoverController> popoverCtrl_;
};
