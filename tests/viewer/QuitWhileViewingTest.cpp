// The built program, `mordax --browsers --script`, ends cleanly whatever is
// still under way when its input ends: a PDF whose page thumbnails are being
// drawn, an image gallery being decoded, a long source text being coloured
// and a song playing, with the input ending at once and 0.2, 0.5 and 1
// second after the file was opened. Every run exits 0 without a crash.
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(QuitWhileViewing, EndingTheInputWhileAViewerIsBusyExitsCleanly)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    testsupport::pdf::Options pdf;
    pdf.pages = 24;
    testsupport::pdf::makePdf((docs / "doc.pdf").string(), pdf);
    for (const char *name : {"a-photo.jpg", "b-photo.jpg", "c-photo.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 1600, 1200));
    {
        std::ofstream code(docs / "long.cpp");
        for (int i = 0; i < 20000; i++)
            code << "int f" << i << "(int x) { return x * " << i << "; } // \"line\" " << i << "\n";
    }
    ASSERT_FALSE(mediatest::makeTone((docs / "song.mp3").string(), 30, "Song", "Artist").empty());

    const fs::path script = dir.file("script.txt");
    auto endsCleanly = [&](const std::string &steps) {
        std::ofstream(script) << steps;
        auto result = testsupport::runProgramCollecting({"/usr/bin/env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY,
                                                         "--browsers", "--home", home.string(), "--idiom", "iphone",
                                                         "--script", script.string()});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    };
    for (const char *file : {"doc.pdf", "b-photo.jpg", "long.cpp", "song.mp3"}) {
        for (const char *delay : {"", "0.2", "0.5", "1"}) {
            SCOPED_TRACE(std::string(file) + " then " + (*delay ? delay : "no") + " wait");
            endsCleanly("tap Local\nwaitfor " + std::string(file) + "\ntap " + file + "\n" +
                        (*delay ? std::string("wait ") + delay + "\n" : std::string()));
        }
    }
    // A jump far into the document sets the page strip drawing the pages
    // around it; the input ends while they are drawn.
    for (const char *page : {"20", "14", "8", "24"}) {
        SCOPED_TRACE(std::string("doc.pdf then page ") + page);
        endsCleanly(std::string("tap Local\nwaitfor doc.pdf\ntap doc.pdf\nwaitfor of 24\nbutton Go\n"
                                "waitfor == Alert: Go to Page ==\ntype 1 ") +
                    page + "\nalert OK\nwaitfor page " + page + " of 24\n");
    }
}

} // namespace
