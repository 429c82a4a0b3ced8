// The iPad's master list as the viewer pane handles it inside the real root
// layout: the left button by orientation and by whether the list shows, the
// landscape button that hides and shows the list and fits the PDF view or
// the gallery to the new width, the portrait button that pops the list up
// (closing the pane's open-in menu first), the automatic pop-up and dismiss
// that act in portrait only, and the list's bar style before iOS 7.
#include "RootPaneTestKit.h"

#include "platform/foundation/Paths.h"
#include "platform/uikit/UIPopoverController.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

namespace viewertest {
namespace {

using remotetest::PeerKind;

class PaneMasterListTest : public RootPaneTest {
protected:
    std::shared_ptr<UISplitViewController> split() const { return root->splitViewController(); }
    UIBarButtonItemPtr leftItem() const { return lastingPane->navigationItem().leftBarButtonItem(); }
    std::string leftImage() const
    {
        auto item = leftItem();
        return item && item->image() ? item->image()->name() : "<none>";
    }
    bool masterPoppedUp() const
    {
        auto popover = split()->masterPopover();
        return popover && popover->isPopoverVisible();
    }
    // The root pops the list up by itself shortly after launch in portrait.
    void waitForLaunchPopup()
    {
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return masterPoppedUp(); }, 60));
    }
};

TEST_P(PaneMasterListTest, TheLeftButtonFollowsTheOrientationAndWhetherTheListShows)
{
    showRoot(UIDeviceOrientation::Portrait);
    waitForLaunchPopup();
    // The root layout handed the pane its split view.
    EXPECT_EQ(lastingPane->splitViewController(), split());
    // Portrait: the list hides in the popover the split view handed over,
    // and the button pops it up and down.
    EXPECT_EQ(leftImage(), "popup_master_bar.png");
    ASSERT_TRUE(lastingPane->masterPopoverController());
    EXPECT_EQ(lastingPane->masterPopoverController(), split()->masterPopover());
    ASSERT_TRUE(leftItem()->simulateTap());
    EXPECT_FALSE(masterPoppedUp());
    EXPECT_EQ(split()->masterPopover()->lastDismissAnimated(), true);
    ASSERT_TRUE(leftItem()->simulateTap());
    EXPECT_TRUE(masterPoppedUp());
    EXPECT_EQ(split()->masterPopover()->anchorItem(), leftItem());

    // Landscape: the list shows beside the pane; the button hides it and
    // shows it again.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(split()->isShowingMaster());
    EXPECT_FALSE(lastingPane->masterPopoverController());
    EXPECT_EQ(leftImage(), "master_close_bar.png");
    ASSERT_TRUE(leftItem()->simulateTap());
    EXPECT_FALSE(split()->isShowingMaster());
    EXPECT_EQ(leftImage(), "master_show_bar.png");
    EXPECT_EQ(lastingPane->masterPopoverController(), split()->masterPopover());
    EXPECT_FALSE(masterPoppedUp());
    ASSERT_TRUE(leftItem()->simulateTap());
    EXPECT_TRUE(split()->isShowingMaster());
    EXPECT_EQ(leftImage(), "master_close_bar.png");
    EXPECT_FALSE(lastingPane->masterPopoverController());

    // Back to portrait.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    EXPECT_FALSE(split()->isShowingMaster());
    EXPECT_EQ(leftImage(), "popup_master_bar.png");
    EXPECT_EQ(lastingPane->masterPopoverController(), split()->masterPopover());
}

TEST_P(PaneMasterListTest, HidingAndShowingTheListFitsThePdfViewOrTheGalleryToThePane)
{
    showRoot(UIDeviceOrientation::LandscapeLeft);
    testsupport::pdf::Options options;
    options.pages = 2;
    testsupport::pdf::makePdf(docs + "/doc.pdf", options);
    auto pane = openLocal(localEntry(docs + "/doc.pdf"));
    ASSERT_TRUE(waitShown(pane));
    ASSERT_TRUE(pane->pdfview());
    for (double width : {1024.0, 704.0}) {
        ASSERT_TRUE(leftItem()->simulateTap());
        EXPECT_EQ(pane->pdfview()->frame(), CGRectMake(0, 0, width, 748));
        EXPECT_EQ(pane->pdfview()->frame(), pane->detailViewFrame());
        // The reader inside follows the new size.
        EXPECT_EQ(pane->pdfview()->pdfReaderViewCtrl()->view()->frame(), pane->pdfview()->bounds());
    }

    std::vector<KQMetadataPtr> images;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        images.push_back(localEntry(writeDocument(name, std::string("bytes of ") + name)));
    pane = openLocal(images[1], listOf(images));
    ASSERT_TRUE(pane->galleryView());
    for (double width : {1024.0, 704.0}) {
        ASSERT_TRUE(leftItem()->simulateTap());
        // 20 points of black between pages, past the pane's edge.
        EXPECT_EQ(pane->galleryView()->frame(), CGRectMake(0, 0, width + 20, 748));
        // The pages are laid out again for the new width.
        EXPECT_EQ(pane->galleryView()->contentSize().width, 3 * (width + 20));
        EXPECT_EQ(pane->galleryView()->contentOffset().x, width + 20);
    }
}

