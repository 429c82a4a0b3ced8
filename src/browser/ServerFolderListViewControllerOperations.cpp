// The remote folder browser's file operations: new folder, new text file,
// rename, delete, permissions, and the queueing of copies, moves and
// downloads after a destination was picked.
#include "browser/LocationPickerViewController.h"
#include "browser/ServerFolderListViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "server/FtpServerService.h"
#include "transfer/FileTransfer.h"
#include "transfer/TransferNotifications.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+Vantrel.h"
#include "util/ui/GCD.h"
#include "util/ui/TKLoadingView.h"

#include <algorithm>

namespace {

// The delegate is an empty weak pointer and there is a single button, so closing one of these
// alerts calls nothing in this controller. Dialogs that need an answer are built separately, with
// a tag or with button handlers.
void showPlainAlert(const std::string &title, const std::string &message, const std::string &button)
{
    auto alert = std::make_shared<UIAlertView>(title, message, std::weak_ptr<UIAlertViewDelegate>(), button,
                                               std::vector<std::string>{});
    alert->show();
}

// A name typed for a new folder, a new file or a rename becomes one entry
// inside the folder, never a path: no "/", no NUL, not "." or "..". A name
// that is not is refused with an alert, and false.
bool acceptTypedName(const std::string &name)
{
    if (FileTransfer::isSinglePathComponent(name))
        return true;
    showPlainAlert("", LocalizedUtils::localizedStringForKeyComment(
                           "remotefolder.invalid.file.name", "A file name cannot be \".\" or \"..\" or contain \"/\"."),
                   "OK");
    return false;
}

// Shared by the check against the loaded listing and by the server's own answer, so a clash reads
// the same to the user whichever of the two found it.
void showNameTakenAlert()
{
    showPlainAlert("", "The filename has been taken!", "OK");
}

// An entry of that exact name among the entries (other than `except`): the
// name is taken, and the alert says so.
bool refuseTakenName(const KQMetadataList &entries, const std::string &name, const KQMetadataPtr &except = nullptr)
{
    for (const auto &entry : entries) {
        // `except` is matched by pointer and not by name, so a rename passes over its own entry
        // while a second entry of the same name still counts as a clash. The name comparison is
        // exact: "Notes.txt" does not clash with "notes.txt" here.
        if (entry && entry->name == name && entry != except) {
            showNameTakenAlert();
            return true;
        }
    }
    return false;
}

} // namespace

// Turns the selected row numbers into the entries they stand for at this moment. Rows that no
// longer exist are dropped: with five entries loaded, a selection of rows 1 and 7 yields one
// entry. The result can therefore be shorter than the selection, or empty. It holds shared
// pointers, so callers can keep using it after the selection is cleared or the folder is reloaded.
KQMetadataList ServerFolderListViewController::selectedEntries() const
{
    KQMetadataList out;
    out.reserve(selectedItems_.size());
    for (int row : selectedItems_)
        if (row >= 0 && size_t(row) < contents_->size())
            out.push_back((*contents_)[size_t(row)]);
    return out;
}

// The set is emptied before the table reloads, so rows rebuilt by the reload find nothing
// selected.
void ServerFolderListViewController::clearSelection()
{
    selectedItems_.clear();
    tableView()->reloadData();
}

// Gives the toolbar buttons their toggle behaviour: true means a visible sheet was just closed and
// the caller should stop there, false means the way is free to open a new one. A sheet that is
// held but no longer visible is simply forgotten.
bool ServerFolderListViewController::closeOpenSheet(bool animated)
{
    // The local pointer keeps the sheet alive through the dismissal, since the member is already
    // reset by then.
    auto sheet = actionSheet_;
    actionSheet_.reset();
    if (!sheet || !sheet->isVisible())
        return false;
    // Closing with the cancel index means a delete sheet closed this way does not match the
    // destructive button that actionSheetClickedButtonAtIndex looks for.
    sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), animated);
    return true;
}

// --- New folder

