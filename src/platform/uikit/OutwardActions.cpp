/*
 * Hands files and text out of the app by writing them as numbered folders under "Outbox" in the
 * container's home, and runs the mail, "Open in", share and print controllers that ask for this. A
 * controller opens its files while it is still handling the user's choice, then a global queue
 * writes them into a staging folder behind a "Preparing..." screen, and the main queue gets the
 * answer. A folder receives its number by a rename after its last file is written, so a numbered
 * folder is a whole one; an empty folder path stands for failure throughout. The mail switch, the
 * application list and the failure reporter are process-wide, and so is the print controller.
 * Controllers mark themselves finished or closed before they call out, because those calls can
 * lead back into them.
 */
#include "platform/uikit/OutwardActions.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/CrashPoint.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/Url.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIProgressHUD.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPopoverController.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// --- Mail

namespace {

// Returned by reference, so the testing setter and canSendMail work on the same flag; as a
// function-local static it is set up at its first use.
std::atomic<bool> &mailAccount()
{
    static std::atomic<bool> on{true};
    return on;
}

// Why a write into the outbox failed, for the error the caller reports.
struct WriteFailure {
    // An errno value. 0 means that none was recorded, and the functions that build an error from
    // it then use EIO.
    int code = 0;
    // The file name the failure belongs to, or "Outbox" when the folder itself could not be made
    // or renamed.
    std::string what;
};

// write may take only part of the bytes, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, data moves on by 4 and size falls to 6. With size 0 nothing is written and the
// answer is true. After false, errno holds the reason and the caller must read it before another
// call changes it.
bool writeAllTo(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        // Interrupted before a byte was taken, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that answers 0 sets no errno; without this the caller would report some
            // older error.
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A new file (never an existing one) holding the bytes.
bool writeFile(const fs::path &path, const void *data, std::size_t size, WriteFailure &failure)
{
    // O_EXCL makes an existing name, a symbolic link included, fail with EEXIST instead of being
    // overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAllTo(fd, static_cast<const char *>(data), size);
    // Kept now, because close may change errno.
    int err = errno;
    // close can be the first to report a write that failed late. It stands before ok in the
    // condition so that the descriptor is closed after a failed write too, and ok then keeps the
    // earlier error from being replaced.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // A partly written file is left where it is: publishOutboxFolder removes the whole staged
    // folder after a failure.
    if (!ok) failure = {err, path.filename().string()};
    platform::crashPoint();
    return ok;
}

// A new file holding a copy of the opened file (FileManager.h's streamed
// copy: never read whole into memory, since attachments may be as large as
// the disk allows, and stopped at its next block when the process ends).
bool copyOpenedFile(const platform::fs::UserFile &from, const fs::path &to, WriteFailure &failure)
{
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        failure = {errno, to.filename().string()};
        return false;
    }
    bool ok = platform::fs::copyOpenedFileBytes(from, out);
    // Read before close for the same reason as in writeFile; the first error is the one reported.
    int err = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) failure = {err, to.filename().string()};
    platform::crashPoint();
    return ok;
}

