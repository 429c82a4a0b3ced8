// The local browser hands files on: Email, "Open In", "Text Editor",
// "Unarchive", and the FTP-server button that shares the documents folder.
#include "browser/local/LocalFolderListViewController.h"

#include "browser/ArchiveExtractions.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "server/FtpAccount.h"
#include "server/FtpServerService.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ui/TKLoadingView.h"

#include <unistd.h>

namespace dispatch = platform::dispatch;
namespace fs = platform::fs;

// --- Mail

void LocalFolderListViewController::emailFiles()
{
    if (selectedItems_.empty()) {
        showAlert("Please select files!", "");
        return;
    }
    auto entries = selectedEntries();
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    std::shared_ptr<UIView> view = this->view();
    bool iCloudFolder = isICloudFolder_;
    TKLoadingView::showCoverInViewWithTitle(view, "Preparing...", kCoverTag);
    dispatch::async(dispatch::global(dispatch::Priority::High), [weak, view, entries, iCloudFolder] {
        std::string errorText;
        // Every entry is checked before any is attached.
        for (const auto &entry : *entries) {
            auto attributes = fs::attributesOfItem(entry->path, nullptr, true);
            if (attributes && attributes->isDirectory) {
                errorText = "You cannot send folder by email.";
                break;
            }
            if (iCloudFolder && FileService::fileStatus(entry->path) == 2) {
                errorText = "File " + entry->name + " is downloading. It cannot be email right now.";
                break;
            }
            // A ticked file that cannot be opened (unreadable, a pipe, a
            // device, gone) refuses the mail: none goes without it.
            if (!fs::UserFile::open(entry->path)) {
                errorText = nsstring::replacingFirstPlaceholder(localized("localfolder.email.cannot.open"),
                                                                platform::path::lastPathComponent(entry->path));
                break;
            }
        }
        // Files are attached by path, opened again when the mail is sent and
        // copied by streaming on a worker: a large file is never held in
        // memory. One that cannot be opened then fails the send, aloud.
        std::vector<std::pair<std::string, std::string>> attachments; // name, path
        if (errorText.empty())
            for (const auto &entry : *entries)
                attachments.emplace_back(platform::path::lastPathComponent(entry->path), entry->path);
        dispatch::sync(dispatch::main(), [weak, errorText, attachments] {
            auto self = weak.lock();
            if (!self)
                return;
            self->selectedItems_.clear();
            self->tableView()->reloadData();
            if (!errorText.empty()) {
                self->showAlert("Error", errorText);
                return;
            }
            if (!MFMailComposeViewController::canSendMail()) {
                self->showAlert("", "You haven't set Email account. Please open the general Settings app and set it up.");
                return;
            }
            auto mail = std::make_shared<MFMailComposeViewController>();
            mail->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(self));
            for (const auto &[name, path] : attachments)
                mail->addAttachmentFileMimeTypeFileName(
                    path, CommonUtils::mimeTypeForPath(name).value_or("application/octet-stream"), name);
            if (auto nav = self->navigationController()) {
                self->keepEditModeOnReturn_ = true;
                nav->presentViewControllerAnimatedCompletion(mail, true);
            }
        });
        TKLoadingView::removeCoverFromView(view, kCoverTag);
    });
}

void LocalFolderListViewController::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &,
                                                                                  MFMailComposeResult result,
                                                                                  const platform::OptError &error)
{
    if (auto nav = navigationController())
        nav->dismissViewControllerAnimatedCompletion(true);
    // A mail that could not be written whole (a full disk) left nothing.
    if (result == MFMailComposeResult::Failed)
        showAlert(localized("error"), nsstring::replacingFirstPlaceholder(localized("localfolder.outbox.failed"),
                                                                          error ? error->localizedDescription : ""));
}

// --- Open In, Text Editor, Unarchive

void LocalFolderListViewController::openIn(const KQMetadataPtr &entry)
{
    presentOpenIn(entry);
}

void LocalFolderListViewController::presentOpenIn(const KQMetadataPtr &entry)
{
    // A file that cannot be opened (a pipe, a device, unreadable) is
    // refused before any menu offers it.
    platform::Error refused;
    if (!fs::UserFile::open(entry->localPath, &refused)) {
        showAlert("Error", "File can't be opened!");
        return;
    }
    // Escaped like every file URL: "#", "%" or "?" in a name would otherwise
    // end the path or read as an escape, and name another file.
    openInController_ = UIDocumentInteractionController::interactionControllerWithURL(
        platform::url::fileURLWithPath(entry->localPath));
    bool taken = false;
    if (CommonUtils::isIPad() && detailViewController_) {
        auto paneView = detailViewController_->viewController()->view();
        CGPoint c = paneView->center();
        taken = openInController_->presentOpenInMenuFromRectInViewAnimated(CGRectMake(c.x - 200, c.y + 50, c.x, c.y), paneView, true);
    } else {
        taken = openInController_->presentOpenInMenuFromRectInViewAnimated(CGRectZero, view(), true);
    }
    if (!taken)
        showAlert("", "No Open In supported app is available!");
}

