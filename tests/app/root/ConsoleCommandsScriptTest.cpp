// The real mordax process, for what a person at the console can reach:
// `--help` lists the very commands the console parses; Help fetches its page
// from a server on loopback and shows its title and text; `memory` gives the
// memory warning that empties the FTP session log.
#include "AppTestKit.h"

#include "platform/console/Console.h"
#include "platform/foundation/Container.h"
#include "tests/support/common/ServerFormScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/FeedServer.h"
#include "tests/support/servers/PyFtpServer.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the built program as a child process, feeds it a console script and checks the transcript
// it prints. SetUp saves preferences into the test's container, run() hands that container's home
// to the child together with ports and the script file, and screenAfter() cuts the output of one
// command out of the transcript. Since the two processes share only files, settings must be saved
// before run() is called. Most scripts open with a wait for "Photo Library", so that later
// commands meet a screen that is already up.
class ConsoleCommandsScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppPreference::sharedAppPreference()->load();
        AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
        // The child reads its settings from the home folder, not from this process's memory, so a
        // value that is set but not saved would never reach it.
        AppPreference::sharedAppPreference()->save();
    }

    // Runs mordax on the script with the further options; the promotions
    // feed points at a port nobody listens on.
    testsupport::ProgramResult run(const std::string &script, std::vector<std::string> options = {}, const char *idiom = "iphone")
    {
        // A second run in the same test writes over this script, which is fine because the call
        // returns only after the earlier child has ended.
        const std::string file = dir.file("script.txt");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the child opens it.
        std::ofstream(file) << script;
        std::vector<std::string> argv = {
            "env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY,
            "--home", container.home(),
            "--resources", platform::Container::shared().resourcesPath(),
            "--idiom", idiom,
            "--ftp-port", std::to_string(testsupport::freeTcpPort()),
            "--stream-port", std::to_string(testsupport::freeTcpPort()),
            "--feed-url", "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/ads2/mordax.json",
            "--script", file};
        // Further options come after the fixed ones, so a caller adds pairs such as "--help-url"
        // and its value without touching the list above.
        argv.insert(argv.end(), options.begin(), options.end());
        return testsupport::runProgramCollecting(argv);
    }

    // The screen printed after the last run of a command: what follows its
    // "> command" line up to the next command.
    static std::string screenAfter(const std::string &transcript, const std::string &command)
    {
        // The marker takes in the whole echoed line: "screen" becomes "> screen" plus a line
        // break, so a longer command that merely starts with the same word does not match.
        const std::string marker = "> " + command + "\n";
        auto at = transcript.rfind(marker);
        // A command that never ran gives an empty string. A check that some text is absent would
        // pass on that, so the tests also look for text that must be present.
        if (at == std::string::npos) return {};
        at += marker.size();
        // The output ends before the line break that precedes the next "> ", or at the
        // transcript's end after the last command. For "> screen", "A", "B", "> button Done" on
        // four lines the answer is "A" and "B" without a closing line break.
        auto end = transcript.find("\n> ", at);
        return transcript.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
};

TEST_F(ConsoleCommandsScript, HelpListsEveryCommandTheConsoleTakesWithItsArguments)
{
    auto r = testsupport::runProgramCollecting({MORDAX_BINARY, "--help"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The lines under "Console commands", up to the blank line after them.
    std::vector<std::string> listed;
    std::istringstream in(r.out);
    bool inList = false;
    for (std::string line; std::getline(in, line);) {
        // Only the start of the line is compared, so the heading may go on after these two words.
        if (line.rfind("Console commands", 0) == 0) {
            inList = true;
            continue;
        }
        if (!inList) continue;
        if (line.empty()) break;
        listed.push_back(line);
    }
    std::vector<std::string> table;
    for (const auto &command : Console::commands())
        table.push_back("  " + command.name + (command.arguments.empty() ? "" : " " + command.arguments));
    // Whole vectors are compared, so a missing, extra or reordered command fails, and so does a
    // difference in the argument text.
    EXPECT_EQ(listed, table) << r.out;
    // The commands that type into a text, read its colours and scroll a
    // table are among them.
    for (const char *name : {"edit", "select", "scroll", "runs", "key", "memory", "page"})
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const std::string &l) { return l.rfind("  " + std::string(name), 0) == 0; }))
            << name;
    // Every command listed is one the console takes: none is refused as
    // unknown.
    std::string script = "waitfor Photo Library\n";
    // "quit" is left out because it would end the session before the commands after it were tried.
    // The others are sent without arguments and may be refused for that, so only the "unknown
    // command" message is checked and not the exit status.
    for (const auto &command : Console::commands())
        if (command.name != "quit") script += command.name + "\n";
    auto session = run(script);
    EXPECT_EQ(session.out.find("! unknown command"), std::string::npos) << session.out;
    // The counter-check: a made-up name does produce the message, so its absence above means
    // something.
    EXPECT_NE(run("waitfor Photo Library\nfrobnicate\n").out.find("! unknown command \"frobnicate\""), std::string::npos);
}