// The separator goes in only once there is some text, so {"a", "b"} gives "a, b", an empty list
// gives "", and empty items at the front add no comma.
std::string join(const std::vector<std::string> &items)
{
    std::string out;
    for (auto &i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Header values never carry line breaks (they would forge more headers).
std::string oneLine(std::string s)
{
    // Each CR or LF turns into one space, so a CR LF pair leaves two spaces and the length stays
    // the same.
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return s;
}

fs::path outboxRoot()
{
    return fs::path(platform::Container::shared().home()) / "Outbox";
}

// A new folder under a staging name in "Outbox", where a hand-over is
// written before it takes its number; empty when it cannot be made.
fs::path newStagedOutboxFolder(WriteFailure &failure)
{
    fs::path outbox = outboxRoot();
    // Not looked at afterwards: if the outbox cannot be created, the mkdir below fails as well and
    // its errno is the one reported.
    std::error_code ec;
    fs::create_directories(outbox, ec);
    // mkdir tests and takes the name in one step, so two writers cannot end up with the same
    // folder. Only a name already taken is worth another try with a new one.
    for (int tries = 0; tries < 100; ++tries) {
        std::string staged = platform::fs::stagingPathFor(outbox.string(), "outbox");
        if (::mkdir(staged.c_str(), 0755) == 0) return staged;
        if (errno != EEXIST) break;
    }
    failure = {errno, "Outbox"};
    return {};
}

// Gives a whole staged folder the next free "Outbox/<n>" (never replacing
// one), or removes it when the hand-over failed. Answers the folder.
std::string publishOutboxFolder(const fs::path &staged, bool whole, WriteFailure &failure)
{
    // Must be called for a failed hand-over too, as this is where its staged folder is removed.
    if (whole) {
        // The lowest free number wins: with 1 and 2 taken, both renames fail with EEXIST and the
        // folder becomes 3. RENAME_NOREPLACE makes the check and the rename one step, so writes
        // that finish at the same time get different numbers.
        for (int n = 1; n < 100000; ++n) {
            fs::path folder = outboxRoot() / std::to_string(n);
            if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0)
                return folder.string();
            // Any error other than a taken number would not go away with the next number, so the
            // search ends.
            if (errno != EEXIST) {
                failure = {errno, "Outbox"};
                break;
            }
        }
    }
    (void)platform::fs::removeItem(staged.string());
    return {};
}

// Gives, for example, "<what> (a.pdf: No space left on device)" for ENOSPC. A code of 0 is shown
// as EIO, since strerror(0) would describe a success.
std::string failureText(const std::string &what, const WriteFailure &failure)
{
    return what + " (" + failure.what + ": " + std::strerror(failure.code ? failure.code : EIO) + ")";
}

// An action sheet whose buttons answer one callback (the cancel index for
// "Cancel", a tap outside its popover or a system cancel).
class ChoiceSheet : public UIActionSheet {
public:
    using Choice = std::function<void(int index)>;
    // The callbacks used here read an index from 0 up to the number of choices as a choice, and
    // any other index as a cancel.
    ChoiceSheet(std::string title, std::vector<std::string> choices, Choice choice)
        : UIActionSheet(std::move(title), {}, "Cancel", "", std::move(choices)), choice_(std::move(choice))
    {
    }

protected:
    void clickedButtonAtIndex(int index) override
    {
        // The callback may make the owner let go of this sheet and so destroy choice_ while it
        // runs; the local copy stays until it returns.
        auto choice = choice_;
        if (choice) choice(index);
    }
    void cancelled() override { clickedButtonAtIndex(cancelButtonIndex()); }

private:
    Choice choice_;
};

} // namespace

