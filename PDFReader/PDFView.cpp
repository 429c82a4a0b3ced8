#include "PDFReader/PDFView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserFile.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/ThumbCache.h"
#include "platform/uikit/UIApplication.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

#include <sstream>

using namespace platform;

namespace {

// How many lines of the page's text the console shows.
constexpr int kConsoleTextLines = 3;

std::string L(const char *key, const char *english) { return LocalizedUtils::localizedStringForKeyComment(key, english); }

} // namespace

std::shared_ptr<PDFView> PDFView::initWithFrameWithFilePathWithPageNumber(CGRect frame, const std::string &path, int)
{
    auto view = std::make_shared<PDFView>();
    view->setFrame(frame);
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->pdfFilePath_ = path;
    // The state is written whenever the application may end before the view
    // goes away: on leaving for the background and at termination.
    std::weak_ptr<PDFView> weak = view;
    for (const char *name : {UIApplicationDidEnterBackgroundNotification, UIApplicationWillTerminateNotification})
        NotificationCenter::defaultCenter().addObserver(weak, name, [weak](const Notification &) {
            if (auto self = weak.lock(); self && self->pdfDocument_) self->pdfDocument_->saveReaderDocument();
        });
    // A locked document asks for its password once the open finds it so.
    view->loadPDFDocumentWithPassword("");
    return view;
}

PDFView::~PDFView()
{
    if (!pdfDocument_) return;
    pdfDocument_->saveReaderDocument();
    // The viewer is closed: the page images it asked for and that wait are
    // no longer drawn.
    const std::string guid = pdfDocument_->guid();
    auto cancel = [guid] { pdf::ThumbCache::shared().cancelRequestsWithGUID(guid); };
    if (dispatch::isMainThread())
        cancel();
    else
        dispatch::async(dispatch::main(), cancel);
}

bool PDFView::canOpenPDFWithPassword(const std::string &password) const
{
    auto locked = pdf::PdfDocument::needsPassword(pdfFilePath_);
    // A file that does not open at all passes: loading reports it.
    if (!locked || !*locked) return true;
    if (password.empty()) return false;
    return pdf::PdfDocument::open(pdfFilePath_, password, nullptr) != nullptr;
}

void PDFView::showPasswordPrompt(const std::string &message)
{
    auto self = std::static_pointer_cast<PDFView>(shared_from_this());
    auto alert = std::make_shared<UIAlertView>(L("pdfreader.password.title", "Password"), message,
                                               std::weak_ptr<UIAlertViewDelegate>(self), L("cancel", "Cancel"),
                                               std::vector<std::string>{L("ok", "OK")});
    alert->setAlertViewStyle(UIAlertViewStyle::SecureTextInput);
    prompt_ = alert;
    alert->show();
}

void PDFView::alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex)
{
    if (buttonIndex == alertView.cancelButtonIndex()) return; // the view stays empty
    auto field = alertView.textFieldAtIndex(0);
    std::string password = field ? field->text() : std::string{};
    // The typed password leaves the dialog at once: nothing keeps it there.
    if (field) field->setText("");
    // A wrong password asks again.
    loadDocumentWithPassword(password, true);
    std::fill(password.begin(), password.end(), '\0');
}

// What opening the document gave: the record to show, or the document is
// locked against the password given, or the error.
struct PdfLoad {
    ReaderDocumentPtr document;
    bool locked = false;
    Error error;
};

namespace {

// Opens the file with the password and makes (or reads) its record. Any
// thread; the library may read a damaged file for a long time.
PdfLoad loadDocument(const std::string &path, const std::string &password)
{
    PdfLoad load;
    std::optional<std::string> given = password.empty() ? std::nullopt : std::optional<std::string>(password);
    // The file itself must open: a stored record beside a file that is no
    // longer a PDF gives an error too, not an empty view.
    auto opened = pdf::PdfDocument::open(path, password, &load.error);
    if (!opened && load.error.code == pdf::kLocked) {
        load.locked = true;
        return load;
    }
    // A document without a single page has nothing to show or bookmark:
    // it fails like a damaged one, instead of waiting for a first page.
    if (opened && opened->pageCount() < 1) {
        opened.reset();
        load.error = makeError(pdf::kErrorDomain, pdf::kDamaged, L("pdfreader.no_pages", "The document has no pages."));
    }
    if (opened) load.document = ReaderDocument::documentWithFilePathWithPassword(path, given, &load.error);
    // The pages are shown from this open, not from a new one on the main
    // thread.
    if (load.document) load.document->setOpenedDocument(std::move(opened));
    return load;
}

} // namespace

void PDFView::loadPDFDocumentWithPassword(const std::string &password) { loadDocumentWithPassword(password, false); }

void PDFView::loadDocumentWithPassword(const std::string &password, bool typed)
{
    // A small file opens at once. A larger one is opened on a worker behind
    // the "Loading..." overlay: the library reads a damaged file whole to
    // rebuild it, seconds to minutes, and the interface answers meanwhile.
    // The answer goes to this view if it is still there; a quit does not
    // wait for it.
    const auto file = fs::UserFile::open(pdfFilePath_);
    if (!file || file->size() < kBackgroundOpenBytes) {
        showLoad(std::make_shared<PdfLoad>(loadDocument(pdfFilePath_, password)), !typed);
        return;
    }
    if (loading_) return;
    loading_ = true;
    CommonUtils::showLoadingActivatorInView(std::static_pointer_cast<PDFView>(shared_from_this()));
    std::weak_ptr<PDFView> weak = std::static_pointer_cast<PDFView>(shared_from_this());
    dispatch::async(dispatch::global(dispatch::Priority::High), [weak, path = pdfFilePath_, password = std::string(password), typed]() mutable {
        std::shared_ptr<PdfLoad> load;
        {
            dispatch::UnstoppableRead unstoppable;
            load = std::make_shared<PdfLoad>(loadDocument(path, password));
        }
        const bool firstTry = !typed;
        std::fill(password.begin(), password.end(), '\0');
        dispatch::async(dispatch::main(), [weak, load, firstTry] {
            auto self = weak.lock();
            if (!self) return;
            self->loading_ = false;
            CommonUtils::removeLoadingActivatorFromView(self);
            self->showLoad(load, firstTry);
        });
    });
}

