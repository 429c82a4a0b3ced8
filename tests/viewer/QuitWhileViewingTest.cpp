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
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

namespace colouring {

// How many different colours `runs` printed for the lines on screen, read
// from the output between its echo and the command after it.
size_t coloursOnScreen(const std::string &output, const std::string &from, const std::string &to)
{
    const auto begin = output.rfind(from);
    const auto end = output.find(to, begin);
    std::set<std::string> colours;
    std::istringstream lines(output.substr(begin, end - begin));
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find(" fg=#"); at != std::string::npos) colours.insert(line.substr(at + 5, 6));
    return colours.size();
}

} // namespace colouring

// A quit while a large JSON text's colours are still being laid on it, slice
// by slice, ends that work with the process: the editor engine's objects
// (its buffer, grammar and patterns, held by the slices still queued) are
// let go, so the exit-time list of live engine objects stays empty, and the
// program exits 0. The commands come through a pipe, each sent once the
// screen has answered the one before: the quit comes once colours have
// reached a line near the top and not yet the last lines.
TEST(QuitWhileColouring, QuittingWhileALargeJsonIsColouredLeavesNothingOfTheEditorEngineAlive)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    const int items = 30000; // eleven lines each
    {
        std::ofstream json(docs / "data.json");
        json << "[\n";
        for (int i = 0; i < items; i++)
            json << "  {\n    \"id\": " << i << ",\n    \"name\": \"item " << i
                 << "\",\n    \"tags\": [\n      \"a\",\n      \"b\",\n      \"c\"\n    ],\n    \"value\": " << i
                 << ".5,\n    \"ok\": true\n  }" << (i + 1 < items ? "," : "") << "\n";
        json << "]\n";
    }
    const long lastLine = 11L * items + 2;
    const fs::path input = dir.file("input");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);

    testsupport::ChildProcess program;
    std::vector<std::string> argv{"/usr/bin/env", "LC_ALL=en_US.UTF-8"};
    for (auto &arg : testsupport::browsersScriptArgv(home.string(), input.string(), {"--idiom", "iphone"}))
        argv.push_back(std::move(arg));
    program.start(argv);
    const int fd = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int step = 0;
    // Sends commands and waits until the screen after them has printed:
    // each batch ends with a scroll to a line of its own, whose echo marks
    // its end. Answers the marker.
    auto send = [&](const std::string &commands) {
        const std::string marker = "> scroll " + std::to_string(++step) + "\n";
        const std::string text = commands + marker.substr(2);
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        EXPECT_TRUE(program.waitForOutput(marker, 60)) << program.output();
        return marker;
    };
    send("tap Local\nwaitfor data.json\ntap data.json\nwaitfor tags\": [\n");
    // The colours of the whole text come down to line 2,000 ...
    const std::string near = "scroll 2000\nruns\n";
    size_t colours = 0;
    for (int look = 0; look < 100000 && colours < 2 && !HasFailure(); look++) {
        auto marker = send(near);
        colours = colouring::coloursOnScreen(program.output(), "> runs\n", marker);
    }
    ASSERT_GE(colours, 2u) << "the text was never coloured";
    // ... and have not reached the last lines yet: the slices are under way.
    auto marker = send("scroll " + std::to_string(lastLine - 20) + "\nruns\n");
    ASSERT_EQ(colouring::coloursOnScreen(program.output(), "> runs\n", marker), 1u)
        << "the whole text was coloured before the quit";
    ::close(fd); // the end of input quits

    const int status = program.waitForExit(120);
    const std::string output = program.output();
    EXPECT_EQ(status, 0) << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    EXPECT_EQ(output.find("OakWatchLeaks"), std::string::npos)
        << "engine objects alive at exit:\n" << output.substr(output.rfind("> runs"));
}

} // namespace
