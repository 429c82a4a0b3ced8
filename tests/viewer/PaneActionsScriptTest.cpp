// The built program, `mordax --browsers --script`, on the iPhone and the
// iPad: an image opened from the documents folder is made a favourite and
// mailed through the pane's action menu, and a PDF is sent to a page with
// "Go to Page". The favourites table, the Outbox and the transcript show it.
#include "ViewerTestKit.h"

#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using viewertest::runBrowsersScript;

// Runs the whole program on a temporary home with a script of commands and judges it by what it
// leaves behind: the exit code, the transcript, the database and the Outbox. The waitfor commands
// in a script hold it back until the named text shows, so that the next tap or button meets the
// screen it is meant for. PaneIdiom pairs a name for the test with the command-line options that
// select the device. Files must be in place before a run, and results are read after it has
// returned.
struct PaneIdiom {
    const char *name;
    std::vector<std::string> options;
};

// Holds no state: whatever a test shares between its runs lies in its own temporary folder.
class PaneActionsScript : public ::testing::TestWithParam<PaneIdiom> {};

TEST_P(PaneActionsScript, AnImageIsFavouredAndMailedAndAPdfGoesToAPage)
{
    // Must live to the end of the test, since both runs use the home inside it and the checks read
    // files from there.
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    ASSERT_TRUE(testsupport::makeJpeg((docs / "photo.jpg").string(), 64, 48));
    testsupport::pdf::Options pdf;
    // With eight pages, 5 is a page the PDF has and 0 is not.
    pdf.pages = 8;
    testsupport::pdf::makePdf((docs / "doc.pdf").string(), pdf);

    // The image: Favorite, then Email, sent from the compose page.
    auto result = runBrowsersScript(home,
                            "tap Local\n"
                            "waitfor photo.jpg\n"
                            "tap photo.jpg\n"
                            "waitfor image 1 of 1: photo.jpg (full)\n"
                            "button Action\n"
                            "waitfor [Favorite]\n"
                            "alert Favorite\n"
                            "button Action\n"
                            "waitfor [Unfavorite]\n"
                            "alert Email\n"
                            "waitfor [Send]\n"
                            "button Send\n"
                            "waitfor image 1 of 1: photo.jpg (full)\n"
                            "screen\n",
                            GetParam().options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // A transcript line beginning with "! " fails the test even when the program exits with 0.
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    // The favourite is stored with its path from the home folder on, not with the full path of the
    // temporary folder. One row is expected, although the action menu was opened twice.
    EXPECT_EQ(viewertest::twoColumnRows((docs / ".myDoc/db/db.sqlite").string(),
                                        "SELECT file_path, server_uuid FROM favorites ORDER BY id"),
              (std::vector<std::pair<std::string, std::string>>{{"/Documents/photo.jpg", "Local"}}));
    const auto mails = viewertest::outboxFolders(home);
    // An assertion, because the next line reads mails[0].
    ASSERT_EQ(mails.size(), 1u) << result.out;
    // Compares the bytes, so the mailed picture must be the file itself and not a picture encoded
    // again.
    EXPECT_EQ(testsupport::readFile((mails[0] / "photo.jpg").string()),
              testsupport::readFile((docs / "photo.jpg").string()));

    // The PDF: "Go to Page" with 0 changes nothing, with 5 goes to page 5.
    result = runBrowsersScript(home,
                       "tap Local\n"
                       "waitfor doc.pdf\n"
                       "tap doc.pdf\n"
                       "waitfor page 1 of 8\n"
                       "button Go\n"
                       "waitfor == Alert: Go to Page ==\n"
                       "type 1 0\n"
                       "alert OK\n"
                       "button Go\n"
                       "waitfor == Alert: Go to Page ==\n"
                       "type 1 5\n"
                       "alert OK\n"
                       "waitfor page 5 of 8\n"
                       "button <bookmark_bar.png>\n"
                       "waitfor page 5 of 8 [bookmarked]\n"
                       "screen\n",
                       GetParam().options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    // The transcript repeats each command after "> ", which makes these echoes usable as marks.
    // The text between the two is what the program printed after 0 was typed and before 5 was, and
    // page 5 must not appear in it.
    const auto zero = result.out.find("> type 1 0");
    const auto five = result.out.find("> type 1 5");
    // Both marks must be found before they are used: substr throws when it is given npos as its
    // start.
    ASSERT_NE(zero, std::string::npos) << result.out;
    ASSERT_NE(five, std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(zero, five - zero).find("page 5 of 8"), std::string::npos) << result.out;
    // The search for the red bookmark starts at the last screen command, so output from before it
    // can't satisfy the check.
    const auto last = result.out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("<bookmark_red_bar.png>", last), std::string::npos) << result.out;
}

// A slideshow that runs to the end of the list leaves the gallery on the
// last slide: the title, the counter and the mailed file are that picture's.
TEST_P(PaneActionsScript, AfterASlideshowTheTitleCounterAndMailFollowThePictureShown)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    // With three pictures the last differs from the one tapped, so a title, counter or mail still
    // tied to img1.jpg would show.
    for (const char *name : {"img1.jpg", "img2.jpg", "img3.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 64, 48));

    auto result = runBrowsersScript(home,
                            "tap Local\n"
                            "waitfor img1.jpg\n"
                            "tap img1.jpg\n"
                            "waitfor image 1 of 3: img1.jpg (full)\n"
                            "button <audio_play.png>\n"
                            "waitfor Start Slideshow\n"
                            "tap Repeat\n"
                            "tap Start Slideshow\n"
                            "waitfor image 3 of 3: img3.jpg 120\n"
                            "screen\n"
                            "button Action\n"
                            "alert Email\n"
                            "waitfor [Send]\n"
                            "button Send\n"
                            "waitfor image 3 of 3: img3.jpg\n",
                            GetParam().options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    const auto shown = result.out.find("> screen");
    ASSERT_NE(shown, std::string::npos) << result.out;
    // Cut from the screen command to the next button command. Names printed outside that stretch,
    // such as img1.jpg when it was tapped, would otherwise upset the checks for absence.
    const std::string screen = result.out.substr(shown, result.out.find("> button Action") - shown);
    // The title and the counter are each checked twice, for the last picture being there and for
    // the first one being gone.
    EXPECT_NE(screen.find("# img3.jpg"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("# img1.jpg"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(3/3)"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("(1/3)"), std::string::npos) << screen;
    const auto mails = viewertest::outboxFolders(home);
    ASSERT_EQ(mails.size(), 1u) << result.out;
    // The pictures are made with equal sizes, so the attachment is told by its file name rather
    // than by its content.
    EXPECT_TRUE(fs::exists(mails[0] / "img3.jpg")) << result.out;
    EXPECT_FALSE(fs::exists(mails[0] / "img1.jpg")) << result.out;
}

// The last argument names the tests after PaneIdiom::name. GoogleTest accepts only letters, digits
// and underscores there, so a new name must have no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Idioms, PaneActionsScript,
                         ::testing::Values(PaneIdiom{"iPhone", {"--idiom", "iphone"}},
                                           PaneIdiom{"iPadLandscape", {"--idiom", "ipad", "--orientation", "landscape"}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
