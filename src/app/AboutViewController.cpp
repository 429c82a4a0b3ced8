/*
 * Runs the About table: a header, four action rows and a row that opens the promotions list. A
 * tapped action row builds a mail, a tweet or an alert, and afterwards the iPad's master popover
 * is closed. The error-log row takes a longer path: the main thread sets a flag and covers the
 * view, a worker writes the copies, and a block back on the main queue presents the mail. The
 * folder of those copies belongs to the controller from then until the mail finishes or a newer
 * one replaces it.
 */
#include "app/AboutViewController.h"

#include "app/ADListViewController.h"
#include "app/ADService.h"
#include "app/MakerInfo.h"
#include "app/PopoverContentSize.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserFile.h"
#include "remote/FtpWrapper.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/UIDeviceHardware.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>

namespace {

std::string text(const char *key, const char *english)
{
    return LocalizedUtils::localizedStringForKeyComment(key, std::string(english));
}

struct ActionRowText {
    const char *key;
    const char *english;
};

// Indexed by the row number, so the order has to match the ActionRow values that the selection
// switch uses. A row added here also needs the 4 changed in the row count and in the cell method.
constexpr ActionRowText kActionRows[] = {
    {"about.email.recommend", "Recommend by Email"},
    {"about.twitter.recommend", "Recommend on Twitter"},
    {"about.feedback", "Send Feedback"},
    {"about.send_error_log", "Send Error Logs"},
};

} // namespace

AboutViewController::AboutViewController(UITableViewStyle style) : UITableViewController(style)
{
    setTitle("About");
    applyPopoverContentSize(*this, CommonUtils::isIPad() ? CGSizeMake(320, 600) : CGSizeMake(320, 460));
}

void AboutViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    if (auto nav = navigationController())
        nav->setToolbarHidden(true);
}

void AboutViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from)
{
    UITableViewController::didRotateFromInterfaceOrientation(from);
    // The header is centred from the cell's width when the cell is filled, so a new width needs
    // the cells filled again.
    tableView()->reloadData();
}

int AboutViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    return section == kSectionActions ? 4 : 1;
}

double AboutViewController::tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    // The header view is 60 high and centred at y 40, half of these 80 points, which leaves 10
    // above and 10 below.
    return indexPath.section == kSectionHeader ? 80 : 40;
}

// Lays out the icon at the left and three lines of text from x 70, clear of the icon's 57 points.
// The lines start at 0, 20 and 40 and are 20 high, so together they fill the view's height of 60.
// A new view is made on each call; the cell method tags it so that it can be found again.
std::shared_ptr<UIView> AboutViewController::createCopyRightView()
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 250, 60));
    auto icon = std::make_shared<UIImageView>(CGRectMake(0, 0, 57, 57));
    icon->setImage(UIImage::imageNamed("icon.png"));
    icon->setClipsToBounds(true);
    view->addSubview(icon);
    auto label = [&](CGRect frame, const std::string &text, const UIFont &font) {
        auto l = std::make_shared<UILabel>(frame);
        l->setText(text);
        l->setFont(font);
        l->setBackgroundColor(UIColor::clearColor());
        view->addSubview(l);
    };
    label(CGRectMake(70, 0, 200, 20), kAppDisplayName, UIFont::boldSystemFontOfSize(15));
    label(CGRectMake(70, 20, 200, 20), "Version " + CommonUtils::currentAppVersion(), UIFont::systemFontOfSize(13));
    label(CGRectMake(70, 40, 200, 20), MakerInfo::shared().copyright, UIFont::systemFontOfSize(13));
    return view;
}

UITableViewCellPtr AboutViewController::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    // All rows share one reuse identifier, so a cell may come back from any section. Everything a
    // branch below may set is first put back to a plain state.
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    // Without this a cell that once held the header would show it over an action title, or gain a
    // second one on each reload.
    if (auto old = cell->contentView()->viewWithTag(kCopyRightViewTag))
        old->removeFromSuperview();
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    cell->textLabel()->setText("");

    if (indexPath.section == kSectionHeader) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        auto header = createCopyRightView();
        header->setTag(kCopyRightViewTag);
        header->setCenter(CGPointMake(cell->bounds().size.width / 2, 40));
        cell->contentView()->addSubview(header);
    } else if (indexPath.section == kSectionActions && indexPath.row < 4) {
        cell->textLabel()->setText(text(kActionRows[indexPath.row].key, kActionRows[indexPath.row].english));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    } else {
        cell->textLabel()->setText("More Apps");
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    }
    return cell;
}

