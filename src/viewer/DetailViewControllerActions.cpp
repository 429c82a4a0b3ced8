// What the viewer pane does with its file: the more-actions menu (favourite,
// "Open In...", print, mail, and "Close" on the iPad), saving an image to
// the photo library, sharing it, and the PDF buttons (outline, go to page,
// bookmarks).
//
// Mail and print need the file itself: a remote audio or movie that was
// only streamed has no file at its cache path, and any file can be gone or
// unreadable by the time the user acts; each says so, and nothing is
// attached, printed or written. Mail and favourites take a streamed file
// only whole: its cached copy when current, else it is downloaded first.
#include "viewer/DetailViewController.h"

#include "PDFReader/PDFOutlineViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/CGImageSource.h"
#include "transfer/PhotoLibrarySaving.h"
#include "util/CommonUtils.h"
#include "util/FavoritesService.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ui/MyImage.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/VantrelAlertView.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace dispatch = platform::dispatch;

namespace {

// The menu's buttons after the destructive one, in order.
enum MenuAction { FavoriteAction = 0, OpenInAction = 1, PrintAction = 2, EmailAction = 3 };

void showAlert(const std::string &title, const std::string &message)
{
    auto alert = std::make_shared<UIAlertView>(title, message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
}

bool isStreamableType(int32_t type) { return type == KQFileTypeAudio || type == KQFileTypeMovie; }

} // namespace

// --- The more-actions menu

void DetailViewController::showMoreActionsMenu(const UIBarButtonItemPtr &sender)
{
    if (myPopoverController_ && myPopoverController_->isPopoverVisible())
        myPopoverController_->dismissPopoverAnimated(false);
    if (masterPopoverController() && masterPopoverController()->isPopoverVisible())
        masterPopoverController()->dismissPopoverAnimated(false);
    if (docInteractionCtrl_)
        docInteractionCtrl_->dismissMenuAnimated(true);
    if (moreActionsMenuSheet_ && moreActionsMenuSheet_->isVisible()) {
        // A second tap on the action item closes the menu.
        moreActionsMenuSheet_->dismissWithClickedButtonIndexAnimated(moreActionsMenuSheet_->cancelButtonIndex(), false);
        moreActionsMenuSheet_.reset();
        return;
    }
    const bool favorite = metadata_ && !metadata_->localPath.empty() &&
                          FavoritesService::sharedFavoritesService()->isFavoriteFile(metadata_->localPath);
    auto sheet = std::make_shared<UIActionSheet>(
        "", weakAs<UIActionSheetDelegate>(), "Cancel", CommonUtils::isIPad() ? "Close" : "",
        std::vector<std::string>{favorite ? "Unfavorite" : "Favorite", "Open In...", "Print", "Email"});
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    sheet->setTag(kMoreActionsSheetTag);
    moreActionsMenuSheet_ = sheet;
    sheet->showFromBarButtonItemAnimated(sender, true);
}

void DetailViewController::actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex)
{
    if (actionSheet.tag() != kMoreActionsSheetTag || buttonIndex == actionSheet.cancelButtonIndex() || buttonIndex < 0)
        return;
    if (!metadata_ || metadata_->localPath.empty())
        return;
    const std::string url = platform::url::fileURLWithPath(metadata_->localPath);
    const bool close = buttonIndex == actionSheet.destructiveButtonIndex();
    const int action = buttonIndex - actionSheet.firstOtherButtonIndex();
    // The action runs once the sheet has gone.
    std::weak_ptr<DetailViewController> weak = weakSelf();
    dispatch::async(dispatch::main(), [weak, url, close, action] {
        auto self = weak.lock();
        if (!self)
            return;
        if (close) {
            self->cleanContentView();
            return;
        }
        const std::string path = platform::url::pathFromFileURL(url).value_or(url);
        switch (action) {
        case FavoriteAction:
            if (FavoritesService::sharedFavoritesService()->isFavoriteFile(path))
                self->toggleFavorite(path);
            else
                self->withWholeLocalCopy([](DetailViewController &pane, const std::string &whole) {
                    pane.toggleFavorite(whole);
                });
            break;
        case OpenInAction:
            self->openInFile(url);
            break;
        case PrintAction:
            self->printFile(url);
            break;
        case EmailAction:
            self->withWholeLocalCopy([](DetailViewController &pane, const std::string &whole) {
                pane.emailFile(platform::url::fileURLWithPath(whole));
            });
            break;
        default:
            break;
        }
    });
}

