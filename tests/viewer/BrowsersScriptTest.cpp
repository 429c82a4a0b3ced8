// The built program, `mordax --browsers`, opens files of the documents
// folder in the viewer pane (pushed on the iPhone, the split view's detail
// on the iPad): the transcript shows the pane, and the database the history.
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program's transcript (its standard output) and exit status.
testsupport::ProgramResult runMordax(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"/usr/bin/env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runProgramCollecting(argv);
}

std::vector<std::pair<std::string, std::string>> historyRows(const fs::path &database)
{
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT file_path, server_uuid FROM history ORDER BY id", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                              reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

struct Idiom {
    const char *name;
    std::vector<std::string> options;
    // Opens sheet.docx first and comes back to the list (the iPhone's pane
    // was pushed over it; the iPad's list stays beside the pane).
    bool openSheet;
    const char *backToList;
};

class ViewerScript : public ::testing::TestWithParam<Idiom> {};

TEST_P(ViewerScript, FilesOpenInThePaneAndHtmlAsksHowToOpen)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    std::ofstream(docs / "page.html") << "<html><head><title>A page</title></head><body><p>page text</p></body></html>";
    std::ofstream(docs / "sheet.docx") << "not really a document";
    // A document the web view does not render fails to load.
    const std::string openSheet = "tap sheet.docx\nwaitfor File can't be opened!\nscreen\nalert OK\nwaitgone File can't be opened!\n" +
                                  std::string(GetParam().backToList);
    const std::string script = std::string("tap Local\nwaitfor sheet.docx\n") + (GetParam().openSheet ? openSheet : "") +
                               "tap page.html\n"
                               "waitfor == Alert: Open With ==\n"
                               "alert Web Browser\n"
                               "waitfor page text\n"
                               "screen\n";
    std::ofstream(dir.file("script.txt")) << script;
    std::vector<std::string> args{"--browsers", "--home", home.string(), "--script", dir.file("script.txt")};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const auto result = runMordax(args);
    const std::string &out = result.out;
    EXPECT_EQ(result.exitCode, 0) << out << result.err;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    const std::string sheetURL = "<web view: file://" + (docs / "sheet.docx").string();
    const std::string pageURL = "<web view: file://" + (docs / "page.html").string() + ">\ntitle: A page\npage text\n";
    EXPECT_EQ(out.find(sheetURL) != std::string::npos, GetParam().openSheet) << out;
    if (GetParam().openSheet) {
        const auto failed = out.find("== Alert: Error ==\nFile can't be opened!\n");
        EXPECT_NE(failed, std::string::npos) << out;
        EXPECT_NE(out.find("buttons: [OK]", failed), std::string::npos) << out;
    }
    EXPECT_NE(out.find("buttons: [Text Editor] [Web Browser] [Cancel]"), std::string::npos) << out;
    const auto last = out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_NE(out.find("# page.html", last), std::string::npos) << out;
    EXPECT_NE(out.find(pageURL, last), std::string::npos) << out;
    std::vector<std::pair<std::string, std::string>> rows;
    if (GetParam().openSheet)
        rows.emplace_back((docs / "sheet.docx").string(), "Local");
    rows.emplace_back((docs / "page.html").string(), "Local");
    EXPECT_EQ(historyRows(docs / ".myDoc/db/db.sqlite"), rows);
}

// A large HTML document shows "Loading..." while it is read and parsed, then
// its first lines; scroll down and scroll <line> bring the rest, to its
// last line, on screen.
TEST(WebPageScript, ALargePageIsReadToItsLastLine)
{
    // No main-loop block may grow with the page.
    testsupport::MainLoopWatch watch;
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    {
        std::ofstream page(docs / "big.html");
        page << "<html><head><title>Big</title></head><body>\n";
        for (int i = 1; i <= 50000; ++i) page << "<p>paragraph " << i << " of the page</p>\n";
        page << "</body></html>\n";
    }
    std::ofstream(dir.file("script.txt")) << "tap Local\n"
                                             "waitfor big.html\n"
                                             "tap big.html\n"
                                             "waitfor == Alert: Open With ==\n"
                                             "alert Web Browser\n"
                                             "waitfor \"title: Big\" 120\n"
                                             "scroll down\n"
                                             "scroll 49999\n";
    const auto result = runMordax({"--browsers", "--home", home.string(), "--idiom", "iphone", "--script",
                                   dir.file("script.txt")});
    const std::string &out = result.out;
    EXPECT_EQ(result.exitCode, 0) << out << result.err;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    const auto first = out.find("title: Big\nparagraph 1 of the page\n");
    ASSERT_NE(first, std::string::npos) << out;
    const auto down = out.find("> scroll down\n", first);
    ASSERT_NE(down, std::string::npos) << out;
    const std::string afterDown = out.substr(down, out.find("> scroll 49999") - down);
    EXPECT_EQ(afterDown.find("paragraph 1 of the page\n"), std::string::npos) << afterDown;
    EXPECT_NE(afterDown.find(" of 50000)"), std::string::npos) << afterDown;
    const std::string last = out.substr(out.find("> scroll 49999"));
    EXPECT_NE(last.find("paragraph 49999 of the page\nparagraph 50000 of the page\n"), std::string::npos) << last;
    EXPECT_NE(last.find("-50000 of 50000)"), std::string::npos) << last;
}

