// The built program, `mordax --browsers`, driven by a script on each idiom
// (the iPad in landscape): the transcript and the documents folder are
// checked afterwards.
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::pair<int, std::string> runProgram(const std::string &args)
{
    // Names sort as people read them in this locale (the POSIX one orders by
    // case), so the script's row numbers are known.
    std::string command = "LC_ALL=en_US.UTF-8 " + std::string(MORDAX_BINARY) + " " + args + " 2>&1";
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Idiom {
    const char *name;
    const char *options;
    const char *saveInPicker; // how the picker's Save is reached
};

class BrowsersScript : public ::testing::TestWithParam<Idiom> {};

TEST_P(BrowsersScript, CreateRenameSortSearchUnarchiveAndMove)
{
    testsupport::TempDir dir;
    fs::path home = dir.file("home");
    fs::path docs = home / "Documents";
    writeFile(docs / "report.txt", std::string(300, 'r'));
    writeFile(docs / "big.bin", std::string(5000, 'b'));
    writeFile(dir.file("pack/inside/a.txt"), "packed");
    ASSERT_EQ(std::system(("cd '" + dir.file("pack") + "' && zip -qr '" + (docs / "bundle.zip").string() + "' inside").c_str()), 0);
    std::string script =
        "tap Local\n"
        "waitfor report.txt\n"
        "button <add_item_bar.png>\n"
        "alert New Folder\n"
        "waitfor New Folder\n"
        "type 1 Stuff\n"
        "alert Save\n"
        "waitfor Stuff\n"
        "button Edit\n"
        "accessory 0.2\n"
        "type 1 final.txt\n"
        "alert Save\n"
        "waitfor final.txt\n"
        "button Done\n"
        "button <sort_bar.png>\n"
        "tap Size\n"
        "waitfor 4.88 KB\n"
        "button <search_bar.png>\n"
        "type 1 Stu\n"
        "waitfor [In this folder:]\n"
        "tap Stuff\n"
        "waitfor # Stuff\n"
        "back\n"
        "back\n"
        "tap bundle.zip\n"
        "waitfor Would you unarchive bundle.zip?\n"
        "alert Unarchive\n"
        "waitfor 1 items\n"
        "button Edit\n"
        "tap final.txt\n"
        "button Move to\n"
        "tap Stuff\n" +
        std::string(GetParam().saveInPicker) +
        "waitfor [Edit]\n"
        "screen\n";
    std::ofstream(dir.file("script.txt")) << script;
    auto [status, out] = runProgram("--browsers --home '" + home.string() + "' " + GetParam().options + " --script '" +
                                    dir.file("script.txt") + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    // The transcript: the rename question, the size order, the search hit.
    EXPECT_NE(out.find("== Alert: Rename ==\n"), std::string::npos) << out;
    EXPECT_NE(out.find("field 1: [report.txt]"), std::string::npos) << out;
    auto stuff = out.find("  Stuff  ", out.find("> tap Size"));
    auto final_ = out.find("  final.txt  ", out.find("> tap Size"));
    auto big = out.find("  big.bin  ", out.find("> tap Size"));
    EXPECT_TRUE(stuff < final_ && final_ < big) << out;
    EXPECT_NE(out.find("[In this folder:]"), std::string::npos) << out;
    // The disk.
    EXPECT_EQ(testsupport::readFile((docs / "Stuff/final.txt").string()), std::string(300, 'r'));
    EXPECT_FALSE(fs::exists(docs / "report.txt"));
    EXPECT_FALSE(fs::exists(docs / "final.txt"));
    EXPECT_EQ(testsupport::readFile((docs / "bundle/inside/a.txt").string()), "packed");
    EXPECT_TRUE(fs::exists(docs / "bundle.zip"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, BrowsersScript,
                         ::testing::Values(Idiom{"iPhone", "--idiom iphone", "button Save\n"},
                                           Idiom{"iPadLandscape", "--idiom ipad --orientation landscape", "button Save\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
