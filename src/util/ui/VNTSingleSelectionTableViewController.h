// A table screen that lists texts, marks the chosen one with a checkmark and
// reports a tap with the row number. Pushed on a navigation stack, presented
// modally or shown in a popover (then with its own "Done" button when
// isPresented is set). Subclasses fill the fields before it is shown.
// Main thread only.
#pragma once

#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UITableViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class VNTSingleSelectionTableViewController : public UITableViewController {
public:
    explicit VNTSingleSelectionTableViewController(UITableViewStyle style = UITableViewStyle::Plain)
        : UITableViewController(style)
    {
    }

    bool isPresented = false;
    bool ignoreDismiss = false;
    std::weak_ptr<UIPopoverController> popoverCtrl;
    std::string tableTitle;
    std::function<void(int32_t row)> selectedHandler;
    std::vector<std::string> data;
    int32_t selectedIndex = -1; // negative: none
    std::string selectedValue;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int numberOfSectionsInTableView(UITableView &) override { return 1; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    // Gives the row's cell a checkmark (or none) when the cell is on screen.
    void selectRowAtIndexPathSelected(const std::optional<NSIndexPath> &indexPath, bool selected);
    // Unless ignoreDismiss: on the iPhone dismisses the presented list; on
    // the iPad dismisses popoverCtrl when it is set.
    void dismiss();
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
};
