// Remote files opened in the viewer pane as the remote browser opens them,
// against real peers: pyftpdlib (its command log counts the downloads) and
// proftpd (the cached copy tells whether it was fetched). The cache's
// freshness, the gallery and streaming roads, download errors, Open In,
// leaving an iPhone pane during its download, and the history rows.
#include "ViewerTestKit.h"

#include "platform/console/Console.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "tests/support/common/GivenBackWatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "server/StreamHttpServerService.h"
#include "util/AppPreference.h"
#include "tests/support/common/TestFiles.h"

#include <sstream>

namespace viewertest {
namespace {

using remotetest::PeerKind;

// A fixed modification date (Unix seconds) for entries and cached copies.
constexpr time_t kEntryTime = 1600000000;

// Every test calls start first: served, cachePath, writeCache and retrCount all read the peer or
// the server that start sets.
class RemoteRoadsTest : public ViewerTest {
protected:
    // May be called again within one test, as the loops over peer kinds do. The new peer is built
    // before the assignment destroys the old one. Entries and cache paths made earlier belong to
    // the former server, so each round makes its own.
    void start(PeerKind kind, testsupport::PyFtpOptions options = {})
    {
        peer = std::make_unique<remotetest::ServerPeer>(kind, home, options);
        server = peer->info;
    }
    // The entry the remote browser lists for a served file, dated kEntryTime.
    KQMetadataPtr served(const std::string &name, const std::string &contents)
    {
        auto entry = servedEntry(*peer, name, contents);
        // A known date gives writeCache something to match or miss: a copy stamped kEntryTime
        // counts as current, one stamped 60 seconds later does not.
        entry->timestamp = platform::dateFromUnixTime(double(kEntryTime));
        return entry;
    }
    // Asks the wrapper for the path instead of building it here, so the tests follow whatever
    // cache layout the wrapper uses.
    std::string cachePath(const KQMetadataPtr &entry) const
    {
        return WrapperPorxy::cachePathForMetadataWithServerInfo(entry, server);
    }
    // Plants a copy in the cache as if an earlier download had left it. A failed assertion here
    // returns from this helper alone; the calling test goes on.
    void writeCache(const KQMetadataPtr &entry, const std::string &contents, time_t stamp)
    {
        const std::string path = cachePath(entry);
        // The call answers an error that tests as false on success, hence ASSERT_FALSE.
        ASSERT_FALSE(platform::fs::writeFileAtomically(path, contents));
        // Must follow the write, which gives the file the current time as its modification date.
        testsupport::setModificationTime(path, stamp);
    }
    // RETR is the FTP command that fetches a file, so this is the number of downloads since the
    // log was last cleared. A peer without pyftpdlib's log answers -1, which equals neither 0 nor
    // 1, so callers check peer->pyftpd first or start a PyFtp peer.
    int retrCount() const { return peer->pyftpd ? peer->pyftpd->countCommands("RETR") : -1; }
    // Waits until the pane's download ended (successfully or not).
    bool waitDownloaded(const std::shared_ptr<DetailViewController> &pane)
    {
        // True at once if no download is running, so it has meaning only after the file was
        // opened. False when the limit of 120 runs out first.
        return platform::MainLoop::runUntil([&] { return !pane->isDownloading(); }, 120);
    }
    // Keeps the order of the list, so a comparison checks both which files a road picked and how
    // it ordered them.
    static std::vector<std::string> names(const KQMetadataList &entries)
    {
        std::vector<std::string> out;
        for (const auto &e : entries)
            out.push_back(e->name);
        return out;
    }