// A folder longer than the screen: scroll down shows the rows below it (the
// last row, cut by the bottom of the screen, may stay as the first),
// scroll up the first ones again, scroll s.r brings that row to the top;
// each screen prints only the rows on it.
TEST(ScrollScript, ScrollDownShowsTheRowsBelowTheScreen)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    char name[16];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(name, sizeof name, "f%02d.txt", i);
        std::ofstream(docs / name) << i;
    }
    std::ofstream(dir.file("script.txt")) << "tap Local\n"
                                             "waitfor f00.txt\n"
                                             "screen\n"
                                             "scroll down\n"
                                             "scroll up\n"
                                             "scroll 0.30\n";
    const auto result = runMordax({"--browsers", "--home", home.string(), "--idiom", "iphone", "--script", dir.file("script.txt")});
    const std::string &out = result.out;
    EXPECT_EQ(result.exitCode, 0) << out << result.err;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    auto section = [&](const std::string &command) {
        auto at = out.rfind("> " + command + "\n");
        if (at == std::string::npos) return std::string{};
        auto end = out.find("\n> ", at + 1);
        return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    // The file names a screen prints.
    auto files = [](const std::string &screen) {
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            char n[16];
            std::snprintf(n, sizeof n, "f%02d.txt", i);
            if (screen.find(n) != std::string::npos) names.push_back(n);
        }
        return names;
    };
    const std::string first = section("screen"), down = section("scroll down"), up = section("scroll up"),
                      row = section("scroll 0.30");
    ASSERT_FALSE(files(first).empty()) << out;
    EXPECT_NE(first.find("rows below)"), std::string::npos) << first;
    EXPECT_EQ(files(first).front(), "f00.txt") << first;
    EXPECT_LT(files(first).size(), 40u) << first;
    // Below: rows the first screen did not show, and the ones above
    // counted.
    ASSERT_FALSE(files(down).empty()) << down;
    EXPECT_GT(files(down).front(), files(first).front()) << down;
    EXPECT_GT(files(down).back(), files(first).back()) << down;
    EXPECT_NE(down.find("rows above)"), std::string::npos) << down;
    EXPECT_EQ(files(up), files(first)) << up;
    EXPECT_NE(row.find("0.30  f30.txt"), std::string::npos) << row;
    EXPECT_EQ(files(row).front(), "f30.txt") << row;
}

// A picture found by the search screen opens alone: the other hits come
// from other folders and are not its siblings in the gallery.
TEST(SearchScript, AFoundPictureOpensInTheGalleryWithoutTheOtherHits)
{
    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
    fs::create_directories(docs / "a");
    fs::create_directories(docs / "b");
    for (const char *name : {"a/trip1.jpg", "a/trip2.jpg", "b/trip3.jpg"})
        ASSERT_TRUE(testsupport::makeJpeg((docs / name).string(), 40, 30));
    const std::string script = "tap Local\n"
                               "waitfor # My Documents\n"
                               "button <search_bar.png>\n"
                               "type 1 trip\n"
                               "waitfor trip3.jpg 60\n"
                               "tap trip2.jpg\n"
                               "waitfor (1/1) 60\n"
                               "settle\n"
                               "screen\n";
    std::ofstream(dir.file("script.txt")) << script;
    const auto result = runMordax({"--browsers", "--home", home.string(), "--idiom", "iphone", "--script",
                                   dir.file("script.txt")});
    const std::string &out = result.out;
    EXPECT_EQ(result.exitCode, 0) << out << result.err;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    const auto last = out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_NE(out.find("(1/1)", last), std::string::npos) << out;
    EXPECT_EQ(out.find("/3)", last), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Idioms, ViewerScript,
    ::testing::Values(Idiom{"iPhone", {"--idiom", "iphone"}, true, "back\n"},
                      Idiom{"iPadLandscape", {"--idiom", "ipad", "--orientation", "landscape"}, true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