// The text is HTML because the mail method sends its body as HTML; plain newlines would not break
// the lines there. The leading breaks leave empty space above the report for the user's own words.
std::string AboutViewController::deviceReport()
{
    auto &device = UIDevice::currentDevice();
    return "<br/><br/><br/><br/><br/>"
           "App Name: " + std::string(kAppDisplayName) + "<br/>"
           "App Version: " + CommonUtils::currentAppVersion() + "<br/>"
           "Model: " + UIDeviceHardware().platformString() + "<br/>"
           "System: " + device.systemName() + " " + device.systemVersion() + "<br/>";
}

void AboutViewController::showMailFailure()
{
    auto alert = std::make_shared<UIAlertView>(text("email.send.failure", "Cannot Send Email"),
                                               text("email.failure.msg", "Please set up a mail account first."),
                                               std::weak_ptr<UIAlertViewDelegate>(), text("dismiss", "Dismiss"),
                                               std::vector<std::string>{});
    alert->show();
}

// Picks who presents the mail sheet. On the iPad this controller may sit in the master popover,
// which is dismissed right after an action, so the sheet hangs on the split view when one was set.
// Otherwise this controller presents it.
UIViewControllerPtr AboutViewController::mailPresenter()
{
    if (CommonUtils::isIPad() && splitViewController_)
        return splitViewController_;
    return sharedAs<UIViewController>();
}

// Empty recipients, subject or body are left unset on the sheet. The caller must have checked
// canSendMail first, as this method does not. Attachments are named by position and not by their
// own names: with both copies and the session log present, "db.sqlite" goes out as "app_0.log",
// "pref.plist" as "app_1.log" and "FTP.log" as "app_2.log"; if the database copy is left out, the
// preferences become "app_0.log".
std::shared_ptr<MFMailComposeViewController> AboutViewController::writeMailWithSubjectWithBodyToRecipientsWithAttachedFiles(
    const std::string &subject, const std::string &body, const std::vector<std::string> &recipients,
    const std::vector<std::string> &attachedFiles)
{
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setMailComposeDelegate(weakAs<MFMailComposeViewControllerDelegate>());
    if (!recipients.empty())
        mail->setToRecipients(recipients);
    if (!subject.empty())
        mail->setSubject(subject);
    if (!body.empty())
        mail->setMessageBodyIsHTML(body, true);
    // By path: each file is opened and copied when the mail is sent, never
    // held in memory.
    for (std::size_t i = 0; i < attachedFiles.size(); ++i)
        mail->addAttachmentFileMimeTypeFileName(attachedFiles[i], "application/octet-stream",
                                                "app_" + std::to_string(i) + ".log");
    mailPresenter()->presentViewControllerAnimatedCompletion(mail, true);
    return mail;
}

// Sent, saved, cancelled and failed mails are treated alike. The sheet is dismissed through
// whoever presented it, since mailPresenter may have chosen the split view.
void AboutViewController::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &controller,
                                                                        MFMailComposeResult, const platform::OptError &)
{
    if (auto presenter = controller.presentingViewController())
        presenter->dismissViewControllerAnimatedCompletion(true);
    // The mail has copied what it sends (or sends nothing): the copies go.
    if (&controller == errorLogMail_.lock().get()) {
        // Only the remembered error-log sheet gets here; finishing a recommendation or feedback
        // mail leaves the copies alone. If the weak pointer has expired it yields null, which
        // never equals the address of a live controller.
        removeErrorLogCopies(errorLogFolder_);
        errorLogFolder_.clear();
        errorLogMail_.reset();
    }
}

void AboutViewController::removeErrorLogCopies(const std::string &folder)
{
    // An empty name means that no folder was made or that it has already been removed, so callers
    // need not check.
    if (folder.empty())
        return;
    std::error_code ec;
    // The error_code form does not throw on a file system error, and a folder that no longer
    // exists counts as nothing removed.
    std::filesystem::remove_all(folder, ec);
}

