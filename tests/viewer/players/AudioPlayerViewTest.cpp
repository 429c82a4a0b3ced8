// The audio playlist player on real decoded files: order, ends with and
// without repeat, seeded shuffle cycles, the skip guard, the preferences
// file, times and row durations, and a stream playlist fed by pyftpdlib
// through a streaming server.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISlider.h"
#include "server/FtpStreamReader.h"
#include "server/StreamHttpServerService.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/viewer/players/PlayerViewTestKit.h"
#include "tests/support/servers/PyFtpServer.h"
#include "util/AppPreference.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace platform;
using playertest::localEntry;

namespace {

// Notes the names the player reports to its page delegate. In list order the file that
// preparePlayer starts with isn't reported, just the ones the player moves on to, so expected
// lists begin with the second file.
struct PaneRecorder : PageScrollViewDelegate {
    std::vector<std::string> played;
    void didPlayingFile(const KQMetadataPtr &file) override { played.push_back(file->name); }
};

// A missing button and a missing image both give an empty string, so a comparison fails with a
// readable message instead of crashing.
std::string imageOf(const std::shared_ptr<UIButton> &button)
{
    auto image = button ? button->imageForState(UIControlStateNormal) : nullptr;
    return image ? image->name() : "";
}

class AudioPlayerViewTest : public ::testing::Test {
protected:
    // The preferences object is shared between tests, so it is loaded anew once the container
    // member has been constructed.
    void SetUp() override { AppPreference::sharedAppPreference()->load(); }
    void TearDown() override
    {
        // The shared holder could keep a player beyond its test, and the random source is static.
        // Both are cleared first, then the drain runs what is still queued while the temporary
        // folder and the playback member exist.
        AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
        AudioPlayerView::setRandomSourceForTesting({});
        MainLoop::drain();
    }

    // Has to come before makeView: the tests expect a new view to show the stored repeat or
    // shuffle state at once.
    void setPreference(const char *key, PlistValue value)
    {
        AppPreference::sharedAppPreference()->setValueForKey(value, key);
        AppPreference::sharedAppPreference()->save();
    }

    // The audio files are really written to the temporary folder, and a repeated name writes the
    // same path again.
    KQMetadataList tones(const std::vector<std::string> &names, double seconds = 0.4)
    {
        KQMetadataList list;
        for (const auto &name : names)
            list.push_back(localEntry(mediatest::makeTone(dir.file(name), seconds)));
        return list;
    }

    // Selects a file but starts nothing; playback begins with preparePlayer. The list is copied
    // but its entries are shared pointers, so what the view stores in an entry can be seen by the
    // test.
    std::shared_ptr<AudioPlayerView> makeView(KQMetadataList files, int index, bool local = true)
    {
        auto view = AudioPlayerView::initWithFrameIsLocalFiles(CGRectMake(0, 0, 320, 480), local);
        view->setFiles(std::move(files));
        view->setCurrentFileIndex(index);
        view->setPageDelegate(pane);
        return view;
    }

    // The order of these members matters: playback is built from the path of dir, and destruction
    // runs in reverse, so the folder is still there when playback goes.
    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback{dir.path()};
    std::shared_ptr<PaneRecorder> pane = std::make_shared<PaneRecorder>();
};

TEST_F(AudioPlayerViewTest, PlaysTheListInOrderAndStopsAtItsEndWithoutRepeat)
{
    auto view = makeView(tones({"a.mp3", "b.ogg", "c.m4a"}), 0);
    view->preparePlayer();
    // Already true before any sound has been decoded, since the main loop hasn't run yet.
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(imageOf(view->playStatusBtn()), "audio_pause.png");
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    ASSERT_TRUE(MainLoop::runUntil([&] { return !view->isPlaying(); }, 120));
    // a.mp3 is absent because the test started it; the two automatic steps give b.ogg and c.m4a.
    EXPECT_EQ(pane->played, (std::vector<std::string>{"b.ogg", "c.m4a"}));
    EXPECT_EQ(view->currentFileIndex(), 2);
    EXPECT_EQ(imageOf(view->playStatusBtn()), "audio_play.png");
    // Dropping the view releases its player before the recorded output is counted and measured.
    view.reset();
    ASSERT_EQ(playback.sinks(), 3);
    for (int i = 0; i < 3; ++i) {
        std::string file = dir.file(std::vector<std::string>{"a.mp3", "b.ogg", "c.m4a"}[size_t(i)]);
        // The recorded sound is measured against ffmpeg's own decoding of the source, so a file
        // cut short or skipped shows up even though the order was right.
        EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(i))), double(mediatest::ffmpegFrames(file)),
                    double(mediatest::kFrameTolerance))
            << file;
    }
}