void DetailViewController::withWholeLocalCopy(const std::function<void(DetailViewController &, const std::string &)> &action)
{
    if (!metadata_)
        return;
    // A local file, or a remote one that is not streamed, is the copy that
    // was opened: it was read whole.
    if (!serverInfo_ || !isStreamableType(metadata_->fileType.load())) {
        action(*this, metadata_->localPath);
        return;
    }
    // A streamed file's cached copy may be missing, or the fragment of a
    // download cut short: it counts only when current by the rule a
    // download is skipped by (the server's date, exactly).
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    if (!proxy->needDownloadFromServer(metadata_)) {
        action(*this, proxy->localCachePathForMetadata(metadata_));
        return;
    }
    if (localCopyDownload_)
        localCopyDownload_->cancel();
    localCopyDownload_ = proxy;
    showProcessView();
    proxy->setEnableQuickDownload(true);
    std::weak_ptr<DetailViewController> weak = weakSelf();
    auto entry = metadata_;
    proxy->downloadWithMetadataCompleteHandlerProgressHandler(
        entry,
        [weak, entry, action](const std::optional<std::string> &localPath, const platform::OptError &error) {
            auto self = weak.lock();
            if (!self)
                return;
            self->localCopyDownload_.reset();
            self->loadToolbar();
            if (error || !localPath) {
                self->showErrorAlert(error ? error->localizedDescription : "Download failed");
                return;
            }
            // The pane may show another file by now: the action is for the
            // file it was asked for.
            if (self->metadata_ != entry)
                return;
            entry->localPath = *localPath;
            action(*self, *localPath);
        },
        [weak](int64_t done, int64_t total) {
            if (auto self = weak.lock())
                self->downloadProgressDataLength(done, total);
        });
}

void DetailViewController::toggleFavorite(const std::string &path)
{
    auto favorites = FavoritesService::sharedFavoritesService();
    if (favorites->isFavoriteFile(path))
        favorites->unfavoriteFileWithPath(path);
    else
        favorites->favoriteFileWithPathWithServerID(path, serverInfo_ ? serverInfo_->serverID() : kLocalServerID);
}

// --- Open In

void DetailViewController::openInFile(const std::string &url)
{
    if (!metadata_)
        return;
    if (serverInfo_ && isStreamableType(metadata_->fileType.load())) {
        // The file may have been streamed and not be in the cache.
        auto alert = VantrelAlertView::alertViewWithTitleMessage("Open In",
                                                                 "Do you want to download and open the file in other apps?");
        alert->setCancelButtonWithTitleHandler("No", {});
        std::weak_ptr<DetailViewController> weak = weakSelf();
        auto entry = metadata_;
        alert->addButtonWithTitleHandler("Yes", [weak, entry] {
            if (auto self = weak.lock())
                self->openInServerFileWithMetadata(entry);
        });
        alert->show();
        return;
    }
    // A file that cannot be opened (a pipe, a device, unreadable) is
    // refused here, before any menu offers it.
    if (!entryFileReadableOrComplain(platform::url::pathFromFileURL(url).value_or(url)))
        return;
    docInteractionCtrl_ = UIDocumentInteractionController::interactionControllerWithURL(url);
    bool taken = false;
    if (CommonUtils::isIPad()) {
        switchToNormalScreen();
        if (!navigationItem().rightBarButtonItem()) {
            std::weak_ptr<DetailViewController> weak = weakSelf();
            navigationItem().setRightBarButtonItem(
                UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Action, [weak](UIBarButtonItem &sender) {
                    if (auto self = weak.lock())
                        self->closeOpenInMenu(sender.shared_from_this());
                }));
        }
        taken = docInteractionCtrl_->presentOpenInMenuFromBarButtonItemAnimated(navigationItem().rightBarButtonItem(), true);
    } else {
        taken = docInteractionCtrl_->presentOpenInMenuFromRectInViewAnimated(CGRectZero, view(), true);
    }
    if (!taken)
        showAlert("", "No Open In supported app is available!");
}