    // Owned here, so the server lives until the fixture goes or start replaces it.
    std::unique_ptr<remotetest::ServerPeer> peer;
    // The current peer's own info; tests compare it with what the pane, its roads and the
    // streaming service report.
    ServerInfoPtr server;
};

// Runs four states of the cache against both peers. The server's text and the planted copy differ,
// so the contents found at the end tell whether a fetch took place, even for proftpd, which has no
// command count.
TEST_P(RemoteRoadsTest, ACachedCopyWithTheEntrysDateOpensWithoutDownloadingElseItIsFetchedOnce)
{
    enum class Cache { Current, OtherDate, Missing, CurrentButEntryUndated };
    struct Case {
        Cache cache;
        bool fetched;
    };
    const std::vector<Case> cases = {
        {Cache::Current, false},
        {Cache::OtherDate, true},
        {Cache::Missing, true},
        {Cache::CurrentButEntryUndated, true},
    };
    for (PeerKind kind : {PeerKind::PyFtp, PeerKind::Proftpd}) {
        start(kind);
        int n = 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(remotetest::peerKindName(kind) + " case " + std::to_string(n));
            // A name for each case keeps the copy fetched in one case from serving as the cache of
            // the next.
            const std::string name = "note" + std::to_string(n++) + ".txt";
            auto entry = served(name, "the server's text of " + name);
            // Without a date the entry cannot show that the copy is current, so the file is
            // fetched although the copy carries kEntryTime.
            if (c.cache == Cache::CurrentButEntryUndated)
                entry->timestamp.reset();
            // The OtherDate copy is a minute newer than the entry and is still fetched again: the
            // dates have to match, and being newer is not enough.
            if (c.cache != Cache::Missing)
                writeCache(entry, "an old copy", c.cache == Cache::OtherDate ? kEntryTime + 60 : kEntryTime);
            // Drops the commands of the earlier cases, so that the count below is this case's
            // alone: 1 when fetched, 0 when not.
            if (peer->pyftpd)
                peer->pyftpd->clearCommands();

            auto pane = openRemote(entry, {entry}, server);
            ASSERT_TRUE(pane);
            // Has to be checked before waitShown, which runs the main loop until the download is
            // over and the text is up.
            if (c.fetched) {
                // Cleared, with the download toolbar up, while the file comes.
                EXPECT_TRUE(pane->isDownloading());
                EXPECT_TRUE(pane->loadingProgressView());
                EXPECT_FALSE(navigationOf(pane)->isToolbarHidden());
                EXPECT_EQ(pane->road(), ViewerRoad::None);
            }
            ASSERT_TRUE(waitShown(pane));
            EXPECT_FALSE(pane->isDownloading());
            EXPECT_EQ(pane->road(), ViewerRoad::Text);
            EXPECT_EQ(pane->title(), name);
            EXPECT_EQ(entry->localPath, cachePath(entry));
            EXPECT_EQ(testsupport::readFile(cachePath(entry)),
                      c.fetched ? "the server's text of " + name : "an old copy");
            if (peer->pyftpd) {
                EXPECT_EQ(retrCount(), c.fetched ? 1 : 0);
            }
            EXPECT_FALSE(UIDialogView::topDialog());
        }
    }
}

// The gallery takes the images out of the folder and keeps their order. The opened c.png is third
// in the folder, index 2, but with b.txt left out it is page 1 of a.jpg and c.png.
TEST_P(RemoteRoadsTest, ARemoteImageOpensTheGalleryAtOnceWithoutAPaneDownload)
{
    start(PeerKind::PyFtp);
    auto first = served("a.jpg", "jpeg a");
    auto text = served("b.txt", "text");
    auto image = served("c.png", "png c");
    peer->pyftpd->clearCommands();
    auto pane = openRemote(image, {first, text, image}, server);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->road(), ViewerRoad::Gallery);
    EXPECT_FALSE(pane->isDownloading());
    ASSERT_TRUE(pane->galleryRoad());
    EXPECT_EQ(names(pane->galleryRoad()->files), (std::vector<std::string>{"a.jpg", "c.png"}));
    EXPECT_EQ(pane->galleryRoad()->currentPage, 1);
    EXPECT_EQ(pane->galleryRoad()->serverInfo, server);
    EXPECT_EQ(pane->title(), "c.png");
    // Lets work queued by the opening run first, so that a download it had started would show in
    // the count.
    platform::MainLoop::drain();
    EXPECT_EQ(retrCount(), 0);
}