// With repeat, one.mp3 starts unreported and is then reported at each restart, twice by the time
// the test stops it. For x and y the reports are y, x, y: the end of the list leads back to its
// first file.
TEST_F(AudioPlayerViewTest, EndsOfTheListWithAndWithoutRepeat)
{
    struct Case {
        std::vector<std::string> files;
        bool repeat;
        size_t stopAfter; // plays seen before the test stops a repeating list
        std::vector<std::string> played;
    };
    const std::vector<Case> cases = {
        {{"one.mp3"}, false, 0, {}},
        {{"one.mp3"}, true, 2, {"one.mp3", "one.mp3"}},
        {{"x.mp3", "y.mp3"}, true, 3, {"y.mp3", "x.mp3", "y.mp3"}},
    };
    for (const auto &c : cases) {
        // The number names the case: files times ten plus repeat, so 10, 11 and 21.
        SCOPED_TRACE(c.files.size() * 10 + c.repeat);
        pane->played.clear();
        setPreference("Music Repeat", c.repeat);
        auto view = makeView(tones(c.files, 0.2), 0);
        EXPECT_EQ(view->repeatable(), c.repeat);
        view->preparePlayer();
        // With stopAfter at 0 the second half is false, and just the natural end of the list ends
        // the wait. A repeating list never ends by itself, so there the number of reports does.
        ASSERT_TRUE(MainLoop::runUntil([&] { return !view->isPlaying() || (c.stopAfter && pane->played.size() >= c.stopAfter); }, 120));
        if (c.repeat) {
            EXPECT_TRUE(view->isPlaying()) << "a repeating list goes on";
            // Stopped before the reports are compared, so that no further round can add to them.
            view->stopWithButton(view->playStatusBtn().get());
        }
        EXPECT_EQ(pane->played, c.played);
        EXPECT_FALSE(view->isPlaying());
    }
}

TEST_F(AudioPlayerViewTest, PreviousAtTheFirstFileStopsWithoutRepeatAndWrapsWithIt)
{
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        setPreference("Music Repeat", repeat);
        auto view = makeView(tones({"p.mp3", "q.mp3", "r.mp3"}, 3), 0);
        // Without repeat the first file is held playing: its end would
        // otherwise race the step back for the main thread, and the list
        // would move on. With repeat the step replaces the player, whose
        // worker must then be free to end; a lost race there only goes
        // round the list once more before reaching the last file.
        std::optional<mediatest::HeldWorkers> workers;
        // Made before preparePlayer, so the first worker is caught from its start. It is declared
        // after the view and so destroyed before it, which frees a held worker before the view
        // goes.
        if (!repeat)
            workers.emplace();
        view->preparePlayer();
        if (workers) {
            // Waits until a worker is really held; stepping back earlier would bring back the race
            // described above.
            ASSERT_TRUE(MainLoop::runUntil([&] { return workers->held() > 0; }, 120));
        }
        view->previousTrack();
        if (repeat) {
            // From index 0 of three files, the step back wraps to index 2.
            ASSERT_TRUE(MainLoop::runUntil([&] { return view->currentFileIndex() == 2; }, 120));
            EXPECT_TRUE(view->isPlaying());
            view->stop();
        } else {
            ASSERT_TRUE(MainLoop::runUntil([&] { return !view->isPlaying(); }, 120));
            EXPECT_EQ(view->currentFileIndex(), 0);
        }
    }
}

