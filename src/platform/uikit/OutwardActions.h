// Outward actions, recorded and made visible instead of executed: the mail
// composer (a sent mail is written to "Outbox/<n>/" in the container, with
// its attachments), the "open in" menu, the activity sheet and printing.
// Every "Outbox/<n>/" is written under a staging name in "Outbox" and takes
// its number only when whole; a failed write removes it, and one an ended
// process left is a staging leftover (FileManager.h). Files are copied in by
// streaming, never read whole into memory.
// The menu and the print options show as action sheets (their choices and
// "Cancel"; on the iPad in a popover, closed by a tap outside), the activity
// sheet as a screen of buttons; what a choice hands over is written the way
// mail is: a new "Outbox/<n>/" holding the files and "handover.txt", which
// says what took them. Delegates are held weakly. Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/UserFile.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// --- Mail

class MFMailComposeViewController;

enum class MFMailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &controller,
                                                               MFMailComposeResult result,
                                                               const platform::OptError &error)
    {
    }
};

struct MailAttachment {
    std::vector<uint8_t> data;
    std::string mimeType;
    std::string fileName;
    std::string path; // when set, the attachment is this file, opened and copied at Send
};

class MFMailComposeViewController : public UINavigationController {
public:
    MFMailComposeViewController();
    // Whether a mail account is set up (true unless a test says otherwise).
    static bool canSendMail();
    static void setCanSendMailForTesting(bool on);

    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setSubject(std::string s) { subject_ = std::move(s); }
    const std::string &subject() const { return subject_; }
    void setToRecipients(std::vector<std::string> r) { to_ = std::move(r); }
    const std::vector<std::string> &toRecipients() const { return to_; }
    void setCcRecipients(std::vector<std::string> r) { cc_ = std::move(r); }
    void setMessageBodyIsHTML(std::string body, bool isHTML)
    {
        body_ = std::move(body);
        isHTML_ = isHTML;
    }
    const std::string &messageBody() const { return body_; }
    void addAttachmentDataMimeTypeFileName(std::vector<uint8_t> data, std::string mimeType, std::string fileName);
    // Attaches a file by its path: its bytes are copied (streamed) when the
    // mail is sent, never held in memory.
    void addAttachmentFileMimeTypeFileName(std::string path, std::string mimeType, std::string fileName);
    const std::vector<MailAttachment> &attachments() const { return attachments_; }

    // --- The user's hand. Send writes the mail to "Outbox/<n>/" in the
    // container (message.txt and the attachments, under names stripped of
    // any folder part) on a worker, as every hand-over is written
    // (writeHandoverInBackground), and then reports Sent, or Failed with
    // the error (naming the cause: an attachment that cannot be opened, a
    // full disk) when it cannot be written whole; nothing is then left in
    // the outbox. Each tells the delegate once. Answers whether the send
    // started.
    bool simulateSend();
    void simulateCancel();
    void simulateSaveDraft();
    // The folder the last send wrote, or empty.
    const std::string &outboxFolder() const { return outboxFolder_; }

    // Shows a compose page with "Cancel" and "Send" buttons (the console
    // drives those).
    void loadView() override;

private:
    void finish(MFMailComposeResult result, const platform::OptError &error);

    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
    std::string subject_;
    std::vector<std::string> to_;
    std::vector<std::string> cc_;
    std::string body_;
    bool isHTML_ = false;
    std::vector<MailAttachment> attachments_;
    std::string outboxFolder_;
    bool finished_ = false;
    bool sending_ = false;
};

// What an outward action hands over, written into a new "Outbox/<n>/" of the
// container: each file under its safe name (two of one name keep both) and
// "handover.txt" with the lines given, then one "File:" line per file.
// A file is handed over as the file opened when the user chose (never the
// path again), copied by streaming on a worker: a pipe, a device, a folder
// or an unreadable file is refused when it is opened, before anything is
// written.
struct HandoverFile {
    std::string name;
    std::vector<uint8_t> data;
    std::shared_ptr<const platform::fs::UserFile> file; // when set, its bytes are copied instead
};
// Writes the hand-over at once (a worker's call): the folder, or empty with
// the error when it cannot be written whole (nothing is then left). Any
// thread.
std::string writeHandover(const std::vector<std::string> &lines, const std::vector<HandoverFile> &files,
                          platform::Error *error = nullptr);