TEST_P(RemoteRoadsTest, WithStreamingOnAudioAndMoviesAreNeverFetched)
{
    for (PeerKind kind : {PeerKind::PyFtp, PeerKind::Proftpd}) {
        SCOPED_TRACE(remotetest::peerKindName(kind));
        start(kind);
        setStreaming(true);
        auto song = served("song.mp3", "mp3 bytes");
        auto other = served("other.ogg", "ogg bytes");
        auto text = served("readme.txt", "text");
        auto movie = served("clip.mp4", "mp4 bytes");
        // Mixes the kinds on purpose: the audio road has to leave out the text and the movie,
        // which moves other.ogg from index 2 in the folder to index 1 in the play list.
        const KQMetadataList folder{song, text, other, movie};
        auto streaming = StreamHttpServerService::sharedHttpServerService();

        auto pane = openRemote(other, folder, server);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->road(), ViewerRoad::Audio);
        // The entry is given its cache path although no file is there, as the next check shows; a
        // set localPath is therefore no sign of a finished download.
        EXPECT_EQ(other->localPath, cachePath(other));
        EXPECT_FALSE(platform::fs::existsAtPath(other->localPath));
        // The streaming service is one shared object that holds a single entry and server at a
        // time. Here it holds the song, and after the movie is opened below it holds the movie.
        EXPECT_EQ(streaming->metadata(), other);
        EXPECT_EQ(streaming->serverInfo(), server);
        ASSERT_TRUE(pane->audioRoad());
        EXPECT_EQ(names(pane->audioRoad()->files), (std::vector<std::string>{"song.mp3", "other.ogg"}));
        EXPECT_EQ(pane->audioRoad()->currentFileIndex, 1);
        EXPECT_FALSE(pane->audioRoad()->isLocalFiles);

        pane = openRemote(movie, folder, server);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->road(), ViewerRoad::StreamMovie);
        EXPECT_EQ(movie->localPath, cachePath(movie));
        EXPECT_FALSE(platform::fs::existsAtPath(movie->localPath));
        EXPECT_EQ(streaming->metadata(), movie);
        EXPECT_EQ(streaming->serverInfo(), server);
        ASSERT_TRUE(pane->movieRoad());
        EXPECT_EQ(pane->movieRoad()->source, MovieRoad::Stream);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test. The port after the colon is left open.
        EXPECT_EQ(pane->movieRoad()->url.rfind("http://127.0.0.1:", 0), 0u) << pane->movieRoad()->url;

        platform::MainLoop::drain();
        // For proftpd the missing files at the cache paths, checked above, stand in for the count.
        if (peer->pyftpd) {
            EXPECT_EQ(retrCount(), 0);
        }
        EXPECT_FALSE(pane->isDownloading());
        // The players may report that these bytes are no media.
        UIDialogView::dismissAllWithoutCallbacks();
        // The next round turns streaming on again for itself, so each peer starts from the same
        // setting.
        setStreaming(false);
    }
}

// The counterpart of the streaming case: the song is downloaded once, then played as a local file.
// Its sibling song.mp3 has no part in the list, so the index is 0 rather than its folder position
// 1.
TEST_P(RemoteRoadsTest, WithStreamingOffARemoteSongIsFetchedAndPlaysAlone)
{
    start(PeerKind::PyFtp);
    // No setting at all reads as off.
    AppPreference::sharedAppPreference()->removeValueForKey(DetailViewController::kEnableMediaStreamingKey);
    auto song = served("song.mp3", "mp3 bytes");
    auto other = served("other.ogg", "ogg bytes");
    auto pane = openRemote(other, {song, other}, server);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return pane->road() == ViewerRoad::Audio; }, 120));
    EXPECT_EQ(retrCount(), 1);
    EXPECT_EQ(testsupport::readFile(cachePath(other)), "ogg bytes");
    ASSERT_TRUE(pane->audioRoad());
    EXPECT_EQ(pane->audioRoad()->files, (KQMetadataList{other}));
    EXPECT_EQ(pane->audioRoad()->currentFileIndex, 0);
    EXPECT_TRUE(pane->audioRoad()->isLocalFiles);
}