// Runs the same shuffle twice from the same seed and compares the orders, then checks that repeat
// starts a second cycle.
TEST_F(AudioPlayerViewTest, ShuffleDrawsEachFileOncePerCycleInASeededOrder)
{
    setPreference("Music Shuffle", true);
    auto files = tones({"s1.mp3", "s2.mp3", "s3.mp3", "s4.mp3"}, 0.2);
    std::vector<std::vector<std::string>> orders;
    for (int run = 0; run < 2; ++run) {
        // The generator is on the heap because the callback is a copyable function: its copies
        // share one state and the sequence goes on from call to call. A fresh generator for each
        // run starts the sequence over.
        auto generator = std::make_shared<std::mt19937>(7);
        AudioPlayerView::setRandomSourceForTesting([generator] { return uint32_t((*generator)()); });
        pane->played.clear();
        // Index 1 doesn't decide what plays first, as the draw does. That is why all four files
        // are reported here, while a list played in order leaves out its first.
        auto view = makeView(files, 1);
        EXPECT_TRUE(view->isShuffle());
        view->preparePlayer();
        ASSERT_TRUE(MainLoop::runUntil([&] { return !view->isPlaying(); }, 120));
        EXPECT_TRUE(view->shuffledFiles().empty());
        auto drawn = pane->played;
        // The drawn order is kept before the sort below, which serves just to compare the set of
        // files regardless of order.
        orders.push_back(drawn);
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, (std::vector<std::string>{"s1.mp3", "s2.mp3", "s3.mp3", "s4.mp3"}))
            << "every file once in the cycle, the first one included";
    }
    EXPECT_EQ(orders[0], orders[1]) << "the same seed, the same order";

    setPreference("Music Repeat", true);
    pane->played.clear();
    auto view = makeView(files, 0);
    view->preparePlayer();
    // Six reports are more than the four files of one cycle, so at least two come from a second
    // one.
    ASSERT_TRUE(MainLoop::runUntil([&] { return pane->played.size() >= 6; }, 120));
    EXPECT_TRUE(view->isPlaying()) << "with repeat a new cycle starts at once";
    view->stop();
}