// The file a URL or path names, opened for handing over (UserFile: regular
// files only, links followed), or none with the error. Main thread or any.
std::optional<HandoverFile> handoverFileAt(const std::string &urlOrPath, platform::Error *error = nullptr);

// Every hand-over a user chooses (Open In, Share, Print, Mail) is written
// here: on a worker, while a screen showing "Preparing..." covers the
// top-most one (the rest of the application keeps answering), then done
// runs on the main queue with the folder written, or with the error and
// nothing in the outbox. A quit stops the copy at its next block and
// leaves nothing. Main thread.
using HandoverDone = std::function<void(const std::string &folder, const platform::OptError &error)>;
void writeHandoverInBackground(std::vector<std::string> lines, std::vector<HandoverFile> files, HandoverDone done);
// How a failed Open In, Share or Print is told to the user: the
// application sets its own (its texts); by default an alert with the
// error's text. Main thread.
void setHandoverFailureReporter(std::function<void(const platform::Error &error)> reporter);
void reportHandoverFailure(const platform::Error &error);

// A file name safe to create inside a folder: the last path component,
// without control characters; "." and ".." and empty names become
// "attachment". Exposed for tests.
std::string safeAttachmentName(const std::string &fileName);

// --- "Open in"

class UIDocumentInteractionController;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerWillBeginSendingToApplication(UIDocumentInteractionController &c,
                                                                            const std::string &application)
    {
    }
    virtual void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController &c,
                                                                         const std::string &application)
    {
    }
    virtual void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController &c) {}
};

class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
public:
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(std::string url);
    explicit UIDocumentInteractionController(std::string url) : url_(std::move(url)) {}

    const std::string &URL() const { return url_; }
    std::string name() const;
    std::shared_ptr<UIDocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIDocumentInteractionControllerDelegate> d) { delegate_ = std::move(d); }

    // Show the menu and answer whether any application takes the file; the
    // offer is recorded either way. The menu is an action sheet titled
    // "Open In: <name>" with one button per application and "Cancel".
    bool presentOpenInMenuFromRectInViewAnimated(CGRect rect, const std::shared_ptr<UIView> &view, bool animated);
    bool presentOpenInMenuFromBarButtonItemAnimated(const UIBarButtonItemPtr &item, bool animated);
    void dismissMenuAnimated(bool animated);
    bool isMenuVisible() const;
    // The menu's sheet while it is shown, or none.
    UIActionSheetPtr menuSheet() const { return isMenuVisible() ? menu_ : nullptr; }

    // The applications the stand-in offers ("Files" unless a test sets others;
    // none makes every menu answer false).
    static void setApplicationsForTesting(std::vector<std::string> apps);
    static std::vector<std::string> applications();
    // Every file offered to the menu, in order.
    static std::vector<std::string> offeredURLs();
    static void clearRecords();

    // The user picks an application: recorded, the menu closes and the file
    // is handed over (writeHandoverInBackground, "Action: Open In" and "To:
    // <application>"); the delegate is told when it is written. A file that
    // cannot be opened or written is reported (reportHandoverFailure) and
    // nothing is handed over.
    bool simulateChooseApplication(const std::string &application);
    const std::vector<std::string> &sentTo() const { return sentTo_; }

private:
    bool present(const std::function<void(UIActionSheet &)> &show);

    std::string url_;
    std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate_;
    bool menuVisible_ = false;
    UIActionSheetPtr menu_;
    std::vector<std::string> sentTo_;
};

// --- Activity sheet

// Activity types a sheet can exclude (the platform's identifiers).
inline constexpr const char *UIActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
inline constexpr const char *UIActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr const char *UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline constexpr const char *UIActivityTypePrint = "com.apple.UIKit.activity.Print";
inline constexpr const char *UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr const char *UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
inline constexpr const char *UIActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";