TEST_P(PaneMasterListTest, TheAutomaticPopUpAndDismissActInPortraitOnly)
{
    showRoot(UIDeviceOrientation::Portrait);
    waitForLaunchPopup();
    lastingPane->autoDismissMasterView();
    EXPECT_FALSE(masterPoppedUp());
    EXPECT_EQ(split()->masterPopover()->lastDismissAnimated(), false);
    lastingPane->autoPopupMasterView();
    EXPECT_TRUE(masterPoppedUp());
    EXPECT_EQ(split()->masterPopover()->anchorItem(), leftItem());
    // Asked again while it is up: it comes up again from the same button.
    lastingPane->autoPopupMasterView();
    EXPECT_TRUE(masterPoppedUp());
    EXPECT_EQ(split()->masterPopover()->lastDismissAnimated(), false);

    // Landscape, the list hidden by its button: the pane holds the list's
    // popover, yet neither the pop-up nor the dismiss acts.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    EXPECT_FALSE(masterPoppedUp());
    ASSERT_TRUE(leftItem()->simulateTap());
    ASSERT_TRUE(lastingPane->masterPopoverController());
    lastingPane->autoPopupMasterView();
    EXPECT_FALSE(masterPoppedUp());
    lastingPane->popupMasterView(nullptr);
    ASSERT_TRUE(masterPoppedUp());
    lastingPane->autoDismissMasterView();
    EXPECT_TRUE(masterPoppedUp());
    lastingPane->popupMasterView(nullptr);
    EXPECT_FALSE(masterPoppedUp());
}

TEST_P(PaneMasterListTest, ThePopUpButtonClosesThePanesOpenInMenuFirst)
{
    remotetest::ServerPeer peer(PeerKind::PyFtp, home);
    showRoot(UIDeviceOrientation::Portrait);
    waitForLaunchPopup();
    peer.folder->write("report.bin", "binary report");
    auto entry = remotetest::remoteEntry(peer.url("report.bin"), false, 13);
    entry->name = "report.bin";
    auto pane = openRemote(entry, {entry}, peer.info, true);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->docInteractionCtrl() && pane->docInteractionCtrl()->isMenuVisible(); }, 120));
    // Opening the file closed the list.
    EXPECT_FALSE(masterPoppedUp());

    ASSERT_TRUE(leftItem()->simulateTap());
    EXPECT_FALSE(pane->docInteractionCtrl()->isMenuVisible());
    EXPECT_TRUE(masterPoppedUp());
}

TEST_P(PaneMasterListTest, BeforeIOS7TheListsBarsAreDefaultWhileHiddenAndBlackWhileShown)
{
    struct Case {
        const char *version;
        UIBarStyle portrait;
        UIBarStyle landscape;
    };
    const Case cases[] = {
        {"6.1", UIBarStyle::Default, UIBarStyle::Black},
        {"7.0", UIBarStyle::Default, UIBarStyle::Default},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        UIDevice::currentDevice().setSystemVersion(c.version);
        showRoot(UIDeviceOrientation::Portrait);
        auto bars = root->navigationController();
        EXPECT_EQ(bars->navigationBar()->barStyle(), c.portrait);
        EXPECT_EQ(bars->toolbar()->barStyle(), c.portrait);
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
        EXPECT_EQ(bars->navigationBar()->barStyle(), c.landscape);
        EXPECT_EQ(bars->toolbar()->barStyle(), c.landscape);
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
        EXPECT_EQ(bars->navigationBar()->barStyle(), c.portrait);
        EXPECT_EQ(bars->toolbar()->barStyle(), c.portrait);
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, PaneMasterListTest, ::testing::Values(UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