void PDFView::showLoad(const std::shared_ptr<PdfLoad> &load, bool firstTry)
{
    if (load->locked) {
        if (firstTry) {
            showPasswordPrompt(L("pdfreader.password.message", "This document is protected. Enter its password."));
            return;
        }
        // Asked again once the prompt that gave the password is gone.
        std::weak_ptr<PDFView> weak = std::static_pointer_cast<PDFView>(shared_from_this());
        dispatch::async(dispatch::main(), [weak] {
            if (auto self = weak.lock())
                self->showPasswordPrompt(L("pdfreader.password.error_message", "The password is wrong. Try again."));
        });
        return;
    }
    auto document = load->document;
    if (!document) {
        CommonUtils::showMessageBoxWithTitleMessage("Error", load->error.localizedDescription.empty()
                                                                 ? "The document cannot be opened."
                                                                 : load->error.localizedDescription);
        return;
    }
    auto controller = PDFReaderViewController::initWithReaderDocument(document);
    pdfDocument_ = document;
    pdfReaderViewCtrl_ = controller;
    auto content = controller->view();
    content->setFrame(bounds());
    addSubview(content);
    controller->setDelegate(delegate_);
    if (pagebarOffset_ != 0) controller->updatePagebarPosition(pagebarOffset_);
    if (window()) {
        controller->viewWillAppear(false);
        controller->viewDidAppear(false);
    }
}

void PDFView::didMoveToWindow()
{
    if (pdfReaderViewCtrl_ && window()) {
        pdfReaderViewCtrl_->viewWillAppear(false);
        pdfReaderViewCtrl_->viewDidAppear(false);
    }
}

void PDFView::willMoveToWindow(UIWindow *newWindow)
{
    if (!newWindow && window()) {
        if (pdfReaderViewCtrl_) pdfReaderViewCtrl_->viewWillDisappear(false);
        if (pdfDocument_) pdfDocument_->saveReaderDocument();
    }
}

void PDFView::fileMovedTo(const std::string &path)
{
    pdfFilePath_ = path;
    if (pdfDocument_) pdfDocument_->setFileURL(path);
}

void PDFView::setDelegate(std::weak_ptr<PDFReaderViewControllerDelegate> d)
{
    delegate_ = d;
    if (pdfReaderViewCtrl_) pdfReaderViewCtrl_->setDelegate(std::move(d));
}

void PDFView::gotoPage(int page)
{
    if (!pdfReaderViewCtrl_ || page < 1 || page > pdfDocument_->pageCount()) return;
    pdfReaderViewCtrl_->showDocumentPage(page);
}

bool PDFView::addOrDeleteBookmark(int page)
{
    // Only a page of the document can be bookmarked.
    if (!pdfDocument_ || page < 1 || page > pdfDocument_->pageCount()) return false;
    auto &marks = pdfDocument_->bookmarks();
    bool now = marks.erase(page) == 0;
    if (now) marks.insert(page);
    pdfDocument_->saveReaderDocument();
    return now;
}

void PDFView::switchToFullScreen()
{
    if (pdfReaderViewCtrl_) pdfReaderViewCtrl_->getMainPageBar()->hidePagebar();
}

void PDFView::switchToNormalScreen()
{
    if (pdfReaderViewCtrl_) pdfReaderViewCtrl_->getMainPageBar()->showPagebar();
}

bool PDFView::canFullScreen() const
{
    return !(pdfReaderViewCtrl_ && pdfReaderViewCtrl_->getMainPageBar() && pdfReaderViewCtrl_->getMainPageBar()->isTouching());
}

void PDFView::updatePagebarPosition(double offset)
{
    pagebarOffset_ = offset;
    if (pdfReaderViewCtrl_) pdfReaderViewCtrl_->updatePagebarPosition(offset);
}

void PDFView::updateUI(double offset)
{
    if (pdfReaderViewCtrl_) {
        pdfReaderViewCtrl_->view()->setFrame(bounds());
        pdfReaderViewCtrl_->updateScrollViewContentViews();
    }
    updatePagebarPosition(offset);
}

void PDFView::outlineViewControllerGotoPage(PDFOutlineViewController &, int page) { gotoPage(page); }

std::string PDFView::consoleText() const
{
    if (!pdfReaderViewCtrl_ || !pdfDocument_) return {};
    int page = pdfReaderViewCtrl_->currentPage();
    if (page == 0) return "(opening)";
    std::ostringstream os;
    os << "page " << page << " of " << pdfDocument_->pageCount();
    if (pdfDocument_->bookmarks().count(page)) os << " [bookmarked]";
    auto it = pdfReaderViewCtrl_->contentViews().find(page);
    if (it == pdfReaderViewCtrl_->contentViews().end()) return os.str();
    if (!it->second->isPageLoaded()) {
        os << "\n(" << it->second->failureReason() << ")";
        return os.str();
    }
    std::istringstream text(it->second->pageText());
    std::string line;
    int shown = 0;
    while (shown < kConsoleTextLines && std::getline(text, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        os << "\n" << line;
        ++shown;
    }
    return os.str();
}
