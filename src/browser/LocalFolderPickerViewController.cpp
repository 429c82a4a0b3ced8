/*
 * Lets the user walk down a tree of folders and choose the one being shown. Each level is its own
 * controller: the constructor lists the subfolders once, the table draws rows from that list, and
 * a tap pushes a new controller built from the tapped path. Saving reports the folder of the level
 * on screen, not a selected row, so an empty folder can be chosen too. Both saving and cancelling
 * tell the delegate first and then go through close, which picks the way to leave by device and
 * action code.
 */
#include "browser/LocalFolderPickerViewController.h"

#include "browser/PickerViews.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringCompare.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

#include <algorithm>

LocalFolderPickerViewController::LocalFolderPickerViewController(UITableViewStyle style, const std::string &folder,
                                                                 int32_t action)
    : UITableViewController(style), action_(action)
{
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 400));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 400));
    }
    currentFolderPath_ = folder;
    subfolders_ = subfoldersInFolder(folder);
}

std::vector<std::string> LocalFolderPickerViewController::subfoldersInFolder(const std::string &folder)
{
    std::vector<std::string> out;
    // The cloud folder is offered only at the top of the documents folder, when the user is signed
    // in and a cloud path exists. It joins the list before sorting, so its row lands where its
    // full path sorts, not necessarily first. If the documents folder can't be listed, it is
    // returned alone.
    if (folder == CommonUtils::getDocFolderPath() && CommonUtils::isSinginICloud())
        if (auto cloud = CommonUtils::getCloudURL())
            out.push_back(*cloud);
    auto entries = platform::fs::directoryEntries(folder);
    if (!entries)
        return out;
    for (const auto &entry : *entries) {
        if (entry.name.empty() || entry.name.front() == '.')
            continue;
        std::string path = platform::path::stringByAppendingPathComponent(folder, entry.name);
        if (entry.type != platform::fs::FileType::Directory)
            continue;
        // Only an Inbox directly inside a folder named Documents is left out: "/a/Documents/Inbox"
        // ends in these 16 characters, while "/a/Documents/Work/Inbox" does not and stays. The
        // size test must come first, because for a shorter path the unsigned subtraction would
        // wrap and compare would throw.
        const std::string inbox = "/Documents/Inbox";
        if (path.size() >= inbox.size() && path.compare(path.size() - inbox.size(), inbox.size(), inbox) == 0)
            continue;
        out.push_back(std::move(path));
    }
    return sortContentsByName(std::move(out));
}

std::vector<std::string> LocalFolderPickerViewController::sortContentsByName(std::vector<std::string> paths)
{
    using namespace platform::text;
    // Siblings share their parent's path, so the comparison comes down to their names: "Scan 2"
    // goes before "Scan 10", since 2 is less than 10, where a plain character comparison would put
    // "Scan 10" first.
    const unsigned options = CompareCaseInsensitive | CompareNumeric | CompareWidthInsensitive | CompareForcedOrdering;
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const std::string &a, const std::string &b) { return compare(a, b, options) < 0; });
    return paths;
}

bool LocalFolderPickerViewController::isICloudRootPath(const std::string &path)
{
    auto cloud = CommonUtils::getCloudURL();
    return cloud && *cloud == path;
}

bool LocalFolderPickerViewController::hasSubfolders(const std::string &folder)
{
    // This asks less than subfoldersInFolder does: dot folders and the Inbox count here, and only
    // staging names are passed over. A true answer therefore doesn't promise that a picker for the
    // folder has rows. An unreadable folder answers false.
    auto entries = platform::fs::directoryEntries(folder);
    if (!entries)
        return false;
    return std::any_of(entries->begin(), entries->end(), [](const auto &e) {
        return e.type == platform::fs::FileType::Directory && !platform::fs::isStagingName(e.name);
    });
}

void LocalFolderPickerViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setTitle(platform::path::lastPathComponent(currentFolderPath_));
    double width = navigationController() ? navigationController()->view()->frame().size.width : view()->frame().size.width;
    tableView()->setTableFooterView(std::make_shared<UIView>(CGRectMake(0, 0, width, 50)));
    if (CommonUtils::isIPad()) {
        // The button belongs to this controller's navigation item, so a handler holding a strong
        // pointer would form a cycle and keep the controller alive for good. The weak pointer is
        // locked at the tap instead.
        std::weak_ptr<LocalFolderPickerViewController> weak = sharedAs<LocalFolderPickerViewController>();
        navigationItem().setRightBarButtonItem(
            UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("save"), UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
                if (auto self = weak.lock())
                    self->save();
            }));
    }
}

void LocalFolderPickerViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    // Done at every appearance, not once in viewDidLoad, because viewWillDisappear takes the
    // toolbar away; coming back from a pushed picker has to put it up again.
    if (CommonUtils::isIPhone())
        setupToolbar();
}

void LocalFolderPickerViewController::viewWillDisappear(bool animated)
{
    UITableViewController::viewWillDisappear(animated);
    removeToolbar();
}

void LocalFolderPickerViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from)
{
    if (CommonUtils::isIPhone()) {
        setupToolbar();
        tableView()->reloadData();
    }
}

void LocalFolderPickerViewController::removeToolbar()
{
    removePickerToolbar(navigationController());
}

void LocalFolderPickerViewController::setupToolbar()
{
    installPickerToolbarFor(sharedAs<LocalFolderPickerViewController>());
}

UITableViewCellPtr LocalFolderPickerViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                   const NSIndexPath &indexPath)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    // The sign is tested before the cast, since a negative row turned into size_t would become a
    // huge index. A row outside the list gets a blank cell.
    if (indexPath.row < 0 || size_t(indexPath.row) >= subfolders_.size())
        return cell;
    const std::string &path = subfolders_[size_t(indexPath.row)];
    bool cloud = isICloudRootPath(path);
    addPickerRowContent(cell, cloud ? "icloud.png" : "folder.png", cloud ? "iCloud" : platform::path::lastPathComponent(path));
    return cell;
}

void LocalFolderPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    if (indexPath.row < 0 || size_t(indexPath.row) >= subfolders_.size())
        return;
    auto next = std::make_shared<LocalFolderPickerViewController>(UITableViewStyle::Grouped,
                                                                  subfolders_[size_t(indexPath.row)], action_);
    // The delegate and popover are handed on before the push, so that a save or cancel at any
    // depth reaches the same delegate and closes the same popover.
    next->setDelegate(delegate_);
    next->setPopoverCtrl(popoverCtrl_);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(next, true);
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void LocalFolderPickerViewController::save()
{
    // The locked pointer keeps the delegate alive during the call. If the delegate is already
    // gone, the picker still closes, and nobody is told.
    if (auto d = delegate())
        d->didPickFolderWithAction(currentFolderPath_, action_);
    close();
}

void LocalFolderPickerViewController::dismiss()
{
    if (auto d = delegate())
        d->didCancelFolderPicker();
    close();
}

void LocalFolderPickerViewController::close()
{
    // Action 5 takes the modal way out even on the iPad. For other actions there, a popover that
    // no longer exists leaves nothing to dismiss.
    if (action_ != 5 && CommonUtils::isIPad()) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}

void LocalFolderPickerViewController::newFolder()
{
    auto alert = std::make_shared<UIAlertView>(LocalizedUtils::localizedStringForKeyComment("picker.new.folder"), "",
                                               sharedAs<LocalFolderPickerViewController>(), LocalizedUtils::localizedStringForKeyComment("cancel"),
                                               std::vector<std::string>{LocalizedUtils::localizedStringForKeyComment("save")});
    // This style gives the alert the text field that alertViewClickedButtonAtIndex reads at index
    // 0; the tag is how that method recognises this alert.
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->setTag(kNewFolderAlertTag);
    alert->show();
}

void LocalFolderPickerViewController::alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex)
{
    if (alertView.tag() != kNewFolderAlertTag || buttonIndex == alertView.cancelButtonIndex())
        return;
    std::string name = alertView.textFieldAtIndex(0)->text();
    // The typed name becomes one folder inside this one, never a path.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return;
    std::string path = platform::path::stringByAppendingPathComponent(currentFolderPath_, name);
    if (platform::fs::existsAtPath(path)) {
        auto taken = std::make_shared<UIAlertView>(LocalizedUtils::localizedStringForKeyComment("localfolder.folder.same.name.exist"), "",
                                                   std::weak_ptr<UIAlertViewDelegate>(), LocalizedUtils::localizedStringForKeyComment("ok"),
                                                   std::vector<std::string>{});
        taken->show();
        return;
    }
    if (!platform::fs::createDirectory(path, true)) {
        subfolders_ = subfoldersInFolder(currentFolderPath_);
        tableView()->reloadData();
    }
}