// The first field becomes the end of the test's name, so it may hold only letters, digits and
// underscores; the other two go to the command line as they stand.
struct HelpIdiom {
    const char *name;
    const char *idiom;
    const char *orientation;
};

class HelpPage : public ConsoleCommandsScript, public ::testing::WithParamInterface<HelpIdiom> {};

TEST_P(HelpPage, HelpFetchesItsPageFromTheServerAndShowsItsTitleAndText)
{
    testsupport::TempDir served;
    // The page carries a style and a script that must not show, a run of three spaces that must
    // shrink to one, and an entity that must come out as "&".
    std::ofstream(served.file("help_main.html"))
        << "<html><head><title>Mordax Help</title><style>p { color: red }</style>"
           "<script>document.write('never shown')</script></head>"
           "<body><h1>Getting started</h1><p>Tap a server to   open it.</p><ul><li>First &amp; second</li></ul></body></html>";
    testsupport::FeedServer server(served.path());
    const std::string url = server.baseURL() + "/help_main.html";
    // The wait for the heading comes before "screen", since the page arrives from the server some
    // time after the button is pressed.
    auto r = run("waitfor Photo Library\n"
                 "button <help_bar.png>\n"
                 "waitfor Getting started\n"
                 "screen\n"
                 "button Done\n"
                 "waitgone Getting started\n",
                 {"--help-url", url, "--orientation", GetParam().orientation}, GetParam().idiom);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The console starts a complaint line with "! ", as for the unknown command above, so none may
    // begin a line here.
    EXPECT_EQ(r.out.find("\n! "), std::string::npos) << r.out;
    const std::string page = screenAfter(r.out, "screen");
    EXPECT_NE(page.find("<web view: " + url + ">\ntitle: Mordax Help\nGetting started\nTap a server to open it.\nFirst & second"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(page.find("never shown"), std::string::npos) << page;
    EXPECT_EQ(page.find("color: red"), std::string::npos) << page;
    // The page loaded: the overlay went.
    EXPECT_EQ(page.find("Loading..."), std::string::npos) << page;
    // Exactly one request: a page fetched twice would fail here even though it looks right on the
    // screen.
    EXPECT_EQ(server.countRequests("/help_main.html"), 1);
}

TEST_P(HelpPage, AHelpPageThatFailsToLoadLeavesTheOverlayUntilDone)
{
    testsupport::TempDir served;
    // The served folder is empty, so the request gets a 404 and the script can wait for that very
    // status.
    testsupport::FeedServer server(served.path());
    const std::string url = server.baseURL() + "/missing.html";
    auto r = run("waitfor Photo Library\n"
                 "button <help_bar.png>\n"
                 "waitfor (failed: HTTP status 404)>\n"
                 "screen\n"
                 "button Done\n",
                 {"--help-url", url, "--orientation", GetParam().orientation}, GetParam().idiom);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("\n! "), std::string::npos) << r.out;
    const std::string page = screenAfter(r.out, "screen");
    EXPECT_NE(page.find("Loading..."), std::string::npos) << page;
    ASSERT_TRUE(server.waitForRequests("/missing.html", 1));
}

INSTANTIATE_TEST_SUITE_P(Idioms, HelpPage,
                         ::testing::Values(HelpIdiom{"iPhone", "iphone", "portrait"}, HelpIdiom{"iPadLandscape", "ipad", "landscape"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConsoleCommandsScript, AMemoryWarningEmptiesTheFtpSessionLog)
{
    // Added to the interface setting from SetUp and saved again, because the log must be enabled
    // before the child starts.
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(true), kPrefEnableFtpLog);
    AppPreference::sharedAppPreference()->save();
    testsupport::PyFtpServer peer;
    peer.folder().write("memo.txt", "memo\n");
    // The log is opened twice. The first time the script waits for the USER line, which proves
    // that there was something to empty; only then does it send "memory" and print the log again.
    auto r = run("waitfor Photo Library\n" +
                 testsupport::addAndOpenFtpServerLines(peer.address(), peer.user(), peer.password()) +
                 "waitfor memo.txt 60\n"
                 "back\n"
                 "button <log_bar.png>\n"
                 "waitfor \"USER " + peer.user() + "\"\n"
                 "button Done\n"
                 "memory\n"
                 "button <log_bar.png>\n"
                 "waitfor # Log\n"
                 "screen\n"
                 "button Done\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("\n! "), std::string::npos) << r.out;
    // "screen" runs once, after the warning, so this is the second view of the log and the earlier
    // USER line is not in it.
    const std::string after = screenAfter(r.out, "screen");
    EXPECT_NE(after.find("# Log"), std::string::npos) << r.out;
    EXPECT_EQ(after.find("USER " + peer.user()), std::string::npos) << after;
    EXPECT_EQ(after.find("230 Login"), std::string::npos) << after;
}

} // namespace
