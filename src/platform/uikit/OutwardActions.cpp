#include "platform/uikit/OutwardActions.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/CrashPoint.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Url.h"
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

std::atomic<bool> &mailAccount()
{
    static std::atomic<bool> on{true};
    return on;
}

// Why a write into the outbox failed, for the error the caller reports.
struct WriteFailure {
    int code = 0;
    std::string what;
};

bool writeAllTo(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && writeAllTo(fd, static_cast<const char *>(data), size);
    int err = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) failure = {err, path.filename().string()};
    platform::crashPoint();
    return ok;
}

// A new file holding a copy of the file at from, streamed in the kernel
// (copy_file_range) or through one small buffer, never read whole into
// memory: attachments may be as large as the disk allows.
bool copyFile(const std::string &from, const fs::path &to, WriteFailure &failure)
{
    // A regular file only, links followed: a pipe or a device would hold
    // the copy open for good.
    platform::Error refused;
    auto opened = platform::fs::UserFile::open(from, &refused);
    int in = opened ? opened->release() : -1;
    if (in < 0) {
        failure = {refused.code, fs::path(from).filename().string()};
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        failure = {errno, to.filename().string()};
        ::close(in);
        return false;
    }
    bool ok = true;
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(1 << 16);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && !writeAllTo(out, buffer.data(), std::size_t(n))) n = -1;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
    }
    int err = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) failure = {err, to.filename().string()};
    platform::crashPoint();
    return ok;
}

uint64_t fileSize(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

std::string join(const std::vector<std::string> &items)
{
    std::string out;
    for (auto &i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

// Header values never carry line breaks (they would forge more headers).
std::string oneLine(std::string s)
{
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
    std::error_code ec;
    fs::create_directories(outbox, ec);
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
    if (whole) {
        for (int n = 1; n < 100000; ++n) {
            fs::path folder = outboxRoot() / std::to_string(n);
            if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0)
                return folder.string();
            if (errno != EEXIST) {
                failure = {errno, "Outbox"};
                break;
            }
        }
    }
    (void)platform::fs::removeItem(staged.string());
    return {};
}

std::string failureText(const std::string &what, const WriteFailure &failure)
{
    return what + " (" + failure.what + ": " + std::strerror(failure.code ? failure.code : EIO) + ")";
}

// An action sheet whose buttons answer one callback (the cancel index for
// "Cancel", a tap outside its popover or a system cancel).
class ChoiceSheet : public UIActionSheet {
public:
    using Choice = std::function<void(int index)>;
    ChoiceSheet(std::string title, std::vector<std::string> choices, Choice choice)
        : UIActionSheet(std::move(title), {}, "Cancel", "", std::move(choices)), choice_(std::move(choice))
    {
    }

protected:
    void clickedButtonAtIndex(int index) override
    {
        auto choice = choice_;
        if (choice) choice(index);
    }
    void cancelled() override { clickedButtonAtIndex(cancelButtonIndex()); }

private:
    Choice choice_;
};

} // namespace

std::string writeHandover(const std::vector<std::string> &lines, const std::vector<HandoverFile> &files)
{
    WriteFailure failure;
    fs::path folder = newStagedOutboxFolder(failure);
    if (folder.empty()) return {};
    std::string text;
    for (auto &line : lines) text += oneLine(line) + "\n";
    std::set<std::string> used{"handover.txt"};
    bool ok = true;
    for (auto &file : files) {
        std::string name = safeAttachmentName(file.name);
        std::string unique = name;
        for (int i = 2; used.count(unique); ++i) unique = std::to_string(i) + "-" + name;
        used.insert(unique);
        const uint64_t size = file.path.empty() ? file.data.size() : fileSize(file.path);
        text += "File: " + oneLine(unique) + " (" + std::to_string(size) + " bytes)\n";
        ok = ok && (file.path.empty() ? writeFile(folder / unique, file.data.data(), file.data.size(), failure)
                                      : copyFile(file.path, folder / unique, failure));
    }
    ok = ok && writeFile(folder / "handover.txt", text.data(), text.size(), failure);
    return publishOutboxFolder(folder, ok, failure);
}

std::optional<HandoverFile> handoverFileAt(const std::string &urlOrPath)
{
    auto path = platform::url::pathFromFileURL(urlOrPath);
    fs::path p = path ? *path : urlOrPath;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec) || ::access(p.c_str(), R_OK) != 0) return std::nullopt;
    // Copied when handed over, by streaming.
    return HandoverFile{p.filename().string(), {}, p.string()};
}

