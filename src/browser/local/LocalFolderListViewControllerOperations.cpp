// The local browser's file operations: New Folder, New Text File, Rename,
// Delete, Copy to, Move to, upload to a server and saving to the photo
// library.
#include "browser/local/LocalFolderListViewController.h"
#include "PDFReader/ReaderDocument.h"

#include "browser/ArchiveExtractions.h"
#include "browser/LocationPickerViewController.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/ExitHold.h"
#include "transfer/FileTransfer.h"
#include "transfer/PhotoLibrarySaving.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ui/GCD.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/VantrelAlertView.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace dispatch = platform::dispatch;
namespace fs = platform::fs;
namespace path = platform::path;
using platform::FileCoordinator;

namespace {

// Moves an item while its claims are held and, when it moved, tells the
// viewer pane (on the iPad) on the main queue before the claims are let go:
// a save of the shown text that waited for the move finds the pane already
// following the new name, and writes there.
platform::OptError moveTellingPane(const std::string &from, const std::string &to, const std::weak_ptr<ViewerPane> &pane)
{
    platform::OptError error = fs::moveItem(from, to);
    if (!error && CommonUtils::isIPad())
        dispatch::async(dispatch::main(), [pane, from, to] {
            if (auto shown = pane.lock())
                shown->localItemMovedFromTo(from, to);
        });
    return error;
}

void showInvalidNameAlert()
{
    auto alert = std::make_shared<UIAlertView>(localized("localfolder.invalid.name"), "", std::weak_ptr<UIAlertViewDelegate>(),
                                               localized("ok"), std::vector<std::string>{});
    alert->show();
}

// A folder's image folder follows it, when there is one.
void carryFolderImages(const std::string &from, const std::string &to, bool copy)
{
    std::string source = FileService::cachePathForLocalFolder(from);
    if (!fs::isDirectory(source))
        return;
    std::string target = FileService::cachePathForLocalFolder(to);
    (void)fs::createDirectory(path::stringByDeletingLastPathComponent(target), true);
    (void)(copy ? fs::copyItem(source, target) : fs::moveItem(source, target));
}

} // namespace

bool LocalFolderListViewController::isAcceptableItemName(const std::string &name)
{
    // Staging names (with the container's mark) are writes under way of the
    // application's own: a typed name never reaches one.
    return FileTransfer::isSinglePathComponent(name) && !fs::isStagingName(name);
}

// --- The "+" menu, New Folder and New Text File

void LocalFolderListViewController::showNewItemMenu(const UIBarButtonItemPtr &sender)
{
    if (auto sheet = actionSheet_.lock(); sheet && sheet->isVisible()) {
        sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);
        actionSheet_.reset();
        return;
    }
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    auto sheet = VantrelActionSheet::actionSheetWithTitle("");
    sheet->addButtonWithTitleHandler("New Folder", [weak] {
        GCD::doInForeground([weak] {
            if (auto self = weak.lock())
                self->createNewFolder();
        });
    });
    sheet->addButtonWithTitleHandler("New Text File", [weak] {
        GCD::doInForeground([weak] {
            if (auto self = weak.lock())
                self->createNewFile();
        });
    });
    sheet->setCancelButtonWithTitleHandler("Cancel", nullptr);
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    actionSheet_ = sheet;
    sheet->showFromBarButtonItemAnimated(sender, true);
}

void LocalFolderListViewController::createNewFolder()
{
    auto alert = std::make_shared<UIAlertView>("New Folder", "", sharedAs<LocalFolderListViewController>(), "Cancel",
                                               std::vector<std::string>{"Save"});
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->setTag(kNewFolderAlertTag);
    alert->show();
}

void LocalFolderListViewController::createFolderNamed(const std::string &name)
{
    if (name.empty())
        return;
    if (!isAcceptableItemName(name)) {
        showInvalidNameAlert();
        return;
    }
    std::string target = path::stringByAppendingPathComponent(currentFolderPath_, name);
    if (fs::isDirectory(target)) {
        showAlert("Folder name has been taken!", "");
        return;
    }
    if (name == "iCloud") {
        showAlert("iCloud is a reserved folder name!", "");
        return;
    }
    auto claim = claimNewItemOrSayBusy(target, name);
    if (!claim)
        return;
    // A file of that name makes the creation fail; nothing is shown then.
    if (fs::createDirectory(target, false))
        return;
    newlyCreatedItem_ = name;
    reloadContent();
}

