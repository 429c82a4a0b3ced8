// AboutViewController: the application's name, version and icon, and the
// rows that recommend it by mail or tweet, send feedback, send the error
// logs, and list the maker's other applications ("More Apps").
//
// The error-log mail attaches cleaned copies, never the stored files: a copy
// of the database with the server passwords emptied and compacted (so a
// deleted row's bytes do not travel), a copy of the preferences written
// fresh without the passcode and answer keys, and "FTP.log" from the caches
// folder (the session log, passwords already masked) when it could be
// written. The copies are made on a worker, behind "Preparing...", in a
// folder of their own in the temporary folder; the mail attaches them as
// files (copied when it is sent) and they are deleted once the mail is
// finished; a copy that cannot be made is left out, never replaced by the
// original.
//
// Row titles, mail subjects and bodies and the mail-failure alert come from
// the string tables; other texts are fixed English. Main thread only.
#pragma once

#include "platform/uikit/TweetComposeViewController.h"
#include "platform/uikit/UIKit.h"

#include <string>
#include <vector>

class AboutViewController : public UITableViewController, public MFMailComposeViewControllerDelegate {
public:
    static constexpr int kCopyRightViewTag = -100;
    // The "Preparing..." cover while the error logs are copied.
    static constexpr int kPreparingCoverTag = -101;
    enum Section { kSectionHeader = 0, kSectionActions = 1, kSectionMoreApps = 2 };
    enum ActionRow { kRowRecommendMail = 0, kRowRecommendTweet = 1, kRowFeedback = 2, kRowErrorLog = 3 };

    explicit AboutViewController(UITableViewStyle style);

    void setSplitViewController(std::shared_ptr<UISplitViewController> split) { splitViewController_ = std::move(split); }
    void setDetailViewController(std::shared_ptr<UIViewController> detail) { detailViewController_ = std::move(detail); }

    // Builds the mail sheet, attaches each file as "app_<i>.log" and presents
    // it. Answers the sheet.
    std::shared_ptr<MFMailComposeViewController> writeMailWithSubjectWithBodyToRecipientsWithAttachedFiles(
        const std::string &subject, const std::string &body, const std::vector<std::string> &recipients,
        const std::vector<std::string> &attachedFiles);
    std::shared_ptr<UIView> createCopyRightView();
    // On the iPad, closes the popover in which the split view shows the
    // master list over the viewer (portrait), when it is up.
    void dismissPopoverController();

    // The HTML device report that opens the feedback and error-log mails.
    static std::string deviceReport();
    // Writes the FTP session log to "FTP.log" in the caches folder; answers
    // its path, or empty when it could not be written.
    static std::string writeFtpLog();
    // The cleaned copies for the error-log mail, in attachment order, made in
    // a new folder (*folder) of the temporary folder. Any thread.
    static std::vector<std::string> makeErrorLogCopies(std::string *folder);

    void viewWillAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(UITableView &) override { return 3; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override;
    double tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &indexPath) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &controller,
                                                       MFMailComposeResult result,
                                                       const platform::OptError &error) override;

private:
    void sendErrorLog();
    static void removeErrorLogCopies(const std::string &folder);
    void showMailFailure();
    UIViewControllerPtr mailPresenter();

    std::shared_ptr<UISplitViewController> splitViewController_;
    std::shared_ptr<UIViewController> detailViewController_;
    // The error logs are being copied; a second tap waits for them.
    bool preparingErrorLogs_ = false;
    // The error-log mail shown and the folder of its copies, removed when
    // it is finished.
    std::weak_ptr<MFMailComposeViewController> errorLogMail_;
    std::string errorLogFolder_;
};