TEST_F(AudioPlayerViewTest, AListOfFilesThatAllFailStopsAfterOneCycle)
{
    setPreference("Music Repeat", true);
    // Starts as a valid file whose media data is then damaged, so that this case fails in decoding
    // and not because the file is missing.
    std::string junk = mediatest::makeTone(dir.file("junk.m4a"), 1);
    mediatest::scrambleMediaData(junk);
    struct Case {
        const char *what;
        KQMetadataList files;
    };
    const std::vector<Case> cases = {
        {"missing", {localEntry(dir.file("gone1.mp3")), localEntry(dir.file("gone2.mp3")), localEntry(dir.file("gone3.mp3"))}},
        {"undecodable", {localEntry(junk), localEntry(junk), localEntry(junk)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pane->played.clear();
        auto view = makeView(c.files, 0);
        view->preparePlayer();
        // Both conditions are needed: the index reaches 2 while the third file is still to be
        // tried, and a player that has stopped on an earlier row must not count.
        ASSERT_TRUE(MainLoop::runUntil([&] { return !view->isPlaying() && view->currentFileIndex() == 2; }, 120));
        // Gives a wrongly queued further step the chance to run before the checks.
        MainLoop::drain();
        // Files are reported when the player moves to them, not when they sound, so failing ones
        // are listed too. Three failures in a list of three end it, even though repeat is on.
        EXPECT_EQ(pane->played, (std::vector<std::string>{c.files[1]->name, c.files[2]->name}));
        EXPECT_EQ(view->currentFileIndex(), 2) << "the row is kept";
        EXPECT_FALSE(view->isPlaying());
        EXPECT_EQ(imageOf(view->playStatusBtn()), "audio_play.png");
    }

    // One good file among missing ones keeps the list going.
    pane->played.clear();
    auto good = tones({"good.mp3"}, 0.2)[0];
    auto view = makeView({localEntry(dir.file("gone.mp3")), good, localEntry(dir.file("gone2.mp3"))}, 0);
    view->preparePlayer();
    // Up to the second good.mp3 the player meets gone, good, gone2, gone: three failures, as many
    // as the list has files. It must go on all the same, so a file that played has to break the
    // run of failures.
    ASSERT_TRUE(MainLoop::runUntil([&] { return std::count(pane->played.begin(), pane->played.end(), "good.mp3") >= 2; }, 120));
    EXPECT_TRUE(view->isPlaying());
    view->stop();
}

TEST_F(AudioPlayerViewTest, AFileThePlayerCannotOpenBecomesCurrentAndNothingPlays)
{
    auto files = tones({"fine.mp3"}, 0.2);
    // Put in front, so index 0 is a file that exists but holds no audio, and fine.mp3 moves to
    // index 1.
    files.insert(files.begin(), localEntry(dir.write("words.mp3", "not sound at all\n")));
    auto view = makeView(files, 0);
    view->preparePlayer();
    EXPECT_EQ(view->showLoadingInRow(), 0) << "the row shows its file loading";
    // Minus one means that no row shows loading, so this waits for the attempt to open the file to
    // end.
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->showLoadingInRow() == -1; }, 120));
    // If the player were to skip this file as it does a missing one, the step would run here and
    // the checks below would see it.
    MainLoop::drain();
    EXPECT_EQ(view->player(), nullptr);
    EXPECT_EQ(view->currentFileIndex(), 0);
    EXPECT_TRUE(pane->played.empty()) << "no skipping";
    // The user's own step still works after such a failure and reaches the playable file.
    view->nextTrack();
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->player() != nullptr; }, 120));
    EXPECT_EQ(pane->played, (std::vector<std::string>{"fine.mp3"}));
}

TEST_F(AudioPlayerViewTest, RepeatShuffleAndVolumeAreSavedAtOnce)
{
    // Three seconds of sound leave time to move the slider while there is still a player.
    auto view = makeView(tones({"v.mp3"}, 3), 0);
    view->preparePlayer();
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->player() != nullptr; }, 120));
    auto control = view->viewWithTag(AudioPlayerView::kControlViewTag);
    ASSERT_TRUE(control);
    // Each call flips the setting. Both start off, so one call turns them on, and the second
    // repeat call further down turns that one off again.
    view->repeat(nullptr);
    view->shuffle(nullptr);
    auto slider = std::dynamic_pointer_cast<UISlider>(view->viewWithTag(AudioPlayerView::kVolumeSliderTag));
    ASSERT_TRUE(slider);
    // 0.25 is exact in binary, so it passes through float and file without a rounding error.
    ASSERT_TRUE(slider->simulateSlide(0.25f));
    EXPECT_FLOAT_EQ(view->player()->volume(), 0.25f);
    view->stop();

    // A separate process reads the file, which proves that the values reached the disk and not
    // just the shared preferences object.
    auto read = testsupport::runProgramCollecting(
        {"/usr/bin/python3", "-c",
         "import plistlib,sys\nd=plistlib.load(open(sys.argv[1],'rb'))\n"
         "print(d['Music Repeat'], d['Music Shuffle'], round(d['Music Volume'], 3))",
         AppPreference::prefFilePath()});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "True True 0.25\n");

    view->repeat(nullptr);
    read = testsupport::runProgramCollecting({"plistutil", "-i", AppPreference::prefFilePath(), "-f", "xml"});
    if (read.exitCode != 0) // older plistutil: converts to XML without -f
        read = testsupport::runProgramCollecting({"plistutil", "-i", AppPreference::prefFilePath()});
    // Key and value are matched together, so a false that belongs to another key can't satisfy the
    // check.
    EXPECT_NE(read.out.find("<key>Music Repeat</key>\n\t<false/>"), std::string::npos) << read.out;
}

