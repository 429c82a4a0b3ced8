// iPad: a remote text open in the lasting pane is renamed with the remote
// browser's Rename, then moved into a subfolder with a queued Move, each
// while the pane shows it with an edit; each save puts the edit into the
// file under its new path and never makes the old name again. Against
// pyftpdlib, with the browser beside the pane in the split view.
#include "ViewerTestKit.h"

#include "browser/ServerFolderListViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionService.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/ServerInfoService.h"

namespace viewertest {
namespace {

using remotetest::PeerKind;

class RemoteMovedUnderPaneTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        readTextsAsUtf8(true);
        // Each tap a second after the last, past the iPad's double-tap guard.
        ServerFolderListViewController::setTapClockForTesting([t = 0.0]() mutable { return t += 1; });
    }
    void TearDown() override
    {
        // Nothing queued here may run into the next test.
        auto queue = TransmissionViewController::sharedTransmissionViewController();
        auto *table = queue->taskTableForTransmissionType(kTransmissionTypeMove);
        while (table && !table->empty()) {
            auto task = table->begin()->second;
            table->erase(table->begin());
            if (task)
                task->cancelTransfer();
        }
        queue->clearAllRows();
        platform::MainLoop::drain();
        ServerFolderListViewController::setTapClockForTesting({});
        readTextsAsUtf8(false);
        ViewerTest::TearDown();
    }
    // The row of that name once the browser has listed it; -1 when it never
    // does.
    int rowNamed(const std::shared_ptr<ServerFolderListViewController> &browser, const std::string &name)
    {
        int row = -1;
        platform::MainLoop::runUntil(
            [&] {
                if (browser->isListing())
                    return false;
                for (size_t i = 0; i < browser->contents().size(); ++i)
                    if (browser->contents()[i]->name == name)
                        row = int(i);
                return row >= 0;
            },
            60);
        return row;
    }
    bool saveAndWait(const std::shared_ptr<DetailViewController> &pane)
    {
        pane->saveFile();
        const bool ended = platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing(); }, 120);
        platform::MainLoop::drain();
        return ended;
    }
};

TEST_P(RemoteMovedUnderPaneTest, ASaveAfterARenameAndAMoveWritesTheFileUnderItsNewPath)
{
    remotetest::ServerPeer peer(PeerKind::PyFtp, home);
    // Saved, as the queue finds its rows' server by its id.
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(peer.info));
    auto server = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(peer.info->serverID());
    ASSERT_TRUE(server);
    peer.folder->write("note.txt", "the old text\n");
    peer.folder->mkdir("sub");
    auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, server);
    auto folder = remotetest::remoteEntry(peer.folderURL, true);
    folder->name = "/";
    browser->setCurrentFolderMeta(folder);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    auto split = std::make_shared<UISplitViewController>();
    window->setRootViewController(nullptr);
    split->setViewControllers({UINavigationController::create(browser), navigation});
    window->setRootViewController(split);

    int row = rowNamed(browser, "note.txt");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath::indexPathForRowInSection(row, 0)));
    auto pane = lastingPane;
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitShown(pane));
    ASSERT_EQ(pane->road(), ViewerRoad::Text);

    // Renamed while the pane shows it with an edit.
    pane->textReaderView()->setText("the renamed text\n");
    browser->switchToEditMode();
    browser->renameEntryTo(row, "note2.txt");
    // Done once the browser lists the new name.
    ASSERT_GE(rowNamed(browser, "note2.txt"), 0);
    ASSERT_TRUE(saveAndWait(pane));
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
    EXPECT_EQ(peer.folder->read("note2.txt"), "the renamed text\n");
    EXPECT_FALSE(peer.folder->exists("note.txt"));
    EXPECT_EQ(pane->title(), "note2.txt");

    // Moved into the subfolder by the transfer queue, then saved again.
    row = rowNamed(browser, "note2.txt");
    ASSERT_GE(row, 0);
    const int sub = rowNamed(browser, "sub");
    ASSERT_GE(sub, 0);
    auto subFolder = browser->contents()[size_t(sub)];
    browser->switchToViewMode();
    browser->switchToEditMode();
    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath::indexPathForRowInSection(row, 0)));
    ASSERT_EQ(browser->selectedItems().size(), 1u);
    pane->textReaderView()->setText("the moved text\n");
    browser->didPickServerWithFolderWithAction(server, subFolder, 1);
    // The queue runs its rows while its screen is up.
    auto queue = TransmissionViewController::sharedTransmissionViewController();
    queue->viewWillAppear(false);
    queue->viewDidAppear(false);
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            return TransmissionService::sharedTransmissionService()
                       ->allTransmissionInfosWithTransmissionTypeTransmissionStatus(kTransmissionTypeMove,
                                                                                   kTransmissionStatusFinished)
                       .size() == 1;
        },
        120));
    platform::MainLoop::drain();
    ASSERT_TRUE(peer.folder->exists("sub/note2.txt"));
    UIDialogView::dismissAllWithoutCallbacks();
    ASSERT_TRUE(saveAndWait(pane));
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
    EXPECT_EQ(peer.folder->read("sub/note2.txt"), "the moved text\n");
    EXPECT_FALSE(peer.folder->exists("note2.txt"));
    EXPECT_FALSE(peer.folder->exists("note.txt"));
    EXPECT_EQ(pane->metadata()->path, peer.url("sub/note2.txt"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, RemoteMovedUnderPaneTest, ::testing::Values(UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