void ServerFolderListViewController::showNewItemMenu(const UIBarButtonItemPtr &sender)
{
    // A second tap while a sheet is open closes it and opens nothing new.
    if (closeOpenSheet(false))
        return;
    auto sheet = VantrelActionSheet::actionSheetWithTitle("");
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    // The controller holds the sheet through actionSheet_ and the sheet holds its handlers. A
    // strong pointer in a handler would close that circle and keep both alive.
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    sheet->addButtonWithTitleHandler("New Folder", [weak] {
        // The controller is locked inside the inner block and not at the tap, so if it goes away
        // before the block runs, nothing happens.
        GCD::doInForeground([weak] {
            if (auto self = weak.lock())
                self->createNewFolder();
        });
    });
    sheet->addButtonWithTitleHandler("New Text File", [weak] {
        if (auto self = weak.lock())
            self->createNewFile();
    });
    sheet->setCancelButtonWithTitleHandler("Cancel", {});
    // Remembered so that the next toolbar tap, here or in the delete and picker methods, can find
    // the sheet and close it.
    actionSheet_ = sheet;
    if (sender)
        sheet->showFromBarButtonItemAnimated(sender, true);
    else
        sheet->showInView(view());
}

// Asks for the name and returns at once. The answer comes back through
// alertViewClickedButtonAtIndex, which checks the name and starts the creation; its outcome then
// arrives in didCreateFolderError.
void ServerFolderListViewController::createNewFolder()
{
    auto alert = std::make_shared<UIAlertView>("New Folder", "", weakSelf(), "Cancel", std::vector<std::string>{"Save"});
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    // The delegate method serves several dialogs and tells them apart by this tag alone. Without
    // it, "Save" would fall into the default case and do nothing.
    alert->setTag(kNewFolderAlertTag);
    alert->show();
}

// Receives the result of the createFolder call made from the "New Folder" dialog. On an error the
// listing and newlyCreatedItem_ stay as they were.
void ServerFolderListViewController::didCreateFolderError(const std::optional<std::string> &folderPath,
                                                          const platform::OptError &error)
{
    if (error) {
        showPlainAlert("Failed", error->localizedDescription, "OK");
        return;
    }
    // The last component of the path is stored before the reload is started, so it is in place by
    // the time the new listing is handled. For "/docs/Plans" it is "Plans".
    newlyCreatedItem_ = platform::path::lastPathComponent(folderPath.value_or(""));
    reloadContent();
}

// --- New text file

void ServerFolderListViewController::createNewFile()
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage("New Text File", "");
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setPlaceholder("Input File Name");
    alert->setCancelButtonWithTitleHandler("Cancel", [] {});
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    // The handler is stored in the alert it reads from, so it holds the alert weakly; a strong
    // pointer would make the alert own itself.
    std::weak_ptr<VantrelAlertView> weakAlert = alert;
    alert->addButtonWithTitleHandler("Create", [weak, weakAlert] {
        auto self = weak.lock();
        auto shown = weakAlert.lock();
        if (self && shown)
            self->createNewFileNamed(shown->textFieldAtIndex(0)->text());
    });
    alert->show();
}

// Carries a new file through its checks in order of cost: the form of the name, then the listing
// already loaded, then the server. The upload starts when all three pass. The name is taken by
// value because an empty one is replaced here.
void ServerFolderListViewController::createNewFileNamed(std::string name)
{
    // An empty field gets a default name, which then goes through the same checks as a typed one.
    // Leaving the field empty twice in the same folder is therefore refused as a taken name once
    // the first file is listed.
    if (name.empty())
        name = "New Text File.txt";
    // The second test runs only if the first passes, so a bad name brings up one alert and not
    // two.
    if (!acceptTypedName(name) || refuseTakenName(*contents_, name))
        return;
    // The upload would replace a file of that name without a word, and the
    // listing on screen may leave out dot-files or be older than the
    // folder: the server is asked right before anything is sent.
    auto overlayView = view();
    CommonUtils::showLoadingActivatorInView(overlayView);
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    // The view is held apart from the controller, so the overlay can be taken off even when the
    // controller can no longer be locked.
    std::weak_ptr<UIView> weakView = overlayView;
    WrapperPorxy::initWithServerInfo(serverInfo_)->nameTakenInFolderCompleteHandler(
        currentFolderMeta_, name, [weak, weakView, name](bool taken, const platform::OptError &error) {
            auto self = weak.lock();
            if (self && !taken && !error) {
                // The overlay stays up on this path: uploadNewFileNamed takes it over and removes
                // it on each of its own ways out. The view passed may be null if it has gone in
                // the meantime.
                self->uploadNewFileNamed(name, weakView.lock());
                return;
            }
            if (auto v = weakView.lock())
                CommonUtils::removeLoadingActivatorFromView(v);
            // The error is looked at first, because after a failed check the value of `taken` says
            // nothing about the folder.
            if (error)
                CommonUtils::showMessageBoxWithTitleMessage("Error", error->localizedDescription);
            else if (taken)
                showNameTakenAlert();
        });
}