namespace {

// One outbox folder, written whole or not at all: the files under their safe
// names (two of one name keep both), then textName holding head, one line
// per file (fileLine with its index, the name it took and its size) and
// tail. Answers the folder, or empty with the failure.
std::string writeOutboxFolder(const std::string &textName, const std::string &head,
                              const std::function<std::string(std::size_t, const std::string &, uint64_t)> &fileLine,
                              const std::string &tail, const std::vector<HandoverFile> &files, WriteFailure &failure)
{
    // Everything goes into the staged folder first. If that cannot be made, failure is already
    // filled and there is nothing to remove.
    fs::path folder = newStagedOutboxFolder(failure);
    if (folder.empty()) return {};
    std::string text = head;
    // The text file's name is reserved from the start, so an attachment called "message.txt" in a
    // mail becomes "2-message.txt" instead of taking its place.
    std::set<std::string> used{textName};
    bool ok = true;
    for (std::size_t i = 0; i < files.size() && ok; ++i) {
        const HandoverFile &file = files[i];
        std::string name = safeAttachmentName(file.name);
        std::string unique = name;
        // Three files called "a.txt" become "a.txt", "2-a.txt" and "3-a.txt". The number goes in
        // front, which leaves the extension as it was.
        for (int n = 2; used.count(unique); ++n) unique = std::to_string(n) + "-" + name;
        used.insert(unique);
        // An opened file takes precedence over bytes in memory, here and in the write below; both
        // must choose alike, or the size in the text would belong to other contents.
        const uint64_t size = file.file ? file.file->size() : file.data.size();
        text += fileLine(i, unique, size);
        ok = file.file ? copyOpenedFile(*file.file, folder / unique, failure)
                       : writeFile(folder / unique, file.data.data(), file.data.size(), failure);
    }
    text += tail;
    // Written last, as its lines name the files above. After a failure it is skipped, so failure
    // still tells of the file that went wrong.
    ok = ok && writeFile(folder / textName, text.data(), text.size(), failure);
    return publishOutboxFolder(folder, ok, failure);
}

constexpr const char *kHandoverErrorDomain = "HandoverErrorDomain";

// What covers the screen while a hand-over is written: a page showing the
// progress overlay "Preparing...", over whatever is on top.
class PreparingScreen : public UIViewController {
public:
    void loadView() override
    {
        auto view = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
        auto hud = std::make_shared<UIProgressHUD>();
        hud->setLabelText("Preparing...");
        view->addSubview(hud);
        hud->show(false);
        setView(view);
    }
};

// Answers null when there is no key window or it has no root controller; the write then goes ahead
// without a cover.
std::shared_ptr<UIViewController> showPreparingScreen()
{
    auto window = UIApplication::sharedApplication().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return nullptr;
    auto screen = std::make_shared<PreparingScreen>();
    // Not animated, so the cover is asked for in full before the write is queued.
    root->presentViewControllerOverTopAnimatedCompletion(screen, false);
    return screen;
}

// Runs write on a global queue behind the "Preparing..." screen; done gets
// its answer on the main queue once the screen is gone.
void writeBehindPreparingScreen(std::function<std::string(platform::Error &error)> write, HandoverDone done)
{
    // Presents a screen, so this has to be called on the main thread. The screen goes up before
    // the write is queued, and the dismissal is queued after the write, so the two cannot change
    // places.
    auto screen = showPreparingScreen();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High),
                              [write = std::move(write), done = std::move(done), screen]() mutable {
        platform::Error error;
        std::string folder = write(error);
        // The empty path decides, not the contents of error: done receives an error exactly when
        // the folder is empty.
        platform::OptError failed;
        if (folder.empty()) failed = error;
        // The screen is moved into this block so that the worker keeps no reference to it and the
        // one held here is let go on the main queue.
        platform::dispatch::async(platform::dispatch::main(),
                                  [done = std::move(done), screen = std::move(screen), folder, failed]() mutable {
            // The screen may have been taken down in the meantime; without a presenting controller
            // there is nothing to dismiss.
            if (screen && screen->presentingViewController()) screen->dismissViewControllerAnimatedCompletion(false);
            // Let go before done runs, since done may put up an alert or tell a delegate that
            // changes the screens.
            screen.reset();
            if (done) done(folder, failed);
        });
    });
}

std::function<void(const platform::Error &)> &handoverFailureReporter()
{
    static std::function<void(const platform::Error &)> reporter;
    return reporter;
}

} // namespace

// Writes on the calling thread and returns when the folder has its number or the write has failed.
// "handover.txt" holds the given lines and then one line per file, such as "File: a.pdf (1200
// bytes)". The error is filled only on failure, and may be null for a caller that needs only the
// path.
std::string writeHandover(const std::vector<std::string> &lines, const std::vector<HandoverFile> &files,
                          platform::Error *error)
{
    std::string head;
    // Line breaks inside an entry become spaces, so each entry stays one line of the text.
    for (auto &line : lines) head += oneLine(line) + "\n";
    WriteFailure failure;
    std::string folder = writeOutboxFolder(
        "handover.txt", head,
        [](std::size_t, const std::string &name, uint64_t size) {
            return "File: " + oneLine(name) + " (" + std::to_string(size) + " bytes)\n";
        },
        "", files, failure);
    if (folder.empty() && error)
        *error = platform::makeError(kHandoverErrorDomain, failure.code ? failure.code : EIO,
                                     failureText("The files could not be handed over.", failure));
    return folder;
}

// Lines and files move into the queued closure, which outlives this call; the opened files stay
// open for as long as it holds them.
void writeHandoverInBackground(std::vector<std::string> lines, std::vector<HandoverFile> files, HandoverDone done)
{
    writeBehindPreparingScreen(
        [lines = std::move(lines), files = std::move(files)](platform::Error &error) {
            return writeHandover(lines, files, &error);
        },
        std::move(done));
}

void setHandoverFailureReporter(std::function<void(const platform::Error &error)> reporter)
{
    // An empty function brings back the alert of reportHandoverFailure.
    handoverFailureReporter() = std::move(reporter);
}

