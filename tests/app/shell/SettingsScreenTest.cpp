// The settings screen on both idioms: switches reach the preferences file at
// once (read back with plistlib), the passcode row follows the lock, the
// built-in FTP server's account set in its rows lets curl log in, and Purge
// keeps the temporary folder while the FTP server (or a transfer) stages
// files there.
#include "app/PasswordSettingViewController.h"
#include "app/SettingsViewController.h"
#include "viewer/EncodingSettingViewController.h"
#include "viewer/FontSizeSettingViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "remote/WrapperPorxy.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "server/FtpAccount.h"
#include "server/FtpServerService.h"
#include "server/NetworkHelper.h"
#include "tests/app/shell/ShellTestKit.h"
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/Network.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/util/model/StoreTestSupport.h"
#include "util/CommonUtils.h"

#include <filesystem>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

class SettingsScreen : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        settings = std::make_shared<SettingsViewController>(UITableViewStyle::Grouped);
        root->nav->pushViewControllerAnimated(settings, false);
    }
    void TearDown() override
    {
        FtpServerService::sharedFtpServerService().stopServer();
        ShellTest::TearDown();
    }
    static nlohmann::json prefFile()
    {
        auto json = storetest::readPlistWithPython(AppPreference::prefFilePath());
        return json ? *json : nlohmann::json::object();
    }
    // Runs curl while the main loop serves the built-in server; answers its
    // output (standard output and error).
    static std::string curl(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"/usr/bin/curl", "-sS", "--max-time", "120"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string output;
        std::atomic<bool> done{false};
        // curl runs on a thread of its own: the server answers on the main loop.
        std::thread client([&] {
            testsupport::runProgram(argv, {}, &output);
            done = true;
        });
        platform::MainLoop::runUntil([&] { return done.load(); }, 180);
        client.join();
        return output;
    }
    void startFtpServer()
    {
        AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
        auto &service = FtpServerService::sharedFtpServerService();
        service.setPortNumber(testsupport::freeTcpPort());
        service.startServer();
        ASSERT_TRUE(service.online());
    }
    // The Purge button of the "Temporary Cache" row, pressed by hand.
    void pressPurge()
    {
        auto cell = settings->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 2});
        auto button = cell ? std::dynamic_pointer_cast<UIButton>(cell->accessoryView()) : nullptr;
        ASSERT_TRUE(button);
        EXPECT_EQ(button->currentTitle(), "Purge");
        EXPECT_TRUE(button->simulateTap());
    }
    std::shared_ptr<SettingsViewController> settings;
};

TEST_P(SettingsScreen, TextEditorRowsOpenTheViewersPickersAndShowTheChoice)
{
    auto pref = AppPreference::sharedAppPreference();
    pref->removeValueForKey("TEXT_VIEWER_SETTING_ENCODING");
    pref->removeValueForKey("TEXT_VIEWER_SETTING_FONT_SIZE");
    auto &table = *settings->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(SettingsViewController::kSectionTextEditor), 2);
    auto detail = [&](int row) {
        return settings->tableViewCellForRowAtIndexPath(table, NSIndexPath{SettingsViewController::kSectionTextEditor, row})
            ->detailTextLabel()
            ->text();
    };
    EXPECT_EQ(detail(0), "Automatic");
    EXPECT_EQ(detail(1), "0");

    settings->tableViewDidSelectRowAtIndexPath(table, NSIndexPath{SettingsViewController::kSectionTextEditor, 1});
    auto font = std::dynamic_pointer_cast<FontSizeSettingViewController>(root->nav->topViewController());
    ASSERT_TRUE(font);
    font->view();
    font->tableViewDidSelectRowAtIndexPath(*font->tableView(), NSIndexPath{0, 4});
    EXPECT_EQ(root->nav->topViewController(), settings);
    EXPECT_EQ(prefFile()["TEXT_VIEWER_SETTING_FONT_SIZE"], 14);
    EXPECT_EQ(detail(1), "14");

    settings->tableViewDidSelectRowAtIndexPath(table, NSIndexPath{SettingsViewController::kSectionTextEditor, 0});
    auto encoding = std::dynamic_pointer_cast<EncodingSettingViewController>(root->nav->topViewController());
    ASSERT_TRUE(encoding);
    ASSERT_EQ(encoding->options().size(), 141u);
    encoding->view();
    encoding->tableViewDidSelectRowAtIndexPath(*encoding->tableView(), NSIndexPath{0, 0});
    EXPECT_EQ(root->nav->topViewController(), settings);
    EXPECT_EQ(prefFile()["TEXT_VIEWER_SETTING_ENCODING"], 0);
    EXPECT_EQ(detail(0), "Automatic Detect");
}

