#include "platform/uikit/OutwardActions.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPopoverController.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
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

} // namespace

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
    fs::path outbox = fs::path(platform::Container::shared().home()) / "Outbox";
    std::error_code ec;
    fs::create_directories(outbox, ec);
    fs::path folder;
    for (int n = 1; n < 100000; ++n) {
        folder = outbox / std::to_string(n);
        if (fs::create_directory(folder, ec)) break;
        folder.clear();
        if (ec) break;
    }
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

bool UIDocumentInteractionController::present()
{
    openIn().offered.push_back(url_);
    if (openIn().apps.empty()) return false;
    menuVisible_ = true;
    return true;
}

bool UIDocumentInteractionController::presentOpenInMenuFromRectInViewAnimated(CGRect, const std::shared_ptr<UIView> &, bool)
{
    return present();
}

bool UIDocumentInteractionController::presentOpenInMenuFromBarButtonItemAnimated(const UIBarButtonItemPtr &, bool)
{
    return present();
}

void UIDocumentInteractionController::dismissMenuAnimated(bool)
{
    if (!menuVisible_) return;
    menuVisible_ = false;
    auto self = shared_from_this();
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
    if (auto d = delegate()) d->documentInteractionControllerDidEndSendingToApplication(*this, application);
    dismissMenuAnimated(true);
    return true;
}

// --- Activity sheet

bool UIActivityViewController::simulateComplete(const std::string &activityType, bool completed)
{
    if (done_) return false;
    if (!activityType.empty() && std::find(excluded_.begin(), excluded_.end(), activityType) != excluded_.end()) return false;
    done_ = true;
    auto self = sharedAs<UIActivityViewController>();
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

bool UIPrintInteractionController::presentAnimatedCompletionHandler(bool, Completion completion)
{
    if (presented_) return false;
    presented_ = true;
    completion_ = std::move(completion);
    return true;
}

bool UIPrintInteractionController::presentFromRectInViewAnimatedCompletionHandler(CGRect, const std::shared_ptr<UIView> &, bool animated,
                                                                               Completion completion)
{
    return presentAnimatedCompletionHandler(animated, std::move(completion));
}

void UIPrintInteractionController::finish(bool completed)
{
    presented_ = false;
    auto completion = std::move(completion_);
    completion_ = {};
    if (completion) completion(*this, completed, std::nullopt);
}

void UIPrintInteractionController::dismissAnimated(bool)
{
    if (presented_) finish(false);
}

bool UIPrintInteractionController::simulatePrint()
{
    if (!presented_) return false;
    jobs_.push_back({printInfo.jobName, printingItem, true});
    finish(true);
    return true;
}

bool UIPrintInteractionController::simulateCancel()
{
    if (!presented_) return false;
    finish(false);
    return true;
}

void UIPrintInteractionController::reset()
{
    presented_ = false;
    completion_ = {};
    jobs_.clear();
    printInfo = {};
    printingItem.clear();
    showsPageRange = false;
}