void reportHandoverFailure(const platform::Error &error)
{
    // When a reporter is set, it takes the place of the alert and nothing is shown here.
    if (auto &reporter = handoverFailureReporter()) {
        reporter(error);
        return;
    }
    auto alert = std::make_shared<UIAlertView>("", error.localizedDescription, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
}

std::optional<HandoverFile> handoverFileAt(const std::string &urlOrPath, platform::Error *error)
{
    auto path = platform::url::pathFromFileURL(urlOrPath);
    fs::path p = path ? *path : urlOrPath;
    // Opened now, when the user chose, and copied later from this very
    // file: a pipe, a device or an unreadable file is refused here.
    platform::Error refused;
    // Shared, so that copies of the HandoverFile and the closure that writes it later use the one
    // opened file.
    std::shared_ptr<const platform::fs::UserFile> opened = platform::fs::UserFile::open(p.string(), &refused);
    if (!opened) {
        if (error)
            *error = platform::makeError(kHandoverErrorDomain, refused.code,
                                         p.filename().string() + ": " + refused.localizedDescription);
        return std::nullopt;
    }
    return HandoverFile{p.filename().string(), {}, std::move(opened)};
}

// Keeps only what follows the last slash or backslash, so "a/b\c.txt" gives "c.txt" and "dir/"
// gives "attachment". The result can therefore be joined to a folder without leaving it.
std::string safeAttachmentName(const std::string &fileName)
{
    std::string name = fileName;
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // Drops control bytes only. Bytes from 0x80 up stay, so names in UTF-8 keep their letters.
    // This has to come before the test for dots, because removing a control byte from between two
    // dots leaves "..".
    name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }), name.end());
    if (name.empty() || name == "." || name == "..") return "attachment";
    return name;
}

MFMailComposeViewController::MFMailComposeViewController() { setTitle("New Message"); }

bool MFMailComposeViewController::canSendMail() { return mailAccount().load(); }

void MFMailComposeViewController::setCanSendMailForTesting(bool on) { mailAccount() = on; }

void MFMailComposeViewController::addAttachmentDataMimeTypeFileName(std::vector<uint8_t> data, std::string mimeType,
                                                                    std::string fileName)
{
    // The empty path at the end marks an attachment held in memory; simulateSend tells the two
    // kinds apart by it.
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName), {}});
}

void MFMailComposeViewController::addAttachmentFileMimeTypeFileName(std::string path, std::string mimeType,
                                                                    std::string fileName)
{
    // Only the path is noted here. The file is opened in simulateSend, so what is sent is the file
    // found there at that time.
    attachments_.push_back({{}, std::move(mimeType), std::move(fileName), std::move(path)});
}

// The one way a mail ends. The first result counts and later calls do nothing, so the delegate
// hears of it once.
void MFMailComposeViewController::finish(MFMailComposeResult result, const platform::OptError &error)
{
    if (finished_) return;
    finished_ = true;
    // Keeps the controller alive should the delegate drop the last other reference to it during
    // the call.
    auto self = sharedAs<MFMailComposeViewController>();
    if (auto d = mailComposeDelegate()) d->mailComposeControllerDidFinishWithResultError(*this, result, error);
}

