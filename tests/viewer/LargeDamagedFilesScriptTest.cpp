// The built program with large files that no library can make sense of,
// under the main-loop watch: a 300 MB PDF cut off before its end, which the
// PDF library reads whole to rebuild, opens behind "Loading..." while the
// console answers, and SIGTERM ends the program whatever the library is
// still reading; a 6 GB zero-filled ".jpg" (sparse) in a listing is deleted
// at once, whatever its thumbnail's read is doing.
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Ends the program with SIGTERM; it must end of itself, with status 0.
void damagedFilesSigtermEndsCleanly(testsupport::ChildProcess &mordax)
{
    ASSERT_EQ(::kill(mordax.pid(), SIGTERM), 0);
    ASSERT_FALSE(mordax.waitForOutput("never printed: the program ended", 300)) << mordax.output();
    int status = 0;
    ASSERT_EQ(::waitpid(mordax.pid(), &status, 0), mordax.pid());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << mordax.output();
}

void damagedFilesStart(testsupport::ChildProcess &mordax, const fs::path &home, const std::string &script)
{
    mordax.start({"/usr/bin/env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY, "--browsers", "--home", home.string(),
                  "--idiom", "iphone", "--script", script});
}

// A page's drawing commands, line after line, in a stream that the file
// ends in the middle of: no end of the stream, no cross-reference table,
// no trailer.
void damagedFilesCutOffPdf(const fs::path &path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
           "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n"
           "4 0 obj\n<< /Length 999999999 >>\nstream\n";
    std::string lines;
    for (int i = 0; lines.size() < (1u << 20); ++i)
        lines += "q 1 0 0 1 " + std::to_string(i % 600) + " 10 cm 0 0 m 10 10 l S Q 5 0 obj << /A " +
                 std::to_string(i) + " >> endobj\n";
    for (size_t written = 0; written < size; written += lines.size()) out << lines;
}

TEST(LargeDamagedFiles, ACutOffPdfOpensBehindTheOverlayAndSigtermEndsTheProgramWhileItIsRead)
{
    testsupport::MainLoopWatch watch;
    testsupport::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home";
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    damagedFilesCutOffPdf(docs / "cut.pdf", 300u << 20);
    std::ofstream(dir.file("script.txt")) << "tap Local\nwaitfor cut.pdf\ntap cut.pdf\nwaitfor Loading...\n"
                                             "screen\nback\nscreen\nwait 3600\n";
    testsupport::ChildProcess mordax;
    damagedFilesStart(mordax, home, dir.file("script.txt"));
    ASSERT_TRUE(mordax.waitForOutput("> wait 3600", 300)) << mordax.output();
    EXPECT_EQ(mordax.output().find("did not show"), std::string::npos) << mordax.output();
    damagedFilesSigtermEndsCleanly(mordax);
}

TEST(LargeDamagedFiles, AZeroFilledPictureOfGigabytesIsDeletedAtOnce)
{
    testsupport::MainLoopWatch watch;
    testsupport::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home";
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    std::ofstream(docs / "zeros.jpg").close();
    fs::resize_file(docs / "zeros.jpg", 6ull << 30);
    std::ofstream(docs / "note.txt") << "stays\n";
    // The listing sets the picture's thumbnail going; the delete goes on
    // at once and the row goes with the file.
    std::ofstream(dir.file("script.txt")) << "tap Local\nwaitfor zeros.jpg\nbutton Edit\ntap zeros.jpg\n"
                                             "button Delete\nalert Delete\nwaitgone zeros.jpg\nscreen\nwait 3600\n";
    testsupport::ChildProcess mordax;
    damagedFilesStart(mordax, home, dir.file("script.txt"));
    ASSERT_TRUE(mordax.waitForOutput("> wait 3600", 300)) << mordax.output();
    const std::string out = mordax.output();
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(docs / "zeros.jpg"));
    EXPECT_TRUE(fs::exists(docs / "note.txt"));
    damagedFilesSigtermEndsCleanly(mordax);
}

} // namespace