TEST_P(RemoteRoadsTest, AStreamURLThatCannotBeHadShowsTheErrorAndNoPlayer)
{
    start(PeerKind::PyFtp);
    setStreaming(true);
    auto movie = served("clip.mp4", "mp4 bytes");
    // A copy that is not in this server's cache has no stream URL.
    movie->localPath = writeDocument("clip.mp4", "mp4 bytes");
    // Opened by hand, step by step, because the entry already carries a localPath of its own. The
    // server is set before either way of loading, as the stream URL is asked for during the load.
    auto pane = pad() ? lastingPane : DetailViewController::initWithMetadata(movie);
    pane->setServerInfo(server);
    if (pad()) {
        pane->reloadFileWithMetadata(movie);
    } else {
        navigation->pushViewControllerAnimated(pane, false);
        pane->loadFile();
    }
    auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog("Error"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Cannot get the server stream URL");
    EXPECT_EQ(alert->shownButtonTitles(), (std::vector<std::string>{"OK"}));
    EXPECT_FALSE(pane->movieRoad());
    EXPECT_NE(pane->road(), ViewerRoad::StreamMovie);
}

// A failed plain download leaves the pane on no road with its progress view and toolbar still up,
// unlike a failed Open In, which clears them.
TEST_P(RemoteRoadsTest, ADownloadErrorShowsItsDescriptionAndKeepsTheDownloadToolbar)
{
    start(PeerKind::PyFtp);
    auto gone = served("gone.txt", "soon gone");
    // The entry was made while the file existed; removing the file afterwards leaves a listed name
    // that the server can no longer deliver.
    ASSERT_FALSE(platform::fs::removeItem(peer->folder->path() + "/gone.txt"));
    auto pane = openRemote(gone, {gone}, server);
    ASSERT_TRUE(pane);
    // Waits for the end of the download rather than for a shown file, since nothing will be shown.
    ASSERT_TRUE(waitDownloaded(pane));
    auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog("Error"));
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->message().empty());
    EXPECT_EQ(alert->shownButtonTitles(), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(pane->road(), ViewerRoad::None);
    EXPECT_TRUE(pane->loadingProgressView());
    EXPECT_FALSE(navigationOf(pane)->isToolbarHidden());
}

