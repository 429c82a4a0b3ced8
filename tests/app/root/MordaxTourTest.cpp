// A tour of the real program, `mordax --script`, on the iPhone in portrait
// and the iPad in both orientations, against pyftpdlib and a promotions feed
// on loopback: answer the feed's promotion alert, add the server in the
// form, open it, copy a file to the documents folder through the transfer
// screen, find it in Local and open it in the viewer, hand a file over from
// outside, lock with a passcode and unlock, mail the error logs, read Help.
// Checked by the transcript, the exit status, the files' bytes and the mail
// in the outbox.
#include "tests/support/common/Network.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/ServerFormScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/FeedServer.h"
#include "tests/support/servers/PyFtpServer.h"

#include "platform/foundation/Container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The transcript's screen after the last run of a command: what follows its
// "> command" line up to the next command.
std::string screenAfter(const std::string &transcript, const std::string &command)
{
    const std::string marker = "> " + command + "\n";
    auto at = transcript.rfind(marker);
    if (at == std::string::npos) return {};
    at += marker.size();
    auto end = transcript.find("\n> ", at);
    return transcript.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct TourCase {
    const char *name;
    const char *idiom;
    const char *orientation;
};

class MordaxTour : public ::testing::TestWithParam<TourCase> {};

// Every file below the folder whose bytes hold the text.
std::vector<std::string> filesHolding(const std::string &folder, const std::string &text)
{
    std::vector<std::string> hits;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file() && testsupport::readFile(e.path().string()).find(text) != std::string::npos)
            hits.push_back(e.path().string());
    return hits;
}

