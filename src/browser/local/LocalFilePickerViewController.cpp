/*
 * Reads the folder once, in the constructor, into a row list that does not change afterwards, so a
 * row number can serve as the key of a tick. Tapping a folder pushes another picker with the same
 * action, delegate and popover but its own ticks; tapping a file toggles one row. Saving and
 * cancelling both lock the delegate, close the picker and then report, in that order.
 */
#include "browser/local/LocalFilePickerViewController.h"

#include "browser/LocalFolderPickerViewController.h"
#include "browser/PickerViews.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

#include <algorithm>

LocalFilePickerViewController::LocalFilePickerViewController(UITableViewStyle style, const std::string &folder,
                                                             int32_t fileAction)
    : UITableViewController(style), action_(fileAction), currentFolderPath_(folder),
      contentsInFolder_(contentsInFolderAtPath(folder))
{
}

std::vector<Dirent> LocalFilePickerViewController::contentsInFolderAtPath(const std::string &folder)
{
    const std::string docs = CommonUtils::getDocFolderPath();
    std::vector<std::string> paths;
    std::vector<std::string> folders;
    // A folder that cannot be read gives no entries, the same as an empty one.
    for (const auto &entry : platform::fs::directoryEntries(folder).value_or(std::vector<platform::fs::DirectoryEntry>{})) {
        // The settings folder is left out only directly inside the documents folder; the same name
        // deeper down stays listed. Staging names are left out everywhere.
        if ((folder == docs && entry.name == ".myDoc") || platform::fs::isStagingName(entry.name))
            continue;
        std::string path = platform::path::stringByAppendingPathComponent(folder, entry.name);
        paths.push_back(path);
        if (platform::fs::isDirectory(path, true))
            folders.push_back(path);
    }
    std::vector<Dirent> out;
    // The iCloud container's entry would come first when signed in, which
    // this system never is.
    if (folder == docs && CommonUtils::isSinginICloud())
        if (auto cloud = CommonUtils::getCloudURL())
            out.push_back({true, *cloud});
    // The sort takes plain paths, so which of them are folders is kept apart and joined back here:
    // with /a/b.txt and /a/c read and only /a/c among the folders, the rows become {false,
    // /a/b.txt} and {true, /a/c}.
    for (auto &path : LocalFolderPickerViewController::sortContentsByName(std::move(paths)))
        out.push_back({std::find(folders.begin(), folders.end(), path) != folders.end(), path});
    return out;
}

bool LocalFilePickerViewController::hasContents(const std::string &folder)
{
    if (folder == CommonUtils::getDocFolderPath() && CommonUtils::isSinginICloud())
        return true;
    auto names = platform::fs::contentsOfDirectory(folder);
    // Stricter than the listing: a folder holding only ".hidden" answers false and gets no arrow,
    // yet shows that row when opened. An unreadable folder answers false too.
    return names && std::any_of(names->begin(), names->end(), [](const std::string &n) { return !n.empty() && n[0] != '.'; });
}

void LocalFilePickerViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setTitle(platform::path::lastPathComponent(currentFolderPath_));
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 400));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 400));
        // The button belongs to this controller's navigation item, so a strong capture would let
        // the controller keep itself alive.
        std::weak_ptr<LocalFilePickerViewController> weak = sharedAs<LocalFilePickerViewController>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
            LocalizedUtils::localizedStringForKeyComment("save"), UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem &) {
                if (auto self = weak.lock())
                    self->save();
            }));
    }
    tableView()->setRowHeight(50);
    if (CommonUtils::isIPad())
        tableView()->setSeparatorColor(UIColor::lightGrayColor());
    double width = navigationController() ? navigationController()->view()->frame().size.width : view()->frame().size.width;
    tableView()->setTableFooterView(std::make_shared<UIView>(CGRectMake(0, 0, width, 50)));
}

void LocalFilePickerViewController::setupToolbar()
{
    installPickerToolbarFor(sharedAs<LocalFilePickerViewController>());
}

void LocalFilePickerViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    // Done at each appearance because viewWillDisappear takes the toolbar off again; set up once
    // at load, it would be missing after coming back from a pushed folder.
    if (CommonUtils::isIPhone())
        setupToolbar();
}

void LocalFilePickerViewController::viewWillDisappear(bool animated)
{
    UITableViewController::viewWillDisappear(animated);
    removePickerToolbar(navigationController());
}

void LocalFilePickerViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation)
{
    if (CommonUtils::isIPhone()) {
        setupToolbar();
        tableView()->reloadData();
    }
}

void LocalFilePickerViewController::showTick(const UITableViewCellPtr &cell, bool ticked)
{
    cell->imageView()->setImage(UIImage::imageNamed(ticked ? "check_box_selected.png" : "check_box.png"));
    cell->setAccessibilityLabel(ticked ? "Selected" : "UnSelected");
    // The trait goes with every file row, ticked or not; the label tells
    // which it is.
    cell->setAccessibilityTraits(UIAccessibilityTraitSelected);
}

UITableViewCellPtr LocalFilePickerViewController::tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    // A new cell each time, so no tick, label or accessory of another row has to be cleared first.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    if (indexPath.row < 0 || size_t(indexPath.row) >= contentsInFolder_.size())
        return cell;
    const Dirent &item = contentsInFolder_[size_t(indexPath.row)];
    bool cloud = LocalFolderPickerViewController::isICloudRootPath(item.filePath);
    if (!item.isDir)
        showTick(cell, selectedItems_.contains(indexPath.row));
    addPickerRowContent(cell,
                        cloud ? "icloud.png"
                        : item.isDir ? "folder.png"
                                     : CommonUtils::iconFileName(platform::path::pathExtension(item.filePath)),
                        cloud ? "iCloud" : platform::path::lastPathComponent(item.filePath));
    if (item.isDir && hasContents(item.filePath))
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void LocalFilePickerViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    if (indexPath.row < 0 || size_t(indexPath.row) >= contentsInFolder_.size())
        return;
    const Dirent &item = contentsInFolder_[size_t(indexPath.row)];
    if (item.isDir) {
        auto next = std::make_shared<LocalFilePickerViewController>(tableStyle(), item.filePath, action_);
        // The deeper picker reports straight to the same delegate and closes the same popover.
        // Files ticked on this screen are not part of what a save there reports.
        next->setDelegate(delegate_);
        next->setPopoverCtrl(popoverCtrl_);
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(next, true);
    } else {
        // The new state is drawn at once on a cell that is on screen; any other takes it from
        // selectedItems_ when it is next built.
        const bool ticked = selectedItems_.toggle(indexPath.row);
        if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
            showTick(cell, ticked);
    }
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void LocalFilePickerViewController::close()
{
    if (CommonUtils::isIPad()) {
        if (auto popover = popoverCtrl_.lock())
            popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}

void LocalFilePickerViewController::save()
{
    std::vector<std::string> files;
    // The index needs no check: rows enter selectedItems_ only after the range test in the tap
    // handler, and the list stays as it was built.
    for (int row : selectedItems_)
        files.push_back(contentsInFolder_[size_t(row)].filePath);
    // Locked before closing, so a delegate that the closing would otherwise release still gets its
    // call. With nothing ticked it receives an empty list.
    auto delegate = delegate_.lock();
    close();
    if (delegate)
        delegate->didPickFilesWithAction(files, action_);
}

void LocalFilePickerViewController::dismiss()
{
    auto delegate = delegate_.lock();
    close();
    if (delegate)
        delegate->didCancelFilePicker();
}
