// The built program, `mordax --browsers`, driven by a script on each idiom
// (the iPad in landscape): the transcript and the documents folder are
// checked afterwards.
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The program with none of the locale variables but those given ("NAME=value"
// words, or nothing for the C locale).
std::pair<int, std::string> runProgramIn(const std::string &localeVariables, const std::string &args)
{
    std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + localeVariables + " " +
                          std::string(MORDAX_BINARY) + " " + args + " 2>&1";
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    int status = ::pclose(pipe);
    testsupport::checkMainLoopWatch(output);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::pair<int, std::string> runProgram(const std::string &args)
{
    return runProgramIn("LC_ALL=en_US.UTF-8", args);
}

// The browsers on the iPhone, driven by the script (written into dir).
std::pair<int, std::string> runIPhoneScript(const testsupport::TempDir &dir, const fs::path &home,
                                            const std::string &script,
                                            const std::string &localeVariables = "LC_ALL=en_US.UTF-8")
{
    std::ofstream(dir.file("script.txt")) << script;
    return runProgramIn(localeVariables, "--browsers --idiom iphone --home '" + home.string() + "' --script '" +
                                             dir.file("script.txt") + "'");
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

// The rows' names in the order the last "screen" of the transcript lists
// them, among the names given.
std::vector<std::string> rowOrder(const std::string &transcript, const std::vector<std::string> &names)
{
    const auto last = transcript.rfind("> screen");
    std::vector<std::pair<size_t, std::string>> found;
    for (const auto &name : names) {
        const auto at = last == std::string::npos ? last : transcript.find("  " + name + "  ", last);
        if (at != std::string::npos)
            found.emplace_back(at, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (const auto &f : found)
        order.push_back(f.second);
    return order;
}

struct SortLocale {
    const char *name;
    const char *variables; // the locale variables set; none is the C locale
};

class SortUnderLocale : public ::testing::TestWithParam<SortLocale> {};

// Name and Kind order names without regard to case, accents after their
// letters, under every locale: the C locale too, whose collation would put
// every capital first.
TEST_P(SortUnderLocale, NameAndKindIgnoreCase)
{
    testsupport::TempDir dir;
    fs::path home = dir.file("home");
    fs::path docs = home / "Documents";
    for (const char *name : {"apple.txt", "Banana.TXT", "cherry.md", "Zeta.md", "\u00c4pfel.txt"})
        writeFile(docs / name, name);
    fs::create_directories(docs / "mango");
    auto [status, out] = runIPhoneScript(dir, home,
                                         "tap 0.0\n"
                                         "waitfor Zeta.md\n"
                                         "screen\n"
                                         "button <sort_bar.png>\n"
                                         "tap Kind\n"
                                         "screen\n",
                                         GetParam().variables);
    EXPECT_EQ(status, 0) << out;
    const std::vector<std::string> names{"apple.txt", "Banana.TXT", "cherry.md", "Zeta.md", "\u00c4pfel.txt", "mango"};
    const auto kind = out.find("> tap Kind");
    ASSERT_NE(kind, std::string::npos) << out;
    EXPECT_EQ(rowOrder(out.substr(0, kind), names),
              (std::vector<std::string>{"\u00c4pfel.txt", "apple.txt", "Banana.TXT", "cherry.md", "mango", "Zeta.md"}))
        << out;
    // Kind: files before folders, by extension ("TXT" is "txt"), then by name.
    EXPECT_EQ(rowOrder(out, names),
              (std::vector<std::string>{"cherry.md", "Zeta.md", "\u00c4pfel.txt", "apple.txt", "Banana.TXT", "mango"}))
        << out;
}

INSTANTIATE_TEST_SUITE_P(Locales, SortUnderLocale,
                         ::testing::Values(SortLocale{"Unset", ""}, SortLocale{"C", "LC_ALL=C"},
                                           SortLocale{"CUtf8", "LANG=C.UTF-8"}, SortLocale{"EnUs", "LANG=en_US.UTF-8"},
                                           SortLocale{"DeDe", "LC_ALL=de_DE.UTF-8"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A thumbnail never passes to another image: deleting a file renamed from an
// image removes the images cached for it, and a rename onto a name whose
// stale images are still cached replaces them.
TEST(LocalBrowserScript, AThumbnailStaysWithItsImageThroughRenamesAndDeletes)
{
    testsupport::TempDir dir;
    fs::path home = dir.file("home");
    fs::path docs = home / "Documents";
    fs::path cache = home / "Library/Caches/myCache";
    fs::create_directories(docs);
    fs::create_directories(cache);
    for (const char *name : {"a.jpg", "b.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 64, 48));
    // Each image's cached copies, as the list made them: each carries the
    // date of its image.
    for (const char *name : {"screen_a.jpg", "thumb_a.jpg", "screen_b.jpg", "thumb_b.jpg"}) {
        ASSERT_TRUE(testsupport::makeJpeg((cache / name).string(), 20, 20));
        const std::string image = std::string(name).substr(std::string(name).find('_') + 1);
        fs::last_write_time(cache / name, fs::last_write_time(docs / image));
    }
    const std::string thumbB = testsupport::readFile((cache / "thumb_b.jpg").string());
    const std::string screenB = testsupport::readFile((cache / "screen_b.jpg").string());
    auto [status, out] = runIPhoneScript(dir, home,
                                         "tap Local\n"
                                         "waitfor b.jpg\n"
                                         "button Edit\n"
                                         "accessory 0.0\n"
                                         "type 1 a.txt\n"
                                         "alert Save\n"
                                         "waitfor a.txt\n"
                                         "tap a.txt\n"
                                         "button Delete\n"
                                         "alert Delete\n"
                                         "waitfor 0.0  {check_box.png} b.jpg\n"
                                         "accessory 0.0\n"
                                         "type 1 a.txt\n"
                                         "alert Save\n"
                                         "waitfor a.txt\n"
                                         "accessory 0.0\n"
                                         "type 1 c.jpg\n"
                                         "alert Save\n"
                                         "waitfor c.jpg\n"
                                         "screen\n");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    // c.jpg is b.jpg: its cached images are b's, and the others are gone.
    EXPECT_TRUE(testsupport::readFile((cache / "thumb_c.jpg").string()) == thumbB);
    EXPECT_TRUE(testsupport::readFile((cache / "screen_c.jpg").string()) == screenB);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(cache))
        if (entry.is_regular_file())
            left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"screen_c.jpg", "thumb_c.jpg"}));
}

// New Text File with a name the file system cannot hold says so.
TEST(LocalBrowserScript, NewTextFileWithATooLongNameSaysWhy)
{
    testsupport::TempDir dir;
    fs::path home = dir.file("home");
    fs::path docs = home / "Documents";
    writeFile(docs / "report.txt", "r");
    const std::string longName = std::string(252, 'n') + ".txt"; // 256 bytes
    auto [status, out] = runIPhoneScript(dir, home,
                                         "tap Local\n"
                                         "waitfor report.txt\n"
                                         "button <add_item_bar.png>\n"
                                         "alert New Text File\n"
                                         "waitfor == Alert: New Text File ==\n"
                                         "type 1 " + longName + "\n"
                                         "alert Create\n"
                                         "waitfor The filename is too long.\n"
                                         "alert OK\n"
                                         "screen\n");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    EXPECT_NE(out.find("The filename is too long."), std::string::npos) << out;
}

// A folder of 100,000 files is opened, scrolled, sorted and left with no main-loop
// block whose work grows with the folder.
TEST(LocalBrowserScript, AFolderOfAHundredThousandFilesIsOpenedAndLeftWithoutAStall)
{
    testsupport::MainLoopWatch watch;
    testsupport::TempDir dir;
    fs::path home = dir.file("home");
    fs::path many = home / "Documents" / "many";
    fs::create_directories(many);
    for (int i = 0; i < 100000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.txt", i);
        std::ofstream(many / name);
    }
    auto [status, out] = runIPhoneScript(dir, home,
                                         "tap Local\n"
                                         "waitfor many\n"
                                         "tap many\n"
                                         // The listing is read and sorted on
                                         // a worker: on a busy machine that
                                         // takes longer than the usual wait.
                                         "waitfor f000000.txt 300\n"
                                         // Name again: the order turns round,
                                         // and the first row shows the last name.
                                         "button <sort_bar.png>\n"
                                         "tap Name\n"
                                         "waitfor f099999.txt 300\n"
                                         "scroll down\n"
                                         "back\n"
                                         "waitgone f000000.txt 300\n"
                                         "memory\n"
                                         "screen\n");
    EXPECT_EQ(status, 0) << out.substr(0, 4000);
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out.substr(0, 4000);
    EXPECT_NE(out.find("f000000.txt"), std::string::npos);
    EXPECT_NE(out.find("0.0  f099999.txt"), std::string::npos) << out.substr(0, 4000);
}

} // namespace
