// The built program, `mordax --browsers --script`: every sheet and mode of
// the viewer pane can be finished or left from the console. On the iPhone
// and the iPad, an image is shared, printed and opened in another
// application, each once cancelled and once chosen, and a slideshow started
// with Repeat on ends on a tap. On the iPhone, the PDF navigator's tabs are
// switched and a library photo is opened from its album. The transcript and
// the Outbox show it.
#include "ViewerTestKit.h"

#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include "platform/media/MPMediaLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using viewertest::runBrowsersScript;

// The handover notes of the Outbox, in the order written.
std::vector<std::string> handovers(const fs::path &home)
{
    std::vector<std::string> out;
    for (int n = 1; fs::exists(home / "Outbox" / std::to_string(n)); ++n)
        out.push_back(testsupport::readFile((home / "Outbox" / std::to_string(n) / "handover.txt").string()));
    return out;
}

// The screen printed after the last run of a command: what follows its
// "> command" line up to the next command.
std::string screenAfter(const std::string &transcript, const std::string &command)
{
    const std::string marker = "> " + command + "\n";
    auto at = transcript.rfind(marker);
    if (at == std::string::npos) return {};
    at += marker.size();
    auto end = transcript.find("\n> ", at);
    return transcript.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The part of the transcript from the first line holding `from` up to the
// next one holding `to`.
std::string between(const std::string &out, const std::string &from, const std::string &to)
{
    auto a = out.find(from);
    if (a == std::string::npos) return {};
    auto b = out.find(to, a + from.size());
    return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

struct SheetIdiom {
    const char *name;
    std::vector<std::string> options;
    // How a sheet is left without a choice: its Cancel button on the
    // iPhone, a tap outside its popover on the iPad.
    const char *cancel;
};

class SheetsScript : public ::testing::TestWithParam<SheetIdiom> {};

TEST_P(SheetsScript, ShareOpenInAndPrintAreCancelledAndChosenAndATapEndsTheSlideshow)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    for (const char *name : {"img1.jpg", "img2.jpg", "img3.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 64, 48));
    const std::string cancel = std::string(GetParam().cancel) + "\n";

    auto result = runBrowsersScript(home,
                            "tap Local\n"
                            "waitfor img1.jpg\n"
                            "tap img1.jpg\n"
                            "waitfor image 1 of 3: img1.jpg (full)\n"
                            // Share: cancelled, then Copy.
                            "button <share_bar.png>\n"
                            "waitfor [Save Image]\n"
                            "button Cancel\n"
                            "waitgone [Save Image]\n"
                            "button <share_bar.png>\n"
                            "waitfor [Save Image]\n"
                            "button Copy\n"
                            "waitgone [Save Image]\n"
                            // Each hand-over is written behind "Preparing...".
                            "waitgone (Preparing...) 600\n"
                            // Print: cancelled, then printed.
                            "button Action\n"
                            "waitfor [Print]\n"
                            "alert Print\n"
                            "waitfor == Sheet: Print: img1.jpg ==\n" +
                                cancel +
                                "waitgone Print: img1.jpg\n"
                                "button Action\n"
                                "waitfor [Print]\n"
                                "alert Print\n"
                                "waitfor == Sheet: Print: img1.jpg ==\n"
                                "alert Print\n"
                                "waitgone Print: img1.jpg\n"
                                "waitgone (Preparing...) 600\n"
                                // Open In: cancelled, then Files.
                                "button Action\n"
                                "waitfor [Open In...]\n"
                                "alert Open In...\n"
                                "waitfor == Sheet: Open In: img1.jpg ==\n" +
                                cancel +
                                "waitgone Open In: img1.jpg\n"
                                "button Action\n"
                                "waitfor [Open In...]\n"
                                "alert Open In...\n"
                                "waitfor == Sheet: Open In: img1.jpg ==\n"
                                "alert Files\n"
                                "waitgone Open In: img1.jpg\n"
                                "waitgone (Preparing...) 600\n"
                                // The slideshow, Repeat on as it starts out,
                                // shows its slide and ends on a tap.
                                "button <audio_play.png>\n"
                                "waitfor Start Slideshow\n"
                                "screen\n"
                                "tap Start Slideshow\n"
                                "waitfor slideshow: img1.jpg (1 of 3)\n"
                                "tap slideshow\n"
                                "waitgone slideshow:\n"
                                "waitfor image 1 of 3: img1.jpg\n"
                                "button Action\n"
                                "waitfor [Email]\n",
                            GetParam().options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    const std::string jpeg = testsupport::readFile((docs / "img1.jpg").string());
    EXPECT_EQ(handovers(home), (std::vector<std::string>{
                                   "Action: Share\nTo: Copy\nFile: img1.jpg (" + std::to_string(jpeg.size()) + " bytes)\n",
                                   "Action: Print\nJob: img1.jpg\nFile: img1.jpg (" + std::to_string(jpeg.size()) + " bytes)\n",
                                   "Action: Open In\nTo: Files\nFile: img1.jpg (" + std::to_string(jpeg.size()) + " bytes)\n"}))
        << result.out;
    EXPECT_EQ(testsupport::readFile((home / "Outbox" / "1" / "img1.jpg").string()), jpeg);
    EXPECT_EQ(testsupport::readFile((home / "Outbox" / "3" / "img1.jpg").string()), jpeg);
    const std::string settings = between(result.out, "> screen\n", "> tap Start Slideshow");
    EXPECT_NE(settings.find("Repeat  [on]"), std::string::npos) << settings;
    // The pane takes commands again after each: the last one's sheet shows.
    EXPECT_NE(result.out.rfind("[Email]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Idioms, SheetsScript,
                         ::testing::Values(SheetIdiom{"iPhone", {"--idiom", "iphone"}, "alert Cancel"},
                                           SheetIdiom{"iPadLandscape", {"--idiom", "ipad", "--orientation", "landscape"}, "outside"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ViewerControlsScript, TheNavigatorTabsAndALibraryPhotoFromItsAlbumAreReached)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    testsupport::pdf::Options pdf;
    pdf.pages = 8;
    testsupport::pdf::makePdf((docs / "doc.pdf").string(), pdf);
    const fs::path library = home / "Library" / "Photo Library";
    fs::create_directories(library);
    const std::string photo = "0D1A7B52-1111-4222-8333-944455566677.jpg";
    ASSERT_TRUE(testsupport::makeJpeg((library / photo).string(), 80, 60));

    auto result = runBrowsersScript(home,
                            "tap Local\n"
                            "waitfor doc.pdf\n"
                            "tap doc.pdf\n"
                            "waitfor page 1 of 8\n"
                            // The navigator's tabs: bookmarks, then back to
                            // the thumbnails.
                            "button <catalog_bar.png>\n"
                            "waitfor (*thumbnail_bar_small.png)\n"
                            "tap <bookmark_bar_small.png>\n"
                            "waitfor (*bookmark_bar_small.png)\n"
                            "button <thumbnail_bar_small.png>\n"
                            "waitfor (*thumbnail_bar_small.png)\n"
                            // The tabs also by exactly what the screen
                            // prints for them, the chosen one's too.
                            "tap (outline_bar_small.png)\n"
                            "waitfor (*outline_bar_small.png)\n"
                            "tap (*outline_bar_small.png)\n"
                            "tap (thumbnail_bar_small.png)\n"
                            "waitfor (*thumbnail_bar_small.png)\n"
                            "tap [Resume]\n"
                            "waitfor page 1 of 8\n"
                            // The pages turn by a swipe each way.
                            "page next\n"
                            "waitfor page 2 of 8\n"
                            "page next\n"
                            "waitfor page 3 of 8\n"
                            "page prev\n"
                            "waitfor page 2 of 8\n"
                            "back\n"
                            "back\n"
                            // A photo of the library, opened from its album
                            // by its thumbnail.
                            "tap Photo Library\n"
                            "waitfor Camera Roll\n"
                            "tap 0.0\n"
                            "waitfor [" + photo + "]\n"
                            "tap " + photo + "\n"
                            "waitfor image 1 of 1\n",
                            {"--idiom", "iphone"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    EXPECT_NE(screenAfter(result.out, "tap (outline_bar_small.png)").find("(thumbnail_bar_small.png) (*outline_bar_small.png)"),
              std::string::npos)
        << result.out;
}

struct SlideshowIdiom {
    const char *name;
    std::vector<std::string> options;
};

class SlideshowScript : public ::testing::TestWithParam<SlideshowIdiom> {};

// While the slideshow runs it is all there is: Back lands on it and ends
// it, the pane staying as it was; a tap by the very line it prints ends it
// too.
TEST_P(SlideshowScript, BackDuringTheSlideshowEndsItAndATapByItsPrintedLineToo)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    for (const char *name : {"img1.jpg", "img2.jpg", "img3.jpg", "img4.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 64, 48));
    const std::string start = "button <audio_play.png>\n"
                              "waitfor Start Slideshow\n"
                              "tap Start Slideshow\n"
                              "waitfor slideshow: img\n";
    auto result = runBrowsersScript(home,
                                    "tap Local\n"
                                    "waitfor img1.jpg\n"
                                    "tap img1.jpg\n"
                                    "waitfor image 1 of 4: img1.jpg (full)\n" +
                                        start +
                                        "screen\n"
                                        "back\n"
                                        "waitgone slideshow:\n"
                                        "waitfor \"of 4: img\"\n"
                                        "settle\n" +
                                        start +
                                        // The slide shown may have changed
                                        // since the line was printed.
                                        "tap slideshow: img1.jpg (1 of 4)\n"
                                        "waitgone slideshow:\n"
                                        "waitfor \"of 4: img\"\n"
                                        "button Action\n"
                                        "waitfor [Email]\n",
                                    GetParam().options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    // While it runs the screen is the slideshow alone.
    const std::string running = screenAfter(result.out, "screen");
    EXPECT_EQ(running.rfind("slideshow: img", 0), 0u) << running;
    EXPECT_EQ(running.find("image "), std::string::npos) << running;
    EXPECT_EQ(running.find("[Action]"), std::string::npos) << running;
    // Back ended it and left the pane with its bars, the file still open.
    const std::string after = screenAfter(result.out, "settle");
    EXPECT_EQ(after.find("slideshow:"), std::string::npos) << after;
    EXPECT_NE(after.find("# img"), std::string::npos) << after;
    EXPECT_NE(after.find(" of 4: img"), std::string::npos) << after;
    EXPECT_NE(after.find("[Action]"), std::string::npos) << after;
}

// Choose music lists the Music Library's songs with Cancel and Done: Cancel
// keeps "No music"; two songs checked and Done store their IDs, and the
// slideshow plays the first of them.
TEST_P(SlideshowScript, SongsChosenInThePickerPlayDuringTheSlideshowAndCancelStoresNothing)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    for (const char *name : {"img1.jpg", "img2.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 64, 48));
    const fs::path music = home / "Library" / "Music Library";
    fs::create_directories(music);
    mediatest::makeTone((music / "Evening.mp3").string(), 3, "Evening Song", "Other Band");
    mediatest::makeTone((music / "Morning.mp3").string(), 3, "Morning Song", "The Band");
    mediatest::makeTone((music / "Night.mp3").string(), 3, "Night Song", "The Band");

    auto result = runBrowsersScript(home,
                                    "tap Local\n"
                                    "waitfor img1.jpg\n"
                                    "tap img1.jpg\n"
                                    "waitfor image 1 of 2: img1.jpg (full)\n"
                                    "button <audio_play.png>\n"
                                    "waitfor Start Slideshow\n"
                                    "tap Choose music\n"
                                    "waitfor # Songs\n"
                                    "screen\n"
                                    "tap Morning Song\n"
                                    "tap Cancel\n"
                                    "waitgone # Songs\n"
                                    "waitfor No music\n"
                                    "tap Choose music\n"
                                    "waitfor # Songs\n"
                                    "tap Night Song\n"
                                    "tap Morning Song\n"
                                    "waitfor Morning Song\n"
                                    "tap [Done]\n"
                                    "waitgone # Songs\n"
                                    "waitfor \"2 songs\"\n"
                                    "tap Play music\n"
                                    "tap Start Slideshow\n"
                                    "waitfor slideshow: img1.jpg\n"
                                    "waitfor (music: Morning Song — The Band)\n"
                                    "tap slideshow\n"
                                    "waitgone slideshow:\n"
                                    "waitgone (music:\n",
                                    GetParam().options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    // The picker: its bar and every song with its artist, in the library's
    // order.
    const std::string picker = screenAfter(result.out, "screen");
    EXPECT_NE(picker.find("[Cancel] # Songs [Done]"), std::string::npos) << picker;
    const auto evening = picker.find("0.0  Evening Song — Other Band");
    const auto morning = picker.find("0.1  Morning Song — The Band");
    const auto night = picker.find("0.2  Night Song — The Band");
    EXPECT_TRUE(evening != std::string::npos && morning != std::string::npos && night != std::string::npos) << picker;
    EXPECT_TRUE(evening < morning && morning < night) << picker;
    // The two checked songs, before Done.
    const std::string checked = screenAfter(result.out, "waitfor Morning Song");
    EXPECT_NE(checked.find("Morning Song — The Band  ✓"), std::string::npos) << checked;
    EXPECT_NE(checked.find("Night Song — The Band  ✓"), std::string::npos) << checked;
    EXPECT_EQ(checked.find("Other Band  ✓"), std::string::npos) << checked;
    // Stored by Start Slideshow: the IDs in the library's order.
    const std::string expected = std::to_string(MPMediaLibrary::persistentIDForRelativePath("Morning.mp3")) + "," +
                                 std::to_string(MPMediaLibrary::persistentIDForRelativePath("Night.mp3"));
    auto stored = testsupport::runProgramCollecting(
        {"/usr/bin/python3", "-c",
         "import plistlib, sys; print(plistlib.load(open(sys.argv[1], 'rb')).get('Slideshow Musics', '<none>'))",
         (docs / ".myDoc" / "pref.plist").string()});
    EXPECT_EQ(stored.out, expected + "\n") << stored.err;
}

INSTANTIATE_TEST_SUITE_P(Idioms, SlideshowScript,
                         ::testing::Values(SlideshowIdiom{"iPhone", {"--idiom", "iphone"}},
                                           SlideshowIdiom{"iPadLandscape", {"--idiom", "ipad", "--orientation", "landscape"}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