std::string safeAttachmentName(const std::string &fileName)
{
    std::string name = fileName;
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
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
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName), {}});
}

void MFMailComposeViewController::addAttachmentFileMimeTypeFileName(std::string path, std::string mimeType,
                                                                    std::string fileName)
{
    attachments_.push_back({{}, std::move(mimeType), std::move(fileName), std::move(path)});
}

void MFMailComposeViewController::finish(MFMailComposeResult result, const platform::OptError &error)
{
    if (finished_) return;
    finished_ = true;
    auto self = sharedAs<MFMailComposeViewController>();
    if (auto d = mailComposeDelegate()) d->mailComposeControllerDidFinishWithResultError(*this, result, error);
}

std::string MFMailComposeViewController::simulateSend()
{
    if (finished_) return {};
    WriteFailure failure;
    fs::path folder = newStagedOutboxFolder(failure);
    if (folder.empty()) {
        finish(MFMailComposeResult::Failed,
               platform::makeError("MFMailComposeErrorDomain", 1, failureText("The outbox cannot be written.", failure)));
        return {};
    }
    std::string message = "To: " + oneLine(join(to_)) + "\n" + "Cc: " + oneLine(join(cc_)) + "\n" +
                          "Subject: " + oneLine(subject_) + "\n" + "Content-Type: " + (isHTML_ ? "text/html" : "text/plain") +
                          "\n";
    std::set<std::string> used{"message.txt"};
    bool ok = true;
    for (auto &a : attachments_) {
        std::string name = safeAttachmentName(a.fileName);
        // Two attachments of one name keep both.
        std::string unique = name;
        for (int i = 2; used.count(unique); ++i) unique = std::to_string(i) + "-" + name;
        used.insert(unique);
        const uint64_t size = a.path.empty() ? a.data.size() : fileSize(a.path);
        message += "Attachment: " + oneLine(unique) + " (" + oneLine(a.mimeType) + ", " + std::to_string(size) + " bytes)\n";
        ok = ok && (a.path.empty() ? writeFile(folder / unique, a.data.data(), a.data.size(), failure)
                                   : copyFile(a.path, folder / unique, failure));
    }
    message += "\n" + body_;
    ok = ok && writeFile(folder / "message.txt", message.data(), message.size(), failure);
    std::string published = publishOutboxFolder(folder, ok, failure);
    if (published.empty()) {
        finish(MFMailComposeResult::Failed,
               platform::makeError("MFMailComposeErrorDomain", 1, failureText("The mail could not be written.", failure)));
        return {};
    }
    outboxFolder_ = published;
    finish(MFMailComposeResult::Sent, std::nullopt);
    return outboxFolder_;
}

void MFMailComposeViewController::loadView()
{
    if (children_.empty()) {
        auto page = std::make_shared<UIViewController>();
        page->setTitle(subject_.empty() ? "New Message" : subject_);
        std::weak_ptr<MFMailComposeViewController> weak = sharedAs<MFMailComposeViewController>();
        page->navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle("Cancel", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->simulateCancel();
        }));
        page->navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("Send", UIBarButtonItemStyle::Done, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->simulateSend();
        }));
        auto summary = std::make_shared<UILabel>(CGRectMake(0, 0, 320, 20));
        std::string text = "To: " + join(to_);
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

