// The real application delegate through launch, background, expiry,
// foreground and termination, in a fresh container.
#include "AppTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "remote/CurlGlobal.h"
#include "remote/FtpStreamWrapper.h"
#include "tests/support/common/TempDir.h"
#include "platform/console/Console.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/common/ConsoleScript.h"
#include "util/CacheSizeCheck.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using apptest::AppTest;
using apptest::readAll;

namespace {

// The files this process holds open whose path ends with the name.
int openDescriptorsOf(const std::string &name)
{
    // On Linux each entry in /proc/self/fd is a link to what the descriptor has open. A link that
    // cannot be read, for instance because its descriptor has just closed, is skipped instead of
    // throwing. The whole file name must match, so db.sqlite-wal does not count as db.sqlite.
    int count = 0;
    for (auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.filename() == name) ++count;
    }
    return count;
}

std::string manualPath(const std::string &home) { return home + "/Documents/User Manual/User Manual.pdf"; }

} // namespace

TEST_F(AppTest, LaunchStartsTheStreamingServerAndCopiesTheManualOnce)
{
    auto delegate = launch();
    EXPECT_TRUE(streamAnswers());
    const std::string manual = manualPath(container.home());
    ASSERT_TRUE(fs::exists(manual));
    EXPECT_EQ(readAll(manual), readAll(platform::Container::shared().resourcesPath() + "/User Manual.pdf"));
    EXPECT_TRUE(delegate->rootViewController());
    EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), delegate->window());
    EXPECT_TRUE(UIApplication::sharedApplication().isReceivingRemoteControlEvents());
    EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyle::LightContent);
    EXPECT_EQ(AppRatingPrompt::shared().appId(), KQAppDelegate::kAppStoreId);
    EXPECT_EQ(AppRatingPrompt::shared().events(), (std::vector<std::string>{"launched (may ask)"}));

    // A manual the user deleted is not copied again at the next launch.
    fs::remove_all(container.home() + "/Documents/User Manual");
    // The second launch runs in the same process, so the server and the interface of the first
    // have to go before it. The container stays, and with it whatever the first launch stored
    // there.
    StreamHttpServerService::sharedHttpServerService()->stopServer();
    resetInterface();
    launch();
    EXPECT_FALSE(fs::exists(manual));
}

