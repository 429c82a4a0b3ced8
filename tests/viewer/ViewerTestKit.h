// What the viewer pane tests share: a fresh container with the database
// open, the chosen idiom, a window showing the pane as the application does
// (iPhone: a navigation controller that panes are pushed on; iPad: the
// lasting pane at the root of a navigation controller), the pane installed
// for the browsers, instant deliberate waits, and waits on the pane's own
// state. Nothing queued or shown survives a test.
//
// Threads: the test's thread (the stand-in's main thread).
#pragma once

#include "platform/uikit/UIKit.h"
#include "tests/remote/operations/ServerPeer.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Programs.h"
#include "util/KQMetadata.h"
#include "viewer/DetailViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace viewertest {

// Runs the built program on the container at home with the browsers (no
// lock), the given script and further options (an idiom); the script is
// written beside home.
testsupport::ProgramResult runBrowsersScript(const std::filesystem::path &home, const std::string &script,
                                             const std::vector<std::string> &options);

// The folders of the container's outbox (each mail or hand-over written).
std::vector<std::filesystem::path> outboxFolders(const std::filesystem::path &home);

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info);

// The first two columns of every row a query answers, read with SQLite's
// C API from the database file ("<null>" for a null).
std::vector<std::pair<std::string, std::string>> twoColumnRows(const std::string &database, const std::string &sql);
// Rows of the history and favourites tables of the test's container:
// file_path and server_uuid of every row, in insertion order.
std::vector<std::pair<std::string, std::string>> historyRows();
std::vector<std::pair<std::string, std::string>> favoriteRows();

// The entry of that name in a folder listing (a test failure when none).
KQMetadataPtr entryNamed(const KQMetadataList &entries, const std::string &name);
// The bar item the console names so ("<save_bar.png>", "Go"); a test
// failure when none.
UIBarButtonItemPtr barItemNamed(const std::vector<UIBarButtonItemPtr> &items, const std::string &text);
// The alert on top when it has that title and message (and, when given,
// exactly those buttons); a test failure and none otherwise.
std::shared_ptr<UIAlertView> alertShown(const std::string &title, const std::string &message,
                                        const std::vector<std::string> &buttons = {});
// Serves a file from the peer's folder and answers the entry the remote
// browser lists for it.
KQMetadataPtr servedEntry(remotetest::ServerPeer &peer, const std::string &name, const std::string &contents);
// Reads every text as UTF-8 (on), so that a save never depends on what
// encoding detection makes of the text, or back to detection (off); saved.
void readTextsAsUtf8(bool on);

class ViewerTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }

    // Writes a file below the documents folder; answers its path.
    std::string writeDocument(const std::string &relative, const std::string &bytes = "x");
    // The entry the local browser makes for a file of the documents folder.
    static KQMetadataPtr localEntry(const std::string &path);
    // Entries of a folder listing, in the given order.
    static std::shared_ptr<KQMetadataList> listOf(const std::vector<KQMetadataPtr> &entries);

    // Opens a local file as the browsers do (ViewerPanes::open) and answers
    // the pane that shows it (the lasting one on the iPad, the pushed one on
    // the iPhone).
    std::shared_ptr<DetailViewController> openLocal(const KQMetadataPtr &entry,
                                                    std::shared_ptr<KQMetadataList> siblings = nullptr);
    // Opens a remote file as the remote browser does, through the installed
    // remote file viewer; answers the pane.
    std::shared_ptr<DetailViewController> openRemote(const KQMetadataPtr &entry, const KQMetadataList &siblings,
                                                     const ServerInfoPtr &server, bool openIn = false);
    // Waits until the pane's local read has handed the file over and its
    // overlay has gone.
    bool waitShown(const std::shared_ptr<DetailViewController> &pane, double seconds = 60);
    // Waits for a dialog with that title on top.
    std::shared_ptr<UIDialogView> waitDialog(const std::string &title, double seconds = 60);
    // Turns media streaming on or off.
    static void setStreaming(bool on);
    // The navigation controller the pane sits in.
    std::shared_ptr<UINavigationController> navigationOf(const std::shared_ptr<DetailViewController> &pane) const;

    remotetest::RemoteTestHome home;
    remotetest::InstantDelays delays;
    std::string docs;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<DetailViewController> lastingPane; // iPad
};

} // namespace viewertest