void DetailViewController::closeOpenInMenu(const UIBarButtonItemPtr &)
{
    if (docInteractionCtrl_)
        docInteractionCtrl_->dismissMenuAnimated(true);
}

// --- Print and mail

bool DetailViewController::entryFileReadableOrComplain(const std::string &path)
{
    platform::Error refused;
    if (platform::fs::UserFile::open(path, &refused))
        return true;
    const bool present = refused.code != ENOENT;
    if (!present && serverInfo_ && metadata_ && isStreamableType(metadata_->fileType.load()))
        showAlert("Error", "This file is streamed and has not been downloaded. Use \"Open In...\" to download it.");
    else
        showAlert("Error", "File can't be opened!");
    return false;
}

void DetailViewController::printFile(const std::string &url)
{
    if (!metadata_ || !entryFileReadableOrComplain(platform::url::pathFromFileURL(url).value_or(url)))
        return;
    if (!UIPrintInteractionController::canPrintURL(url)) {
        showAlert("Error", "'" + platform::path::pathExtension(url) + "' file type is not supported by Air Print.");
        return;
    }
    auto &printer = UIPrintInteractionController::sharedPrintController();
    printer.printInfo = UIPrintInfo{};
    printer.printInfo.outputType = UIPrintInfoOutputType::General;
    printer.printInfo.duplex = UIPrintInfoDuplex::LongEdge;
    printer.printInfo.jobName = metadata_->name;
    printer.printingItem = url;
    printer.showsPageRange = true;
    if (CommonUtils::isIPad()) {
        const CGPoint c = view()->center();
        printer.presentFromRectInViewAnimatedCompletionHandler(CGRectMake(c.x - 200, c.y + 50, c.x, c.y), view(), true,
                                                              [](UIPrintInteractionController &, bool,
                                                                 const platform::OptError &) {});
    } else {
        printer.presentAnimatedCompletionHandler(true, [](UIPrintInteractionController &, bool,
                                                          const platform::OptError &) {});
    }
}

void DetailViewController::emailFile(const std::string &url)
{
    if (!metadata_)
        return;
    if (!MFMailComposeViewController::canSendMail()) {
        showAlert("", "You haven't set Email account. Please open the general Settings app and set it up.");
        return;
    }
    const std::string path = platform::url::pathFromFileURL(url).value_or(url);
    // Attached by path, opened again at Send and copied by streaming on a
    // worker: a large file is never held in memory nor copied on the main
    // thread.
    if (!entryFileReadableOrComplain(path))
        return;
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setMailComposeDelegate(weakAs<MFMailComposeViewControllerDelegate>());
    mail->addAttachmentFileMimeTypeFileName(
        path, CommonUtils::mimeTypeForPath(metadata_->name).value_or("application/octet-stream"), metadata_->name);
    sheetPresenter()->presentViewControllerAnimatedCompletion(mail, true);
}

void DetailViewController::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &,
                                                                         MFMailComposeResult result,
                                                                         const platform::OptError &error)
{
    sheetPresenter()->dismissViewControllerAnimatedCompletion(true);
    // A mail that could not be written whole (a full disk) left nothing.
    if (result == MFMailComposeResult::Failed)
        showAlert(localized("error"), nsstring::replacingFirstPlaceholder(localized("localfolder.outbox.failed"),
                                                                          error ? error->localizedDescription : ""));
}

UIViewControllerPtr DetailViewController::sheetPresenter()
{
    UIViewControllerPtr presenter;
    if (CommonUtils::isIPad())
        presenter = splitViewController();
    if (!presenter)
        presenter = navigationController();
    if (!presenter)
        presenter = sharedAs<UIViewController>();
    return presenter;
}

// --- The photo library and the activity sheet

