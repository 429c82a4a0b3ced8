// The built program, `mordax --browsers --script`, against a scripted FTP
// server as a user meets it: the listing forms of other servers (Windows
// with either clock, Unix with German month names) and a server that matches
// names without regard to case. New Text File and Rename onto a name the
// folder holds are refused with "The filename has been taken!", a Move onto
// one asks first, and the server's files keep every byte. A listing with
// lines no parser reads says so in an alert instead of looking empty.
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/ServerFormScript.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;

// Runs the program on the script; answers its exit status and transcript.
std::pair<int, std::string> runScript(const testsupport::ScopedContainer &container, const std::string &script)
{
    const std::string file = container.dir().file("guard.txt");
    std::ofstream(file) << script;
    auto result = testsupport::runBrowsersScriptFile(container.home(), file, {"--idiom", "iphone"});
    return {result.exitCode, result.out + result.err};
}

// The script lines that add the server in the form and open it, waiting
// for the row shown.
std::string openServer(const PyFtpServer &server, const std::string &shownRow)
{
    return testsupport::addAndOpenFtpServerLines(server.address(), server.user(), server.password()) +
           "waitfor " + shownRow + " 60\n";
}

// New Text File with that name, refused with the alert, which is then
// dismissed.
std::string newTextFileRefused(const std::string &name)
{
    return "button <add_item_bar.png>\n"
           "alert New Text File\n"
           "type 1 " + name + "\n"
           "alert Create\n"
           "waitfor The filename has been taken! 60\n"
           "alert OK\n"
           "waitgone The filename has been taken!\n";
}

// In edit mode, the rename button of row s.r (the entry named oldName),
// then the name typed over the old one: refused with the alert, which is
// then dismissed.
std::string renameRefused(const std::string &row, const std::string &oldName, const std::string &name)
{
    return "accessory " + row + "\n"
           "waitfor field 1: [" + oldName + "]\n"
           "type 1 " + name + "\n"
           "alert Save\n"
           "waitfor The filename has been taken! 60\n"
           "alert OK\n"
           "waitgone The filename has been taken!\n";
}

// Nothing on the server was written, renamed or moved.
void expectNothingSent(const PyFtpServer &server)
{
    for (const char *command : {"STOR", "APPE", "RNFR", "RNTO", "DELE"})
        EXPECT_EQ(server.countCommands(command), 0) << command;
}

struct ListingCase {
    const char *name;
    std::string listing;
};

class RemoteNameGuardScript : public ::testing::TestWithParam<ListingCase> {};