// Expects a name that acceptTypedName has passed, since it is appended to the staging path: a name
// such as ".." would point outside the staging folder. It also expects the loading overlay to be
// showing already, and is responsible for removing it.
void ServerFolderListViewController::uploadNewFileNamed(const std::string &name, const UIViewPtr &overlayView)
{
    // The empty file is staged in a folder of its own, made fresh inside the
    // cache folder, so nothing that already lies there is replaced, and only
    // that folder is removed afterwards.
    platform::Error stageError;
    auto stage = platform::fs::createUniqueDirectory(CommonUtils::getAppCacheFolderPath(), "newfile.", &stageError);
    const std::string file = stage ? platform::path::stringByAppendingPathComponent(*stage, name) : std::string();
    // The write reports a failure as a true value. The test of `stage` comes first, so with no
    // staging folder nothing is written to the empty path.
    if (!stage || platform::fs::writeFileAtomically(file, "")) {
        if (stage)
            platform::fs::removeItem(*stage);
        // The upload's completion handler will not run on this path, so the overlay has to come
        // off here.
        if (overlayView)
            CommonUtils::removeLoadingActivatorFromView(overlayView);
        // stageError describes a failure to make the folder. If the folder exists and the write
        // failed, it has nothing to say, hence the fixed text.
        showPlainAlert("Error", stage ? "The file could not be created." : stageError.localizedDescription, "OK");
        return;
    }
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, weakSelf());
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    std::weak_ptr<UIView> weakView = overlayView;
    const std::string stageFolder = *stage;
    // The call gets a local path and a target folder but no separate remote name, which is why the
    // empty file was staged under the name the user typed.
    proxy->startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
        file, currentFolderMeta_, 0,
        [weak, weakView, name, stageFolder](const std::optional<std::string> &, const platform::OptError &) {
            // The staged copy goes whether or not the browser is still there.
            platform::fs::removeItem(stageFolder);
            if (auto self = weak.lock()) {
                // Set before the reload, as in didCreateFolderError, so the reloaded listing can
                // be matched against it.
                self->newlyCreatedItem_ = name;
                self->reloadContent();
            }
            if (auto v = weakView.lock())
                CommonUtils::removeLoadingActivatorFromView(v);
        },
        [](int64_t, int64_t) {});
}

// --- Rename

void ServerFolderListViewController::rename(int row)
{
    // The row comes from outside and may be stale. The sign is tested before the cast, because a
    // negative row would turn into a huge unsigned number.
    if (row < 0 || size_t(row) >= contents_->size())
        return;
    auto alert = VantrelAlertView::alertViewWithTitleMessage("Rename", "");
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->textFieldAtIndex(0)->setText((*contents_)[size_t(row)]->name);
    alert->setCancelButtonWithTitleHandler("Cancel", {});
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    std::weak_ptr<VantrelAlertView> weakAlert = alert;
    // The entry itself is kept, not its row, because a row number means something else as soon as
    // the listing changes.
    auto entry = (*contents_)[size_t(row)];
    alert->addButtonWithTitleHandler("Save", [weak, weakAlert, entry] {
        auto self = weak.lock();
        auto shown = weakAlert.lock();
        if (!self || !shown)
            return;
        // The row may have moved since the alert opened: find the entry again.
        auto it = std::find(self->contents_->begin(), self->contents_->end(), entry);
        // The search compares pointers. If the entry moved from row 3 to row 5, then 5 is passed
        // on; if a reload replaced it with a new object, it is not found and nothing is renamed.
        if (it != self->contents_->end())
            self->renameEntryTo(int(it - self->contents_->begin()), shown->textFieldAtIndex(0)->text());
    });
    alert->show();
}

