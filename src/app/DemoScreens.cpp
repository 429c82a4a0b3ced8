/*
 * Builds a small table interface under a navigation controller. Registration supplies a factory
 * for the delegate, which creates the window at launch and makes the list screen the navigation
 * root. Selecting the row in the list's first section pushes a form, while the second section
 * mirrors a vector of strings that the add button grows and row deletion shrinks. The table keeps
 * no copy of its own here, so a change to the vector has to be followed by a reload or a matching
 * row update.
 */
#include "DemoScreens.h"

#include "platform/uikit/UIKit.h"

#include <memory>

namespace {

class DemoFormController : public UITableViewController {
public:
    DemoFormController() : UITableViewController(UITableViewStyle::Grouped) { setTitle("Form"); }

    int tableViewNumberOfRowsInSection(UITableView &, int) override { return 2; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        // The cell is new at each request, so nothing from another row needs clearing; what the
        // user entered survives in the two control members instead.
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "");
        if (ip.row == 0) {
            cell->textLabel()->setText("Name");
            // Created at the first request and then reused, so a rebuilt cell gets back the same
            // field with its text. Making a new one here would lose the input on a reload.
            if (!field) {
                field = std::make_shared<UITextField>(CGRectMake(0, 0, 170, 20));
                field->setPlaceholder("Optional");
            }
            cell->setAccessoryView(field);
        } else {
            cell->textLabel()->setText("Enabled");
            if (!toggle) toggle = std::make_shared<UISwitch>();
            cell->setAccessoryView(toggle);
        }
        return cell;
    }
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UISwitch> toggle;
};

class DemoListController : public UITableViewController {
public:
    DemoListController() { setTitle("Demo"); }

    void viewDidLoad() override
    {
        // The button handlers are stored by objects this controller holds, so they capture it
        // weakly: a strong pointer would form a cycle and keep the screen alive.
        std::weak_ptr<DemoListController> weak = sharedAs<DemoListController>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add, [weak](UIBarButtonItem &) {
            // The label is built from the count before the append: with the two starting items,
            // the first tap adds "Item 3".
            if (auto self = weak.lock()) self->items.push_back("Item " + std::to_string(self->items.size() + 1));
            if (auto self = weak.lock()) self->tableView()->reloadData();
        }));
        setToolbarItems({UIBarButtonItem::withTitle("About", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
            auto self = weak.lock();
            if (!self) return;
            auto alert = std::make_shared<UIAlertView>("About", "mordax demo screens", std::weak_ptr<UIAlertViewDelegate>{},
                                                       "OK", std::vector<std::string>{});
            alert->show();
        })});
    }
    int numberOfSectionsInTableView(UITableView &) override { return 2; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override
    {
        return section == 0 ? 1 : static_cast<int>(items.size());
    }
    std::string tableViewTitleForHeaderInSection(UITableView &, int section) override
    {
        return section == 0 ? "Screens" : "Items";
    }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        // Cells of both sections share one identifier, so a reused cell may carry the other
        // section's look. Both branches therefore set the text and the accessory.
        if (ip.section == 0) {
            cell->textLabel()->setText("Form");
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        } else {
            cell->textLabel()->setText(items[static_cast<std::size_t>(ip.row)]);
            cell->setAccessoryType(UITableViewCellAccessoryType::None);
        }
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        table.deselectRowAtIndexPathAnimated(ip, true);
        // A new form is made for each push, so its field and switch start afresh on the next
        // visit.
        if (ip.section == 0) navigationController()->pushViewControllerAnimated(std::make_shared<DemoFormController>(), true);
    }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        // Keeps the "Form" row out of deletion. The commit method below indexes the items by row
        // without looking at the section, so it depends on this answer.
        return ip.section == 1 ? UITableViewCellEditingStyle::Delete : UITableViewCellEditingStyle::None;
    }
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView &table, UITableViewCellEditingStyle,
                                                      const NSIndexPath &ip) override
    {
        // The item goes before the row: the table asks for the row count again during the deletion
        // and expects one fewer, for example 2 where it had 3.
        items.erase(items.begin() + ip.row);
        table.deleteRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Automatic);
    }
    std::vector<std::string> items{"Item 1", "Item 2"};
};

class MordaxDemoDelegate : public UIApplicationDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(UIApplication &, const LaunchOptions &) override
    {
        window_ = std::make_shared<UIWindow>();
        auto nav = UINavigationController::create(std::make_shared<DemoListController>());
        // A navigation controller's toolbar is hidden by default; without this call the list's
        // "About" item would not be seen.
        nav->setToolbarHidden(false);
        window_->setRootViewController(nav);
        window_->makeKeyAndVisible();
        return true;
    }
    UIWindowPtr window() override { return window_; }

private:
    UIWindowPtr window_;
};

} // namespace

void registerDemoDelegate()
{
    registerAppDelegateClass(kDemoDelegateClassName,
                             [] { return std::static_pointer_cast<UIApplicationDelegate>(std::make_shared<MordaxDemoDelegate>()); });
}