std::optional<FileCoordinator::Hold> LocalFolderListViewController::claimNewItemOrSayBusy(const std::string &target,
                                                                                         const std::string &name)
{
    auto claim = FileCoordinator::claimWritingItemsIfFree({target}, 0);
    if (!claim)
        showAlert(localized("error"), nsstring::replacingFirstPlaceholder(localized("localfolder.item.busy"), name));
    return claim;
}

void LocalFolderListViewController::createNewFile()
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage("New Text File", "");
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setPlaceholder("Input File Name");
    alert->setCancelButtonWithTitleHandler("Cancel", [] {});
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    std::weak_ptr<VantrelAlertView> weakAlert = alert;
    alert->addButtonWithTitleHandler("Create", [weak, weakAlert] {
        auto self = weak.lock();
        auto shown = weakAlert.lock();
        if (self)
            self->createFileNamed(shown ? shown->textFieldAtIndex(0)->text() : std::string());
    });
    alert->show();
}

void LocalFolderListViewController::createFileNamed(const std::string &typed)
{
    std::string name = typed.empty() ? "New Text File.txt" : typed;
    if (!isAcceptableItemName(name)) {
        showInvalidNameAlert();
        return;
    }
    std::string target = path::stringByAppendingPathComponent(currentFolderPath_, name);
    auto claim = claimNewItemOrSayBusy(target, name);
    if (!claim)
        return;
    // O_EXCL: an item that appeared since the user looked is never replaced.
    if (auto error = fs::createFileExclusively(target)) {
        if (error->code == EEXIST)
            showAlert("", "The filename has been taken!");
        else if (error->code == ENAMETOOLONG)
            showAlert("", localized("localfolder.name.too.long"));
        else
            showAlert(localized("error"), error->localizedDescription);
        return;
    }
    newlyCreatedItem_ = name;
    reloadContent();
}

// --- Rename

void LocalFolderListViewController::rename(int row)
{
    auto entry = entryAtRow(row);
    if (!entry)
        return;
    renamingFilePath_ = entry->path;
    auto alert = std::make_shared<UIAlertView>("Rename", "", sharedAs<LocalFolderListViewController>(), "Cancel",
                                               std::vector<std::string>{"Save"});
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setText(entry->name);
    alert->setTag(kRenameAlertTag);
    alert->show();
}

void LocalFolderListViewController::renameTo(const std::string &text)
{
    if (text.empty() || renamingFilePath_.empty() || text == path::lastPathComponent(renamingFilePath_) ||
        currentFolderPath_.empty())
        return;
    if (!isAcceptableItemName(text)) {
        showInvalidNameAlert();
        return;
    }
    std::string source = renamingFilePath_;
    std::string target = path::stringByAppendingPathComponent(currentFolderPath_, text);
    // A rename is a move: a folder an archive is being extracted into
    // (under any spelling) keeps its name until the extraction ends.
    if (auto entry = fileService_->getMetadataFromFilePath(source); entry && refuseWhileUnarchivingWithin({entry}))
        return;
    if (fs::existsAtPath(target)) {
        showAlert("", "The filename has been taken!");
        return;
    }
    // The move waits for its claims on a worker, behind a cover, as a
    // Delete does: a Move, Delete or extraction working in the folder holds
    // them for as long as it runs, and the screen answers meanwhile.
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    std::weak_ptr<ViewerPane> pane = detailViewController_;
    auto service = fileService_;
    runCoveredFileWork(
        "Renaming...",
        [source, target, service, pane] {
            platform::OptError error;
            // The viewer pane showing it (or a file inside it) writes there
            // now, whether or not the list is still there.
            FileCoordinator().coordinateWritingItemAtURLWritingItemAtURL(
                source, FileCoordinator::WritingForDeleting, target, FileCoordinator::WritingForReplacing,
                [&](const std::string &from, const std::string &to) { error = moveTellingPane(from, to, pane); });
            if (error)
                return error;
            // The images follow only an item that was really renamed; they
            // follow before the quit a rename may meet is let through.
            carryFolderImages(source, target, false);
            auto oldEntry = service->getMetadataFromFilePath(source);
            auto newEntry = service->getMetadataFromFilePath(target);
            FileService::renameCacheFileFromToFileWithServerInfo(oldEntry, newEntry, nullptr);
            // A PDF keeps its page and bookmarks under its new name.
            ReaderDocument::moveArchiveForFileFromTo(source, target);
            return error;
        },
        [weak, source, target](const platform::OptError &error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!error) {
                // A ticked item stays ticked under its new name.
                self->selectedItems_.rename(source, target);
            } else if (error->code == EEXIST || error->code == ENOTEMPTY) {
                // The name was taken while the rename waited: nothing was
                // replaced.
                self->showAlert("", "The filename has been taken!");
            } else if (error->code == ENOENT && !fs::existsAtPath(source)) {
                self->showAlert(localized("error"), nsstring::replacingFirstPlaceholder(
                                                        localized("localfolder.rename.gone"), path::lastPathComponent(source)));
            }
            self->reloadContent();
        });
}