// Rounding has to come before the split into fields: 59.5 becomes 60 and shows 0:01:00, where
// splitting first would give 60 seconds in the last field. 3725 is 3600 + 2 * 60 + 5, so 1:02:05;
// a row has no hours and shows 62:05. Negative times count as zero.
TEST_F(AudioPlayerViewTest, TimesRoundTheTotalSecondsFirst)
{
    struct Case {
        double seconds;
        const char *elapsed;
        const char *row;
    };
    const Case cases[] = {
        {0, "0:00:00", "00:00"},       {-4, "0:00:00", "00:00"},     {59.4, "0:00:59", "00:59"},
        {59.6, "0:01:00", "01:00"},    {59.5, "0:01:00", "01:00"},   {61.49, "0:01:01", "01:01"},
        {3599.5, "1:00:00", "60:00"},  {3725, "1:02:05", "62:05"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(AudioPlayerView::elapsedText(c.seconds), c.elapsed);
        EXPECT_EQ(AudioPlayerView::remainingText(c.seconds), std::string("-") + c.elapsed);
        EXPECT_EQ(AudioPlayerView::rowDurationText(c.seconds), c.row);
    }

    auto view = makeView(tones({"t.mp3"}), 0);
    // Called before preparePlayer, so there is no player yet and the labels must show zeros.
    view->updateSeekBar();
    auto elapsed = std::dynamic_pointer_cast<UILabel>(view->viewWithTag(AudioPlayerView::kElapsedLabelTag));
    auto remaining = std::dynamic_pointer_cast<UILabel>(view->viewWithTag(AudioPlayerView::kRemainingLabelTag));
    ASSERT_TRUE(elapsed && remaining);
    EXPECT_EQ(elapsed->text(), "0:00:00");
    EXPECT_EQ(remaining->text(), "-0:00:00");
    EXPECT_EQ(view->consoleText(), "audio stopped t.mp3 0:00:00 -0:00:00");

    // Playing, the labels and the console line follow the file player.
    view->repeat(nullptr);
    view->preparePlayer();
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->player() != nullptr; }, 120));
    view->updateSeekBar();
    auto slider = std::dynamic_pointer_cast<UISlider>(view->viewWithTag(AudioPlayerView::kTimeSliderTag));
    ASSERT_TRUE(slider);
    EXPECT_FLOAT_EQ(slider->maximumValue(), float(view->player()->duration()));
    // rfind with position 0 tests for a prefix. The last digit is left open because playback moves
    // on meanwhile.
    EXPECT_EQ(remaining->text().rfind("-0:00:0", 0), 0u) << remaining->text();
    EXPECT_EQ(view->consoleText().rfind("audio playing t.mp3 0:00:0", 0), 0u) << view->consoleText();
    EXPECT_NE(view->consoleText().find(" repeat"), std::string::npos);
    view->stop();
}

TEST_F(AudioPlayerViewTest, RowDurationsAreReadInTheBackgroundAndSetWithTheirText)
{
    auto files = tones({"d1.mp3", "d2.flac"}, 2.6);
    auto view = makeView(files, 0);
    auto table = view->getContentTableView();
    // Nothing is played in this test: loading the rows is what makes the view read the durations.
    table->reloadData();
    // The test sees the durations because its entries are the same objects as the view's; they
    // stay unset until read.
    ASSERT_TRUE(MainLoop::runUntil([&] { return files[0]->audioDuration && files[1]->audioDuration; }, 120));
    for (int row = 0; row < 2; ++row) {
        EXPECT_NEAR(*files[size_t(row)]->audioDuration, mediatest::ffprobeDuration(files[size_t(row)]->path), 0.05);
        auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
        ASSERT_TRUE(cell);
        // 2.6 seconds round to 3. The current row, index 0, has the headphone image and the other
        // one the bar image, although nothing plays.
        EXPECT_EQ(cell->detailTextLabel()->text(), "00:03");
        EXPECT_EQ(cell->textLabel()->text(), row == 0 ? "d1" : "d2");
        EXPECT_EQ(cell->imageView()->image()->name(), row == 0 ? "head_phone.png" : "music_bar.png");
    }
}