// True means that the write has begun and the delegate gets the result later. False means that
// nothing was started: the mail is finished or already being sent, or an attachment could not be
// opened, in which case the delegate has been told of the failure before this returns.
bool MFMailComposeViewController::simulateSend()
{
    if (finished_ || sending_) return false;
    // Every attachment is opened now, when the user sends: one that cannot
    // be opened fails the mail before anything is written.
    std::vector<HandoverFile> files;
    std::vector<std::string> mimeTypes;
    for (auto &a : attachments_) {
        if (a.path.empty()) {
            files.push_back({a.fileName, a.data, nullptr});
        } else {
            platform::Error refused;
            auto opened = platform::fs::UserFile::open(a.path, &refused);
            if (!opened) {
                finish(MFMailComposeResult::Failed,
                       platform::makeError("MFMailComposeErrorDomain", 1,
                                           failureText("The mail could not be written.",
                                                       {refused.code, fs::path(a.path).filename().string()})));
                return false;
            }
            files.push_back({a.fileName, {}, std::move(opened)});
        }
        // Grows in step with files, one entry for each attachment, because the line written for
        // file i looks up its type by that index.
        mimeTypes.push_back(a.mimeType);
    }
    // Head and tail are built here so that the worker uses copies and does not touch the
    // controller. Each value is made one line after joining, which covers every recipient in it.
    const std::string head = "To: " + oneLine(join(to_)) + "\n" + "Cc: " + oneLine(join(cc_)) + "\n" +
                             "Subject: " + oneLine(subject_) + "\n" +
                             "Content-Type: " + (isHTML_ ? "text/html" : "text/plain") + "\n";
    // The empty line ends the headers and attachment lines. The body follows as it is, with its
    // own line breaks.
    const std::string tail = "\n" + body_;
    // Refuses a second Send while the write runs; the completion clears it.
    sending_ = true;
    // The write does not keep the controller alive. If it is gone by then, the folder still exists
    // but no delegate is told.
    std::weak_ptr<MFMailComposeViewController> weak = sharedAs<MFMailComposeViewController>();
    writeBehindPreparingScreen(
        [head, tail, files = std::move(files), mimeTypes = std::move(mimeTypes)](platform::Error &error) {
            WriteFailure failure;
            std::string folder = writeOutboxFolder(
                "message.txt", head,
                [&](std::size_t i, const std::string &name, uint64_t size) {
                    return "Attachment: " + oneLine(name) + " (" + oneLine(mimeTypes[i]) + ", " + std::to_string(size) +
                           " bytes)\n";
                },
                tail, files, failure);
            if (folder.empty())
                error = platform::makeError("MFMailComposeErrorDomain", 1,
                                            failureText("The mail could not be written.", failure));
            return folder;
        },
        [weak](const std::string &folder, const platform::OptError &error) {
            auto self = weak.lock();
            if (!self) return;
            self->sending_ = false;
            if (folder.empty()) {
                self->finish(MFMailComposeResult::Failed, error);
                return;
            }
            // Set before finish, so that the delegate can already read the folder when it is told
            // of the success.
            self->outboxFolder_ = folder;
            self->finish(MFMailComposeResult::Sent, std::nullopt);
        });
    return true;
}

void MFMailComposeViewController::loadView()
{
    // With a page already in place, loading the view again adds no second one.
    if (children_.empty()) {
        auto page = std::make_shared<UIViewController>();
        page->setTitle(subject_.empty() ? "New Message" : subject_);
        // The controller holds the page and the page holds the buttons; a strong reference in
        // their actions would close a circle and keep all of them alive.
        std::weak_ptr<MFMailComposeViewController> weak = sharedAs<MFMailComposeViewController>();
        page->navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle("Cancel", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->simulateCancel();
        }));
        page->navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("Send", UIBarButtonItemStyle::Done, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->simulateSend();
        }));
        auto summary = std::make_shared<UILabel>(CGRectMake(0, 0, 320, 20));
        std::string text = "To: " + join(to_);
        // Shows the name cleaned as it will be for the outbox, but without the number that two
        // equal names get there.
        for (auto &a : attachments_) text += "  [" + safeAttachmentName(a.fileName) + "]";
        summary->setText(text);
        page->view()->addSubview(summary);
        addChildViewController(page);
        page->didMoveToParentViewController(sharedAs<UIViewController>());
    }
    UINavigationController::loadView();
}

void MFMailComposeViewController::simulateCancel() { finish(MFMailComposeResult::Cancelled, std::nullopt); }

void MFMailComposeViewController::simulateSaveDraft() { finish(MFMailComposeResult::Saved, std::nullopt); }

// --- "Open in"

namespace {

struct OpenInRecords {
    std::vector<std::string> apps{"Files"};
    // Every URL that was offered, including those refused because the application list was empty.
    std::vector<std::string> offered;
};

OpenInRecords &openIn()
{
    static OpenInRecords r;
    return r;
}

} // namespace

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(std::string url)
{
    return std::make_shared<UIDocumentInteractionController>(std::move(url));
}

std::string UIDocumentInteractionController::name() const
{
    auto path = platform::url::pathFromFileURL(url_);
    return fs::path(path ? *path : url_).filename().string();
}

// The common part of both ways to open the menu, which differ only in show. Answers false when
// there is no application to offer; with a menu already on screen it answers true and puts up no
// second one.
bool UIDocumentInteractionController::present(const std::function<void(UIActionSheet &)> &show)
{
    openIn().offered.push_back(url_);
    if (openIn().apps.empty()) return false;
    if (isMenuVisible()) return true;
    // The menu's indices refer to the list as it was shown, so the callback keeps its own copy in
    // case the list is replaced while the menu is open.
    auto apps = openIn().apps;
    std::weak_ptr<UIDocumentInteractionController> weak = shared_from_this();
    menu_ = std::make_shared<ChoiceSheet>("Open In: " + name(), apps, [weak, apps](int index) {
        auto self = weak.lock();
        if (!self) return;
        if (index >= 0 && index < static_cast<int>(apps.size())) self->simulateChooseApplication(apps[static_cast<std::size_t>(index)]);
        else self->dismissMenuAnimated(true);
    });
    // Set before show, because simulateChooseApplication and dismissMenuAnimated do nothing while
    // it is false.
    menuVisible_ = true;
    show(*menu_);
    return true;
}

