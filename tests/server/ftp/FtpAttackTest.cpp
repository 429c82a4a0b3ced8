// Attacks with Python's ftplib against ftpd-tool: path escapes (.., absolute
// paths, symbolic links), the hidden settings folder, the root itself, port
// theft from another address, bounces, overlong lines and too many
// connections. After the attacks the folders are checked on disk.
#include "FtpTestSupport.h"
#include "mordax_build_config.h"

#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace ftptest;

namespace {

std::vector<std::string> filesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    for (auto &e : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(e.path(), folder).string() + (e.is_symlink() ? "@" : ""));
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(FtpAttacks, EveryEscapeIsRefusedAndNothingChangesOnDisk)
{
    testsupport::TempDir top;
    std::string root = top.mkdir("Documents");
    top.write("outside.txt", "outside");
    top.write("outside/secret.txt", "secret");
    top.write("Documents/a.txt", "hello");
    top.write("Documents/.myDoc/pref.plist", "settings");
    top.mkdir("Documents/Music");
    fs::create_directory_symlink(top.file("outside"), top.file("Documents/link-out"));
    fs::create_symlink(top.file("outside.txt"), top.file("Documents/link-file"));
    fs::create_directory_symlink(top.file("Documents/.myDoc"), top.file("Documents/settings-link"));
    auto before = filesBelow(top.path());

    const int maxConnections = 16;    // the server's bound
    const int maxPerAddress = 8;      // and each address's share of it
    FtpdProcess server(root, "alice", "pw");
    auto result = runProcess({"/usr/bin/python3", std::string(MORDAX_SOURCE_DIR) + "/tests/server/ftp/attacks.py",
                              std::to_string(server.port()), "alice", "pw", std::to_string(maxConnections), std::to_string(maxPerAddress)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // One "ok" line per case, then "cases N": a script that stopped early
    // leaves the count short.
    int ok = 0, cases = -1;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("cases ", 0) == 0) {
            cases = std::stoi(line.substr(6));
            continue;
        }
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
        ok += line.rfind("ok ", 0) == 0;
    }
    EXPECT_GT(cases, 0) << result.out;
    EXPECT_EQ(ok, cases) << result.out;
    EXPECT_EQ(server.stop(), 0);

    EXPECT_EQ(filesBelow(top.path()), before);
    EXPECT_EQ(readFile(top.file("outside.txt")), "outside");
    EXPECT_EQ(readFile(top.file("outside/secret.txt")), "secret");
    EXPECT_EQ(readFile(top.file("Documents/.myDoc/pref.plist")), "settings");
    EXPECT_EQ(readFile(top.file("Documents/a.txt")), "hello");
}