// A stream playlist whose addresses come from a streaming server the test
// runs on a free port (the application's own answers name port 26002, which
// tests never use): the remote layer's part is played by the view below.
class StreamPlaylist {
public:
    // Port 0 lets the system choose a free port, which select() reads back through
    // listeningPort(). A failed start throws, since GoogleTest's ASSERT macros can't be used in a
    // constructor.
    StreamPlaylist()
    {
        service_ = StreamHttpServerService::create();
        service_->setPort(0);
        if (!service_->startServer())
            throw std::runtime_error("the streaming server did not start");
        server_ = home_.serverFor(ftp_);
    }
    // The server is stopped before the members are destroyed, among them the FTP server that it
    // reads from.
    ~StreamPlaylist() { service_->stopServer(); }

    // Writes the bytes into the FTP server's folder and answers an entry with their true size.
    KQMetadataPtr put(const std::string &name, const std::string &bytes)
    {
        ftp_.folder().write(name, bytes);
        return remotetest::remoteEntry(ftp_.url() + name, false, bytes.size());
    }
    // Selects the entry, as the proxy does, and answers its local address.
    std::string select(const KQMetadataPtr &entry)
    {
        // The service is given one entry at a time, so selecting the next replaces the one before.
        // The name goes into the address as it is and must need no escaping.
        service_->setServerInfo(server_);
        service_->setMetadata(entry);
        return "http://127.0.0.1:" + std::to_string(service_->listeningPort()) + "/" + entry->name;
    }

private:
    remotetest::RemoteTestHome home_;
    testsupport::PyFtpServer ftp_;
    ServerInfoPtr server_;
    StreamHttpServerServicePtr service_;
};

// The audio player with the remote layer's stream answer given by the test's
// streaming server, on the main queue as the proxy's answer arrives.
class StreamingAudioPlayerView : public AudioPlayerView {
public:
    // Set-up runs after construction because shared_from_this has no owner inside the constructor.
    // The constructor is private, so views are made through here.
    static std::shared_ptr<StreamingAudioPlayerView> create(StreamPlaylist &playlist)
    {
        std::shared_ptr<StreamingAudioPlayerView> view(new StreamingAudioPlayerView(playlist));
        view->setUpView();
        return view;
    }
    // Answers later and not within the call, so the caller finishes its own work before the
    // address arrives. The queued answer holds the view weakly: it doesn't keep a dropped view
    // alive and does nothing when the view has gone.
    void openStreamFile(const KQMetadataPtr &entry) override
    {
        asked.push_back(entry->name);
        std::string url = playlist_.select(entry);
        std::weak_ptr<StreamingAudioPlayerView> weak = std::static_pointer_cast<StreamingAudioPlayerView>(shared_from_this());
        dispatch::async(dispatch::main(), [weak, url, name = entry->name] {
            if (auto self = weak.lock())
                self->didLoadStreamableURLForFileError(url, name, std::nullopt);
        });
    }
    std::vector<std::string> asked;

private:
    explicit StreamingAudioPlayerView(StreamPlaylist &playlist)
        : AudioPlayerView(CGRectMake(0, 0, 320, 480), false), playlist_(playlist)
    {
    }
    // Held by reference, so the playlist must outlive the view; the test declares it first.
    StreamPlaylist &playlist_;
};