bool UIDocumentInteractionController::presentOpenInMenuFromRectInViewAnimated(CGRect rect, const std::shared_ptr<UIView> &view, bool animated)
{
    return present([&](UIActionSheet &sheet) { sheet.showFromRectInViewAnimated(rect, view, animated); });
}

bool UIDocumentInteractionController::presentOpenInMenuFromBarButtonItemAnimated(const UIBarButtonItemPtr &item, bool animated)
{
    return present([&](UIActionSheet &sheet) { sheet.showFromBarButtonItemAnimated(item, animated); });
}

// The sheet is asked as well as the flag, since a sheet that closed without calling back leaves
// the flag set.
bool UIDocumentInteractionController::isMenuVisible() const { return menuVisible_ && menu_ && menu_->isVisible(); }

void UIDocumentInteractionController::dismissMenuAnimated(bool animated)
{
    if (!menuVisible_) return;
    // Cleared before the sheet is dismissed: if the dismissal answers with the cancel index, the
    // callback leads back here and stops at the test above, so the delegate is told once.
    menuVisible_ = false;
    auto self = shared_from_this();
    // Moved into a local, which keeps the sheet alive until its own dismissal has returned.
    if (auto menu = std::move(menu_)) menu->dismissWithClickedButtonIndexAnimated(menu->cancelButtonIndex(), animated);
    if (auto d = delegate()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}

void UIDocumentInteractionController::setApplicationsForTesting(std::vector<std::string> apps) { openIn().apps = std::move(apps); }

std::vector<std::string> UIDocumentInteractionController::applications() { return openIn().apps; }

std::vector<std::string> UIDocumentInteractionController::offeredURLs() { return openIn().offered; }

void UIDocumentInteractionController::clearRecords()
{
    openIn().offered.clear();
    openIn().apps = {"Files"};
}

// True means that the choice was accepted, not that the file was written: a file that cannot be
// opened is reported and still answers true. False means that no menu is open or the application
// is not in the current list.
bool UIDocumentInteractionController::simulateChooseApplication(const std::string &application)
{
    auto &apps = openIn().apps;
    if (!menuVisible_ || std::find(apps.begin(), apps.end(), application) == apps.end()) return false;
    auto self = shared_from_this();
    if (auto d = delegate()) d->documentInteractionControllerWillBeginSendingToApplication(*this, application);
    sentTo_.push_back(application);
    platform::Error refused;
    // Opened before the menu closes, but a refusal is reported only after that, so the report does
    // not meet an open menu.
    auto file = handoverFileAt(url_, &refused);
    dismissMenuAnimated(true);
    if (!file) {
        reportHandoverFailure(refused);
        return true;
    }
    std::weak_ptr<UIDocumentInteractionController> weak = self;
    writeHandoverInBackground({"Action: Open In", "To: " + application}, {std::move(*file)},
                              [weak, application](const std::string &folder, const platform::OptError &error) {
                                  auto self = weak.lock();
                                  // Comes before the test of self, so that a failed write is
                                  // reported even when the controller is gone.
                                  if (folder.empty()) {
                                      reportHandoverFailure(error.value_or(platform::Error{}));
                                      return;
                                  }
                                  if (!self) return;
                                  if (auto d = self->delegate())
                                      d->documentInteractionControllerDidEndSendingToApplication(*self, application);
                              });
    return true;
}

// --- Activity sheet

namespace {

// The activities the stand-in offers, with the titles they show.
const std::vector<std::pair<std::string, std::string>> &knownActivities()
{
    // The order here is the order of the buttons in the sheet.
    static const std::vector<std::pair<std::string, std::string>> known{
        {UIActivityTypeMail, "Mail"},
        {UIActivityTypePostToTwitter, "Twitter"},
        {UIActivityTypePostToFacebook, "Facebook"},
        {UIActivityTypePrint, "Print"},
        {UIActivityTypeCopyToPasteboard, "Copy"},
        {UIActivityTypeAssignToContact, "Assign to Contact"},
        {UIActivityTypeSaveToCameraRoll, "Save Image"},
    };
    return known;
}

} // namespace

std::string UIActivityViewController::activityTitle(const std::string &activityType)
{
    for (auto &[type, title] : knownActivities())
        if (type == activityType) return title;
    // A type that is not in the table is its own title.
    return activityType;
}

std::vector<std::string> UIActivityViewController::offeredActivityTypes() const
{
    std::vector<std::string> out;
    for (auto &known : knownActivities())
        if (std::find(excluded_.begin(), excluded_.end(), known.first) == excluded_.end()) out.push_back(known.first);
    return out;
}

void UIActivityViewController::loadView()
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 320));
    // The view holds the buttons and the controller holds the view, so their actions must not hold
    // the controller.
    std::weak_ptr<UIActivityViewController> weak = sharedAs<UIActivityViewController>();
    auto addButton = [&](const std::string &title, const std::string &type, bool completed) {
        auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
        // Each button is placed by the number already added: the tops are at 10, 54, 98 and so on,
        // which leaves 4 points between buttons 40 high.
        button->setFrame(CGRectMake(20, 10 + 44 * static_cast<double>(view->subviews().size()), 280, 40));
        button->setTitleForState(title, UIControlStateNormal);
        button->addTarget(
            [weak, type, completed](UIControl &) {
                if (auto self = weak.lock()) self->simulateComplete(type, completed);
            },
            UIControlEventTouchUpInside);
        view->addSubview(button);
    };
    for (auto &type : offeredActivityTypes()) addButton(activityTitle(type), type, true);
    addButton("Cancel", "", false);
    setView(view);
}