// Both rounds download the file and offer its URL. They differ in whether an application is there
// to take it, which decides between a visible menu and an alert.
TEST_P(RemoteRoadsTest, OpenInDownloadsThenOffersTheMenuOrSaysNoAppTakesIt)
{
    start(PeerKind::Proftpd);
    for (bool anyApp : {true, false}) {
        SCOPED_TRACE(anyApp ? "an application" : "no application");
        // Empties the list of offered URLs, so that the check below finds exactly the one of this
        // round.
        UIDocumentInteractionController::clearRecords();
        UIDocumentInteractionController::setApplicationsForTesting(anyApp ? std::vector<std::string>{"Files"}
                                                                          : std::vector<std::string>{});
        // Two names give two cache paths, so the wait on the URL can tell this round's menu from
        // the one before.
        const std::string name = anyApp ? "report.bin" : "other.bin";
        auto entry = served(name, "binary " + name);
        auto pane = openRemote(entry, {entry}, server, true);
        ASSERT_TRUE(pane);
        EXPECT_TRUE(pane->loadingProgressView());
        // The iPad's lasting pane still holds the menu of the first round.
        const std::string copyURL = platform::url::fileURLWithPath(cachePath(entry));
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return pane->docInteractionCtrl() && pane->docInteractionCtrl()->URL() == copyURL; }, 120));
        EXPECT_EQ(entry->localPath, cachePath(entry));
        EXPECT_EQ(testsupport::readFile(entry->localPath), "binary " + name);
        EXPECT_EQ(pane->title(), name);
        EXPECT_EQ(UIDocumentInteractionController::offeredURLs(),
                  (std::vector<std::string>{platform::url::fileURLWithPath(entry->localPath)}));
        if (anyApp) {
            EXPECT_TRUE(pane->docInteractionCtrl()->isMenuVisible());
            platform::MainLoop::drain();
            // The menu is the only thing shown: no alert over it.
            EXPECT_FALSE(std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog()));
        } else {
            auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog(""));
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), "No Open In supported app is available!");
            EXPECT_EQ(alert->shownButtonTitles(), (std::vector<std::string>{"OK"}));
            alert->simulateTapButtonWithTitle("OK");
        }
    }
}

// The file vanishes from the server after its entry was made. No menu is built, no URL is offered,
// and the pane goes back to an empty title with its toolbar hidden.
TEST_P(RemoteRoadsTest, AFailedOpenInDownloadShowsTheErrorAndClearsThePane)
{
    start(PeerKind::PyFtp);
    auto gone = served("gone.bin", "soon gone");
    ASSERT_FALSE(platform::fs::removeItem(peer->folder->path() + "/gone.bin"));
    auto pane = openRemote(gone, {gone}, server, true);
    ASSERT_TRUE(pane);
    auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog("Error", 120));
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->message().empty());
    EXPECT_FALSE(pane->docInteractionCtrl());
    EXPECT_TRUE(UIDocumentInteractionController::offeredURLs().empty());
    EXPECT_EQ(pane->title(), "");
    EXPECT_TRUE(navigationOf(pane)->isToolbarHidden());
}

TEST_P(RemoteRoadsTest, ARemoteFileIsRecordedOnceUnderItsCachePathWithItsServer)
{
    start(PeerKind::PyFtp);
    auto entry = served("kept.txt", "kept");
    auto image = served("pic.jpg", "jpeg");
    // Opening the same file twice must leave one row, keyed by cache path and server id. The image
    // in the same folder gets none, as it was not opened.
    for (int round = 0; round < 2; ++round) {
        auto pane = openRemote(entry, {entry, image}, server);
        ASSERT_TRUE(waitShown(pane));
    }
    EXPECT_EQ(historyRows(), (std::vector<std::pair<std::string, std::string>>{{cachePath(entry), server->serverID()}}));
}