void LocalFolderListViewController::openInTextEditor(const KQMetadataPtr &entry)
{
    entry->openInTextEditor = true;
    entry->fileType = KQFileTypeText;
    openInViewerPane(entry);
}

void LocalFolderListViewController::unarchive(const KQMetadataPtr &entry)
{
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    std::string archive = entry->localPath.empty() ? entry->path : entry->localPath;
    std::string name = entry->name;
    // One extraction of an archive at a time in the whole application: a
    // second would unpack it again into "Name 2". Every list of the folder
    // covers itself while it runs (syncUnarchivingCover).
    ArchiveExtractions::shared().start(archive, currentFolderPath_, [weak, name](bool noSpace) {
        auto self = weak.lock();
        if (self && noSpace)
            self->showAlert(localized("error"),
                            nsstring::replacingFirstPlaceholder(localized("localfolder.unarchive.no.space"), name));
    });
}

void LocalFolderListViewController::syncUnarchivingCover()
{
    const bool writing = ArchiveExtractions::shared().isWritingInto(currentFolderPath_);
    if (writing == unarchivingCovered_)
        return;
    unarchivingCovered_ = writing;
    // Over the list itself, as the other covers of the browser: it is what
    // the overlay keeps taps from.
    if (writing) {
        CommonUtils::showLoadingActivatorInViewWithTitle(view(), "Unarchiving...");
    } else {
        CommonUtils::removeLoadingActivatorFromView(view());
        reloadContent();
    }
}

// --- The FTP server

void LocalFolderListViewController::startFTPServer()
{
    const std::string title = localized("localfolder.ftp.server.title");
    if (FtpAccount::userName().empty() || !FtpAccount::hasPassword()) {
        showAlert(title, localized("localfolder.ftp.no.account"));
        return;
    }
    auto &service = FtpServerService::sharedFtpServerService();
    service.startServer();
    if (!service.online()) {
        // The cause it names is the one found: a port another program holds,
        // another failure to listen, or no network address at all.
        const std::string port = std::to_string(service.portNumber());
        std::string message;
        if (service.lastStartFoundPortInUse()) {
            message = nsstring::replacingFirstPlaceholder(localized("localfolder.ftp.port.in.use"), port);
        } else if (const auto &error = service.lastError()) {
            message = nsstring::replacingFirstPlaceholder(localized("localfolder.ftp.cannot.listen"), port) + "\n" +
                      error->localizedDescription;
        } else {
            message = localized("localfolder.ftp.cannot.start");
        }
        showAlert(title, message);
        return;
    }
    showFtpServerAlert();
}

void LocalFolderListViewController::showFtpServerAlert()
{
    auto &service = FtpServerService::sharedFtpServerService();
    std::string address = "ftp://" + service.localIPAddress().value_or("") + ":" + std::to_string(service.portNumber()) + "/";
    std::string message = nsstring::replacingFirstPlaceholder(localized("localfolder.ftp.running.message"), address);
    auto alert = std::make_shared<UIAlertView>(localized("localfolder.ftp.server.title"), message,
                                               sharedAs<LocalFolderListViewController>(), localized("localfolder.ftp.keep.running"),
                                               std::vector<std::string>{localized("localfolder.ftp.stop")});
    alert->setTag(kFtpServerAlertTag);
    // The alert lives only as long as the server it describes: "Keep
    // Running" on a server that stopped meanwhile (say, in the background)
    // would keep nothing.
    std::weak_ptr<UIAlertView> weakAlert = alert;
    platform::NotificationCenter::defaultCenter().addObserver(
        alert, kFtpServerDidStopNotification, [weakAlert](const platform::Notification &) {
            if (auto shown = weakAlert.lock(); shown && shown->isVisible())
                shown->dismissWithClickedButtonIndexAnimated(shown->cancelButtonIndex(), false);
        });
    alert->show();
}

void LocalFolderListViewController::stopFTPServer()
{
    FtpServerService::sharedFtpServerService().stopServer();
}