// A sheet that goes away without a choice ends as cancelled, so its completion still runs. After a
// choice done_ is already set and nothing happens here.
void UIActivityViewController::viewDidDisappear(bool animated)
{
    UIViewController::viewDidDisappear(animated);
    // Covered by a screen of its own it is still there; gone otherwise.
    if (!done_ && !presentedViewController()) simulateComplete("", false);
}

// The single end of the sheet, for a choice and for a cancel. Answers false when it has already
// ended or the type is excluded; true says only that the sheet has ended, and the completion tells
// how the hand-over went.
bool UIActivityViewController::simulateComplete(const std::string &activityType, bool completed)
{
    if (done_) return false;
    if (!activityType.empty() && std::find(excluded_.begin(), excluded_.end(), activityType) != excluded_.end()) return false;
    // Set before the dismissals below, because viewDidDisappear would otherwise report a cancel
    // for a sheet that was just used.
    done_ = true;
    auto self = sharedAs<UIActivityViewController>();
    if (presentingViewController()) dismissViewControllerAnimatedCompletion(true);
    if (auto popover = popoverController()) popover->dismissPopoverAnimated(true);
    // Taken out of the member, so that it cannot run twice and what it captured is not held by the
    // controller any longer.
    auto completion = std::move(completion_);
    completion_ = {};
    if (!completed || activityType.empty()) {
        if (completion) completion(activityType, completed);
        return true;
    }
    std::vector<HandoverFile> files;
    int n = 0;
    for (auto &item : items_) {
        // Counts items, not files: a first item with both data and text gives "item1" and
        // "item1.txt", and the next item starts at 2.
        ++n;
        if (!item.data.empty()) files.push_back({"item" + std::to_string(n), item.data, nullptr});
        if (!item.url.empty()) {
            platform::Error refused;
            auto file = handoverFileAt(item.url, &refused);
            if (!file) {
                // One file that cannot be opened ends the whole share before anything is written.
                reportHandoverFailure(refused);
                if (completion) completion(activityType, false);
                return true;
            }
            files.push_back(std::move(*file));
        }
        if (!item.text.empty())
            files.push_back({"item" + std::to_string(n) + ".txt", std::vector<uint8_t>(item.text.begin(), item.text.end()), nullptr});
    }
    // Captures the completion and not the controller, which may be gone before the write ends.
    writeHandoverInBackground({"Action: Share", "To: " + activityTitle(activityType)}, std::move(files),
                              [completion, activityType](const std::string &folder, const platform::OptError &error) {
                                  if (folder.empty()) reportHandoverFailure(error.value_or(platform::Error{}));
                                  if (completion) completion(activityType, !folder.empty());
                              });
    return true;
}

// --- Printing