TEST_P(RemoteRoadsTest, ATappedFileOfTheRemoteBrowserOpensInThePane)
{
    start(PeerKind::Proftpd);
    // Written straight into the served folder, without an entry from served, so that the record
    // comes from the browser's own listing.
    peer->folder->write("tapped.txt", "tapped text");
    // Each tap a second after the last, past the iPad's double-tap guard.
    ServerFolderListViewController::setTapClockForTesting([t = 0.0]() mutable { return t += 1; });
    auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, server);
    auto folder = remotetest::remoteEntry(peer->folderURL, true);
    folder->name = "/";
    browser->setCurrentFolderMeta(folder);
    if (pad()) {
        // The browser is the master, the lasting pane the detail; in
        // landscape both are on screen.
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
        auto split = std::make_shared<UISplitViewController>();
        // The window lets go of its root before the split view takes the navigation controller as
        // its detail side.
        window->setRootViewController(nullptr);
        split->setViewControllers({UINavigationController::create(browser), navigation});
        window->setRootViewController(split);
    } else {
        navigation->pushViewControllerAnimated(browser, false);
    }
    // Both conditions are needed: not listing is also true before a listing has begun, and then
    // the contents are still empty.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !browser->isListing() && !browser->contents().empty(); }, 60));
    int row = -1;
    for (size_t i = 0; i < browser->contents().size(); ++i)
        if (browser->contents()[i]->name == "tapped.txt")
            row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath::indexPathForRowInSection(row, 0)));
    auto pane = pad() ? lastingPane : std::dynamic_pointer_cast<DetailViewController>(navigation->topViewController());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitShown(pane));
    EXPECT_EQ(pane->road(), ViewerRoad::Text);
    EXPECT_EQ(pane->title(), "tapped.txt");
    EXPECT_EQ(pane->serverInfo(), server);
    // The entry is the browser's own record, its copy in the server's cache.
    EXPECT_EQ(pane->metadata(), browser->contents()[row]);
    EXPECT_EQ(testsupport::readFile(pane->metadata()->localPath), "tapped text");
    EXPECT_EQ(pane->metadata()->localPath, cachePath(pane->metadata()));
    // The clock is static and would outlast this test; an empty function takes the test clock away
    // again.
    ServerFolderListViewController::setTapClockForTesting({});
}

// While a remote file downloads into the pane, the screen says so and
// shows how far it got: the download toolbar's progress bar beside its
// "Downloading..." label.
TEST_P(RemoteRoadsTest, ADownloadShowsDownloadingWithItsProgressOnScreen)
{
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 32 * 1024; // a minute for the file
    start(PeerKind::PyFtp, options);
    // 2 MiB at 32 KiB a second takes 64 seconds, long enough to draw the screen and leave while
    // the download still runs.
    auto entry = served("slow.txt", std::string(2 * 1024 * 1024, 's'));
    auto pane = openRemote(entry, {entry}, server);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->wrapperProxy());
    // Held by the test, so that the cancelling can still be watched once the pane has turned to
    // something else.
    auto wrapper = pane->wrapperProxy()->wrapper();
    // One percent is about 21,000 bytes, well under a second at this speed. Waiting for less could
    // find the bar still printed as 0%.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->loadingProgressView() && pane->loadingProgressView()->progress() >= 0.01f; }, 120));
    std::ostringstream out;
    Console console(out);
    const std::string screen = console.render();
    EXPECT_NE(screen.find("Downloading..."), std::string::npos) << screen;
    const auto at = screen.find("[progress ");
    ASSERT_NE(at, std::string::npos) << screen;
    // Compares exactly the 12 characters up to the percent sign, so a bar at 10% does not pass for
    // one at 0%.
    EXPECT_NE(screen.compare(at, 12, "[progress 0%"), 0) << screen;

    // Another file opened into the pane ends the download.
    if (pad())
        openLocal(localEntry(writeDocument("other.txt")));
    else
        navigation->popViewControllerAnimated(false);
    EXPECT_TRUE(wrapper->cancelled());
    // Cancelling is a flag that shows at once, while the work behind it winds down later; the test
    // waits for that before its server goes away.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return wrapper->workInFlight() == 0; }, 120));
    platform::MainLoop::drain();
}

