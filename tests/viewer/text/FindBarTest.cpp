// The find bar over the pane's navigation bar.
#include "TextViewerFixture.h"

#include "editor/CodeEditorSearchView.h"
#include "editor/CodeEditorView.h"

namespace {

using namespace viewertest;

// Adds nothing to the shared fixture. Each test puts the pane inside a navigation controller
// first, because the bar is laid into that controller's navigation bar.
class FindBar : public TextViewerTest {};

TEST_F(FindBar, OpensOverTheNavigationBarHidesBackOnTheIPhoneAndDoneBringsItBack)
{
    // Set before the pane is made, so whatever is built afterwards sees this version.
    UIDevice::currentDevice().setSystemVersion("7.1");
    const std::string file = docs("find.txt");
    spit(file, "alpha beta alpha\n");
    auto pane = paneFor(file);
    auto nav = UINavigationController::create(pane);
    pane->showContentsOfFileWithContentsOffset(file, 0);

    pane->searchBtnClicked();
    auto bar = pane->codeSearchView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->superview(), nav->navigationBar());
    EXPECT_EQ(bar->frame().origin.y, 0);
    EXPECT_EQ(bar->frame().size.height, 44);
    EXPECT_EQ(bar->frame().size.width, nav->navigationBar()->frame().size.width);
    EXPECT_EQ(bar->codeEditorView(), std::dynamic_pointer_cast<CodeEditorView>(pane->textReaderView()));
    EXPECT_TRUE(pane->navigationItem().hidesBackButton());

    // Only a weak reference is kept past this point: a strong one held by the test would keep the
    // bar alive after the pane lets it go.
    std::weak_ptr<CodeEditorSearchView> weakBar = bar;
    bar->doneButtonClicked();
    bar.reset();
    // Checked before the main loop is pumped, so the back button has to return with the tap
    // itself, not at the end of the slide.
    EXPECT_FALSE(pane->navigationItem().hidesBackButton());
    // The bar slides away and leaves the navigation bar.
    EXPECT_TRUE(platform::MainLoop::runUntil(
        [&] {
            // Either end counts as gone: the bar was destroyed, or it still exists but has no
            // superview.
            auto b = weakBar.lock();
            return !b || !b->superview();
        },
        30));
}

TEST_F(FindBar, TheSearchButtonClosesAnOpenBar)
{
    UIDevice::currentDevice().setSystemVersion("7.1");
    const std::string file = docs("find.txt");
    spit(file, "text\n");
    auto pane = paneFor(file);
    auto nav = UINavigationController::create(pane);
    pane->showContentsOfFileWithContentsOffset(file, 0);
    pane->searchBtnClicked();
    std::weak_ptr<CodeEditorSearchView> bar = pane->codeSearchView();
    ASSERT_TRUE(bar.lock());
    // The same button as before: with a bar open, this tap has to close it.
    pane->searchBtnClicked();
    EXPECT_TRUE(platform::MainLoop::runUntil([&] {
        auto b = bar.lock();
        return !b || !b->superview();
    }, 30));
    // Closing does not open another one.
    EXPECT_FALSE(pane->codeSearchView() && pane->codeSearchView()->superview());
}

} // namespace
