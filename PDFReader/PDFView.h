// PDFView: the host view the viewer pane places in its content area for a
// PDF. It asks for the password when the file needs one, loads the file's
// state record and hosts the paging controller; it is the navigator's
// delegate, and it saves the record when it goes away, when the application
// enters the background and when it terminates.
//
// A typed password is used to open the file and kept in memory only; the
// prompt's field is emptied as soon as it is read. A file that is not a PDF
// or cannot be opened gets an "Error" alert with the reason.
//
// The console shows the view as "page P of N", "[bookmarked]" and the first
// lines of the page's text.
//
// Main thread only.
#pragma once

#include "PDFReader/PDFOutlineViewController.h"
#include "PDFReader/PDFReaderViewController.h"
#include "PDFReader/ReaderDocument.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <string>

// What opening a document gave (PDFView.cpp).
struct PdfLoad;

class PDFView : public UIView, public UIAlertViewDelegate, public PDFOutlineViewControllerDelegate {
public:
    // Opens the file (asking for its password when needed). The page number
    // is not used: the document returns to the page stored in its record.
    static std::shared_ptr<PDFView> initWithFrameWithFilePathWithPageNumber(CGRect frame, const std::string &path,
                                                                           int pageNumber);
    ~PDFView() override;

    void setDelegate(std::weak_ptr<PDFReaderViewControllerDelegate> d);
    void gotoPage(int page);
    // Adds the page to the bookmarks or removes it, saves the record, and
    // answers whether the page is bookmarked now.
    bool addOrDeleteBookmark(int page);
    void switchToFullScreen();
    void switchToNormalScreen();
    bool canFullScreen() const;
    void updatePagebarPosition(double offset);
    void updateUI(double offset);
    void stopLoadingPages() {}
    const ReaderDocumentPtr &pdfDocument() const { return pdfDocument_; }
    const PDFReaderViewControllerPtr &pdfReaderViewCtrl() const { return pdfReaderViewCtrl_; }
    const std::string &pdfFilePath() const { return pdfFilePath_; }
    // The file shown was renamed or moved: the state is written beside it
    // from now on.
    void fileMovedTo(const std::string &path);

    // Whether the password opens the file: fails only for an encrypted file
    // that neither the empty password nor this one unlocks.
    bool canOpenPDFWithPassword(const std::string &password) const;
    // Opens the document with the password and shows it, or asks for the
    // password (again, when one was given), or shows the error. A file of
    // kBackgroundOpenBytes or more is opened on a worker behind the
    // "Loading..." overlay; a smaller one at once.
    void loadPDFDocumentWithPassword(const std::string &password);
    static constexpr uint64_t kBackgroundOpenBytes = 1024 * 1024;
    // Whether the document is being opened on a worker now.
    bool isLoading() const { return loading_; }

    void outlineViewControllerGotoPage(PDFOutlineViewController &controller, int page) override;
    void alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex) override;
    void didMoveToWindow() override;
    void willMoveToWindow(UIWindow *newWindow) override;
    std::string consoleText() const override;

    // The password prompt while it is shown, else none.
    std::shared_ptr<UIAlertView> passwordPrompt() const { return prompt_.lock(); }

private:
    void showPasswordPrompt(const std::string &message);
    // typed: the password came from the prompt, which asks again when it
    // is wrong.
    void loadDocumentWithPassword(const std::string &password, bool typed);
    void showLoad(const std::shared_ptr<PdfLoad> &load, bool firstTry);

    std::weak_ptr<PDFReaderViewControllerDelegate> delegate_;
    ReaderDocumentPtr pdfDocument_;
    PDFReaderViewControllerPtr pdfReaderViewCtrl_;
    std::string pdfFilePath_;
    std::weak_ptr<UIAlertView> prompt_;
    double pagebarOffset_ = 0;
    bool loading_ = false;
};

using PDFViewPtr = std::shared_ptr<PDFView>;