struct UIActivityItem {
    std::string text;
    std::string url;
    std::vector<uint8_t> data;
    UIImagePtr image;
};

class UIActivityViewController : public UIViewController {
public:
    using Completion = std::function<void(const std::string &activityType, bool completed)>;
    explicit UIActivityViewController(std::vector<UIActivityItem> items) : items_(std::move(items)) {}

    const std::vector<UIActivityItem> &activityItems() const { return items_; }
    void setExcludedActivityTypes(std::vector<std::string> t) { excluded_ = std::move(t); }
    const std::vector<std::string> &excludedActivityTypes() const { return excluded_; }
    void setCompletionHandler(Completion c) { completion_ = std::move(c); }

    // The user picks an activity (refused when it is excluded) or cancels
    // (empty type, not completed). The sheet is dismissed first when it is
    // presented. A completed activity hands the items over
    // (writeHandoverInBackground, "Action: Share" and "To: <activity
    // title>"; data as "item<n>", a file URL as its opened file, text as
    // "item<n>.txt"); a failure is reported (reportHandoverFailure). The
    // completion runs once: at once for a cancel, when the items are
    // written (completed) or not (not completed) otherwise.
    bool simulateComplete(const std::string &activityType, bool completed);

    // The activities offered (every known one but the excluded), and the
    // title each shows.
    std::vector<std::string> offeredActivityTypes() const;
    static std::string activityTitle(const std::string &activityType);

    // One button per offered activity, by its title, and "Cancel".
    void loadView() override;
    // Closed some other way (a tap outside its popover): cancelled.
    void viewDidDisappear(bool animated) override;

private:
    std::vector<UIActivityItem> items_;
    std::vector<std::string> excluded_;
    Completion completion_;
    bool done_ = false;
};

// --- Printing

enum class UIPrintInfoOutputType { General, Photo, Grayscale };
enum class UIPrintInfoDuplex { None, LongEdge, ShortEdge };

struct UIPrintInfo {
    std::string jobName;
    UIPrintInfoOutputType outputType = UIPrintInfoOutputType::General;
    UIPrintInfoDuplex duplex = UIPrintInfoDuplex::None;
};

struct PrintJob {
    std::string jobName;
    std::string item;
    bool completed = false;
};

class UIPrintInteractionController {
public:
    using Completion = std::function<void(UIPrintInteractionController &, bool completed, const platform::OptError &)>;
    static UIPrintInteractionController &sharedPrintController();
    // Printable: PDF, images and plain text files (by extension) that exist.
    static bool canPrintURL(const std::string &url);

    UIPrintInfo printInfo;
    std::string printingItem; // a file URL or path
    bool showsPageRange = false;

    // Shows the print options, an action sheet titled "Print: <job name>"
    // with "Print" and "Cancel" (on the iPad from the rectangle, in a
    // popover); refused while they are shown.
    bool presentAnimatedCompletionHandler(bool animated, Completion completion);
    bool presentFromRectInViewAnimatedCompletionHandler(CGRect rect, const std::shared_ptr<UIView> &view, bool animated,
                                                        Completion completion);
    bool isPresented() const;
    // The options' sheet while shown, or none.
    UIActionSheetPtr optionsSheet() const { return isPresented() ? sheet_ : nullptr; }
    void dismissAnimated(bool animated);

    // The user prints (the options close, the item is handed over with
    // writeHandoverInBackground, "Action: Print" and "Job: <name>"; when it
    // is written the job is recorded and the completion told completed, or
    // the failure reported and the completion told with the error) or
    // cancels.
    bool simulatePrint();
    bool simulateCancel();
    const std::vector<PrintJob> &printJobs() const { return jobs_; }
    void reset();

private:
    bool present(const std::function<void(UIActionSheet &)> &show, Completion completion);
    void finish(bool completed, const platform::OptError &error = std::nullopt);
    void closeOptions();
    bool presented_ = false;
    UIActionSheetPtr sheet_;
    Completion completion_;
    std::vector<PrintJob> jobs_;
};
