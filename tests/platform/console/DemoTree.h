// A small screen tree for the console's tests: a list of servers, a form
// with a field and a switch, a lock screen with a passcode field, a sheet,
// and a popover menu. Only for tests.
#pragma once

#include "platform/uikit/UIKit.h"

#include <memory>
#include <string>
#include <vector>

namespace demo {

// A form of two fixed rows whose controls are made once and held as members, so what the user
// enters does not depend on the life of a cell. Save is the one path that writes to saved; leaving
// the form another way keeps its earlier value.
class FormScreen : public UITableViewController {
public:
    FormScreen() : UITableViewController(UITableViewStyle::Grouped) { setTitle("Server"); }
    void viewDidLoad() override
    {
        // The button's handler captures the screen weakly, because the screen holds the button
        // through its navigation item and a strong capture would keep both alive for good.
        std::weak_ptr<FormScreen> weak = sharedAs<FormScreen>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("Save", UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) {
                // The text is copied before the pop. The pointer locked above keeps the form alive
                // to the end of the handler, even if the pop lets go of it.
                self->saved = self->address->text();
                self->navigationController()->popViewControllerAnimated(true);
            }
        }));
        // Both controls must exist before a row is built, since tableViewCellForRowAtIndexPath
        // hands these pointers to the cells.
        address = std::make_shared<UITextField>(CGRectMake(0, 0, 170, 20));
        address->setPlaceholder("HOST:PORT");
        address->setTag(-2);
        hidden = std::make_shared<UISwitch>();
        hidden->setOn(true);
    }
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return 2; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        // Each request builds a new cell instead of dequeuing one, and the same control moves into
        // it as the accessory view.
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "");
        cell->textLabel()->setText(ip.row == 0 ? "FTP Server" : "Show Hidden Files");
        // The casts give both branches one type; pointers to a text field and to a switch have no
        // common type for the conditional to pick.
        cell->setAccessoryView(ip.row == 0 ? std::static_pointer_cast<UIView>(address) : std::static_pointer_cast<UIView>(hidden));
        return cell;
    }
    std::shared_ptr<UITextField> address;
    std::shared_ptr<UISwitch> hidden;
    std::string saved;
};

// Section 0 is one fixed row and section 1 has one row per entry of servers, so a row number in
// section 1 is an index into that vector. What a tap opens is kept in members, where a test can
// reach it.
class ListScreen : public UITableViewController {
public:
    ListScreen() : UITableViewController(UITableViewStyle::Grouped) { setTitle("Servers"); }
    void viewDidLoad() override
    {
        std::weak_ptr<ListScreen> weak = sharedAs<ListScreen>();
        navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle("Menu", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &item) {
            auto self = weak.lock();
            if (!self) return;
            // The popover is held in a member so that it outlives this handler; another tap on
            // Menu replaces it with a new one.
            self->menu = UIPopoverController::create(std::make_shared<UIViewController>());
            self->menu->contentViewController()->setTitle("Sort");
            self->menu->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(item.shared_from_this(), UIPopoverArrowDirectionAny, true);
        }));
        setToolbarItems({UIBarButtonItem::withTitle("Clear", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
            auto self = weak.lock();
            if (!self) return;
            // The sheet gets an empty delegate, so a choice made in it is not reported to this
            // screen and servers stays as it is.
            auto sheet = std::make_shared<UIActionSheet>("Clear", std::weak_ptr<UIActionSheetDelegate>{}, "Cancel", "Clear All",
                                                         std::vector<std::string>{});
            sheet->showInView(self->view());
        })});
    }
    int numberOfSectionsInTableView(UITableView &) override { return 2; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override
    {
        // With the two initial names the sections have 1 and 2 rows; with servers empty, section 1
        // has none and the Local row remains.
        return section == 0 ? 1 : static_cast<int>(servers.size());
    }
    std::string tableViewTitleForHeaderInSection(UITableView &, int section) override
    {
        return section == 0 ? "Local" : "Servers";
    }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        // A reused cell still shows its former row, so both texts and the accessory are set on
        // every path below.
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Cell");
        // The section is tested first, so servers is not indexed for the Local row, even when the
        // vector is empty.
        cell->textLabel()->setText(ip.section == 0 ? "Local" : servers[static_cast<std::size_t>(ip.row)]);
        cell->detailTextLabel()->setText(ip.section == 0 ? "Documents" : "ftp");
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        table.deselectRowAtIndexPathAnimated(ip, true);
        // Taps in both sections are recorded, in order, so a tap on Local can be checked although
        // it opens nothing.
        taps.push_back(ip);
        if (ip.section == 1) {
            // Every tap on a server makes a fresh form, and form points to the latest one.
            form = std::make_shared<FormScreen>();
            navigationController()->pushViewControllerAnimated(form, true);
        }
    }
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView &table, UITableViewCellEditingStyle, const NSIndexPath &ip) override
    {
        // The row is used as an index without a look at the section, so ip must lie in section 1.
        // The entry goes before the reload, because the reload counts rows from servers: deleting
        // row 0 of two leaves the second name at row 0.
        servers.erase(servers.begin() + ip.row);
        table.reloadData();
    }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        // Only server rows offer deletion, which keeps the Local row away from the erase above.
        return ip.section == 1 ? UITableViewCellEditingStyle::Delete : UITableViewCellEditingStyle::None;
    }
    std::vector<std::string> servers{"Home NAS", "Work"};
    std::vector<NSIndexPath> taps;
    std::shared_ptr<FormScreen> form;
    std::shared_ptr<UIPopoverController> menu;
};

