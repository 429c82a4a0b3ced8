// The built program hands a picture over from the viewer pane: Open In,
// Print and Email from its action menu, and the activity sheet of its share
// button (Copy, and Save Image). A 2 GB sparse picture is copied whole on a
// worker behind "Preparing...", the main loop never held; a named pipe, a
// link to /dev/zero and a file the program may not read are refused with a
// message, and nothing reaches the outbox.
#include "ViewerTestKit.h"

#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Handover {
    const char *what;
    // The script from the picture shown to the action chosen, then on to
    // the choice that hands the picture over.
    const char *choose;
    const char *confirm;
};

const Handover kHandovers[] = {
    {"OpenIn", "button Action\nwaitfor [Open In...]\nalert Open In...\n", "waitfor [Files]\nalert Files\n"},
    {"Print", "button Action\nwaitfor [Print]\nalert Print\n", "waitfor Print: NAME\nalert Print\n"},
    {"Email", "button Action\nwaitfor [Email]\nalert Email\n", "waitfor [Send]\nbutton Send\n"},
    {"ShareCopy", "button <share_bar.png>\n", "waitfor [Copy]\ntap Copy\n"},
    {"ShareSaveImage", "button <share_bar.png>\n", "waitfor [Save Image]\ntap Save Image\n"},
};

std::string steps(const std::string &script, const std::string &name)
{
    std::string s = script;
    for (auto at = s.find("NAME"); at != std::string::npos; at = s.find("NAME"))
        s.replace(at, 4, name);
    return s;
}

std::string bytesAt(const fs::path &file, uint64_t offset, size_t length)
{
    std::string bytes(length, '\0');
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::pread(fd, bytes.data(), length, off_t(offset)) : -1;
    if (fd >= 0)
        ::close(fd);
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
}

class HandoverScript : public ::testing::TestWithParam<Handover> {};

// A picture of 2 GB (a small JPEG, then a hole, then a mark at its end):
// the screen answers while it is copied, and the copy is whole.
TEST_P(HandoverScript, ABigPictureIsCopiedWholeWhileTheScreenAnswers)
{
    testsupport::MainLoopWatch watch;
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    const fs::path big = docs / "big.jpg";
    ASSERT_TRUE(testsupport::makeJpeg(big.string(), 64, 48));
    const uint64_t size = uint64_t(2) << 30;
    const std::string mark = "the end of the picture";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), off_t(size - mark.size())), ssize_t(mark.size()));
        ::close(fd);
    }
    const std::string head = bytesAt(big, 0, 4096);

    auto result = viewertest::runBrowsersScript(home,
                                                "tap Local\n"
                                                "waitfor big.jpg\n"
                                                "tap big.jpg\n"
                                                "waitfor image 1 of 1: big.jpg (full)\n" +
                                                    steps(std::string(GetParam().choose) + GetParam().confirm, "big.jpg") +
                                                    "waitgone (Preparing...) 600\n"
                                                    "waitfor image 1 of 1: big.jpg\n"
                                                    "screen\n",
                                                {"--idiom", "iphone"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    const auto folders = viewertest::outboxFolders(home);
    ASSERT_EQ(folders.size(), 1u) << result.out;
    const fs::path copy = folders[0] / "big.jpg";
    ASSERT_TRUE(fs::exists(copy)) << result.out;
    EXPECT_EQ(fs::file_size(copy), size);
    EXPECT_EQ(bytesAt(copy, 0, 4096), head);
    EXPECT_EQ(bytesAt(copy, size - mark.size(), mark.size()), mark);
}

struct Unopenable {
    const char *what;
    // Makes docs/<name>; answers false when this run cannot make the case.
    bool (*make)(const fs::path &file);
    bool needsUnprivileged;
};

const Unopenable kUnopenable[] = {
    {"NamedPipe", [](const fs::path &file) { return ::mkfifo(file.c_str(), 0600) == 0; }, false},
    {"LinkToDevZero",
     [](const fs::path &file) {
         fs::create_symlink("/dev/zero", file);
         return true;
     },
     false},
    // Mode 000 keeps only an unprivileged reader out: as root, the program
    // runs as nobody for this case.
    {"ModeZero",
     [](const fs::path &file) {
         if (!testsupport::makeJpeg(file.string(), 64, 48))
             return false;
         return ::chmod(file.c_str(), 0) == 0;
     },
     true},
};

class UnopenableHandover : public ::testing::TestWithParam<std::tuple<Handover, Unopenable>> {};

TEST_P(UnopenableHandover, IsRefusedWithAMessageAndNothingReachesTheOutbox)
{
    const auto &[handover, file] = GetParam();
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    ASSERT_TRUE(file.make(docs / "bad.jpg")) << file.what;

    const std::string script = "tap Local\n"
                               "waitfor bad.jpg\n"
                               "tap bad.jpg\n"
                               "waitfor image 1 of 1: bad.jpg\n" +
                               steps(handover.choose, "bad.jpg") +
                               "waitfor File can't be opened!\n"
                               "screen\n";
    const fs::path scriptFile = dir.file("script.txt");
    std::ofstream(scriptFile) << script;
    std::vector<std::string> argv;
    if (file.needsUnprivileged && ::geteuid() == 0) {
        // The file keeps mode 000, so its open fails as it would for any
        // user but root.
        std::string why;
        argv = testsupport::browsersScriptArgvAsNobody(dir.path(), home.string(), scriptFile.string(),
                                                       {"--idiom", "iphone"}, &why);
        if (argv.empty())
            GTEST_SKIP() << why;
    } else {
        if (file.needsUnprivileged)
            ASSERT_NE(::access((docs / "bad.jpg").c_str(), R_OK), 0);
        argv = {"/usr/bin/env", "LC_ALL=en_US.UTF-8"};
        for (auto &arg : testsupport::browsersScriptArgv(home.string(), scriptFile.string(), {"--idiom", "iphone"}))
            argv.push_back(arg);
    }
    auto result = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto shown = result.out.rfind("> screen");
    ASSERT_NE(shown, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("File can't be opened!", shown), std::string::npos) << result.out;
    EXPECT_TRUE(viewertest::outboxFolders(home).empty()) << result.out;
}

std::string handoverName(const ::testing::TestParamInfo<Handover> &info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(Actions, HandoverScript, ::testing::ValuesIn(kHandovers), handoverName);
INSTANTIATE_TEST_SUITE_P(Actions, UnopenableHandover,
                         ::testing::Combine(::testing::ValuesIn(kHandovers), ::testing::ValuesIn(kUnopenable)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
                         });

} // namespace