TEST_F(AppTest, TheStreamURLNamesThePortInUse)
{
    launch();
    // The path up to the server id and the host folder after it are dropped, and the rest is
    // percent-encoded, so the space in "a b.mp3" becomes %20.
    auto url = FtpStreamWrapper::streamURLForCachePath("/c/srv-1/host/music/a b.mp3", "srv-1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url, "http://127.0.0.1:" + std::to_string(streamPort) + "/music/a%20b.mp3");
}

TEST_F(AppTest, BackgroundClosesTheDatabaseStopsTheFtpServerAndExpiryStopsStreaming)
{
    // "lo" is the loopback interface on Linux. The preference has to be set before startServer so
    // that the FTP server comes up on it.
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    auto delegate = launch();
    auto &app = UIApplication::sharedApplication();
    FtpServerService::sharedFtpServerService().startServer();
    ASSERT_TRUE(FtpServerService::sharedFtpServerService().online());
    EXPECT_TRUE(ftpAnswers());
    // This shows that the count does find the open database; without it, the 0 after entering the
    // background would prove nothing.
    EXPECT_GE(openDescriptorsOf("db.sqlite"), 1);

    app.simulateEnterBackground();
    EXPECT_EQ(openDescriptorsOf("db.sqlite"), 0);
    EXPECT_FALSE(ftpAnswers());
    // The login is marked as needed even without a passcode. Whether the lock screen then appears
    // depends on a passcode being set.
    EXPECT_TRUE(AppPreference::sharedAppPreference()->needLogin());
    EXPECT_FALSE(app.isLockScreenShown()); // no passcode, no lock
    // The background task is what lets the app go on running, and streaming with it, until it
    // expires.
    EXPECT_NE(delegate->bgTaskID(), UIBackgroundTaskInvalid);
    EXPECT_TRUE(streamAnswers()); // streaming goes on in the background

    // At expiry the app has to end its task itself, as iOS kills an app that does not. Both the
    // delegate's id and the application's count are checked, since resetting the id alone would
    // leave the task running.
    app.simulateBackgroundTaskExpiry();
    EXPECT_FALSE(streamAnswers());
    EXPECT_EQ(delegate->bgTaskID(), UIBackgroundTaskInvalid);
    EXPECT_EQ(app.activeBackgroundTaskCount(), 0u);

    // Coming back restarts what the background stopped: the streaming server runs again and the
    // database is open.
    app.simulateEnterForeground();
    EXPECT_TRUE(streamAnswers());
    EXPECT_FALSE(ftpAnswers()); // started only by the user
    EXPECT_TRUE(DBManager::sharedDBManager()->isOpened());
    EXPECT_FALSE(app.isLockScreenShown());
    EXPECT_EQ(AppRatingPrompt::shared().events().back(), "foreground (may ask)");
}

TEST_F(AppTest, ForegroundBeforeExpiryEndsTheBackgroundTask)
{
    auto delegate = launch();
    auto &app = UIApplication::sharedApplication();
    app.simulateEnterBackground();
    // The id is copied because the delegate resets its own to invalid on return, and the old one
    // is needed to ask whether that task has ended.
    auto task = delegate->bgTaskID();
    ASSERT_TRUE(app.isBackgroundTaskActive(task));
    app.simulateEnterForeground();
    EXPECT_FALSE(app.isBackgroundTaskActive(task));
    EXPECT_EQ(delegate->bgTaskID(), UIBackgroundTaskInvalid);
    EXPECT_TRUE(streamAnswers());
}

TEST_F(AppTest, ForegroundWithNoTransferEmptiesTheTemporaryFolder)
{
    launch();
    // The leftover is written after the launch, so it is the return to the foreground that must
    // remove it. The folder itself has to survive, only its content goes.
    const std::string temp = CommonUtils::getAppTempPath();
    {
        std::ofstream(temp + "/staged.part") << "left over";
    }
    auto &app = UIApplication::sharedApplication();
    app.simulateEnterBackground();
    app.simulateEnterForeground();
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_TRUE(fs::is_empty(temp));
}

// A cache a quit left renamed aside (its removal under way) goes at the next
// launch, removed on a worker, not in the launch itself; the cache in its
// place is kept.
TEST_F(AppTest, LaunchRemovesWhatAnEndedProcessLeftAsideOnAWorker)
{
    const std::string aside = CommonUtils::getRemovalFolderPath() + "/left";
    fs::create_directories(aside + "/host");
    for (int i = 0; i < 1000; ++i) std::ofstream(aside + "/host/f" + std::to_string(i)) << 'x';
    const std::string cached = CommonUtils::getAppCacheFolderPath() + "/kept.bin";
    std::ofstream(cached) << "kept";
    // The hook runs on whichever thread does the removal while the test waits on the main one, so
    // the list is locked.
    std::mutex mutex;
    std::vector<std::thread::id> removers;
    CommonUtils::setRemovalHookForTesting([&](const std::string &) {
        std::lock_guard lock(mutex);
        removers.push_back(std::this_thread::get_id());
    });
    launch();
    const bool gone = platform::MainLoop::runUntil([&] { return fs::is_empty(CommonUtils::getRemovalFolderPath()); }, 120);
    // The hook holds references to the mutex and the list, so it is taken out before a failed
    // assertion can leave the test and destroy them.
    CommonUtils::setRemovalHookForTesting(nullptr);
    EXPECT_TRUE(gone);
    std::lock_guard lock(mutex);
    // The hook is called once for the whole "left" folder, not for each of the 1000 files in it.
    // Its thread must differ from this one, which did the launch.
    ASSERT_EQ(removers.size(), 1u);
    EXPECT_NE(removers.front(), std::this_thread::get_id());
    EXPECT_EQ(readAll(cached), "kept");
}

// A quit while a cache put aside is being removed on a worker stops the
// removal at its next entry, so the quit does not wait for it; what is left
// stays aside, and the next launch removes it.
TEST_F(AppTest, AQuitStopsARemovalOnAWorkerAndTheNextLaunchEndsIt)
{
    const std::string aside = CommonUtils::getRemovalFolderPath() + "/left";
    fs::create_directories(aside + "/host");
    for (int i = 0; i < 1000; ++i) std::ofstream(aside + "/host/f" + std::to_string(i)) << 'x';
    // The hook and the process-ending flag are shared by the whole process. The destructor resets
    // them even when an assertion leaves the test early, so later tests do not start in a process
    // that seems to be ending.
    struct Running {
        ~Running()
        {
            CommonUtils::setRemovalHookForTesting(nullptr);
            platform::setProcessEnding(false);
        }
    } running;
    std::atomic<int> removals{0};
    // The quit comes as the removal starts.
    CommonUtils::setRemovalHookForTesting([&](const std::string &) {
        // Only the first call raises the flag, so the later removal in this test can run to its
        // end.
        if (removals++ == 0) platform::setProcessEnding(true);
    });
    launch();
    // An idle pool alone is not enough, as it is also idle before the removal starts. With at
    // least one hook call counted, idle means that the removal has come and gone.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            auto &pool = platform::dispatch::ThreadPool::shared();
            return removals > 0 && pool.busyCount() == 0 && pool.pendingCount() == 0;
        },
        120));
    // The flag was raised before the first entry was removed, so all 1000 files must still be
    // there.
    size_t left = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(aside + "/host")) ++left;
    EXPECT_EQ(left, 1000u) << "the removal went on after the quit";
    UIApplication::sharedApplication().simulateTerminate();
    // Clearing the flag makes this process act like the next one; while it is set, the removal
    // below would stop again at once. The removal is then called directly, without a second
    // launch.
    platform::setProcessEnding(false);

    CommonUtils::removeLeftoverRemovals();
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return fs::is_empty(CommonUtils::getRemovalFolderPath()); }, 120));
}