// Locks by lying over the other views: unlocking takes its view out of the superview, while the
// controller lives on and can be shown again.
class LockScreen : public UIViewController {
public:
    void viewDidLoad() override
    {
        setTitle("Passcode");
        passcode = std::make_shared<UITextField>(CGRectMake(20, 100, 280, 30));
        passcode->setPlaceholder("Passcode");
        passcode->setSecureTextEntry(true);
        view()->addSubview(passcode);
        auto unlock = UIButton::buttonWithType(UIButtonType::RoundedRect);
        unlock->setTitleForState("Unlock", UIControlStateNormal);
        std::weak_ptr<LockScreen> weak = sharedAs<LockScreen>();
        unlock->addTarget([weak](UIControl &) {
            auto self = weak.lock();
            if (!self) return;
            // The text must match exactly; anything else, an empty field included, raises the
            // alert and leaves the screen up.
            if (self->passcode->text() == "1234") {
                self->view()->removeFromSuperview();
            } else {
                auto alert = std::make_shared<UIAlertView>("Wrong Passcode", "Try again", std::weak_ptr<UIAlertViewDelegate>{}, "OK",
                                                           std::vector<std::string>{});
                alert->show();
            }
        }, UIControlEventTouchUpInside);
        view()->addSubview(unlock);
    }
    std::shared_ptr<UITextField> passcode;
};

// The root: the list's navigation stack, and the lock screen above it when
// locked.
class RootScreen : public UIViewController {
public:
    // Must run before the view is loaded, since loadView uses nav. It is apart from the
    // constructor so that a shared pointer already owns the root when the children are added.
    void build()
    {
        list = std::make_shared<ListScreen>();
        nav = UINavigationController::create(list);
        nav->setToolbarHidden(false);
        addChildViewController(nav);
        lock = std::make_shared<LockScreen>();
        addChildViewController(lock);
        UIApplication::sharedApplication().registerLockScreen(lock);
    }
    void loadView() override
    {
        // The base call comes first because it makes the view; asking for view() before one exists
        // would start loading again.
        UIViewController::loadView();
        view()->addSubview(nav->view());
    }
    // Added last, the lock's view lies above the navigation stack. The Unlock button undoes this
    // by removing it.
    void lockDown() { view()->addSubview(lock->view()); }
    std::shared_ptr<ListScreen> list;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<LockScreen> lock;
};

inline std::shared_ptr<RootScreen> makeRoot()
{
    auto root = std::make_shared<RootScreen>();
    root->build();
    return root;
}

} // namespace demo