TEST_P(SettingsScreen, SwitchesReachThePreferencesFileAtOnce)
{
    // With none of the four stored (the default file presets some), all show off.
    for (const char *key : {kPrefEnableMediaStreaming, kPrefRememberUsername, kPrefRememberPassword, kPrefEnableFtpLog})
        AppPreference::sharedAppPreference()->removeValueForKey(key);
    settings->tableView()->reloadData();
    std::string out = drive("screen\n");
    EXPECT_TRUE(has(out, "0.0  Set Password  >")) << out;
    struct Case {
        const char *row;
        const char *key;
    } cases[] = {{"Media Streaming", "Enable Media Streaming"},
                 {"Remember User Name", "SMB Remember Username"},
                 {"Remember Password", "SMB Remember Password"},
                 {"Enable Log", "ENABLE_FTP_LOG"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.row);
        // Nothing stored: off.
        EXPECT_TRUE(contains(out, std::string(c.row) + "  [off]"));
        drive(std::string("tap ") + c.row + "\n");
        EXPECT_EQ(prefFile()[c.key], true);
        // Leaving the screen at once keeps it: it was written when it changed.
        drive(std::string("tap ") + c.row + "\nback\n");
        EXPECT_EQ(prefFile()[c.key], false);
        root->nav->pushViewControllerAnimated(settings, false);
    }
    EXPECT_EQ(refused, 0);
}

TEST_P(SettingsScreen, PasscodeRowFollowsTheLock)
{
    std::string out = drive("tap Set Password\n");
    EXPECT_TRUE(contains(out, "0.0  Enable Password  [off]")) << out;
    auto form = std::dynamic_pointer_cast<PasswordSettingViewController>(root->nav->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->action(), PasswordSettingViewController::kActionSetNew);
    out = drive("tap Enable Password\ntype #-2 pw\ntype #-3 pw\ntype #-4 q\ntype #-5 a\ntype #-6 r\ntype #-7 b\n"
                "button Save\nwaitgone Loading...\n");
    EXPECT_TRUE(has(out, "0.0  Change Password  >")) << out;
    drive("tap Change Password\n");
    form = std::dynamic_pointer_cast<PasswordSettingViewController>(root->nav->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->action(), PasswordSettingViewController::kActionChange);
}

TEST_P(SettingsScreen, FtpServerAccountSetInTheRowsLetsCurlLogIn)
{
    // The last section lies below the iPhone's screen: the user scrolls to it.
    settings->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
        NSIndexPath{SettingsViewController::kSectionFtpServer, 1}, UITableViewScrollPosition::Bottom, false);
    std::string out = drive("screen\n");
    EXPECT_TRUE(contains(out, "[FTP Server]")) << out;
    EXPECT_TRUE(contains(out, "Password  [Not Set: ]")) << out;
    // A password with no name is refused and stores nothing.
    out = drive("type #-21 Hunter-2\nreturn #-21\n");
    EXPECT_TRUE(contains(out, "Set the FTP server's user name first.")) << out;
    EXPECT_FALSE(FtpAccount::hasPassword());
    out = drive("alert OK\ntype #-20 erin\nreturn #-20\n");
    EXPECT_EQ(FtpAccount::userName(), "erin");
    EXPECT_FALSE(FtpAccount::hasPassword());
    out = drive("type #-21 Hunter-2\nreturn #-21\n");
    EXPECT_FALSE(contains(out, "Hunter-2")) << out;
    EXPECT_TRUE(contains(out, "Password  [Set: ]")) << out;
    // An empty password changes nothing; an empty name is refused.
    drive("return #-21\ntype #-20 \nreturn #-20\n");
    EXPECT_EQ(FtpAccount::userName(), "erin");
    EXPECT_TRUE(FtpAccount::verify("erin", "Hunter-2"));
    drive("alert OK\n");
    // Never in clear in the preferences file.
    std::ifstream in(AppPreference::prefFilePath());
    std::string prefText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(prefText.find("Hunter-2"), std::string::npos);

    std::ofstream(CommonUtils::getDocFolderPath() + "/shared.txt") << "hello";
    startFtpServer();
    std::string url = "ftp://127.0.0.1:" + std::to_string(FtpServerService::sharedFtpServerService().portNumber()) + "/";
    std::string listing = curl({"-l", "--user", "erin:Hunter-2", url});
    EXPECT_TRUE(contains(listing, "shared.txt")) << listing;
    EXPECT_FALSE(contains(curl({"-l", "--user", "erin:hunter-2", url}), "shared.txt"));
    // A new name alone is kept with the same password.
    drive("type #-20 frank\nreturn #-20\n");
    EXPECT_TRUE(contains(curl({"-l", "--user", "frank:Hunter-2", url}), "shared.txt"));
}

