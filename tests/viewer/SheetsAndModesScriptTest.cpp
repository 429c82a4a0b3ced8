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
#include "tests/support/pdf-fixtures/PdfFixtures.h"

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
                                   "Action: Share\nTo: Copy\nFile: item1 (" + std::to_string(jpeg.size()) + " bytes)\n",
                                   "Action: Print\nJob: img1.jpg\nFile: img1.jpg (" + std::to_string(jpeg.size()) + " bytes)\n",
                                   "Action: Open In\nTo: Files\nFile: img1.jpg (" + std::to_string(jpeg.size()) + " bytes)\n"}))
        << result.out;
    EXPECT_EQ(testsupport::readFile((home / "Outbox" / "1" / "item1").string()), jpeg);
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
                            "button Resume\n"
                            "waitfor page 1 of 8\n"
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
}

} // namespace
