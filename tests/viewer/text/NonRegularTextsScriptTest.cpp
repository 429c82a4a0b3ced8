// The built program with texts that are no regular files in its documents
// folder: a link to /dev/zero, a named pipe, a link to a folder and a
// dangling link, each named like a text. Tapped in the local browser or
// handed over with `open`, each gives a message at once; the console goes on
// answering, the memory stays small and SIGTERM still ends the program.
#include "tests/support/common/ProcessMemory.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Case {
    const char *what;
    const char *name;
    std::function<void(const fs::path &docs, const fs::path &outside)> make;
    const char *tapShows;  // a line the screen starts once the row is tapped
    const char *openSays;  // the console's answer to `open`
};

const Case kCases[] = {
    {"link to /dev/zero", "zero.txt", [](const fs::path &docs, const fs::path &) { fs::create_symlink("/dev/zero", docs / "zero.txt"); },
     "File can't be opened!", "! cannot hand over"},
    {"named pipe", "pipe.txt", [](const fs::path &docs, const fs::path &) { ::mkfifo((docs / "pipe.txt").c_str(), 0600); },
     "File can't be opened!", "! cannot hand over"},
    // A link to a folder is listed as the folder it leads to, and opens as one.
    {"link to a folder", "x.txt",
     [](const fs::path &docs, const fs::path &outside) {
         fs::create_directories(outside / "folder");
         std::ofstream(outside / "folder" / "inside.txt") << "in the folder";
         fs::create_directory_symlink(outside / "folder", docs / "x.txt");
     },
     "0.0  inside.txt", "! cannot hand over"},
    {"dangling link", "dangling.txt",
     [](const fs::path &docs, const fs::path &outside) { fs::create_symlink(outside / "gone.txt", docs / "dangling.txt"); },
     "File can't be opened!", "! no such file"},
};

class NonRegularTexts : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(NonRegularTexts, GiveAMessageAndTheProgramStaysResponsiveSmallAndStoppable)
{
    const auto &[c, handOver] = GetParam();
    testsupport::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home";
    const fs::path docs = home / "Documents";
    const fs::path outside = fs::path(dir.path()) / "outside";
    fs::create_directories(docs);
    fs::create_directories(outside);
    c.make(docs, outside);

    const std::string expected = handOver ? c.openSays : c.tapShows;
    std::string script = "tap Local\nwaitfor " + std::string(c.name) + "\n";
    if (handOver)
        script += "open " + (docs / c.name).string() + "\n";
    else
        script += "tap " + std::string(c.name) + "\nwaitfor " + expected + "\n";
    // The console answers what follows; then it waits long enough for the
    // test to look at it and stop it.
    script += "screen\nwait 3600\n";
    std::ofstream(dir.file("script.txt")) << script;

    testsupport::ChildProcess mordax;
    mordax.start({"/usr/bin/env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY, "--home", home.string(), "--idiom", "iphone", "--script", dir.file("script.txt")});
    ASSERT_TRUE(mordax.waitForOutput("> wait 3600", 300)) << mordax.output();
    const std::string out = mordax.output();
    // At the start of a line: the screen's, never the echo of a command.
    EXPECT_NE(out.find("\n" + expected), std::string::npos) << out;
    EXPECT_EQ(out.find("did not show"), std::string::npos) << out;
    // Nothing came into the documents folder by the hand-over.
    EXPECT_FALSE(fs::exists(docs / "Inbox")) << out;
    // Nothing was read without end: the program stays far below what a read
    // of /dev/zero reaches within seconds.
    EXPECT_LT(testsupport::peakResidentKiB(mordax.pid()), 1024L * 1024) << out;

    ASSERT_EQ(::kill(mordax.pid(), SIGTERM), 0);
    // The output closes when the program ends; it ends of itself, by its
    // own exit, not killed by the signal.
    ASSERT_FALSE(mordax.waitForOutput("never printed: the program ended", 300)) << mordax.output();
    int status = 0;
    ASSERT_EQ(::waitpid(mordax.pid(), &status, 0), mordax.pid());
    EXPECT_TRUE(WIFEXITED(status)) << status;
}

INSTANTIATE_TEST_SUITE_P(TappedAndHandedOver, NonRegularTexts,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param).what;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_handedOver" : "_tapped");
                         });

} // namespace

namespace {

// A document handed over as a link (relative or absolute) arrives as a copy
// of the bytes it leads to: it opens, and it stays when the sender deletes
// its own copy.
TEST(HandedOverLinks, ArriveAsCopiesOfWhatTheyLeadTo)
{
    testsupport::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home";
    const fs::path outside = fs::path(dir.path()) / "outside";
    fs::create_directories(home / "Documents");
    fs::create_directories(outside / "sub");
    std::ofstream(outside / "letter.txt") << "dear reader\n";
    fs::create_symlink("../letter.txt", outside / "sub" / "relative.txt");
    fs::create_symlink(outside / "letter.txt", outside / "absolute.txt");
    std::ofstream(dir.file("script.txt")) << "waitfor Local\n"
                                          << "open " << (outside / "sub" / "relative.txt").string() << "\n"
                                          << "waitfor | dear reader\n"
                                          << "back\n"
                                          << "open " << (outside / "absolute.txt").string() << "\n"
                                          << "waitfor | dear reader\n";
    auto result = testsupport::runProgram({"/usr/bin/env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY, "--home", home.string(),
                                           "--idiom", "iphone", "--script", dir.file("script.txt")});
    EXPECT_EQ(result, 0);
    fs::remove(outside / "letter.txt");
    for (const char *name : {"relative.txt", "absolute.txt"}) {
        const fs::path arrived = home / "Documents" / name;
        EXPECT_FALSE(fs::is_symlink(arrived)) << name;
        std::ifstream in(arrived);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "dear reader\n") << name;
    }
}

} // namespace
