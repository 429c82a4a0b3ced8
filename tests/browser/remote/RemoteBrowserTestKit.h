// What the remote browser tests share: a fresh container with the database
// open, the chosen idiom, a window whose navigation controller starts at a
// plain screen, instant deliberate waits, one running peer with its saved
// record, and helpers that open a browser, wait for its listing, answer
// dialogs and read the database with a connection of their own. Nothing
// queued or shown survives a test.
//
// Threads: the test's thread (the stand-in's main thread).
#pragma once

#include "browser/ServerFolderListViewController.h"
#include "platform/uikit/UIKit.h"
#include "tests/remote/operations/ServerPeer.h"
#include "tests/remote/testkit/RemoteTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace browsertest {

// Rows of a table read through SQLite's C API.
std::vector<std::map<std::string, std::string>> queryDatabase(const std::string &sql);

// Every file and folder below a folder (relative paths, sorted) with the
// size of each file: a snapshot to compare before and after.
std::map<std::string, std::string> snapshotFolder(const std::string &folder);

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info);

class RemoteBrowserTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }

    // Starts a peer and saves its record; answers the record.
    ServerInfoPtr startPeer(remotetest::PeerKind kind, testsupport::PyFtpOptions options = {},
                            testsupport::ProftpdOptions proftpdOptions = {});
    // The served folder's entry as the server list builds it.
    KQMetadataPtr servedFolderEntry() const;
    KQMetadataPtr servedEntry(const std::string &relative, bool isDir) const;
    // Pushes a browser for the folder (default: the served folder) and waits
    // for its first listing to end.
    std::shared_ptr<ServerFolderListViewController> openBrowser(KQMetadataPtr folder = nullptr);
    bool waitListed(const std::shared_ptr<ServerFolderListViewController> &browser, double seconds = 60);
    // Names of the listing in display order.
    static std::vector<std::string> names(const KQMetadataList &entries);

    // The dialog on top (waits for it), or none.
    std::shared_ptr<UIDialogView> waitDialog(const std::string &title, double seconds = 60);
    std::shared_ptr<UIAlertView> waitAlert(const std::string &title, double seconds = 60);
    // Taps a button of the top dialog and lets its callback run.
    void tap(const std::shared_ptr<UIDialogView> &dialog, const std::string &button);
    // Selects rows in edit mode by name.
    void selectByName(const std::shared_ptr<ServerFolderListViewController> &browser,
                      const std::vector<std::string> &names);
    // Lists the served folder through a new proxy and waits for the answer.
    // The server's listing session runs one listing at a time, so every
    // listing started before has answered (and its answer is queued) by then.
    bool waitForEarlierListings(double seconds = 300);
    // Waits until the scheduler runs nothing.
    bool waitTransfersIdle(double seconds = 120);

    remotetest::RemoteTestHome home;
    remotetest::InstantDelays delays;
    std::unique_ptr<remotetest::ServerPeer> peer;
    ServerInfoPtr server;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
};

} // namespace browsertest