void LocalFolderListViewController::runCoveredFileWork(const std::string &title, std::function<platform::OptError()> work,
                                                       std::function<void(const platform::OptError &)> done)
{
    std::shared_ptr<UIView> view = this->view();
    TKLoadingView::showCoverInViewWithTitle(view, title, kCoverTag);
    // A quit waits for the work on the files, so a change begun is never
    // left half done; what follows on the main thread only shows it.
    auto hold = ExitHold::make();
    dispatch::async(dispatch::global(dispatch::Priority::High),
                    [view, hold, work = std::move(work), done = std::move(done)]() mutable {
                        platform::OptError error = work();
                        hold.reset();
                        dispatch::async(dispatch::main(), [view, error, done = std::move(done)] {
                            TKLoadingView::removeCoverFromView(view, kCoverTag);
                            done(error);
                        });
                    });
}

// --- Delete

void LocalFolderListViewController::deleteItem(const UIBarButtonItemPtr &sender)
{
    if (auto sheet = actionSheet_.lock(); sheet && sheet->isVisible()) {
        sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), true);
        actionSheet_.reset();
        return;
    }
    if (selectedItems_.empty()) {
        showAlert("Please select files!", "");
        return;
    }
    auto sheet = std::make_shared<UIActionSheet>("", sharedAs<LocalFolderListViewController>(), "Cancel", "Delete",
                                                 std::vector<std::string>{});
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    sheet->setTag(kDeleteSheetTag);
    actionSheet_ = sheet;
    sheet->showFromBarButtonItemAnimated(sender, true);
}

void LocalFolderListViewController::actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex)
{
    if (actionSheet.tag() == kDeleteSheetTag && buttonIndex == actionSheet.destructiveButtonIndex())
        runDelete();
}

bool LocalFolderListViewController::refuseWhileUnarchivingWithin(const KQMetadataList &entries)
{
    for (const auto &entry : entries) {
        if (ArchiveExtractions::shared().isWritingWithin(entry->path)) {
            showAlert(localized("error"),
                      nsstring::replacingFirstPlaceholder(localized("localfolder.unarchiving.busy"), entry->name));
            return true;
        }
        // Another road's lasting write there (a client's upload, an
        // extraction started elsewhere) would keep the job waiting for as
        // long as it runs.
        if (FileCoordinator::isHeldWithin(entry->path)) {
            showAlert(localized("error"),
                      nsstring::replacingFirstPlaceholder(localized("localfolder.item.busy"), entry->name));
            return true;
        }
    }
    return false;
}