// Checks the new name and asks the server about it; the rename itself is sent by sendRename from
// the completion handler. Empty text and a row out of range end it silently.
void ServerFolderListViewController::renameEntryTo(int row, const std::string &text)
{
    if (text.empty() || row < 0 || size_t(row) >= contents_->size())
        return;
    auto oldEntry = (*contents_)[size_t(row)];
    // Saving the prefilled name unchanged is not a rename, so no request goes out and no alert
    // appears. The comparison uses the path's last component, the same value given to the server
    // check below as the entry's own name.
    if (text == platform::path::lastPathComponent(oldEntry->path))
        return;
    // RNTO and SFTP's rename replace an existing file without a word: a name
    // the listing holds is refused here, and since the listing may leave out
    // dot-files or be older than the folder, the server is asked again
    // (hidden names included) before the rename is sent.
    if (!acceptTypedName(text) || refuseTakenName(*contents_, text, oldEntry))
        return;
    // The new name goes into a separate object, so the entry in the listing keeps its old name and
    // path if the server refuses the rename.
    auto newEntry = std::make_shared<KQMetadata>();
    newEntry->path = nsstring::stringByAppendingPathComponentDirectly(currentFolderMeta_->path, text);
    newEntry->name = text;
    // This overlay lies on the table, not on the whole view. It is removed below when the name is
    // refused, and otherwise by sendRename's completion handler.
    CommonUtils::showLoadingActivatorInView(tableView());
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    // A change of case only is no clash where the server matches the name
    // with this very entry (it matches names without regard to case).
    WrapperPorxy::initWithServerInfo(serverInfo_)->nameTakenInFolderCompleteHandler(
        currentFolderMeta_, text,
        [weak, oldEntry, newEntry](bool taken, const platform::OptError &error) {
            // If the browser closes while the server is being asked, the rename is dropped: at
            // this point nothing has been changed yet.
            auto self = weak.lock();
            if (!self)
                return;
            if (error || taken) {
                CommonUtils::removeLoadingActivatorFromView(self->tableView());
                if (error)
                    CommonUtils::showMessageBoxWithTitleMessage("Error", error->localizedDescription);
                else
                    showNameTakenAlert();
                return;
            }
            self->sendRename(oldEntry, newEntry);
        },
        platform::path::lastPathComponent(oldEntry->path));
}

// Expects the table's loading overlay to be up already and removes it when the server answers.
// Unlike the check before it, the completion handler goes on working without the controller,
// because by then the server has already made the change.
void ServerFolderListViewController::sendRename(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry)
{
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    // Copied out of the member so the handler can update the cache and post the notification
    // without the controller.
    auto server = serverInfo_;
    proxy->renameFromToCompleteHandler(
        oldEntry, newEntry,
        [weak, server, fromPath = oldEntry->path, toPath = newEntry->path](
            const KQMetadataPtr &from, const KQMetadataPtr &to, const platform::OptError &error) {
            auto self = weak.lock();
            if (self)
                CommonUtils::removeLoadingActivatorFromView(self->tableView());
            // An error ends the handler before the cache is touched, so cached images stay under
            // the old name, which the server still uses.
            if (error) {
                CommonUtils::showMessageBoxWithTitleMessage("Error", error->localizedDescription);
                return;
            }
            // The server has the new name: the cached images follow it even
            // when the browser has gone.
            FileService::renameCacheFileFromToFileWithServerInfo(from, to, server);
            // The viewer pane showing it (or a file inside it) saves there now.
            postRemoteItemMovedNotification({server ? server->serverID() : std::string(), fromPath, toPath});
            if (!self)
                return;
            // The selection is made of row numbers, and a new name can change the order of the
            // rows. Kept across the reload, the numbers could point at other files.
            self->selectedItems_.clear();
            self->reloadContent();
            self->tableView()->reloadData();
        });
}

// --- Delete

void ServerFolderListViewController::deleteItem(const UIBarButtonItemPtr &sender)
{
    if (closeOpenSheet(true))
        return;
    // Tested before the sheet is built, so the user is not asked to confirm a deletion of nothing.
    if (selectedItems_.empty()) {
        showPlainAlert("Please select files!", "", "OK");
        return;
    }
    auto sheet = std::make_shared<UIActionSheet>("", weakSelf(), "Cancel", "Delete", std::vector<std::string>{});
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    // The sheet has no handlers of its own; this tag is how actionSheetClickedButtonAtIndex
    // recognises it.
    sheet->setTag(kDeleteSheetTag);
    actionSheet_ = sheet;
    if (sender)
        sheet->showFromBarButtonItemAnimated(sender, true);
    else
        sheet->showInView(view());
}

void ServerFolderListViewController::actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex)
{
    // Both parts are needed: the tag picks out the delete sheet, and the index picks out its
    // "Delete" button. The cancel index used by closeOpenSheet and the -1 used by the pickers both
    // fail the second test.
    if (actionSheet.tag() == kDeleteSheetTag && buttonIndex == actionSheet.destructiveButtonIndex())
        deleteSelectedItems();
}