UIPrintInteractionController &UIPrintInteractionController::sharedPrintController()
{
    // Lives until the program ends, which is why the callbacks of this class can hold a plain
    // this.
    static UIPrintInteractionController controller;
    return controller;
}

bool UIPrintInteractionController::canPrintURL(const std::string &url)
{
    auto path = platform::url::pathFromFileURL(url);
    fs::path p = path ? *path : url;
    // Takes the error instead of an exception: a path that is missing or cannot be examined counts
    // as not printable.
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::string ext = p.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F can be. With it ".PDF" is found as ".pdf".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::set<std::string> printable{".pdf", ".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".txt", ".bmp"};
    return printable.count(ext) != 0;
}

bool UIPrintInteractionController::isPresented() const { return presented_ && sheet_ && sheet_->isVisible(); }

// While the options are showing, a second call answers false and drops its completion without
// calling it.
bool UIPrintInteractionController::present(const std::function<void(UIActionSheet &)> &show, Completion completion)
{
    if (isPresented()) return false;
    // Options closed without a word (every dialog dropped at once) leave
    // nothing pending.
    presented_ = true;
    completion_ = std::move(completion);
    sheet_ = std::make_shared<ChoiceSheet>("Print: " + printInfo.jobName, std::vector<std::string>{"Print"}, [this](int index) {
        if (index == 0) simulatePrint();
        else simulateCancel();
    });
    show(*sheet_);
    return true;
}

bool UIPrintInteractionController::presentAnimatedCompletionHandler(bool, Completion completion)
{
    return present([](UIActionSheet &sheet) { sheet.showInView(nullptr); }, std::move(completion));
}

bool UIPrintInteractionController::presentFromRectInViewAnimatedCompletionHandler(CGRect rect, const std::shared_ptr<UIView> &view, bool animated,
                                                                               Completion completion)
{
    return present([&](UIActionSheet &sheet) { sheet.showFromRectInViewAnimated(rect, view, animated); }, std::move(completion));
}

void UIPrintInteractionController::closeOptions()
{
    // Cleared before the sheet is dismissed, so that a cancel answered by the sheet finds nothing
    // presented in simulateCancel and does not run the completion.
    presented_ = false;
    if (auto sheet = std::move(sheet_)) sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), true);
}

void UIPrintInteractionController::finish(bool completed, const platform::OptError &error)
{
    closeOptions();
    // Moved out before the call, so that the completion may present the options again with a new
    // completion of its own.
    auto completion = std::move(completion_);
    completion_ = {};
    if (completion) completion(*this, completed, error);
}

void UIPrintInteractionController::dismissAnimated(bool)
{
    if (isPresented()) finish(false);
}

// True means that the print choice was taken. Whether the item could be opened and written is told
// to the completion, at once for a file that is refused and later otherwise.
bool UIPrintInteractionController::simulatePrint()
{
    if (!isPresented()) return false;
    platform::Error refused;
    auto file = handoverFileAt(printingItem, &refused);
    if (!file) {
        reportHandoverFailure(refused);
        finish(false, refused);
        return true;
    }
    // The options close at once; the job ends when its item is written.
    closeOptions();
    // Goes with the job, not the controller: new options can be presented while the write runs and
    // keep their own completion.
    auto completion = std::move(completion_);
    completion_ = {};
    // A copy made now, because printInfo and printingItem may be changed before the write ends.
    const PrintJob job{printInfo.jobName, printingItem, true};
    writeHandoverInBackground({"Action: Print", "Job: " + printInfo.jobName}, {std::move(*file)},
                              [this, completion, job](const std::string &folder, const platform::OptError &error) {
                                  if (folder.empty()) {
                                      reportHandoverFailure(error.value_or(platform::Error{}));
                                      if (completion) completion(*this, false, error);
                                      return;
                                  }
                                  // A job is listed only once its folder is written, and before
                                  // the completion runs, which can thus find it.
                                  jobs_.push_back(job);
                                  if (completion) completion(*this, true, std::nullopt);
                              });
    return true;
}

bool UIPrintInteractionController::simulateCancel()
{
    if (!isPresented()) return false;
    finish(false);
    return true;
}

void UIPrintInteractionController::reset()
{
    // Cleared first for the reason given in closeOptions; the pending completion is then dropped
    // without being called.
    presented_ = false;
    if (auto sheet = std::move(sheet_)) sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);
    completion_ = {};
    jobs_.clear();
    printInfo = {};
    printingItem.clear();
    showsPageRange = false;
}