void LocalFolderListViewController::runDelete()
{
    // The job works on the entries ticked now, whatever happens on screen
    // while it runs.
    auto entries = selectedEntries();
    // A folder an archive is being extracted into (under any spelling)
    // would come back, in part, as the extraction goes on.
    if (refuseWhileUnarchivingWithin(*entries))
        return;
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    std::shared_ptr<UIView> view = this->view();
    TKLoadingView::showCoverInViewWithTitle(view, "Deleting...", kCoverTag);
    dispatch::async(dispatch::global(dispatch::Priority::High), [weak, view, entries] {
        // Holds the deleted records to the end, as the listing does.
        auto removed = platform::shareLargeModel(KQMetadataList{});
        for (const auto &entry : *entries) {
            platform::OptError error;
            FileCoordinator().coordinateWritingItemAtURL(entry->path, FileCoordinator::WritingForDeleting,
                                                         [&](const std::string &p) { error = fs::removeItem(p); });
            // An item removed behind the list (by the FTP server, another
            // browser) is gone all the same: its row goes with the others.
            // One that is still there after a failure stays listed.
            if (error && fs::existsAtPath(entry->path))
                continue;
            removed->push_back(entry);
            if (entry->isDir) {
                std::string images = FileService::cachePathForLocalFolder(entry->path);
                if (fs::existsAtPath(images))
                    (void)fs::removeItem(images);
            } else {
                // Whatever the type: a file renamed from an image keeps the
                // images it had.
                FileService::removeCacheFileMetaWithServerInfo(entry, nullptr);
                // A later file of this name starts on its first page.
                ReaderDocument::removeArchiveForFile(entry->path);
            }
        }
        platform::Delay::sleepFor(0.25);
        dispatch::sync(dispatch::main(), [weak, view, removed] {
            if (auto self = weak.lock()) {
                // Entries whose removal failed stay listed: they are still there.
                self->removeRowsOf(*removed);
                self->selectedItems_.clear();
                self->tableView()->reloadData();
                // On the iPad the pane is cleared when it shows a deleted
                // file or a file inside a deleted folder.
                if (CommonUtils::isIPad() && self->detailViewController_)
                    for (const auto &entry : *removed)
                        self->detailViewController_->localItemDeletedAtPath(entry->path);
            }
        });
        TKLoadingView::removeCoverFromView(view, kCoverTag);
    });
}

void LocalFolderListViewController::removeRowsOf(const KQMetadataList &removed)
{
    // By path: a listing that landed while the job ran holds records of its
    // own for the same items.
    std::unordered_set<std::string_view> gone;
    gone.reserve(removed.size());
    for (const auto &entry : removed)
        gone.insert(entry->path);
    KQMetadataList kept;
    kept.reserve(contents_->size());
    for (const auto &entry : *contents_)
        if (!gone.count(entry->path))
            kept.push_back(entry);
    contents_ = platform::shareLargeModel(std::move(kept));
    // A listing still under way may have read the folder before these
    // removals and would bring their rows back: it is dropped, and the
    // folder is read again.
    if (listingsStarted_ > listingShown_) {
        listingShown_ = listingsStarted_;
        reloadContent();
    }
}

// --- Copy to, Move to

void LocalFolderListViewController::presentPicker(const UIViewControllerPtr &picker, const UIBarButtonItemPtr &from,
                                                  const std::function<void(const std::weak_ptr<UIPopoverController> &)> &setPopoverCtrl)
{
    auto nav = UINavigationController::create(picker);
    if (!CommonUtils::isIOS7orLater())
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    if (CommonUtils::isIPad()) {
        if (myPopoverController_ && myPopoverController_->isPopoverVisible()) {
            myPopoverController_->dismissPopoverAnimated(true);
            myPopoverController_ = nullptr;
            return;
        }
        myPopoverController_ = UIPopoverController::create(nav);
        if (setPopoverCtrl)
            setPopoverCtrl(myPopoverController_);
        myPopoverController_->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(from, UIPopoverArrowDirectionAny, true);
    } else if (auto own = navigationController()) {
        // A cancelled picker leaves the browser in edit mode.
        keepEditModeOnReturn_ = true;
        own->presentViewControllerAnimatedCompletion(nav, true);
    }
}

void LocalFolderListViewController::showServerPicker(const UIBarButtonItemPtr &sender)
{
    if (selectedItems_.empty()) {
        showAlert("Error", "Please select files!");
        return;
    }
    // Local folders, the photo library and the saved servers' folders; the
    // browser answers the picks of both folder pickers.
    auto self = sharedAs<LocalFolderListViewController>();
    auto picker = std::make_shared<LocationPickerViewController>(UITableViewStyle::Grouped);
    picker->setServerFolderPickerDelegate(std::static_pointer_cast<ServerFolderPickerViewControllerDelegate>(self));
    picker->setLocalFolderPickerDelegate(std::static_pointer_cast<LocalFolderPickerViewControllerDelegate>(self));
    picker->setFileAction(kActionCopy);
    dismissActionSheet(true);
    std::weak_ptr<LocationPickerViewController> weakPicker = picker;
    presentPicker(picker, sender, [weakPicker](const std::weak_ptr<UIPopoverController> &p) {
        if (auto picked = weakPicker.lock())
            picked->setPopoverCtrl(p);
    });
}

