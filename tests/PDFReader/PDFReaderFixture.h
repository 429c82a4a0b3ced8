// A fresh container and interface for each viewer and navigator test: the
// application state, the device (idiom by parameter), no dialogs, deliberate
// waits made instant, and a window whose root controller hosts what the
// test shows. Thumbnail drawings still running are waited for at the end.
#pragma once

#include "PDFReader/PDFView.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/pdf/ThumbCache.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pdfreadertest {

namespace fx = testsupport::pdf;

struct PageLog : PDFReaderViewControllerDelegate {
    std::vector<bool> bookmarkedFlags;
    void didOpenPageWithPDFReaderViewControllerIsBookmarked(PDFReaderViewController &, bool bookmarked) override
    {
        bookmarkedFlags.push_back(bookmarked);
    }
};

class PDFReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        platform::Delay::setScale(0);
        root = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setFrame(CGRectMake(0, 0, 300, 400));
    }

    void TearDown() override
    {
        settleThumbnails();
        window.reset();
        root.reset();
        reset();
        platform::Delay::setScale(1);
    }

    static void reset()
    {
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        platform::pdf::ThumbCache::shared().clearMemory();
    }

    // Waits until every thumbnail drawing has come back.
    static void settleThumbnails()
    {
        EXPECT_TRUE(platform::MainLoop::runUntil([] { return platform::pdf::ThumbCache::shared().pendingCount() == 0; }, 120));
        platform::MainLoop::drain();
    }

    // A PDF view for the file in the root's view, as the viewer pane shows
    // it; waits until the document is shown or a dialog is up.
    std::shared_ptr<PDFView> open(const std::string &path, CGRect frame = CGRectMake(0, 0, 300, 400))
    {
        auto view = PDFView::initWithFrameWithFilePathWithPageNumber(frame, path, 0);
        view->setDelegate(log);
        root->view()->addSubview(view);
        platform::MainLoop::runUntil(
            [&] {
                return (view->pdfReaderViewCtrl() && view->pdfReaderViewCtrl()->isVisible()) ||
                       UIDialogView::topDialog() != nullptr;
            },
            30);
        return view;
    }

    std::string pdf(const std::string &name, const fx::Options &options = {})
    {
        return fx::makePdf(docs + "/" + name, options);
    }

    testsupport::ScopedContainer container;
    std::string docs = container.dir().mkdir("Documents");
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<PageLog> log = std::make_shared<PageLog>();
};

inline CGPoint middle(const CGRect &r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

} // namespace pdfreadertest
