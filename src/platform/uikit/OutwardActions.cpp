#include "platform/uikit/OutwardActions.h"

#include "platform/foundation/Container.h"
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

namespace fs = std::filesystem;

// --- Mail

namespace {

std::atomic<bool> &mailAccount()
{
    static std::atomic<bool> on{true};
    return on;
}

bool writeFile(const fs::path &path, const void *data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.flush();
    return static_cast<bool>(out);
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

// The next free "Outbox/<n>" of the container, made; empty when it cannot be.
fs::path newOutboxFolder()
{
    fs::path outbox = fs::path(platform::Container::shared().home()) / "Outbox";
    std::error_code ec;
    fs::create_directories(outbox, ec);
    for (int n = 1; n < 100000; ++n) {
        fs::path folder = outbox / std::to_string(n);
        if (fs::create_directory(folder, ec)) return folder;
        if (ec) break;
    }
    return {};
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
    fs::path folder = newOutboxFolder();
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
        text += "File: " + oneLine(unique) + " (" + std::to_string(file.data.size()) + " bytes)\n";
        ok = ok && writeFile(folder / unique, file.data.data(), file.data.size());
    }
    ok = ok && writeFile(folder / "handover.txt", text.data(), text.size());
    return ok ? folder.string() : std::string{};
}

std::optional<HandoverFile> handoverFileAt(const std::string &urlOrPath)
{
    auto path = platform::url::pathFromFileURL(urlOrPath);
    fs::path p = path ? *path : urlOrPath;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    HandoverFile file{p.filename().string(), {}};
    file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return file;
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
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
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
    fs::path folder = newOutboxFolder();
    if (folder.empty()) {
        finish(MFMailComposeResult::Failed, platform::makeError("MFMailComposeErrorDomain", 1, "The outbox cannot be written."));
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
        message += "Attachment: " + oneLine(unique) + " (" + oneLine(a.mimeType) + ", " + std::to_string(a.data.size()) + " bytes)\n";
        ok = ok && writeFile(folder / unique, a.data.data(), a.data.size());
    }
    message += "\n" + body_;
    ok = ok && writeFile(folder / "message.txt", message.data(), message.size());
    if (!ok) {
        finish(MFMailComposeResult::Failed, platform::makeError("MFMailComposeErrorDomain", 1, "The mail could not be written."));
        return {};
    }
    outboxFolder_ = folder.string();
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
            if (!item.data.empty()) files.push_back({"item" + std::to_string(n), item.data});
            if (!item.url.empty())
                if (auto file = handoverFileAt(item.url)) files.push_back(std::move(*file));
            if (!item.text.empty())
                files.push_back({"item" + std::to_string(n) + ".txt", std::vector<uint8_t>(item.text.begin(), item.text.end())});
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