// Covers the view, removes the cached copies of the selected entries and hands the list to the
// server. It returns without waiting; didDeletePathError removes the cover and refreshes the
// listing.
void ServerFolderListViewController::deleteSelectedItems()
{
    auto cover = std::make_shared<UIView>(view()->bounds());
    // No pointer to the cover is kept. The tag is what didDeletePathError uses to find it again.
    cover->setTag(kCoverTag);
    auto loading = TKLoadingView::initWithTitle("Deleting...");
    loading->startAnimating();
    CGRect bounds = cover->bounds();
    CGRect frame = loading->frame();
    // Centres the indicator: in a view 320 wide, an indicator 120 wide starts at x = 100, leaving
    // 100 on either side.
    loading->setFrame(CGRectMake((bounds.size.width - frame.size.width) / 2,
                                 (bounds.size.height - frame.size.height) / 2, frame.size.width, frame.size.height));
    cover->addSubview(loading);
    view()->addSubview(cover);
    if (CommonUtils::isIPad())
        if (auto viewer = remoteFileViewer())
            viewer->cleanContentView();
    // Held in a member so that the proxy outlives this call, since the result is delivered later
    // through the delegate.
    deleteWrapperProxy_ = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, weakSelf());
    KQMetadataList list;
    // Cached copies are removed before the server is asked, so they are gone even when the
    // deletion then fails.
    for (const auto &entry : selectedEntries()) {
        list.push_back(entry);
        if (entry->isDir) {
            // Always inside the server's cache folder.
            platform::fs::removeItem(WrapperPorxy::cachePathForMetadataWithServerInfo(entry, serverInfo_));
        } else if (CommonUtils::isImage(entry->fileExtension)) {
            // An image can have two cached versions beside each other, named by prefix: for
            // "photo.jpg" they are "screen_photo.jpg" and "thumb_photo.jpg". Either may be absent,
            // so each is tested before it is removed.
            const std::string folder = FileService::cachePathForMetadataWithServerInfo(entry, serverInfo_);
            for (const char *prefix : {"screen", "thumb"}) {
                const std::string image =
                    platform::path::stringByAppendingPathComponent(folder, std::string(prefix) + "_" + entry->name);
                if (platform::fs::existsAtPath(image))
                    platform::fs::removeItem(image);
            }
        }
    }
    deleteWrapperProxy_->delete_(list);
}

void ServerFolderListViewController::didDeletePathError(const std::optional<KQMetadataList> &,
                                                        const platform::OptError &error)
{
    // viewWithTag returns one match at a time. Removing it and asking again clears every cover,
    // and the loop ends when none is left.
    while (auto cover = view()->viewWithTag(kCoverTag))
        cover->removeFromSuperview();
    if (error)
        CommonUtils::showMessageBoxWithTitleMessage("Error", error->localizedDescription);
    // Done after an error too: part of the list may already be deleted, so the old row numbers and
    // the old listing can't be relied on.
    selectedItems_.clear();
    reloadContent();
    tableView()->reloadData();
}

// --- Permissions

void ServerFolderListViewController::chmodClicked()
{
    if (selectedItems_.empty()) {
        CommonUtils::showMessageBoxWithTitleMessage("Error", "Please select files");
        return;
    }
    auto alert = VantrelAlertView::alertViewWithTitleMessage(
        "File Permission", "Input the numeric value for new file permission, e.g 644");
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    alert->setCancelButtonWithTitleHandler("Cancel", {});
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    std::weak_ptr<VantrelAlertView> weakAlert = alert;
    alert->addButtonWithTitleHandler("OK", [weak, weakAlert] {
        auto self = weak.lock();
        auto shown = weakAlert.lock();
        if (!self || !shown)
            return;
        // The keyboard is put away before the work starts and the table gets its loading overlay.
        shown->textFieldAtIndex(0)->resignFirstResponder();
        self->chmodSelectedItems(shown->textFieldAtIndex(0)->text());
    });
    alert->show();
}

// Applies one mode to all selected entries. The text is passed on as typed, for instance "644";
// the only test made here is that it is not empty.
void ServerFolderListViewController::chmodSelectedItems(const std::string &mode)
{
    if (mode.empty())
        return;
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    auto table = tableView();
    CommonUtils::showLoadingActivatorInView(table);
    // The selection is read here on the calling thread. The background block works on this copy
    // and doesn't touch selectedItems_ or contents_, which may change meanwhile.
    KQMetadataList entries = selectedEntries();
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    std::weak_ptr<UIView> weakTable = table;
    // chmodSyncWithModString returns its result directly, so the calling thread would be blocked
    // for the whole exchange with the server. It runs on a global queue instead.
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default),
                              [proxy, entries, mode, weak, weakTable] {
                                  platform::OptError error = proxy->chmodSyncWithModString(entries, mode);
                                  // Back to the main queue, because all that follows touches
                                  // views.
                                  platform::dispatch::async(platform::dispatch::main(), [error, weak, weakTable] {
                                      if (auto t = weakTable.lock())
                                          CommonUtils::removeLoadingActivatorFromView(t);
                                      if (error) {
                                          CommonUtils::showMessageBoxWithTitleMessage("Error",
                                                                                      error->localizedDescription);
                                          // Selection mode and the selection are left as they are
                                          // after an error, so the user can try another value
                                          // without picking the files again.
                                          return;
                                      }
                                      if (auto self = weak.lock()) {
                                          self->switchToViewMode();
                                          self->reloadContent();
                                          self->tableView()->reloadData();
                                      }
                                  });
                              });
}