TEST_P(MordaxTour, AddAServerCopyAFileToLocalOpenItAndLockWithAPasscode)
{
    const TourCase &c = GetParam();
    const bool pad = std::string(c.idiom) == "ipad";
    const bool padPortrait = pad && std::string(c.orientation) == "portrait";
    testsupport::ScopedContainer container;
    testsupport::PyFtpServer peer;
    std::string contents = "First line of the tour file\n";
    for (int i = 0; i < 2000; ++i) contents += "line " + std::to_string(i) + " of the tour file\n";
    peer.folder().write("tour.txt", contents);

    // The promotions feed: one alert promotion.
    testsupport::TempDir served;
    std::filesystem::create_directories(served.path() + "/ads2");
    std::ofstream(served.file("ads2/mordax.json"))
        << R"([{"adid": 7, "version": 1, "adtype": 2, "title": "Tour news", "message": "A promotion for the tour",)"
           R"( "link": "https://learn.mordax.example/tour", "imagename": ""}])";
    testsupport::FeedServer feed(served.path());

    // A file another application hands over: every byte value, twice.
    testsupport::TempDir outside;
    std::string handedBytes;
    for (int i = 0; i < 512; ++i) handedBytes += char(i % 256);
    const std::string handed = outside.file("handed.zip");
    std::ofstream(handed, std::ios::binary) << handedBytes;

    const std::string helpURL = feed.baseURL() + "/help.html";
    const std::string script = "waitfor \"== Alert: Tour news ==\" 60\n"
                               "alert Cancel\n"
                               "waitfor Photo Library\n" +
                               testsupport::addAndOpenFtpServerLines(peer.address(), peer.user(), peer.password()) +
                               "waitfor tour.txt 60\n"
                               "button Edit\n"
                               "tap tour.txt\n"
                               "button Copy to\n"
                               "tap Local\n"
                               "button Save\n"
                               "waitfor [Recent Downloads] 120\n"
                               "back\n"
                               "button <home_bar.png>\n"
                               "tap Local\n"
                               "waitfor tour.txt 60\n"
                               "tap tour.txt\n"
                               "waitfor \"| First line of the tour file\" 60\n"
                               // Another application hands a file over.
                               "open " + handed + "\n"
                               "waitfor The file saved in the Local folder.\n"
                               "alert OK\n"
                               // A passcode from Settings, then into the
                               // background and back: the lock, a wrong and
                               // the right passcode.
                               // Opening the file closed the iPad's list
                               // in portrait: the pane's left button pops
                               // it up again.
                               + std::string(padPortrait ? "button <popup_master_bar.png>\n" : "") +
                               "back\n"
                               // The iPhone's viewer was pushed over the
                               // list; the iPad's list is already home.
                               + std::string(pad ? "" : "button <home_bar.png>\n") +
                               "button <settings_bar.png>\n"
                               "tap Set Password\n"
                               "accessory 0.0\n"
                               "type #-2 Tour-Pass-1\n"
                               "type #-3 Tour-Pass-1\n"
                               "type #-4 First pet\n"
                               "type #-5 Rex\n"
                               "type #-6 First town\n"
                               "type #-7 Oslo\n"
                               "button Save\n"
                               "waitgone Loading... 60\n"
                               "bg\n"
                               "fg\n"
                               "type #-2 wrong\n"
                               "return #-2\n"
                               "waitfor Invalid Password\n"
                               "type #-2 Tour-Pass-1\n"
                               "return #-2\n"
                               "settle\n"
                               "screen\n"
                               // The error logs by mail, then Help (the
                               // iPad in portrait shows its master first).
                               + std::string(padPortrait ? "button <popup_master_bar.png>\n" : "") +
                               "back\n"
                               "button <about_bar.png>\n"
                               "tap Send Error Logs\n"
                               "waitfor [Send]\n"
                               "button Send\n"
                               "waitgone (Preparing...)\n"
                               + std::string(padPortrait ? "button <popup_master_bar.png>\n" : "") +
                               "back\n"
                               "button <help_bar.png>\n"
                               "waitfor <web view:\n"
                               "button Done\n"
                               "quit\n";
    const std::string scriptFile = container.dir().file("tour.txt");
    std::ofstream(scriptFile) << script;
    const std::vector<std::string> argv = {
        "env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY,
        "--home", container.home(),
        "--resources", platform::Container::shared().resourcesPath(),
        "--idiom", c.idiom, "--orientation", c.orientation,
        "--ftp-port", std::to_string(testsupport::freeTcpPort()),
        "--stream-port", std::to_string(testsupport::freeTcpPort()),
        "--feed-url", feed.baseURL() + "/ads2/mordax.json",
        "--help-url", helpURL,
        "--script", scriptFile};
    auto r = testsupport::runProgramCollecting(argv);
    const std::string &out = r.out;
    EXPECT_EQ(r.exitCode, 0) << out << r.err;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out; // no command was refused
    // The password was never shown.
    EXPECT_EQ(out.find(peer.password()), std::string::npos) << out;

    // The saved server is the list's first server row.
    EXPECT_NE(screenAfter(out, "waitfor [FTP Servers]").find(peer.address()), std::string::npos) << out;
    // The transfer screen lists the finished download.
    EXPECT_NE(screenAfter(out, "waitfor [Recent Downloads] 120").find("tour.txt"), std::string::npos) << out;
    // The local browser lists the copy, and the tap opens it in the viewer.
    EXPECT_NE(screenAfter(out, "waitfor tour.txt 60").find("tour.txt"), std::string::npos) << out;
    // iPhone: the viewer is pushed over the list; iPad: the pane shows it
    // (read at the end).
    const std::string shown = screenAfter(out, "waitfor \"| First line of the tour file\" 60");
    const std::string opened = pad ? shown : screenAfter(out, "tap tour.txt");
    if (pad) {
        const auto detail = opened.find("-- detail --");
        ASSERT_NE(detail, std::string::npos) << out;
        EXPECT_NE(opened.find("# tour.txt", detail), std::string::npos) << out;
        EXPECT_NE(opened.find("| First line of the tour file", detail), std::string::npos) << out;
    } else {
        EXPECT_NE(opened.find("[< My Documents] # tour.txt"), std::string::npos) << out;
    }

    // The passcode is never shown; the lock covers the interface after the
    // background, refuses the wrong passcode, and the right one brings the
    // interface back as it was left.
    EXPECT_EQ(out.find("Tour-Pass-1"), std::string::npos) << out;
    const std::string beforeLock = screenAfter(out, "waitgone Loading... 60");
    EXPECT_NE(beforeLock.find("Change Password"), std::string::npos) << out;
    EXPECT_EQ(screenAfter(out, "fg").find("Change Password"), std::string::npos) << out;
    EXPECT_NE(screenAfter(out, "waitfor Invalid Password").find("Invalid Password"), std::string::npos) << out;
    const std::string unlocked = screenAfter(out, "screen");
    if (padPortrait) {
        // The lock closed the master popover; the pane still shows the file.
        EXPECT_NE(unlocked.find("(master hidden"), std::string::npos) << out;
        EXPECT_NE(unlocked.find("# tour.txt"), std::string::npos) << out;
    } else {
        // The list's side is as it was left (the pane's text may have drawn
        // more lines since).
        auto listSide = [](const std::string &screen) { return screen.substr(0, screen.find("-- detail --")); };
        EXPECT_EQ(listSide(unlocked), listSide(beforeLock)) << out;
    }

    EXPECT_EQ(testsupport::readFile(container.home() + "/Documents/tour.txt"), contents);
    EXPECT_GE(peer.countCommands("RETR"), 1) << peer.log();

    // The promotion was fetched from the feed and shown as an alert with its
    // three answers; Cancel took it away.
    EXPECT_EQ(feed.countRequests("/ads2/mordax.json"), 1);
    const std::string promotion = screenAfter(out, "waitfor \"== Alert: Tour news ==\" 60");
    EXPECT_NE(promotion.find("A promotion for the tour"), std::string::npos) << out;
    for (const char *button : {"[Learn More]", "[Reminder me later]", "[Cancel]"})
        EXPECT_NE(promotion.find(button), std::string::npos) << button << "\n" << out;
    EXPECT_EQ(screenAfter(out, "alert Cancel").find("Tour news"), std::string::npos) << out;
    EXPECT_EQ(out.find("open-url:"), std::string::npos) << out;

    // The handed-over file moved from the Inbox into the documents folder
    // unchanged, and the Inbox went with it.
    EXPECT_EQ(testsupport::readFile(container.home() + "/Documents/handed.zip"), handedBytes);
    EXPECT_EQ(testsupport::readFile(handed), handedBytes);
    EXPECT_FALSE(std::filesystem::exists(container.home() + "/Documents/Inbox"));
    EXPECT_EQ(screenAfter(out, "alert OK").find("The file saved in the Local folder."), std::string::npos) << out;

    // The error-log mail is in the outbox: to the support address, with the
    // cleaned database copy (the server and the download in it) and the
    // settings, and without the server's password or the passcode anywhere.
    const std::string mailFolder = container.home() + "/Outbox/1";
    const std::string message = testsupport::readFile(mailFolder + "/message.txt");
    EXPECT_NE(message.find("Subject: Mordax Free Error Logs\n"), std::string::npos) << message;
    // The attachments are numbered logs: the database, the settings, the
    // FTP session log.
    EXPECT_NE(message.find("Attachment: app_0.log"), std::string::npos) << message;
    EXPECT_NE(message.find("Attachment: app_1.log"), std::string::npos) << message;
    EXPECT_NE(testsupport::readFile(mailFolder + "/app_1.log").find("<plist"), std::string::npos);
    auto rows = testsupport::runProgramCollecting(
        {"sqlite3", mailFolder + "/app_0.log",
         "SELECT (SELECT count(*) FROM server_info) || ' ' || (SELECT count(*) FROM transmission_info_2)"});
    EXPECT_EQ(rows.exitCode, 0) << rows.err;
    EXPECT_EQ(rows.out, "1 1\n");
    EXPECT_TRUE(filesHolding(container.home() + "/Outbox", peer.password()).empty());
    EXPECT_TRUE(filesHolding(container.home() + "/Outbox", "Tour-Pass-1").empty());
    EXPECT_FALSE(std::filesystem::exists(container.home() + "/Outbox/2"));

    // Help shows the help address given on the command line.
    const std::string help = screenAfter(out, "waitfor <web view:");
    EXPECT_NE(help.find("Help"), std::string::npos) << out;
    EXPECT_NE(help.find("<web view: " + helpURL), std::string::npos) << out;
    EXPECT_EQ(screenAfter(out, "button Done").find("<web view:"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Devices, MordaxTour,
                         ::testing::Values(TourCase{"iPhonePortrait", "iphone", "portrait"},
                                           TourCase{"iPadPortrait", "ipad", "portrait"},
                                           TourCase{"iPadLandscape", "ipad", "landscape"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