// The server holds note.txt and other.txt and answers LIST in another
// server's form: both rows show with their sizes, and neither New Text File
// note.txt nor Rename other.txt to note.txt reaches the server.
TEST_P(RemoteNameGuardScript, ListedNamesAreRefusedAndTheFilesKeepTheirBytes)
{
    testsupport::ScopedContainer container;
    PyFtpOptions options;
    options.noMlsd = true;
    options.listText = GetParam().listing;
    PyFtpServer server(options);
    const std::string note = "fourteen bytes";
    const std::string other = std::string(30, 'o');
    server.folder().write("note.txt", note);
    server.folder().write("other.txt", other);

    const std::string script = openServer(server, "other.txt") +
                               "screen\n" + newTextFileRefused("note.txt") +
                               "button Edit\n" + renameRefused("0.1", "other.txt", "note.txt") +
                               "screen\n";
    auto [status, out] = runScript(container, script);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    // Every entry is listed, with its size.
    EXPECT_NE(out.find("0.01 KB"), std::string::npos) << out;
    EXPECT_NE(out.find("0.03 KB"), std::string::npos) << out;

    EXPECT_EQ(server.folder().read("note.txt"), note);
    EXPECT_EQ(server.folder().read("other.txt"), other);
    expectNothingSent(server);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, RemoteNameGuardScript,
    ::testing::Values(
        ListingCase{"Windows24Hour", "12-16-25  07:54       <DIR>          sub\r\n"
                                     "12-16-25  19:54                   14 note.txt\r\n"
                                     "12-16-25  19:55                   30 other.txt\r\n"},
        ListingCase{"Windows12Hour", "12-16-25  07:54PM       <DIR>          sub\r\n"
                                     "12-16-25  07:54PM                   14 note.txt\r\n"
                                     "12-16-25  07:55PM                   30 other.txt\r\n"},
        ListingCase{"UnixGerman", "drwxr-xr-x 2 ftp ftp 4096 Dez 16  2025 sub\r\n"
                                  "-rw-r--r-- 1 ftp ftp 14 M\xc3\xa4r 16  2025 note.txt\r\n"
                                  "-rw-r--r-- 1 ftp ftp 30 Okt 16 07:55 other.txt\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A listing with lines in a form the parsers do not read (Unix with Polish
// month names): the readable rows show, an alert names the first line left
// out, OK dismisses it, and nothing is sent to the server.
TEST(RemoteUnreadableListingScript, TheAlertNamesTheFirstUnreadLineAndTheReadableRowsStay)
{
    testsupport::ScopedContainer container;
    PyFtpOptions options;
    options.noMlsd = true;
    options.listText = "total 4\r\n"
                       "-rw-r--r-- 1 ftp ftp 14 Oct 16 07:55 note.txt\r\n"
                       "-rw-r--r-- 1 ftp ftp 30 gru 16  2025 grudzien.txt\r\n"
                       "-rw-r--r-- 1 ftp ftp 30 lut 16 07:55 luty.txt\r\n"
                       "-rw-r--r-- 1 ftp ftp 30 pa\xc5\xba 16 07:55 pazdziernik.txt\r\n";
    PyFtpServer server(options);
    const std::string note = "fourteen bytes";
    server.folder().write("note.txt", note);

    const std::string alertText = "Lines of this listing that cannot be read and are not shown: 3.";
    // The alert covers the rows: the opening waits for it.
    const std::string script = openServer(server, alertText) +
                               "alert OK\n"
                               "waitgone " + alertText + "\n"
                               "screen\n";
    auto [status, out] = runScript(container, script);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    EXPECT_NE(out.find(alertText + " The first:\n-rw-r--r-- 1 ftp ftp 30 gru 16  2025 grudzien.txt\n"),
              std::string::npos)
        << out;
    // Once dismissed, the alert stays gone and the row that could be read
    // shows with its size.
    const std::size_t dismissed = out.rfind("> alert OK");
    ASSERT_NE(dismissed, std::string::npos) << out;
    const std::string after = out.substr(dismissed);
    EXPECT_EQ(after.find("== Alert"), std::string::npos) << out;
    EXPECT_NE(after.find("0.0  note.txt"), std::string::npos) << out;
    EXPECT_NE(after.find("0.01 KB"), std::string::npos) << out;
    EXPECT_EQ(after.find("0.1 "), std::string::npos) << out;
    EXPECT_EQ(server.folder().read("note.txt"), note);
    expectNothingSent(server);
}

// A server that matches names without regard to case, as Windows servers
// do: New Text File report.txt and Rename other.txt to REPORT.TXT would
// replace Report.txt, and a Move of Report.txt into a folder that holds
// report.txt would replace that; the first two are refused, the Move asks.
TEST(RemoteNameGuardCaseInsensitive, ANameInAnotherCaseIsTakenAndTheFilesKeepTheirBytes)
{
    testsupport::ScopedContainer container;
    PyFtpOptions options;
    options.caseInsensitive = true;
    PyFtpServer server(options);
    const std::string report = std::string(2048, 'r');
    const std::string inner = "the one in sub";
    const std::string other = "other";
    server.folder().write("Report.txt", report);
    server.folder().write("other.txt", other);
    server.folder().mkdir("sub");
    server.folder().write("sub/report.txt", inner);

    const std::string script = openServer(server, "other.txt") + newTextFileRefused("report.txt") +
                               "button Edit\n" + renameRefused("0.0", "other.txt", "REPORT.TXT") +
                               "tap Report.txt\n"
                               "button Move to\n"
                               "waitfor sub 60\n"
                               "tap sub\n"
                               "waitgone Loading...\n"
                               "button Save\n"
                               "waitfor Folders/Files of the same name already exist in the destination. 60\n"
                               "alert Cancel\n"
                               "waitgone Folders/Files of the same name\n"
                               "screen\n";
    auto [status, out] = runScript(container, script);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;

    EXPECT_EQ(server.folder().read("Report.txt"), report);
    EXPECT_EQ(server.folder().read("sub/report.txt"), inner);
    EXPECT_EQ(server.folder().read("other.txt"), other);
    expectNothingSent(server);
}

} // namespace