// --- Copy, move, download

void ServerFolderListViewController::presentChooser(
    const std::shared_ptr<UIViewController> &picker, const UIBarButtonItemPtr &sender,
    const std::function<void(const std::shared_ptr<UIPopoverController> &)> &handPopover)
{
    // The picker is wrapped in a navigation controller in both cases; what differs below is
    // whether that is shown in a popover or modally.
    auto nav = UINavigationController::create(picker);
    if (!CommonUtils::isIOS7orLater())
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    if (CommonUtils::isIPad()) {
        // Kept in a member because both picker methods look at it on the next tap to see whether a
        // popover is still open.
        myPopoverController_ = UIPopoverController::create(nav);
        // The picker gets its popover before it is shown. On other devices there is no popover and
        // this callback is not called.
        handPopover(myPopoverController_);
        if (sender)
            myPopoverController_->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(
                sender, UIPopoverArrowDirectionAny, true);
        else
            myPopoverController_->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
                CGRectMake(0, 0, 1, 1), view(), UIPopoverArrowDirectionAny, true);
    } else {
        // The navigation controller presents when there is one; a browser shown without one
        // presents the picker itself.
        auto presenter = navigationController() ? std::static_pointer_cast<UIViewController>(navigationController())
                                                : sharedAs<UIViewController>();
        presenter->presentViewControllerAnimatedCompletion(nav, true);
    }
}

void ServerFolderListViewController::showServerPicker(const UIBarButtonItemPtr &sender)
{
    // In contrast to closeOpenSheet, an open sheet does not end the action here: it is dismissed
    // with -1, which matches no button, and the picker still opens.
    if (actionSheet_) {
        if (actionSheet_->isVisible())
            actionSheet_->dismissWithClickedButtonIndexAnimated(-1, true);
        actionSheet_.reset();
    }
    // On an iPad a second tap closes the open popover and stops, so the button works as a toggle
    // there.
    if (CommonUtils::isIPad() && myPopoverController_ && myPopoverController_->isPopoverVisible()) {
        myPopoverController_->dismissPopoverAnimated(true);
        return;
    }
    if (selectedItems_.empty()) {
        showPlainAlert(LocalizedUtils::localizedStringForKeyComment("error", "Error"),
                       LocalizedUtils::localizedStringForKeyComment("localfolder.select.files", "Please select files!"),
                       LocalizedUtils::localizedStringForKeyComment("ok", "OK"));
        return;
    }
    auto picker = std::make_shared<LocationPickerViewController>(UITableViewStyle::Grouped);
    // The picker offers servers as well as local folders, so it gets this controller as delegate
    // for both. A server folder comes back through didPickServerWithFolderWithAction, a local one
    // through didPickFolderWithAction.
    picker->setServerFolderPickerDelegate(std::weak_ptr<ServerFolderPickerViewControllerDelegate>(weakSelf()));
    picker->setLocalFolderPickerDelegate(std::weak_ptr<LocalFolderPickerViewControllerDelegate>(weakSelf()));
    // Capturing the local pointer by reference is enough, because presentChooser calls the
    // function before it returns and does not store it.
    presentChooser(picker, sender, [&picker](const auto &popover) { picker->setPopoverCtrl(popover); });
}