void LocalFolderListViewController::showFolderPicker(const UIBarButtonItemPtr &sender)
{
    if (selectedItems_.empty()) {
        showAlert("Please select files!", "");
        return;
    }
    if (CommonUtils::isIPad() && myPopoverController_ && myPopoverController_->isPopoverVisible())
        myPopoverController_->dismissPopoverAnimated(false);
    dismissActionSheet(true);
    int32_t action = sender && sender->tag() == kMoveToItemTag ? kActionMove
                     : sender && sender->tag() == kCopyToItemTag ? kActionCopy
                                                                 : 0;
    if (!action)
        return;
    auto picker = std::make_shared<LocalFolderPickerViewController>(UITableViewStyle::Grouped, CommonUtils::getDocFolderPath(), action);
    picker->setDelegate(std::static_pointer_cast<LocalFolderPickerViewControllerDelegate>(sharedAs<LocalFolderListViewController>()));
    std::weak_ptr<LocalFolderPickerViewController> weakPicker = picker;
    presentPicker(picker, sender, [weakPicker](const std::weak_ptr<UIPopoverController> &p) {
        if (auto picked = weakPicker.lock())
            picked->setPopoverCtrl(p);
    });
}

void LocalFolderListViewController::didPickFolderWithAction(const std::string &folder, int32_t action)
{
    // The job ends in view mode: the picker's dismissal does not return to
    // edit mode meanwhile.
    keepEditModeOnReturn_ = false;
    copyOrMoveTo(folder, action);
}

void LocalFolderListViewController::copyOrMoveTo(const std::string &folder, int32_t action)
{
    auto entries = selectedEntries();
    if (action == kActionMove && refuseWhileUnarchivingWithin(*entries))
        return;
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    std::shared_ptr<UIView> view = this->view();
    bool iCloudFolder = isICloudFolder_;
    std::weak_ptr<ViewerPane> pane = detailViewController_;
    CommonUtils::showLoadingActivatorInViewWithTitle(view, "");
    dispatch::async(dispatch::global(dispatch::Priority::High), [weak, view, entries, folder, action, iCloudFolder,
                                                                 pane] {
        bool failed = false;
        std::string errorText;
        // Every item is checked before any is touched.
        for (const auto &entry : *entries) {
            std::string target = path::stringByAppendingPathComponent(folder, entry->name);
            if (fs::existsAtPath(target)) {
                failed = true;
                errorText = nsstring::replacingFirstPlaceholder(localized("localfolder.exists.in.dest.folder"), entry->name);
                break;
            }
            // Through any spelling of either (a link to the folder).
            if (fs::isInsideItem(target, entry->path)) {
                failed = true;
                errorText = localized("localfolder.cannot.copy.move.into.itself");
                break;
            }
            if (iCloudFolder && FileService::fileStatus(entry->path) == 2) {
                failed = true;
                errorText = nsstring::replacingFirstPlaceholder(localized("localfolder.file.downloading.cannot.copy.now"), entry->name);
                break;
            }
        }
        if (!failed) {
            for (const auto &entry : *entries) {
                std::string target = path::stringByAppendingPathComponent(folder, entry->name);
                platform::OptError error;
                if (action == kActionMove) {
                    FileCoordinator().coordinateWritingItemAtURLWritingItemAtURL(
                        entry->path, FileCoordinator::WritingForDeleting, target, FileCoordinator::WritingForReplacing,
                        [&](const std::string &from, const std::string &to) {
                            error = moveTellingPane(from, to, pane);
                        });
                } else if (action == kActionCopy) {
                    FileCoordinator().coordinateReadingItemAtURLWritingItemAtURL(
                        entry->path, 0, target, FileCoordinator::WritingForReplacing,
                        [&](const std::string &from, const std::string &to) { error = fs::copyItem(from, to); });
                } else {
                    continue;
                }
                if (error) {
                    // A full disk is said in the user's words; the copy cut
                    // short never took the target's name.
                    failed = true;
                    errorText = nserror::localWriteFailureText(*error).value_or(error->localizedDescription);
                    continue;
                }
                // The images follow only an item that really moved or was copied.
                if (entry->isDir) {
                    carryFolderImages(entry->path, target, action == kActionCopy);
                } else {
                    auto moved = FileService::sharedFileService()->getMetadataFromFilePath(target);
                    if (action == kActionMove) {
                        FileService::moveCacheFileFromToWithServerInfo(entry, moved, nullptr);
                        ReaderDocument::moveArchiveForFileFromTo(entry->path, target);
                    }
                    else
                        FileService::copyCacheFileFromToWithServerInfo(entry, moved, nullptr);
                }
            }
        }
        CommonUtils::removeLoadingActivatorFromView(view);
        dispatch::sync(dispatch::main(), [weak, failed, errorText] {
            auto self = weak.lock();
            if (!self)
                return;
            self->switchToViewMode();
            self->reloadContent();
            if (failed) {
                auto alert = std::make_shared<UIAlertView>(localized("error"), errorText, std::weak_ptr<UIAlertViewDelegate>(),
                                                           localized("ok"), std::vector<std::string>{});
                alert->show();
            }
        });
    });
}

