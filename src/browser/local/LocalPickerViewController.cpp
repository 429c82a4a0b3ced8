/*
 * Builds a two-row chooser and routes a tap by pickerType and row together. Cells and taps both
 * read pickerType, so it has to be set, with the paths, actions and delegates, before the table is
 * shown. The local row hands those settings to a pushed picker, which from then on reports to the
 * delegate itself. The camera roll row stays here, reports the answer and closes the chooser. The
 * photo row relies on a maker kept in one process-wide slot, shared by every chooser.
 */
#include "browser/local/LocalPickerViewController.h"

#include "browser/local/CameraRollQuestion.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

namespace {

// The photo picker maker installed at start (main thread).
LocalPickerViewController::PhotoPickerMaker &photoPickerMaker()
{
    // Built on the first call, so installing a maker early in start-up works whatever the
    // initialisation order. It is empty until setPhotoPickerMaker assigns through the returned
    // reference.
    static LocalPickerViewController::PhotoPickerMaker maker;
    return maker;
}

} // namespace

void LocalPickerViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    // On iPad the chooser only gets a popover size and no Cancel button; elsewhere Cancel is added
    // and leads to dismiss().
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 460));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 460));
    } else {
        // The button belongs to this controller's own navigation item, so a strong capture in its
        // handler would keep the controller alive for good.
        std::weak_ptr<LocalPickerViewController> weak = sharedAs<LocalPickerViewController>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock())
                self->dismiss();
        }));
    }
    tableView()->setRowHeight(60);
    if (CommonUtils::isIPad())
        tableView()->setSeparatorColor(UIColor::lightGrayColor());
}

UITableViewCellPtr LocalPickerViewController::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    // A reused cell may still carry the arrow of its former row, and the Camera Roll branch sets
    // no accessory of its own.
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    if (indexPath.row == 0) {
        cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("local.title", "Local"));
        cell->imageView()->setImage(UIImage::imageNamed("local.png"));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    } else {
        cell->imageView()->setImage(UIImage::imageNamed("photolibrary.png"));
        if (pickerType == kFolderPicker) {
            cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("camera.roll", "Camera Roll"));
        } else {
            cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("photo.library.title", "Photo Library"));
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        }
    }
    return cell;
}

void LocalPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto nav = navigationController();
    const bool pad = CommonUtils::isIPad();
    // A pickerType of neither kind, such as the default 0, matches no branch, so a tap then only
    // deselects the row.
    if (pickerType == kFilePicker && indexPath.row == 0) {
        auto picker = std::make_shared<LocalFilePickerViewController>(UITableViewStyle::Plain, folderPath, fileAction);
        picker->setDelegate(filePickerDelegate);
        if (pad)
            picker->setPopoverCtrl(popoverCtrl);
        if (nav)
            nav->pushViewControllerAnimated(picker, true);
    } else if (pickerType == kFolderPicker && indexPath.row == 0) {
        auto picker = std::make_shared<LocalFolderPickerViewController>(UITableViewStyle::Plain, folderPath, action);
        picker->setDelegate(folderPickerDelegate);
        if (pad)
            picker->setPopoverCtrl(popoverCtrl);
        if (nav)
            nav->pushViewControllerAnimated(picker, true);
    } else if (pickerType == kFolderPicker && indexPath.row == 1) {
        // The answer may come after the chooser has gone; both handlers then do nothing and the
        // delegate hears nothing.
        std::weak_ptr<LocalPickerViewController> weak = sharedAs<LocalPickerViewController>();
        CameraRollQuestion::ask(
            [weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (auto d = self->folderPickerDelegate.lock())
                    d->didCancelFolderPicker();
                // The locked self keeps the controller alive through the delegate call, even if
                // the delegate drops its own reference to it.
                self->closeAfterCameraRoll();
            },
            [weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (auto d = self->folderPickerDelegate.lock())
                    d->didPickCameraRoll();
                self->closeAfterCameraRoll();
            });
    } else if (pickerType == kFilePicker && indexPath.row == 1) {
        // With no maker installed, or one that returns null, nothing is pushed.
        auto maker = photoPickerMaker();
        if (auto picker = maker ? maker(*this) : nullptr; picker && nav)
            nav->pushViewControllerAnimated(picker, true);
    }
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void LocalPickerViewController::setPhotoPickerMaker(PhotoPickerMaker maker) { photoPickerMaker() = std::move(maker); }

void LocalPickerViewController::closeAfterCameraRoll()
{
    if (CommonUtils::isIPad())
        if (auto popover = popoverCtrl.lock())
            popover->dismissPopoverAnimated(true);
    dismissViewControllerAnimatedCompletion(true);
}

// The folder delegate comes first, whatever pickerType says: if both are alive, only it is told of
// the cancel.
void LocalPickerViewController::dismiss()
{
    if (auto d = folderPickerDelegate.lock()) {
        d->didCancelFolderPicker();
    } else if (auto f = filePickerDelegate.lock()) {
        f->didCancelFilePicker();
    }
    dismissViewControllerAnimatedCompletion(true);
}