void ServerFolderListViewController::showServerFolderPicker(const UIBarButtonItemPtr &sender)
{
    if (actionSheet_) {
        if (actionSheet_->isVisible())
            actionSheet_->dismissWithClickedButtonIndexAnimated(-1, true);
        actionSheet_.reset();
    }
    if (CommonUtils::isIPad() && myPopoverController_ && myPopoverController_->isPopoverVisible()) {
        myPopoverController_->dismissPopoverAnimated(true);
        return;
    }
    if (selectedItems_.empty()) {
        showPlainAlert(LocalizedUtils::localizedStringForKeyComment("serverfolder.need.select.files.title",
                                                                    "Please select files!"),
                       "", LocalizedUtils::localizedStringForKeyComment("ok", "OK"));
        return;
    }
    // One method serves two toolbar buttons, and the tag decides what the picked folder is for.
    // Without a sender the tag counts as 0.
    const int tag = sender ? sender->tag() : 0;
    // 2 stands for copy and 1 for move. The picker is created with this number, and
    // queueToServerFolder tests for the same two values.
    int32_t action = 0;
    if (tag == kCopyToButtonTag)
        action = 2;
    else if (tag == kMoveToButtonTag)
        action = 1;
    else
        return;
    auto picker = ServerFolderPickerViewController::create(UITableViewStyle::Grouped, serverInfo_,
                                                           WrapperPorxy::rootFolderForServerInfo(serverInfo_), action);
    picker->setDelegate(std::weak_ptr<ServerFolderPickerViewControllerDelegate>(weakSelf()));
    presentChooser(picker, sender, [&picker](const auto &popover) { picker->setPopoverCtrl(popover); });
}

void ServerFolderListViewController::didPickServerWithFolderWithAction(const ServerInfoPtr &target,
                                                                      const KQMetadataPtr &folder, int32_t action)
{
    // Checked again although the picker was opened with a selection, because it may have been
    // emptied while the picker was up.
    if (selectedItems_.empty()) {
        showPlainAlert("Please select files!", "", "OK");
        return;
    }
    // This list is carried through the check and the warning to the queue, so what gets queued is
    // what was selected now, even if the selection changes while the user decides.
    KQMetadataList entries = selectedEntries();
    // Three conditions must meet for the refusal: this protocol type, source and target being the
    // same server, and at least one folder among the entries. Files alone pass, and so does a
    // folder bound for another server. The action is not looked at, so a move is refused like a
    // copy.
    if (serverInfo_ && serverInfo_->protocolType() == 5 && target && target->serverID() == serverInfo_->serverID() &&
        std::any_of(entries.begin(), entries.end(), [](const KQMetadataPtr &e) { return e->isDir; })) {
        auto alert = VantrelAlertView::alertViewWithTitleMessage(
            LocalizedUtils::localizedStringForKeyComment("error", "Error"),
            LocalizedUtils::localizedStringForKeyComment("serverfolder.doesnt.support.folder.copying",
                                                         "Doesn't support folder copying!"));
        alert->setCancelButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("ok", "OK"), {});
        alert->show();
        return;
    }
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    // The check lists the target (and may ask the server about some names):
    // the overlay covers the browser until it answers (it answers only for
    // a folder).
    auto overlayView = view();
    if (folder && folder->isDir)
        CommonUtils::showLoadingActivatorInView(overlayView);
    std::weak_ptr<UIView> weakView = overlayView;
    TransmissionViewController::sharedTransmissionViewController()->existSameNameFileFolderFromToCompleteHandler(
        target, entries, folder,
        [weak, weakView, target, entries, folder, action](bool exists, const platform::OptError &error) {
            // The overlay comes off before the controller is locked, so it does not stay behind on
            // a view that has outlived its controller.
            if (auto v = weakView.lock())
                CommonUtils::removeLoadingActivatorFromView(v);
            auto self = weak.lock();
            if (!self)
                return;
            if (error) {
                CommonUtils::showMessageBoxWithTitleMessage("Error", error->localizedDescription);
                self->clearSelection();
                return;
            }
            if (!exists) {
                self->queueToServerFolder(target, entries, folder, action);
                return;
            }
            auto warning = VantrelAlertView::alertViewWithTitleMessage(
                "Warning",
                "Folders/Files of the same name already exist in the destination. Do you want to merge contents?");
            // Declining the merge also drops the selection, so a new attempt starts with choosing
            // files again.
            warning->setCancelButtonWithTitleHandler("Cancel", [weak] {
                if (auto s = weak.lock())
                    s->clearSelection();
            });
            warning->addButtonWithTitleHandler("Continue", [weak, target, entries, folder, action] {
                if (auto s = weak.lock())
                    s->queueToServerFolder(target, entries, folder, action);
            });
            warning->show();
        });
}

