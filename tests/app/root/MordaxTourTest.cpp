// A tour of the real program, `mordax --script`, on the iPhone in portrait
// and the iPad in both orientations, against pyftpdlib on loopback: from the server list, add the server in the
// form, open it, copy a file to the documents folder through the transfer
// screen, find it in Local and open it in the viewer. Checked by the
// transcript, the exit status and the copy's bytes.
#include "tests/support/common/Network.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/PyFtpServer.h"

#include "platform/foundation/Container.h"

#include <gtest/gtest.h>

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

    const std::string script = "waitfor Photo Library\n"
                               "button Add New Server\n"
                               "type HOST:PORT " + peer.address() + "\n"
                               "type #-4 " + peer.user() + "\n"
                               "type #-5 " + peer.password() + "\n"
                               "button Save\n"
                               "waitfor [FTP Servers]\n"
                               "tap 1.0\n"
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
                               "settle\n"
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
                               "bg\n"
                               "fg\n"
                               "type #-2 wrong\n"
                               "return #-2\n"
                               "waitfor Invalid Password\n"
                               "type #-2 Tour-Pass-1\n"
                               "return #-2\n"
                               "settle\n"
                               "screen\n"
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
        "--feed-url", "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/ads2/mordax.json",
        "--help-url", "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/help.html",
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
    const std::string opened = pad ? screenAfter(out, "screen") : screenAfter(out, "tap tour.txt");
    if (pad) {
        const auto detail = opened.find("-- detail --");
        ASSERT_NE(detail, std::string::npos) << out;
        EXPECT_NE(opened.find("# tour.txt", detail), std::string::npos) << out;
        EXPECT_NE(screenAfter(out, "screen").find("| First line of the tour file"), std::string::npos) << out;
    } else {
        EXPECT_NE(opened.find("[< My Documents] # tour.txt"), std::string::npos) << out;
    }

    // The passcode is never shown; the lock covers the interface after the
    // background, refuses the wrong passcode, and the right one brings the
    // interface back as it was left.
    EXPECT_EQ(out.find("Tour-Pass-1"), std::string::npos) << out;
    const std::string beforeLock = screenAfter(out, "button Save");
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
}

INSTANTIATE_TEST_SUITE_P(Devices, MordaxTour,
                         ::testing::Values(TourCase{"iPhonePortrait", "iphone", "portrait"},
                                           TourCase{"iPadPortrait", "ipad", "portrait"},
                                           TourCase{"iPadLandscape", "ipad", "landscape"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