TEST_P(SettingsScreen, TheFtpServerAccountTypedIsKeptWhenTheScreenIsLeftWithBack)
{
    settings->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
        NSIndexPath{SettingsViewController::kSectionFtpServer, 1}, UITableViewScrollPosition::Bottom, false);
    // Neither field is returned: moving to the password ends the name's
    // editing, leaving the screen ends the password's.
    std::string out = drive("type #-20 grace\ntype #-21 Lovelace-1\nback\n");
    EXPECT_NE(root->nav->topViewController(), settings) << out;
    EXPECT_EQ(FtpAccount::userName(), "grace");
    EXPECT_TRUE(FtpAccount::verify("grace", "Lovelace-1"));
    EXPECT_FALSE(contains(out, "Lovelace-1")) << out;
}

// A user name typed into the row is the name a client logs in with, spaces
// inside, in front or at the end included (ftplib sends the name as given).
TEST_P(SettingsScreen, EveryUserNameTheRowTakesLogsInWithARealClient)
{
    settings->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
        NSIndexPath{SettingsViewController::kSectionFtpServer, 1}, UITableViewScrollPosition::Bottom, false);
    drive("screen\n");
    auto field = [&](int tag) {
        auto found = std::dynamic_pointer_cast<UITextField>(settings->tableView()->viewWithTag(tag));
        EXPECT_TRUE(found) << tag;
        return found;
    };
    std::ofstream(CommonUtils::getDocFolderPath() + "/shared.txt") << "hello";
    startFtpServer();
    const std::string port = std::to_string(FtpServerService::sharedFtpServerService().portNumber());
    // Logs in as user, lists the root and prints what NLST answered; prints
    // the refusal instead when the login fails.
    const char *script = R"(
import ftplib, sys
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=120)
try:
    ftp.login(sys.argv[2], sys.argv[3])
except ftplib.error_perm as e:
    print("refused:", e)
    sys.exit(0)
print(ftp.nlst())
ftp.quit()
)";
    auto login = [&](const std::string &user, const std::string &password) {
        std::string output;
        std::atomic<bool> done{false};
        std::thread client([&] {
            testsupport::runProgram({"/usr/bin/python3", "-c", script, port, user, password}, {}, &output);
            done = true;
        });
        platform::MainLoop::runUntil([&] { return done.load(); }, 180);
        client.join();
        return output;
    };
    struct Case {
        std::string name;
        std::string near; // a name a client might send by mistake
    };
    const std::vector<Case> cases = {
        {"walker", "walker "}, {"my phone", "my"}, {" lead", "lead"}, {"trail ", "trail"}};
    for (const auto &[name, near] : cases) {
        SCOPED_TRACE("\"" + name + "\"");
        auto nameField = field(SettingsViewController::kFtpUserNameTag);
        auto passwordField = field(SettingsViewController::kFtpPasswordTag);
        ASSERT_TRUE(nameField && passwordField);
        nameField->simulateReplaceAll(name);
        nameField->simulateReturn();
        passwordField->simulateReplaceAll("Pass word-7");
        passwordField->simulateReturn();
        ASSERT_EQ(FtpAccount::userName(), name);

        std::string out = login(name, "Pass word-7");
        EXPECT_TRUE(contains(out, "['shared.txt']")) << out;
        out = login(name, "pass word-7"); // a wrong password
        EXPECT_TRUE(contains(out, "refused: 530")) << out;
        // A name is matched whole: neither a part of it nor it trimmed logs in.
        out = login(near, "Pass word-7");
        EXPECT_TRUE(contains(out, "refused: 530")) << "\"" << near << "\": " << out;
    }
    EXPECT_EQ(refused, 0);
}