// The last step of a copy or move, reached directly when no name clashes or after "Continue" in
// the warning. An action other than 1 or 2 queues nothing, but still leaves selection mode and
// clears the selection.
void ServerFolderListViewController::queueToServerFolder(const ServerInfoPtr &target, const KQMetadataList &entries,
                                                         const KQMetadataPtr &folder, int32_t action)
{
    switchToViewMode();
    auto queue = TransmissionViewController::sharedTransmissionViewController();
    bool queued = false;
    if (action == 1) {
        queued = queue->addBackgroundMoveWithServerInfoFromTo(serverInfo_, entries, folder);
    } else if (action == 2) {
        // Servers are compared by ID, so two objects describing the same server still take the
        // path within one server. If either is null, the copy is treated as one between servers.
        if (target && serverInfo_ && target->serverID() == serverInfo_->serverID())
            queued = queue->addBackgroundCopyWithServerInfoFromTo(serverInfo_, entries, folder);
        else
            queued = queue->addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(
                serverInfo_, target, entries, folder);
    }
    // Rows the store refused were not queued: the queue's alert says so, and
    // an empty transfer screen would only hide it.
    if (queued)
        showTransmission();
    clearSelection();
}

void ServerFolderListViewController::didPickFolderWithAction(const std::string &folder, int32_t action)
{
    // 4 is the code for a download. Another action or an empty folder path is ignored and leaves
    // the selection untouched.
    if (!folder.empty() && action == 4)
        downloadSelectedItemsToLocalFolder(folder);
}

void ServerFolderListViewController::downloadSelectedItemsToLocalFolder(const std::string &folder)
{
    // The entries must be read before the selection is cleared below; the other way round, the
    // queue would receive an empty list.
    const bool queued = TransmissionViewController::sharedTransmissionViewController()
                            ->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(serverInfo_, selectedEntries(), folder);
    switchToViewMode();
    selectedItems_.clear();
    // If nothing was queued, the user stays in the browser.
    if (queued)
        showTransmission();
}

void ServerFolderListViewController::didPickCameraRoll()
{
    KQMetadataList media;
    for (const auto &entry : selectedEntries()) {
        // The name's extension decides what qualifies: of "IMG_1.jpg" and "notes.txt", only the
        // first is kept. The rest is left out without a message.
        const std::string ext = platform::path::pathExtension(entry->name);
        if (CommonUtils::isImage(ext) || CommonUtils::isIOSSupportedMovie(ext))
            media.push_back(entry);
    }
    // This comes before the test for an empty list, so selection mode ends even when nothing
    // selected was an image or a movie.
    switchToViewMode();
    selectedItems_.clear();
    if (media.empty())
        return;
    // kTransferToCameraRoll takes the place of the folder path, so the same queue method serves
    // both kinds of download.
    TransmissionViewController::sharedTransmissionViewController()
        ->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(serverInfo_, media, kTransferToCameraRoll);
    showTransmission();
}

// --- Dialogs answered through the delegate

void ServerFolderListViewController::alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex)
{
    // Each dialog handled here puts its confirming action on the first button after "Cancel", so
    // every other index ends the method.
    if (buttonIndex != alertView.firstOtherButtonIndex())
        return;
    switch (alertView.tag()) {
    case kNewFolderAlertTag: {
        const std::string name = alertView.textFieldAtIndex(0)->text();
        // Without a loaded folder there is no parent path to build on, so the request is dropped.
        // The name is checked last, so an empty one is ignored without an alert.
        if (name.empty() || !currentFolderMeta_ || !acceptTypedName(name))
            return;
        auto folder = std::make_shared<KQMetadata>();
        folder->name = name;
        folder->path = nsstring::stringByAppendingPathComponentDirectly(currentFolderMeta_->path, name);
        folder->isDir = true;
        // Kept in a member like the delete proxy, since the answer arrives later in
        // didCreateFolderError.
        createFolderWrapperProxy_ = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, weakSelf());
        createFolderWrapperProxy_->createFolder(folder);
        return;
    }
    case kLoginAlertTag: {
        const std::string user = alertView.textFieldAtIndex(0)->text();
        // A login needs a user name, so the dialog is shown again. An empty password is accepted
        // as it is.
        if (user.empty()) {
            askForUserPassword();
            return;
        }
        // Both values have to be stored on the server object before reloadContent runs, so that
        // the new attempt can use them.
        serverInfo_->setValueForKey(user, SMB_TEMP_LOGIN_NAME_KEY);
        serverInfo_->setValueForKey(alertView.textFieldAtIndex(1)->text(), SMB_TEMP_LOGIN_PASSWD_KEY);
        reloadContent();
        return;
    }
    case kFtpServerAlertTag:
        FtpServerService::sharedFtpServerService().stopServer();
        return;
    default:
        return;
    }
}
