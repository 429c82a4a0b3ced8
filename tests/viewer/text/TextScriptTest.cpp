// The built program, `mordax --browsers`, opens a text of the documents
// folder, takes an edit, saves it with the editor's save key and shows the
// saved text when the file is opened again.
#include "tests/support/common/TempDir.h"
#include "tests/support/common/Programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TextScript, OpensEditsSavesAndReopensAText)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    std::ofstream(docs / "notes.txt", std::ios::binary) << "first line\r\nsecond line\r\n";
    const std::string script = "tap Local\n"
                               "waitfor notes.txt\n"
                               "tap notes.txt\n"
                               "waitfor | first line\n"
                               "select 10\n"
                               "edit  and more\n"
                               "key -30001\n"
                               "back\n"
                               "waitfor notes.txt\n"
                               "tap notes.txt\n"
                               "waitfor | first line and more\n"
                               "settle\n"
                               "screen\n";
    std::ofstream(dir.file("script.txt")) << script;
    auto result = testsupport::runProgramCollecting({MORDAX_BINARY, "--browsers", "--home", home.string(), "--idiom",
                                                     "iphone", "--script", dir.file("script.txt")});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    EXPECT_EQ(slurp(docs / "notes.txt"), "first line and more\r\nsecond line\r\n");
    const auto last = result.out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("# notes.txt", last), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("second line", last), std::string::npos) << result.out;
}

TEST(TextScript, WithShowLineNumberOnTheNumbersStandBesideTheLinesOnScreen)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    std::string text;
    for (int i = 1; i <= 3000; ++i) text += "text of line " + std::to_string(i) + "\n";
    std::ofstream(docs / "long.txt", std::ios::binary) << text;
    // "Show Line Number" is on from the start; off and on again, it stays.
    const std::string script = "tap Local\n"
                               "waitfor long.txt\n"
                               "tap long.txt\n"
                               "waitfor \"| text of line 1\"\n"
                               "screen\n"
                               "button <settings_bar.png>\n"
                               "tap Show Line Number\n"
                               "tap Show Line Number\n"
                               "button Done\n"
                               "scroll 2900\n";
    std::ofstream(dir.file("script.txt")) << script;
    auto result = testsupport::runProgramCollecting({MORDAX_BINARY, "--browsers", "--home", home.string(), "--idiom",
                                                     "iphone", "--script", dir.file("script.txt")});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const auto first = result.out.find("> screen\n");
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n 1 | text of line 1\n 2 | text of line 2\n", first), std::string::npos) << result.out;
    const auto scrolled = result.out.find("> scroll 2900\n");
    ASSERT_NE(scrolled, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n2900 | text of line 2900\n2901 | text of line 2901\n", scrolled), std::string::npos)
        << result.out.substr(scrolled);
}

} // namespace