// Fills a folder up to the size the platform counts as a large model, then checks that both the
// records and their memory are released once the pane drops the folder.
TEST_P(RemoteRoadsTest, AFolderOfManyEntriesGivesItsMemoryBackWhenThePaneLetsItGo)
{
    start(PeerKind::Proftpd);
    auto entry = served("note.txt", "text");
    // Weak, so that the test can watch the records without keeping them alive.
    std::vector<std::weak_ptr<KQMetadata>> siblings;
    std::shared_ptr<DetailViewController> pane;
    {
        KQMetadataList folder{entry};
        // Starts at 1 because the folder already holds the opened entry; the total is then exactly
        // kLargeModelElements.
        for (size_t i = 1; i < platform::kLargeModelElements; ++i) {
            auto sibling = std::make_shared<KQMetadata>();
            sibling->name = "f" + std::to_string(i) + ".txt";
            sibling->path = entry->path + "-" + sibling->name;
            siblings.push_back(sibling);
            folder.push_back(sibling);
        }
        pane = openRemote(entry, folder, server);
    }
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitShown(pane));
    // Guards the check below: had the records been freed already, the test would say nothing about
    // the pane letting them go.
    ASSERT_FALSE(siblings.front().expired()) << "the pane holds the folder it was opened in";

    testsupport::GivenBackWatch given;
    // The watch is set while the records are still alive, before the step that releases them.
    given.watch(siblings);
    // The iPad's pane takes another folder; the iPhone's pane is left.
    if (pad()) {
        ASSERT_TRUE(waitShown(openRemote(entry, {entry}, server)));
    } else {
        navigation->popViewControllerAnimated(false);
        // The test's own pointer would keep the pane, and with it the folder, alive after the pop.
        pane.reset();
    }
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return given.givenBackAfterAllGone(); }, 60))
        << "the folder's records were freed and their memory kept";
}

// Runs each test of the fixture once as an iPhone and once as an iPad; the branches on pad()
// follow this parameter.
INSTANTIATE_TEST_SUITE_P(Idioms, RemoteRoadsTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

// Leaving an iPhone pane (going back) while its download runs.
class PhonePaneTest : public RemoteRoadsTest {};

// Follows the download from its first progress to its cancelling, then drops the last pointer to
// the pane and checks that no late result brings up a dialog, a full cached copy or a history row.
TEST_P(PhonePaneTest, LeavingThePaneDuringItsDownloadCancelsItAndNothingReachesTheGonePane)
{
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 32 * 1024; // a minute for the file
    start(PeerKind::PyFtp, options);
    const std::string bytes(2 * 1024 * 1024, 'b');
    auto entry = served("big.txt", bytes);
    auto pane = openRemote(entry, {entry}, server);
    ASSERT_TRUE(pane);
    ASSERT_EQ(navigation->topViewController(), pane);
    ASSERT_TRUE(pane->wrapperProxy());
    // Taken now because the pane drops its proxy on leaving, and the test still has to ask the
    // wrapper whether it was cancelled.
    auto wrapper = pane->wrapperProxy()->wrapper();
    // The download is under way: its progress drives the download bar.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->loadingProgressView() && pane->loadingProgressView()->progress() > 0; }, 120));
    // Makes sure there is still a download to cancel; a finished one would make the checks below
    // meaningless.
    EXPECT_LT(pane->loadingProgressView()->progress(), 1.0f);

    std::weak_ptr<DetailViewController> gone = pane;
    navigation->popViewControllerAnimated(false);
    // Leaving cancels, not the pane's end: the test still holds the pane.
    EXPECT_TRUE(wrapper->cancelled());
    EXPECT_FALSE(pane->wrapperProxy());
    pane.reset();
    // Work still in flight could hold the pane or report to it, so the checks on the gone pane
    // wait until it has ended and the main loop is drained.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return wrapper->workInFlight() == 0; }, 120));
    platform::MainLoop::drain();
    // Expired means that neither the wrapper, which the test still holds, nor a queued callback
    // keeps the pane alive.
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(UIDialogView::topDialog());
    // The whole text at the cache path would mean that the download had run to its end despite the
    // cancelling.
    EXPECT_NE(testsupport::readFile(cachePath(entry)), bytes);
    EXPECT_EQ(historyRows().size(), 0u);
}

// iPhone alone, since the test pops the pane off the navigation stack and expects it to be freed,
// while the iPad's pane is a lasting one.
INSTANTIATE_TEST_SUITE_P(Phone, PhonePaneTest, ::testing::Values(UIUserInterfaceIdiom::Phone), idiomName);

} // namespace
} // namespace viewertest