TEST_F(AppTest, TerminationStopsBothServersAndCleansLibcurlUpLast)
{
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    auto delegate = launch();
    FtpServerService::sharedFtpServerService().startServer();
    // Both servers must answer first, or their silence after termination would prove nothing.
    ASSERT_TRUE(ftpAnswers());
    ASSERT_TRUE(streamAnswers());
    UIApplication::sharedApplication().simulateTerminate();
    EXPECT_FALSE(ftpAnswers());
    EXPECT_FALSE(streamAnswers());
    EXPECT_EQ(openDescriptorsOf("db.sqlite"), 0);
    EXPECT_TRUE(delegate->cleanedUpCurl());
    EXPECT_TRUE(CurlGlobal::isCleanedUp());
}

TEST_F(AppTest, TerminationSkipsLibcurlCleanUpWhileAPerformRuns)
{
    auto delegate = launch();
    {
        // The scope counts as a running perform until the block ends. libcurl's global cleanup
        // must not run while another thread is using the library, so termination has to leave it
        // out.
        CurlPerformScope elsewhere; // a transfer inside libcurl on another thread
        ASSERT_TRUE(elsewhere.admitted());
        UIApplication::sharedApplication().simulateTerminate();
        EXPECT_FALSE(delegate->cleanedUpCurl());
        EXPECT_FALSE(CurlGlobal::isCleanedUp());
    }
    // Once cleaned up, no perform is admitted any more.
    ASSERT_TRUE(CurlGlobal::cleanupUnlessBusy());
    // The earlier scope has ended, so the cleanup just went through, and from then on a new scope
    // is turned away.
    CurlPerformScope late;
    EXPECT_FALSE(late.admitted());
}

TEST_F(AppTest, TheCleanCacheQuestionWaitsUntilTheLockIsOpen)
{
    // The passcode is set before the launch so that the app comes up locked.
    setPasscode();
    // A check is due, and the cache is over its limit.
    auto &defaults = platform::UserDefaults::standard();
    // The last check is dated three intervals back, which makes a new one due. The limit of 16 is
    // set against a cached file of 4096 bytes.
    defaults.setDouble(CHECK_CACHE_LAST_LAUNCH_DATE, CacheSizeCheck::now() - 3 * CacheSizeCheck::kCheckInterval);
    defaults.setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(uint64_t(16)));
    const std::string cached = CommonUtils::getAppCacheFolderPath() + "/server/cached.bin";
    ASSERT_FALSE(platform::fs::createDirectory(CommonUtils::getAppCacheFolderPath() + "/server", true));
    ASSERT_FALSE(platform::fs::writeFileAtomically(cached, std::string(4096, 'c')));
    // The observer may be called from another thread than the one waiting here, hence the atomic.
    std::atomic<bool> scanned{false};
    CacheSizeCheck::setStepObserver([&](CacheSizeCheck::Step step, const CacheSizeCheck::Scan &) {
        if (step == CacheSizeCheck::Step::ScanFinished) scanned = true;
    });
    // Finds the question by its title among the visible dialogs and returns an empty pointer when
    // it is not shown, so other dialogs do not count.
    auto cleanCacheAlert = [] {
        for (auto &dialog : UIDialogView::visibleDialogs())
            if (auto alert = std::dynamic_pointer_cast<UIAlertView>(dialog); alert && alert->title() == "Clean Cache")
                return alert;
        return std::shared_ptr<UIAlertView>();
    };

    launch();
    auto &app = UIApplication::sharedApplication();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return scanned.load(); }, 60));
    // The question was handed to the main queue before the scan reported.
    platform::MainLoop::drain();
    EXPECT_TRUE(app.isLockScreenShown());
    EXPECT_FALSE(cleanCacheAlert());
    int refused = 0;
    // The console must not reach the held question either: the answer is refused, and the output
    // does not even name it.
    std::string out = testsupport::driveConsole("alert Yes\n", &refused);
    EXPECT_EQ(refused, 1) << out;
    EXPECT_EQ(out.find("Clean Cache"), std::string::npos) << out;

    // Entering the passcode opens the lock, and only then does the question appear. It takes
    // further turns of the main loop, so the test waits for it.
    out = testsupport::driveConsole("type #-2 Secret-1\nreturn #-2\n", &refused);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return cleanCacheAlert() != nullptr; }, 60)) << out;
    EXPECT_FALSE(app.isLockScreenShown());
    // The question has not been answered yet, so nothing may have been deleted.
    EXPECT_TRUE(platform::fs::existsAtPath(cached));
    // The observer refers to the local flag, so it is removed before the flag goes out of scope.
    CacheSizeCheck::setStepObserver({});
}