std::string AboutViewController::writeFtpLog()
{
    std::string folder = CommonUtils::getCacheFolderPath();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string path = platform::path::stringByAppendingPathComponent(folder, "FTP.log");
    // The write answers an error, so a true value means that it failed and the empty path is
    // returned.
    if (platform::fs::writeFileAtomically(path, FtpWrapper::logtext()))
        return {};
    return path;
}

// Makes the folder first, then each copy on its own, so one failure does not stop the other. The
// result holds only the files that were written and may be empty even though the folder exists. It
// touches no member, which lets the worker run it without the controller.
std::vector<std::string> AboutViewController::makeErrorLogCopies(std::string *folderOut)
{
    std::vector<std::string> files;
    std::string parent = CommonUtils::getAppTempPath();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    // mkdtemp replaces the six X characters in this string itself, so the string must be writable
    // and afterwards holds the real folder name.
    std::string pattern = platform::path::stringByAppendingPathComponent(parent, "error-logs-XXXXXX");
    // A private folder (mode 0700) of a fresh name: the copies are readable
    // by nobody else and never meet a file left by an earlier run.
    if (!mkdtemp(pattern.data()))
        return files;
    std::string folder = pattern;
    // Handed out before any copy is tried, so the caller can delete the folder even when no file
    // comes back. If mkdtemp failed, the caller's string stays as it was.
    if (folderOut)
        *folderOut = folder;

    std::string database = platform::path::stringByAppendingPathComponent(folder, "db.sqlite");
    if (DBManager::writeCopyWithoutSecrets(database))
        files.push_back(database);

    std::string prefs = platform::path::stringByAppendingPathComponent(folder, "pref.plist");
    // A file that is missing, unreadable or not a dictionary at its top level gives no preferences
    // copy.
    if (auto value = platform::readPropertyList(AppPreference::prefFilePath()); value && value->asDict()) {
        // The keys are removed from a copy in memory, so the stored preferences keep theirs.
        platform::PlistDict dict = *value->asDict();
        // Whatever an earlier version left in the file: the passcode and the
        // answers never travel.
        for (auto it = dict.begin(); it != dict.end();)
            it = AppPreference::isSecretKey(it->first) ? dict.erase(it) : std::next(it);
        // As with the log, the write answers an error, so the file is listed only when there was
        // none.
        if (!platform::writePropertyList(prefs, platform::PlistValue(std::move(dict)), platform::PlistFormat::XML))
            files.push_back(prefs);
    }
    return files;
}

// Checks for a mail account before any copying starts, so a device without one gets the alert at
// once. The method returns while the worker is still busy; the mail appears later, from the last
// block.
void AboutViewController::sendErrorLog()
{
    if (!MFMailComposeViewController::canSendMail())
        return showMailFailure();
    if (preparingErrorLogs_)
        return;
    // Set and cleared on the main thread only, so it needs no lock. It stays set until the final
    // block runs, which keeps two workers from preparing logs for the same controller.
    preparingErrorLogs_ = true;
    // The copies (a database of any size copied and compacted, the
    // preferences, the FTP log) are made on a worker while "Preparing..."
    // covers the screen; the mail then attaches them as files.
    std::weak_ptr<AboutViewController> weak = sharedAs<AboutViewController>();
    // The worker holds the view strongly so that it can still take the cover off, but holds the
    // controller weakly so that a long copy does not keep a closed screen alive.
    std::shared_ptr<UIView> view = this->view();
    TKLoadingView::showCoverInViewWithTitle(view, "Preparing...", kPreparingCoverTag);
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High), [weak, view] {
        std::string folder;
        auto files = makeErrorLogCopies(&folder);
        // The session log goes to the caches folder, not the folder of copies, so removing that
        // folder leaves it in place. It is added last and therefore gets the highest attachment
        // number.
        std::string ftpLog = writeFtpLog();
        if (!ftpLog.empty() && platform::fs::existsAtPath(ftpLog))
            files.push_back(ftpLog);
        // A copy that cannot be opened is left out rather than sent empty.
        std::erase_if(files, [](const std::string &file) { return !platform::fs::UserFile::open(file); });
        TKLoadingView::removeCoverFromView(view, kPreparingCoverTag);
        platform::dispatch::async(platform::dispatch::main(), [weak, folder, files] {
            auto self = weak.lock();
            // With the controller gone no mail will be shown and nobody would remember the folder,
            // so it is deleted here.
            if (!self) {
                removeErrorLogCopies(folder);
                return;
            }
            self->preparingErrorLogs_ = false;
            // Copies of an earlier mail never finished go now.
            removeErrorLogCopies(self->errorLogFolder_);
            // The earlier folder is removed before this assignment because its name is lost here.
            // The new name is stored before the sheet is presented, so the finish callback finds
            // it.
            self->errorLogFolder_ = folder;
            self->errorLogMail_ = self->writeMailWithSubjectWithBodyToRecipientsWithAttachedFiles(
                nsstring::replacingFirstPlaceholder(text("about.log.subject", "%@ Error Logs"), kAppDisplayName),
                deviceReport(), {MakerInfo::shared().supportAddress}, files);
        });
    });
}

