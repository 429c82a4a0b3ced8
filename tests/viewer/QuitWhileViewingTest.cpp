// The built program, `mordax --browsers --script`, ends cleanly whatever is
// still under way when its input ends: a PDF whose page thumbnails are being
// drawn, an image gallery being decoded, a long source text being coloured
// and a song playing, with the input ending at once and 0.2, 0.5 and 1
// second after the file was opened, and a PDF left while its page strip
// draws the pages around one far in. Every run exits 0 without a crash.
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The one file a case opens, in the documents folder of a fresh container.
class QuitWhileViewing : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        fs::create_directories(docs);
        const std::string file = GetParam();
        if (file == "doc.pdf") {
            testsupport::pdf::Options pdf;
            pdf.pages = 24;
            testsupport::pdf::makePdf((docs / file).string(), pdf);
        } else if (file == "b-photo.jpg") {
            for (const char *name : {"a-photo.jpg", "b-photo.jpg", "c-photo.jpg"})
                ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 1600, 1200));
        } else if (file == "long.cpp") {
            std::ofstream code(docs / file);
            for (int i = 0; i < 20000; i++)
                code << "int f" << i << "(int x) { return x * " << i << "; } // \"line\" " << i << "\n";
        } else {
            ASSERT_FALSE(mediatest::makeTone((docs / file).string(), 30, "Song", "Artist").empty());
        }
    }

    // Runs the script; the program must exit 0 with no command refused.
    void endsCleanly(const std::string &steps)
    {
        const fs::path script = dir.file("script.txt");
        std::ofstream(script) << steps;
        auto result = testsupport::runBrowsersScriptFile(home.string(), script.string(), {"--idiom", "iphone"});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    }

    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
};

TEST_P(QuitWhileViewing, EndingTheInputWhileTheViewerIsBusyExitsCleanly)
{
    const std::string file = GetParam();
    for (const char *delay : {"", "0.2", "0.5", "1"}) {
        SCOPED_TRACE(file + " then " + (*delay ? delay : "no") + " wait");
        endsCleanly("tap Local\nwaitfor " + file + "\ntap " + file + "\n" +
                    (*delay ? std::string("wait ") + delay + "\n" : std::string()));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, QuitWhileViewing,
                         ::testing::Values("doc.pdf", "b-photo.jpg", "long.cpp", "song.mp3"),
                         [](const auto &info) {
                             std::string name = info.param;
                             return name.substr(name.find('.') + 1);
                         });

// A jump far into the document sets the page strip drawing the pages around
// it; the input ends while they are drawn.
class QuitWhileViewingPdf : public QuitWhileViewing {};

TEST_P(QuitWhileViewingPdf, EndingTheInputWhileThePageStripDrawsExitsCleanly)
{
    for (const char *page : {"20", "14", "8", "24"}) {
        SCOPED_TRACE(std::string("doc.pdf then page ") + page);
        endsCleanly(std::string("tap Local\nwaitfor doc.pdf\ntap doc.pdf\nwaitfor of 24\nbutton Go\n"
                                "waitfor == Alert: Go to Page ==\ntype 1 ") +
                    page + "\nalert OK\nwaitfor page " + page + " of 24\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Jump, QuitWhileViewingPdf, ::testing::Values("doc.pdf"), [](const auto &) {
    return std::string("pdf");
});

} // namespace