TEST_F(AudioPlayerViewTest, AStreamPlaylistPlaysEndsAndAdvances)
{
    StreamPlaylist stream;
    std::string first = mediatest::makeTone(dir.file("first.mp3"), 1.2);
    std::string second = mediatest::makeTone(dir.file("second.mp3"), 0.8);
    KQMetadataList files = {stream.put("first.mp3", testsupport::readFile(first)),
                            stream.put("second.mp3", testsupport::readFile(second))};
    auto view = StreamingAudioPlayerView::create(stream);
    view->setFiles(files);
    view->setCurrentFileIndex(0);
    view->setPageDelegate(pane);
    EXPECT_TRUE(view->isStreaming());
    view->preparePlayer();
    ASSERT_TRUE(view->playerStream());
    EXPECT_EQ(view->player(), nullptr);
    // Attached before the main loop runs. The address is still waiting in the queue, so no load
    // state can be missed.
    mediatest::MovieEvents events(view->playerStream());

    // The address arrives: the row shows a spinner until the stream loads.
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->showLoadingInRow() == 0 || !events.loadStates.empty(); }, 120));
    EXPECT_TRUE(view->isPlaying());
    EXPECT_EQ(imageOf(view->playStatusBtn()), "audio_pause.png");

    // It loads, ends, and the player goes on to the second.
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->currentFileIndex() == 1; }, 120));
    EXPECT_EQ(pane->played, (std::vector<std::string>{"second.mp3"}));
    // The second's address comes, it loads and it ends the list.
    ASSERT_TRUE(MainLoop::runUntil([&] { return events.loadStates.size() == 4 && !view->isPlaying(); }, 120));
    // Each of the two files brings the pair 1, 3. Waiting for four states above makes sure that
    // the second file has loaded too, and the player isn't just stopped between files.
    EXPECT_EQ(events.loadStates, (std::vector<int>{1, 3, 1, 3}));
    EXPECT_EQ(view->asked, (std::vector<std::string>{"first.mp3", "second.mp3"}));
    EXPECT_EQ(view->currentFileIndex(), 1);
    EXPECT_EQ(view->showLoadingInRow(), -1);
    auto cell = view->getContentTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessoryView(), nullptr) << "no spinner stays";
    // 0.8 seconds round up to 1.
    EXPECT_EQ(cell->detailTextLabel()->text(), "00:01") << "the stream's duration";
    // Releases the stream player before its two recordings are counted and measured.
    view.reset();

    ASSERT_EQ(playback.sinks(), 2);
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(mediatest::ffmpegFrames(first)),
                double(mediatest::kFrameTolerance));
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(1))), double(mediatest::ffmpegFrames(second)),
                double(mediatest::kFrameTolerance));
}

// The test plays the remote layer itself and hands in the errors directly. The first makes the
// player go from index 0 to 1, and the second leaves no file that hasn't failed, so it stays
// there.
TEST_F(AudioPlayerViewTest, AStreamAddressErrorIsAFailedFile)
{
    KQMetadataList files = {localEntry(dir.file("r1.mp3")), localEntry(dir.file("r2.mp3"))};
    auto view = makeView(files, 0, false);
    view->preparePlayer();
    Error failure = makeError("RemoteErrorDomain", 1, "Cannot get the server stream URL");
    view->didLoadStreamableURLForFileError(std::nullopt, std::nullopt, failure);
    EXPECT_EQ(view->playerStream()->contentURL(), "") << "no content is set";
    EXPECT_EQ(view->showLoadingInRow(), -1);
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(imageOf(view->playStatusBtn()), "audio_play.png");
    // The skip comes through the main loop, after the state of the failed file has been checked
    // above.
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->currentFileIndex() == 1; }, 120)) << "skipped like a missing file";

    view->didLoadStreamableURLForFileError(std::nullopt, std::nullopt, failure);
    // A wrong move away from the last file would run here, before the index is checked.
    MainLoop::drain();
    EXPECT_EQ(view->currentFileIndex(), 1) << "every file failed: the player stops on the last";
    EXPECT_FALSE(view->isPlaying());
}

} // namespace