// The More Apps row and the header leave early; the action rows all run on to the popover's
// dismissal at the end, even when they only showed an alert.
void AboutViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    tableView.deselectRowAtIndexPathAnimated(indexPath, false);
    if (indexPath.section == kSectionMoreApps) {
        auto list = std::make_shared<ADListViewController>(UITableViewStyle::Grouped);
        // The list gets the active records of type 0 as they are cached now; a later merge does
        // not change the vector handed over.
        list->setAds(ADService::sharedADService().adsWithADType(0));
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(list, true);
        // Returns without closing the popover, since the list was pushed onto the navigation
        // controller that may be shown inside it.
        return;
    }
    if (indexPath.section != kSectionActions)
        return;
    const MakerInfo &maker = MakerInfo::shared();
    switch (indexPath.row) {
    case kRowRecommendMail:
        if (!MFMailComposeViewController::canSendMail()) {
            showMailFailure();
            break;
        }
        // No recipients are given, so the user picks them. The store link follows the text after
        // an HTML break.
        writeMailWithSubjectWithBodyToRecipientsWithAttachedFiles(
            nsstring::replacingFirstPlaceholder(text("about.email.subject", "Check out %@"), kAppDisplayName),
            nsstring::replacingFirstPlaceholder(text("about.email.body", "I use %@ to manage my files."), kAppDisplayName) + "<br/>" + maker.storeLink,
            {}, {});
        break;
    case kRowRecommendTweet: {
        if (!TWTweetComposeViewController::canSendTweet()) {
            auto alert = std::make_shared<UIAlertView>(
                "", "You haven't set Twitter account. Please open the general Settings app and set it up.",
                std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
            alert->show();
            break;
        }
        auto tweet = std::make_shared<TWTweetComposeViewController>();
        tweet->setInitialText(nsstring::replacingFirstPlaceholder("Check out this cool app - %@", kAppDisplayName));
        tweet->addURL(maker.storeLink);
        presentViewControllerAnimatedCompletion(tweet, true);
        break;
    }
    case kRowFeedback:
        if (!MFMailComposeViewController::canSendMail()) {
            showMailFailure();
            break;
        }
        writeMailWithSubjectWithBodyToRecipientsWithAttachedFiles(
            nsstring::replacingFirstPlaceholder(text("about.feedback.subject", "%@ Feedback"), kAppDisplayName), deviceReport(),
            {maker.supportAddress}, {});
        break;
    case kRowErrorLog:
        // Only starts the work, so the popover below is closed while the copies are still being
        // made and before the mail is presented.
        sendErrorLog();
        break;
    }
    dismissPopoverController();
}

void AboutViewController::dismissPopoverController()
{
    // The split view shows the master list over the viewer in a popover
    // (portrait); an action closes it.
    if (!CommonUtils::isIPad() || !splitViewController_)
        return;
    // There may be no popover at all, or one that is not on screen, and both cases are left alone.
    if (auto popover = splitViewController_->masterPopover(); popover && popover->isPopoverVisible())
        popover->dismissPopoverAnimated(true);
}