bool UIDocumentInteractionController::present(const std::function<void(UIActionSheet &)> &show)
{
    openIn().offered.push_back(url_);
    if (openIn().apps.empty()) return false;
    if (isMenuVisible()) return true;
    auto apps = openIn().apps;
    std::weak_ptr<UIDocumentInteractionController> weak = shared_from_this();
    menu_ = std::make_shared<ChoiceSheet>("Open In: " + name(), apps, [weak, apps](int index) {
        auto self = weak.lock();
        if (!self) return;
        if (index >= 0 && index < static_cast<int>(apps.size())) self->simulateChooseApplication(apps[static_cast<std::size_t>(index)]);
        else self->dismissMenuAnimated(true);
    });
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

bool UIDocumentInteractionController::isMenuVisible() const { return menuVisible_ && menu_ && menu_->isVisible(); }

void UIDocumentInteractionController::dismissMenuAnimated(bool animated)
{
    if (!menuVisible_) return;
    menuVisible_ = false;
    auto self = shared_from_this();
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

bool UIDocumentInteractionController::simulateChooseApplication(const std::string &application)
{
    auto &apps = openIn().apps;
    if (!menuVisible_ || std::find(apps.begin(), apps.end(), application) == apps.end()) return false;
    auto self = shared_from_this();
    if (auto d = delegate()) d->documentInteractionControllerWillBeginSendingToApplication(*this, application);
    sentTo_.push_back(application);
    std::vector<HandoverFile> files;
    if (auto file = handoverFileAt(url_)) files.push_back(std::move(*file));
    writeHandover({"Action: Open In", "To: " + application}, files);
    if (auto d = delegate()) d->documentInteractionControllerDidEndSendingToApplication(*this, application);
    dismissMenuAnimated(true);
    return true;
}

// --- Activity sheet

namespace {

// The activities the stand-in offers, with the titles they show.
const std::vector<std::pair<std::string, std::string>> &knownActivities()
{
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
    std::weak_ptr<UIActivityViewController> weak = sharedAs<UIActivityViewController>();
    auto addButton = [&](const std::string &title, const std::string &type, bool completed) {
        auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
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

void UIActivityViewController::viewDidDisappear(bool animated)
{
    UIViewController::viewDidDisappear(animated);
    // Covered by a screen of its own it is still there; gone otherwise.
    if (!done_ && !presentedViewController()) simulateComplete("", false);
}

bool UIActivityViewController::simulateComplete(const std::string &activityType, bool completed)
{
    if (done_) return false;
    if (!activityType.empty() && std::find(excluded_.begin(), excluded_.end(), activityType) != excluded_.end()) return false;
    done_ = true;
    auto self = sharedAs<UIActivityViewController>();
    if (completed && !activityType.empty()) {
        std::vector<HandoverFile> files;
        int n = 0;
        for (auto &item : items_) {
            ++n;
            if (!item.data.empty()) files.push_back({"item" + std::to_string(n), item.data, {}});
            if (!item.url.empty())
                if (auto file = handoverFileAt(item.url)) files.push_back(std::move(*file));
            if (!item.text.empty())
                files.push_back({"item" + std::to_string(n) + ".txt", std::vector<uint8_t>(item.text.begin(), item.text.end()), {}});
        }
        writeHandover({"Action: Share", "To: " + activityTitle(activityType)}, files);
    }
    if (presentingViewController()) dismissViewControllerAnimatedCompletion(true);
    if (auto popover = popoverController()) popover->dismissPopoverAnimated(true);
    if (completion_) completion_(activityType, completed);
    return true;
}

// --- Printing

UIPrintInteractionController &UIPrintInteractionController::sharedPrintController()
{
    static UIPrintInteractionController controller;
    return controller;
}

bool UIPrintInteractionController::canPrintURL(const std::string &url)
{
    auto path = platform::url::pathFromFileURL(url);
    fs::path p = path ? *path : url;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::set<std::string> printable{".pdf", ".png", ".jpg", ".jpeg", ".gif", ".tif", ".tiff", ".txt", ".bmp"};
    return printable.count(ext) != 0;
}

bool UIPrintInteractionController::isPresented() const { return presented_ && sheet_ && sheet_->isVisible(); }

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

void UIPrintInteractionController::finish(bool completed, const platform::OptError &error)
{
    presented_ = false;
    if (auto sheet = std::move(sheet_)) sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), true);
    auto completion = std::move(completion_);
    completion_ = {};
    if (completion) completion(*this, completed, error);
}

void UIPrintInteractionController::dismissAnimated(bool)
{
    if (isPresented()) finish(false);
}

bool UIPrintInteractionController::simulatePrint()
{
    if (!isPresented()) return false;
    std::vector<HandoverFile> files;
    if (auto file = handoverFileAt(printingItem)) files.push_back(std::move(*file));
    if (files.empty() || writeHandover({"Action: Print", "Job: " + printInfo.jobName}, files).empty()) {
        finish(false, platform::makeError("UIPrintErrorDomain", 1, "The item could not be printed."));
        return true;
    }
    jobs_.push_back({printInfo.jobName, printingItem, true});
    finish(true);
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
    presented_ = false;
    if (auto sheet = std::move(sheet_)) sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);
    completion_ = {};
    jobs_.clear();
    printInfo = {};
    printingItem.clear();
    showsPageRange = false;
}
