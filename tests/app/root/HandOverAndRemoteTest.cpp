// Files handed over by other applications, with real files in the container,
// and the window's remote-control commands for the playing audio player.
#include "AppTestKit.h"

#include "app/KQWindow.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"
#include "viewer/DetailViewController.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/media/MediaFixtures.h"
#include "util/CommonUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using apptest::AppTest;
using apptest::readAll;

namespace {

// Launches the delegate inside the test process and gives it input from outside: file URLs and
// remote-control events. The hand-over tests put real files into the Inbox, call the delegate, let
// the main loop run dry and then look at the disk, the top dialog or the viewer pane. The
// remote-control tests send events through the application to whatever player the window finds,
// first a recording one and then the real view. That player is reached through state shared by the
// whole process, so both tests clear what they installed before they end.
void writeFile(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives "title: message" for the top dialog, and an empty string when there is none or when it is
// not an alert view, since the cast then yields null.
std::string alertMessage()
{
    auto dialog = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    return dialog ? dialog->title() + ": " + dialog->message() : std::string();
}

class HandOver : public AppTest {
protected:
    void SetUp() override
    {
        // The base class comes first: it resets the interface and sets the idiom, preferences and
        // ports that the launch then runs with.
        AppTest::SetUp();
        delegate = launch();
        docs = container.home() + "/Documents";
        inbox = docs / "Inbox";
    }
    std::shared_ptr<KQAppDelegate> delegate;
    fs::path docs;
    fs::path inbox;
};

} // namespace

TEST_F(HandOver, AnArchiveMovesIntoTheDocumentsAndOnlyTheMessageShows)
{
    writeFile(inbox / "photos.zip", "PK zip bytes");
    // The answer is false here although the file is taken in, and it is false for refused URLs
    // too. It therefore says nothing about success, and the tests judge by the files and the
    // dialog.
    EXPECT_FALSE(delegate->handleOpenURL("file://" + (inbox / "photos.zip").string()));
    // Lets work queued on the main loop run before the dialog is read.
    platform::MainLoop::drain();
    EXPECT_EQ(readAll(docs / "photos.zip"), "PK zip bytes");
    EXPECT_FALSE(fs::exists(inbox)); // the empty Inbox is removed
    EXPECT_EQ(alertMessage(), std::string("Information: ") + KQAppDelegate::kSavedInLocal);
}

TEST_F(HandOver, ATakenNameGetsANumberAndAnInboxWithOtherFilesStays)
{
    writeFile(docs / "notes.zip", "old");
    writeFile(inbox / "notes.zip", "new");
    // This second file is what keeps the Inbox from being removed, unlike in the test above.
    writeFile(inbox / "other.txt", "stays");
    EXPECT_FALSE(delegate->handleOpenURL("file://" + (inbox / "notes.zip").string()));
    platform::MainLoop::drain();
    EXPECT_EQ(readAll(docs / "notes.zip"), "old");
    // Numbering starts at 2 for a taken name: "notes.zip" exists, so the newcomer becomes
    // "notes-2.zip" and the old file keeps its bytes.
    EXPECT_EQ(readAll(docs / "notes-2.zip"), "new");
    EXPECT_TRUE(fs::exists(inbox / "other.txt"));
}

TEST_F(HandOver, TheNameIsTheLastComponentOfTheDecodedPath)
{
    writeFile(inbox / "a b#1.zip", "spaced");
    // "%20" decodes to a space and "%23" to "#", giving "a b#1.zip". The decoded "#" belongs to
    // the name and must not cut it short as a fragment would.
    EXPECT_FALSE(delegate->handleOpenURL("file://" + inbox.string() + "/a%20b%231.zip"));
    // Read without draining the main loop first, so the move has to be finished when the call
    // returns.
    EXPECT_EQ(readAll(docs / "a b#1.zip"), "spaced");
}

TEST_F(HandOver, NamesThatAreNoFileNamesAreRefusedAndTheFileStays)
{
    writeFile(inbox / "keep.zip", "kept");
    // Four paths whose last component is no usable name: the bare root, "..", "." and a path
    // ending in a slash. Taking one of the last three as a name could move the Inbox or a folder
    // above it instead of a file.
    for (const char *url : {"file:///", "file://%s/..", "file://%s/.", "file://%s/"}) {
        std::string u = url;
        if (auto at = u.find("%s"); at != std::string::npos) u.replace(at, 2, inbox.string());
        EXPECT_FALSE(delegate->handleOpenURL(u)) << u;
    }
    // A URL of another scheme is refused as well, even though its last component looks like a file
    // name.
    EXPECT_FALSE(delegate->handleOpenURL("https://example.com/a.pdf"));
    platform::MainLoop::drain();
    EXPECT_EQ(readAll(inbox / "keep.zip"), "kept");
    // A refusal is silent: not even the message about the Inbox is shown.
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
    EXPECT_FALSE(fs::exists(docs / ".."/ "Documents" / "keep.zip"));
}

TEST_F(HandOver, AFileThatCannotMoveStaysInTheInboxWithTheInboxMessage)
{
    writeFile(inbox / "locked.zip", "inbox copy");
    // The documents folder refuses new entries, so the move fails.
    fs::permissions(docs, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(delegate->handleOpenURL("file://" + (inbox / "locked.zip").string()));
    // Write permission comes back before the checks, so that a failing check cannot leave a folder
    // that resists clean-up.
    fs::permissions(docs, fs::perms::owner_write, fs::perm_options::add);
    platform::MainLoop::drain();
    // The superuser is not held back by permission bits, so for it the move succeeds and these
    // expectations would not hold.
    if (::geteuid() != 0) {
        EXPECT_EQ(readAll(inbox / "locked.zip"), "inbox copy");
        EXPECT_EQ(alertMessage(), std::string("Information: ") + KQAppDelegate::kSavedInInbox);
    }
}

// Two namings follow each other here: the application copies the outside file into the Inbox under
// a free name, then the delegate moves that copy into the documents.
TEST_F(HandOver, TheConsoleCopiesIntoTheInboxUnderAFreeName)
{
    testsupport::TempDir outside;
    const std::string source = outside.file("report.zip");
    writeFile(source, "report");
    writeFile(inbox / "report.zip", "earlier");
    std::string why;
    auto copy = UIApplication::sharedApplication().handOverFile(source, &why);
    ASSERT_TRUE(copy) << why;
    // The Inbox copy counts from 1, while the delegate counts from 2 in the documents.
    // "report-1.zip" is free there, so the move adds no second number.
    EXPECT_EQ(*copy, (inbox / "report-1.zip").string());
    // The delegate moved the copy out under the copy's name; the other file
    // kept the Inbox.
    EXPECT_EQ(readAll(docs / "report-1.zip"), "report");
    EXPECT_EQ(readAll(inbox / "report.zip"), "earlier");
    // The source outside the container is copied, not moved, so it must still be there.
    EXPECT_EQ(readAll(source), "report");
    EXPECT_FALSE(UIApplication::sharedApplication().handOverFile(outside.file("missing.zip"), &why));
}

namespace {

// Notes each command in order and flips its state only on playOrStop, so a test sees both what was
// sent and whether the player ended up playing.
class RecordingPlayer : public RemoteControlledPlayer {
public:
    bool isPlaying() const override { return playing; }
    void playOrStop() override
    {
        playing = !playing;
        commands.push_back("playOrStop");
    }
    void nextTrack() override { commands.push_back("next"); }
    void previousTrack() override { commands.push_back("previous"); }
    bool playing = false;
    std::vector<std::string> commands;
};

// One event with the state before it, the exact commands expected and the state after it.
struct RemoteCase {
    UIEventSubtype subtype;
    bool playingBefore;
    std::vector<std::string> commands;
    bool playingAfter;
};

} // namespace

TEST_F(AppTest, RemoteControlEventsDriveThePlayingPlayer)
{
    launch();
    auto &app = UIApplication::sharedApplication();
    using S = UIEventSubtype;
    // The player offers a single playOrStop, so play and pause have to look at its state first.
    // Play on a silent player sends it and ends playing; play on a playing one sends nothing, as
    // the command would stop it.
    const RemoteCase cases[] = {
        {S::RemoteControlPlay, false, {"playOrStop"}, true},
        {S::RemoteControlPlay, true, {}, true},
        {S::RemoteControlPause, true, {"playOrStop"}, false},
        {S::RemoteControlPause, false, {}, false}, // a pause never starts a paused player
        {S::RemoteControlStop, true, {"playOrStop"}, false},
        {S::RemoteControlStop, false, {}, false},
        {S::RemoteControlTogglePlayPause, false, {"playOrStop"}, true},
        {S::RemoteControlTogglePlayPause, true, {"playOrStop"}, false},
        {S::RemoteControlNextTrack, true, {"next"}, true},
        {S::RemoteControlPreviousTrack, false, {"previous"}, false},
        {S::RemoteControlBeginSeekingForward, true, {}, true},
    };
    for (const auto &c : cases) {
        // A new player for every row, so commands recorded for one event cannot show up in the
        // next.
        auto player = std::make_shared<RecordingPlayer>();
        player->playing = c.playingBefore;
        // The lambda holds a share of the player, so the source keeps it alive until another
        // source replaces it.
        KQWindow::setNowPlayingSource([player] { return player; });
        // True for the seeking event too, which sends no command: the result does not tell whether
        // the player was told anything.
        EXPECT_TRUE(app.simulateRemoteControlEvent(c.subtype));
        EXPECT_EQ(player->commands, c.commands) << static_cast<int>(c.subtype) << " playing " << c.playingBefore;
        EXPECT_EQ(player->playing, c.playingAfter) << static_cast<int>(c.subtype);
    }
    // No player: nothing happens, for every subtype.
    KQWindow::setNowPlayingSource([] { return std::shared_ptr<RemoteControlledPlayer>(); });
    for (auto subtype : {S::RemoteControlPlay, S::RemoteControlNextTrack, S::RemoteControlTogglePlayPause})
        EXPECT_TRUE(app.simulateRemoteControlEvent(subtype)); // reaches the delegate, which ignores it
    // An empty function, unlike the one above that returns a null player, removes the source, so
    // the window no longer depends on this test.
    KQWindow::setNowPlayingSource({});
}

// The real audio player view held by the shared holder, decoding real
// files: the window's commands reach it without any installation.
TEST_F(AppTest, RemoteControlEventsReachTheSharedAudioPlayerView)
{
    launch();
    auto &app = UIApplication::sharedApplication();
    auto &holder = AudioNowPlaying::sharedAudioNowPlaying();
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback{dir.path()};
    auto entry = std::make_shared<KQMetadata>();
    entry->path = mediatest::makeTone(dir.file("one.mp3"), 5);
    entry->name = "one.mp3";
    entry->isLocalFile = true;
    auto view = AudioPlayerView::initWithFrameIsLocalFiles(CGRectMake(0, 0, 320, 480), true);
    view->setFiles({entry});
    // Made after the view, so that it lets the worker go before the view
    // (which waits for its worker) is destroyed.
    mediatest::HeldWorkers workers;
    holder.setAudioPlayerView(view);
    view->preparePlayer();
    // Commands start only once a worker is held, so the steps below run against a player at a
    // known point.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return workers.held() > 0; }, 120));
    ASSERT_TRUE(holder.playing());

    using S = UIEventSubtype;
    // One view goes through all the steps, so each row starts from the state the row before left
    // and their order matters. It plays at first, is paused and stopped, plays again, and the last
    // toggle leaves it playing.
    const std::pair<S, bool> steps[] = {
        {S::RemoteControlPlay, true}, // already playing: nothing changes
        {S::RemoteControlPause, false},
        {S::RemoteControlPause, false}, // a pause never starts a paused player
        {S::RemoteControlStop, false},
        {S::RemoteControlPlay, true},
        {S::RemoteControlStop, false},
        {S::RemoteControlTogglePlayPause, true},
        {S::RemoteControlTogglePlayPause, false},
        {S::RemoteControlBeginSeekingForward, false}, // ignored
        {S::RemoteControlTogglePlayPause, true},
    };
    int step = 0;
    for (auto [subtype, playingAfter] : steps) {
        SCOPED_TRACE(step++);
        EXPECT_TRUE(app.simulateRemoteControlEvent(subtype));
        // The view, its inner player and the holder must agree after each step; a command that
        // reached just one of them would show here.
        EXPECT_EQ(view->isPlaying(), playingAfter);
        EXPECT_EQ(view->player()->isPlaying(), playingAfter);
        EXPECT_EQ(holder.playing(), playingAfter);
    }
    // Once the holder lets the view go, the window takes nothing and the
    // view hears nothing.
    holder.setAudioPlayerView(nullptr);
    // The last step left the view playing, so a toggle that still reached it would be seen as a
    // change.
    const bool wasPlaying = view->isPlaying();
    EXPECT_FALSE(KQWindow::nowPlaying());
    EXPECT_TRUE(app.simulateRemoteControlEvent(S::RemoteControlTogglePlayPause)); // the delegate's
    EXPECT_EQ(view->isPlaying(), wasPlaying);
    // The worker is let go before the teardown, so that nothing waits for a worker that is still
    // held.
    workers.release();
    view->teardown();
    platform::MainLoop::drain();
}

namespace {

// Replaces the base SetUp instead of adding to it, so the interface is prepared once, on the idiom
// under test. The launch is left to the test.
class HandOverToTheViewer : public AppTest, public ::testing::WithParamInterface<UIUserInterfaceIdiom> {
protected:
    void SetUp() override { setUpApp(GetParam()); }
};

} // namespace

// The launch installs the real viewer pane: the iPad's lasting pane takes
// the file, the iPhone pushes a new pane for it.
TEST_P(HandOverToTheViewer, ASupportedFileWithATakenNameOpensUnderItsHandedOverName)
{
    auto delegate = launch();
    const fs::path docs = container.home() + "/Documents";
    writeFile(docs / "notes.txt", "first");
    writeFile(docs / "Inbox" / "notes.txt", "handed over text\n");
    EXPECT_FALSE(delegate->handleOpenURL("file://" + (docs / "Inbox" / "notes.txt").string()));
    platform::MainLoop::drain();
    EXPECT_EQ(readAll(docs / "notes-2.txt"), "handed over text\n");
    EXPECT_EQ(readAll(docs / "notes.txt"), "first");
    EXPECT_EQ(UIDialogView::topDialog(), nullptr) << alertMessage(); // opened, no message
    auto root = delegate->rootViewController();
    std::shared_ptr<DetailViewController> pane;
    if (GetParam() == UIUserInterfaceIdiom::Pad) {
        pane = std::dynamic_pointer_cast<DetailViewController>(root->detailViewController());
        // The lasting pane shows the file without anything being pushed: the server list stays on
        // top of the navigation stack.
        EXPECT_EQ(root->navigationController()->topViewController(), root->serverViewController());
    } else {
        // Without a lasting pane the file's viewer has to be the controller on top of the stack.
        EXPECT_FALSE(root->detailViewController());
        pane = std::dynamic_pointer_cast<DetailViewController>(root->navigationController()->topViewController());
    }
    ASSERT_TRUE(pane);
    auto entry = pane->metadata();
    ASSERT_TRUE(entry);
    // Name and path differ on purpose: the user sees the name the file was handed over with, while
    // the path points to the numbered file that really holds it.
    EXPECT_EQ(entry->name, "notes.txt");
    EXPECT_EQ(entry->path, (docs / "notes-2.txt").string());
    EXPECT_EQ(entry->localPath, entry->path);
    EXPECT_TRUE(entry->isLocalFile);
    // A local file has no server behind it, so the pane must carry none.
    EXPECT_FALSE(pane->serverInfo());
    ASSERT_TRUE(pane->folderContents());
    ASSERT_EQ(pane->folderContents()->size(), 1u);
    // The list holds this one entry and not the other documents, so "notes.txt", which lies in the
    // same folder, is not among the pane's contents.
    EXPECT_EQ(pane->folderContents()->front(), entry);
}

// Each idiom gets a readable ending, "iPhone" or "iPad", in place of an index; the endings must
// differ, as test names have to be unique.
INSTANTIATE_TEST_SUITE_P(Idioms, HandOverToTheViewer,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         [](const auto &info) { return std::string(info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone"); });