void DetailViewController::exportToPhotos(const UIBarButtonItemPtr &)
{
    if (!metadata_ || metadata_->localPath.empty() || !entryFileReadableOrComplain(metadata_->localPath))
        return;
    auto overlay = TKLoadingView::initWithTitle("Exporting...");
    overlay->setTag(kLoadingViewTag);
    overlay->startAnimating();
    const CGRect bounds = view()->bounds();
    overlay->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
    view()->addSubview(overlay);
    // The file's own encoding and metadata go to the library unchanged,
    // examined and copied on a worker.
    std::weak_ptr<DetailViewController> weak = weakSelf();
    saveFileToPhotoLibrary(assetsLibrary_, metadata_->localPath, [weak](const platform::OptError &error, bool refused) {
        dispatch::async(dispatch::main(), [weak, error, refused] {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded())
                return;
            if (auto view = self->view()->viewWithTag(kLoadingViewTag))
                view->removeFromSuperview();
            if (error || refused)
                showAlert(localized("error"), photoLibrarySaveFailureText(error));
        });
    });
}

void DetailViewController::shareImage(const UIBarButtonItemPtr &sender)
{
    if (dismissPanePopover(false))
        return;
    if (!metadata_ || metadata_->localPath.empty() || !entryFileReadableOrComplain(metadata_->localPath))
        return;
    // The picture is shared as its file, copied on a worker when an
    // activity is chosen: never read into memory here.
    UIActivityItem item;
    item.url = platform::url::fileURLWithPath(metadata_->localPath);
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{std::move(item)});
    sheet->setExcludedActivityTypes({UIActivityTypeAssignToContact});
    std::weak_ptr<DetailViewController> weak = weakSelf();
    sheet->setCompletionHandler([weak](const std::string &, bool) {
        if (auto self = weak.lock())
            self->myPopoverController_.reset();
    });
    presentInPanePopover(sheet, sender);
}

// --- PDF buttons

void DetailViewController::showPDFCatalog(const UIBarButtonItemPtr &)
{
    // A PDF that did not open (no pages, damaged, password refused) has no
    // document: no navigator, rather than an empty screen with no way out.
    if (!pdfview_ || !pdfview_->pdfDocument())
        return;
    auto outline = PDFOutlineViewController::initWithReaderDocument(pdfview_->pdfDocument());
    outline->setDelegate(std::weak_ptr<PDFOutlineViewControllerDelegate>(pdfview_));
    sheetPresenter()->presentViewControllerAnimatedCompletion(wrapScreen(outline), true);
}

void DetailViewController::showPDFGoToDialog()
{
    auto alert = std::make_shared<UIAlertView>("Go to Page", "", weakAs<UIAlertViewDelegate>(), "Cancel",
                                               std::vector<std::string>{"OK"});
    alert->setAlertViewStyle(UIAlertViewStyle::PlainTextInput);
    if (auto field = alert->textFieldAtIndex(0))
        field->setKeyboardType(UIKeyboardType::NumberPad);
    alert->setTag(kGoToPageAlertTag);
    alert->show();
}

void DetailViewController::alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex)
{
    if (alertView.tag() != kGoToPageAlertTag || buttonIndex != alertView.firstOtherButtonIndex())
        return;
    auto field = alertView.textFieldAtIndex(0);
    const int page = field ? integerValueOfText(field->text()) : 0;
    if (page > 0 && pdfview_)
        pdfview_->gotoPage(page);
}

int DetailViewController::integerValueOfText(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

void DetailViewController::bookmarkPDFPage(const UIBarButtonItemPtr &)
{
    if (!pdfview_ || !pdfview_->pdfDocument())
        return;
    showBookmarkState(pdfview_->addOrDeleteBookmark(pdfview_->pdfDocument()->pageNumber()));
}

void DetailViewController::showBookmarkState(bool bookmarked)
{
    if (bookmarkBtn_)
        bookmarkBtn_->setImage(MyImage::imageNamed(bookmarked ? "bookmark_red_bar.png" : "bookmark_bar.png"));
}
