// A controller whose view is a table, and which is that table's data source
// and delegate. It reloads the table the first time it appears and clears
// the selection when it appears again (clearsSelectionOnViewWillAppear).
// Subclasses override the data-source and delegate methods.
#pragma once

#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain) : tableStyle_(style) {}

    // The table (loads the view; not from a constructor, since the table
    // learns its data source through this controller's shared pointer).
    std::shared_ptr<UITableView> tableView();
    void setTableView(std::shared_ptr<UITableView> table);
    UITableViewStyle tableStyle() const { return tableStyle_; }
    bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelectionOnViewWillAppear_ = on; }

    void loadView() override;
    // Subclasses that override it call the base (it sets the table's mode).
    void setEditingAnimated(bool editing, bool animated) override;

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override { return 0; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

protected:
    void platformWillAppear(bool animated) override;

private:
    UITableViewStyle tableStyle_;
    bool clearsSelectionOnViewWillAppear_ = true;
    bool reloadedOnce_ = false;
};