TEST_P(SettingsScreen, PurgeKeepsTheTemporaryFolderWhileTheFtpServerRuns)
{
    auto stage = [] {
        std::ofstream(CommonUtils::getAppTempPath() + "/staged.part") << "partial upload";
        std::ofstream(CommonUtils::getAppCacheFolderPath() + "/cached.bin") << "cached";
    };
    stage();
    startFtpServer();
    pressPurge();
    std::string out = drive("screen\n");
    EXPECT_TRUE(contains(out, "== Sheet: ")) << out;
    EXPECT_TRUE(contains(out, "[Purge]")) << out;
    drive("alert Purge\n");
    EXPECT_FALSE(fs::exists(CommonUtils::getAppCacheFolderPath() + "/cached.bin"));
    EXPECT_TRUE(fs::exists(CommonUtils::getAppTempPath() + "/staged.part"));

    // Cancel does nothing; with the server offline the temporary folder goes.
    FtpServerService::sharedFtpServerService().stopServer();
    stage();
    pressPurge();
    drive(pad() ? "outside\n" : "alert Cancel\n");
    EXPECT_TRUE(fs::exists(CommonUtils::getAppCacheFolderPath() + "/cached.bin"));
    pressPurge();
    drive("alert Purge\n");
    EXPECT_FALSE(fs::exists(CommonUtils::getAppTempPath() + "/staged.part"));
    EXPECT_FALSE(fs::exists(CommonUtils::getAppCacheFolderPath() + "/cached.bin"));
    EXPECT_EQ(refused, 0);
}

// A large cache removed, by Purge and by a server's deletion: the cache is
// renamed aside in the block that removes it and emptied on a worker, so no
// block of the main loop holds the screen for it (the watch stays quiet);
// while the worker is held, the old files are gone from the cache's path and
// a new cache there is usable at once; the worker then removes only what
// was set aside.
TEST_P(SettingsScreen, ALargeCacheIsRemovedWithoutHoldingTheScreenAndANewOneIsUsableAtOnce)
{
    constexpr int kFiles = 100000;
    auto server = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "user", "secret");
    auto proxy = WrapperPorxy::initWithServerInfo(server);
    struct Road {
        const char *name;
        std::string cache;
        std::function<void()> remove;
    };
    const Road roads[] = {
        {"Purge", CommonUtils::getAppCacheFolderPath(), [&] { drive("alert Purge\n"); }},
        {"a server's deletion", proxy->cacheRootFolder(),
         [&] {
             bool removed = false;
             platform::dispatch::async(platform::dispatch::main(), [&] {
                 proxy->purgeCache();
                 removed = true;
             });
             platform::MainLoop::runUntil([&] { return removed; }, 60);
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        fs::create_directories(road.cache + "/host/d");
        for (int i = 0; i < kFiles; ++i) std::ofstream(road.cache + "/host/d/f" + std::to_string(i)) << 'x';

        // The worker waits until the test has looked.
        std::mutex mutex;
        std::condition_variable changed;
        bool release = false;
        int held = 0;
        CommonUtils::setRemovalHookForTesting([&](const std::string &) {
            std::unique_lock lock(mutex);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
        if (road.name == std::string("Purge")) pressPurge();
        std::vector<std::string> reports;
        {
            testsupport::InProcessMainLoopWatch watch;
            ASSERT_TRUE(watch.on());
            road.remove();
            reports = watch.reports();
        }
        EXPECT_TRUE(reports.empty()) << reports.front();

        EXPECT_FALSE(fs::exists(road.cache + "/host")) << "the old cache is still read where it was";
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return held > 0;
            },
            60))
            << "nothing was set aside for a worker";
        // A new cache where the old one was, at once.
        const std::string fresh = road.cache + "/host/new.bin";
        fs::create_directories(road.cache + "/host");
        ASSERT_FALSE(platform::fs::writeFileAtomically(fresh, "new"));
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return platform::fs::contentsOfDirectory(CommonUtils::getRemovalFolderPath()).value_or(std::vector<std::string>{}).empty(); },
            300))
            << "what was set aside was not removed";
        CommonUtils::setRemovalHookForTesting(nullptr);
        EXPECT_EQ(platform::fs::readFile(fresh).value_or(""), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, SettingsScreen,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace shelltest