void LocalFolderListViewController::didCancelFolderPicker()
{
    selectedItems_.clear();
    tableView()->reloadData();
}

void LocalFolderListViewController::didCancelServerFolderPicker() { didCancelFolderPicker(); }

// --- Upload

void LocalFolderListViewController::didPickServerWithFolderWithAction(const ServerInfoPtr &serverInfo,
                                                                      const KQMetadataPtr &folder, int32_t)
{
    auto entries = selectedEntries();
    auto transfers = TransmissionViewController::sharedTransmissionViewController();
    // Rows the store refused were not queued: the queue's alert says so, and
    // the transfer screen is not opened onto nothing.
    const bool queued =
        transfers->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(serverInfo, std::move(*entries), folder);
    if (auto nav = queued ? navigationController() : nullptr) {
        // Exactly one transfer screen, on top.
        auto stack = nav->viewControllers();
        std::vector<UIViewControllerPtr> without;
        for (const auto &vc : stack)
            if (vc != transfers)
                without.push_back(vc);
        if (without.size() != stack.size())
            nav->setViewControllersAnimated(without, false);
        nav->pushViewControllerAnimated(transfers, true);
    }
    switchToViewMode();
    selectedItems_.clear();
}

// --- Photo library

void LocalFolderListViewController::didPickCameraRoll() { saveToPhotoLibrary(); }

void LocalFolderListViewController::saveToPhotoLibrary()
{
    // Images and movies the photo library takes, by the rule downloads into
    // the library use; other files are left out.
    // A file that cannot be saved (unreadable, larger than the library
    // takes, a failed write) is told: the first such of the selection.
    static const auto library = std::make_shared<platform::ALAssetsLibrary>();
    const auto entries = selectedEntries();
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    auto told = std::make_shared<bool>(false);
    for (const auto &entry : *entries)
        if (!entry->isDir)
            saveFileToPhotoLibrary(library, entry->path, [weak, told](const platform::OptError &error, bool) {
                if (!error)
                    return;
                platform::dispatch::async(platform::dispatch::main(), [weak, told, error] {
                    auto self = weak.lock();
                    if (!self || *told)
                        return;
                    *told = true;
                    self->showAlert(localized("error"), photoLibrarySaveFailureText(error));
                });
            });
    switchToViewMode();
}

// --- Dialogs

void LocalFolderListViewController::alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex)
{
    if (alertView.tag() == kFtpServerAlertTag) {
        if (buttonIndex == alertView.firstOtherButtonIndex())
            stopFTPServer();
        return;
    }
    if (buttonIndex != alertView.firstOtherButtonIndex())
        return;
    std::string text = alertView.numberOfTextFields() > 0 ? alertView.textFieldAtIndex(0)->text() : std::string();
    if (alertView.tag() == kNewFolderAlertTag)
        createFolderNamed(text);
    else if (alertView.tag() == kRenameAlertTag)
        renameTo(text);
}
