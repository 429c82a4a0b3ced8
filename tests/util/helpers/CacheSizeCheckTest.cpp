/*
 * Drives the cache size check from the decision whether it is due, through the scan and its alert,
 * to the clean-up that follows "Yes", and compares the outcome with the files on disk and the
 * stored settings. A fixture replaces the clock and listens for finished scans and clean-ups, so
 * tests can wait for background work instead of sleeping. Most tests fill the cache folder, store
 * a limit, make the check due and then answer the alert. The later ones call the scan and the
 * clean-up directly, which lets them change files or the favourites database between the two
 * steps. The last test asks the favourites store on its own.
 */
#include "util/CacheSizeCheck.h"

#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/FavoritesService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using platform::MainLoop;

constexpr uint64_t GiB = 1073741824ULL;
// A fixed "now" for the injected clock: 2014-03-01 00:00:00 UTC.
constexpr double kStart = 1393632000.0;

// Holds the injected time, the cache path and what the step observer has seen. The clock,
// observer, transfer query and delay scale are set through static calls, so they outlive a single
// test and TearDown has to put each of them back.
class CacheSizeCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        platform::Delay::setScale(0);
        clock = kStart;
        // The check reads the time through this lambda, so a test moves time by assigning to
        // `clock`. The lambda captures the fixture and must not stay installed after it.
        CacheSizeCheck::setClock([this] { return clock.load(); });
        CacheSizeCheck::setTransfersRunningQuery({});
        CacheSizeCheck::setStepObserver([this](CacheSizeCheck::Step step, const CacheSizeCheck::Scan &scan) {
            // Counters and scan are written here and read by the waiting test, possibly on
            // different threads, so both sides take the mutex.
            std::lock_guard lock(mutex);
            if (step == CacheSizeCheck::Step::ScanFinished) {
                // The scan is stored under the same lock as the counter, so whoever sees the
                // higher count also reads the scan that belongs to it.
                lastScan = scan;
                ++scansFinished;
            } else {
                ++cleansFinished;
            }
        });
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
        cache = CommonUtils::getAppCacheFolderPath();
    }

    void TearDown() override
    {
        // Queued work runs first, while the observer and the clock still point to a live fixture
        // and the database is still open. Only then are the hooks removed and the database closed.
        MainLoop::drain();
        UIDialogView::dismissAllWithoutCallbacks();
        CacheSizeCheck::setStepObserver({});
        CacheSizeCheck::setTransfersRunningQuery({});
        CacheSizeCheck::setClock({});
        DBManager::sharedDBManager()->closeDB();
        UIApplication::sharedApplication().reset();
        platform::Delay::setScale(1);
    }

    platform::UserDefaults &defaults() { return platform::UserDefaults::standard(); }

    // The defaults file as another reader sees it.
    platform::UserDefaults storedDefaults() { return platform::UserDefaults(defaults().filePath()); }

    std::optional<uint64_t> storedLimit()
    {
        // Reads from the file rather than from the shared object, so a value that was set but
        // never saved does not count. The result is empty both for a missing key and for a value
        // that `asUInt` cannot give as a number.
        auto value = storedDefaults().objectForKey(KQ_MAX_CACHE_SIZE);
        return value ? value->asUInt() : std::nullopt;
    }

    std::string write(const std::string &relative, std::size_t bytes)
    {
        // `relative` may name folders that do not exist yet; they are created and count as cache
        // items of their own. An existing file is overwritten, and the absolute path is returned.
        stdfs::path p = stdfs::path(cache) / relative;
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'c');
        return p.string();
    }

    // A file whose reported size is `bytes` without using the disk.
    std::string sparse(const std::string &relative, uint64_t bytes)
    {
        stdfs::path p = stdfs::path(cache) / relative;
        stdfs::create_directories(p.parent_path());
        // O_TRUNC empties an existing file before `ftruncate` sets the new length, so calling this
        // again for the same path simply gives the file another size.
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
        ::close(fd);
        return p.string();
    }

    // The cache's size as the file system reports it: every item below the
    // folder, folders with their own size, links as links.
    uint64_t reportedCacheSize()
    {
        uint64_t total = 0;
        // The iterator does not enter linked folders by default, and `lstat` measures the link
        // instead of its target. Folder sizes depend on the file system, so tests compare with
        // this sum rather than with a fixed number.
        for (const auto &entry : stdfs::recursive_directory_iterator(cache)) {
            struct stat st {};
            EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
            total += static_cast<uint64_t>(st.st_size);
        }
        return total;
    }

    // Makes the next check due: the last one two days ago, no reminder.
    void makeCheckDue()
    {
        // This lies exactly on the boundary, where the check is already due. Any reminder is
        // dropped too, so a test that wants one has to set it after this call.
        defaults().setDouble(CHECK_CACHE_LAST_LAUNCH_DATE, clock - CacheSizeCheck::kCheckInterval);
        defaults().removeObjectForKey(CHECK_CACHE_REMINDER_LATER_DATE);
    }

    // Runs the check as the application delegate does and waits for its
    // background scan.
    CacheSizeCheck::Scan runCheckAndWaitForScan()
    {
        // The count is taken before the check starts; taken afterwards, a quick scan could already
        // be included and the wait would never see it grow.
        int before = finishedScans();
        CommonUtils::checkCacheSpace();
        EXPECT_TRUE(MainLoop::runUntil([&] { return finishedScans() > before; }, 300));
        // Runs what is still queued on the main loop, so a test that then expects no dialog looks
        // after that work and not before it.
        MainLoop::drain();
        std::lock_guard lock(mutex);
        return lastScan;
    }

    // Polls the top dialog until it is the clean-up question. Returns null on a timeout, and also
    // when another dialog is on top, which is why the title is tested once more after the wait.
    std::shared_ptr<UIAlertView> waitForCleanAlert()
    {
        std::shared_ptr<UIAlertView> alert;
        MainLoop::runUntil(
            [&] {
                alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
                return alert && alert->title() == "Clean Cache";
            },
            30);
        return alert && alert->title() == "Clean Cache" ? alert : nullptr;
    }

    // Returns once the observer has reported the clean-up, so the caller can look at the disk
    // straight away. A failed ASSERT here leaves only this helper; the calling test carries on.
    void tapAndWaitForCleanUp(const std::shared_ptr<UIAlertView> &alert)
    {
        int before = finishedCleans();
        ASSERT_TRUE(alert->simulateTapButtonWithTitle("Yes"));
        ASSERT_TRUE(MainLoop::runUntil([&] { return finishedCleans() > before; }, 300));
    }

    int finishedScans()
    {
        std::lock_guard lock(mutex);
        return scansFinished;
    }
    int finishedCleans()
    {
        std::lock_guard lock(mutex);
        return cleansFinished;
    }

    // As the first member it is constructed before the others and destroyed after them.
    testsupport::ScopedContainer container;
    // Atomic because tests change it on their own thread while the check may read it from its
    // background scan.
    std::atomic<double> clock{kStart};
    std::string cache;
    std::mutex mutex;
    CacheSizeCheck::Scan lastScan;
    // GoogleTest builds a new fixture for each test, so both counts start at zero and can be
    // compared with absolute numbers, as in `EXPECT_EQ(finishedScans(), 1)`.
    int scansFinished = 0;
    int cleansFinished = 0;
};

// --- When to check ------------------------------------------------------------

TEST_F(CacheSizeCheckTest, FirstCallOnlyStampsTheDate)
{
    // With no stored date the answer is no, and the current time becomes the starting point for
    // the two days.
    EXPECT_FALSE(CommonUtils::checkCacheSizeConditionsHaveBeenMet());
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart);
    // The stamp is the one of the first call: a day later nothing is due.
    clock = kStart + 86400;
    EXPECT_FALSE(CommonUtils::checkCacheSizeConditionsHaveBeenMet());
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart);
    // 172800 seconds are two days, counted from the first call. Had the second call moved the
    // stamp to day one, only one day would have passed here.
    clock = kStart + 172800;
    EXPECT_TRUE(CommonUtils::checkCacheSizeConditionsHaveBeenMet());
}

TEST_F(CacheSizeCheckTest, TwoDayAndOneDayRules)
{
    // The first four rows have no reminder and test the two-day limit alone. The others put the
    // last check three days back (259200 seconds), so that rule is met and the age of the reminder
    // decides: 86399 seconds still blocks, 86400 does not.
    struct Case {
        const char *label;
        double lastAgo;                  // seconds before now
        std::optional<double> reminderAgo;
        bool due;
    } cases[] = {
        {"one day after the last check", 86400, std::nullopt, false},
        {"a second short of two days", 172799, std::nullopt, false},
        {"exactly two days", 172800, std::nullopt, true},
        {"a week", 604800, std::nullopt, true},
        {"reminder 23 hours ago", 259200, 82800, false},
        {"reminder a second short of a day ago", 259200, 86399, false},
        {"reminder exactly a day ago", 259200, 86400, true},
        {"reminder two days ago", 259200, 172800, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        defaults().setDouble(CHECK_CACHE_LAST_LAUNCH_DATE, kStart - c.lastAgo);
        if (c.reminderAgo)
            defaults().setDouble(CHECK_CACHE_REMINDER_LATER_DATE, kStart - *c.reminderAgo);
        else
            defaults().removeObjectForKey(CHECK_CACHE_REMINDER_LATER_DATE);
        EXPECT_EQ(CommonUtils::checkCacheSizeConditionsHaveBeenMet(), c.due);
        // Asking never moves the stamp.
        EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart - c.lastAgo);
    }
}

TEST_F(CacheSizeCheckTest, NoScanRunsWhileTheCheckIsNotDue)
{
    write("server/file.bin", 100);
    // With a limit of one byte the 100-byte file is far over it, so the hour-old stamp is the only
    // thing that keeps the alert away.
    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(uint64_t(1)));
    defaults().setDouble(CHECK_CACHE_LAST_LAUNCH_DATE, kStart - 3600);
    CommonUtils::checkCacheSpace();
    MainLoop::drain();
    // Nothing ran: no new stamp, no alert. (The scan would restamp at once;
    // the check decides synchronously on the main thread.)
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart - 3600);
    EXPECT_EQ(finishedScans(), 0);
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

// --- The scan -----------------------------------------------------------------

TEST_F(CacheSizeCheckTest, ScanMeasuresEveryItemAsTheFileSystemReportsIt)
{
    write("srv-1/pub/readme.txt", 1234);
    write("srv-1/pub/docs/manual.pdf", 50000);
    write("srv-1/thumb_photo.jpg", 777);
    write("srv-2/a.bin", 1);
    write("thumb_local.png", 4096);
    stdfs::create_directories(stdfs::path(cache) / "empty");
    stdfs::create_symlink("/etc", stdfs::path(cache) / "link-to-etc");

    // Ten seconds past the start, so the stamp checked below can only come from this scan's own
    // reading of the clock.
    clock = kStart + 10;
    CacheSizeCheck::Scan scan = CacheSizeCheck::scanCache();

    EXPECT_EQ(scan.totalBytes, reportedCacheSize());
    EXPECT_EQ(scan.limit, GiB);
    EXPECT_EQ(storedLimit(), GiB) << "the default limit is stored";
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart + 10);

    // Every item, each folder before its contents; the link is not entered.
    std::vector<std::string> paths;
    for (const auto &item : scan.items)
        paths.push_back(item.relativePath);
    // The order matters as well as the content: the vectors are compared element by element. The
    // link appears as one item with nothing from its target below it.
    const std::vector<std::string> expected = {
        "empty", "link-to-etc", "srv-1", "srv-1/pub", "srv-1/pub/docs", "srv-1/pub/docs/manual.pdf",
        "srv-1/pub/readme.txt", "srv-1/thumb_photo.jpg", "srv-2", "srv-2/a.bin", "thumb_local.png",
    };
    EXPECT_EQ(paths, expected);
    for (const auto &item : scan.items) {
        struct stat st {};
        // `lstat` describes the link itself, so "link-to-etc" must be reported with the link's own
        // size and not as a directory, although its target is one.
        ASSERT_EQ(::lstat((cache + "/" + item.relativePath).c_str(), &st), 0);
        EXPECT_EQ(item.size, static_cast<uint64_t>(st.st_size)) << item.relativePath;
        EXPECT_EQ(item.isDirectory, S_ISDIR(st.st_mode)) << item.relativePath;
    }
}

TEST_F(CacheSizeCheckTest, AStoredLimitIsUsedAndAnUnreadableOneIsReplaced)
{
    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(uint64_t(5) * GiB));
    EXPECT_EQ(CacheSizeCheck::scanCache().limit, 5 * GiB);

    // A string that is no number must not disable the limit. The scan falls back to the default
    // and also writes it back, so the bad value is gone from the file.
    defaults().setString(KQ_MAX_CACHE_SIZE, "lots");
    EXPECT_EQ(CacheSizeCheck::scanCache().limit, GiB);
    EXPECT_EQ(storedLimit(), GiB);
}

TEST_F(CacheSizeCheckTest, MessageShowsWholeMebibytes)
{
    // Bytes are divided by 1048576 and the rest is dropped: 1610612736 gives 1536, and adding
    // 1048575 still gives 1536 because a full mebibyte is one byte away.
    struct Case {
        uint64_t total;
        const char *number;
    } cases[] = {
        {0, "0"},
        {1048575, "0"},
        {1048576, "1"},
        {1610612736, "1536"},
        {1610612736 + 1048575, "1536"},
        {5000 * GiB, "5120000"},
        {(uint64_t(1) << 51) + 5, "2147483648"}, // more MiB than a 32-bit int holds
    };
    for (const auto &c : cases)
        EXPECT_EQ(CacheSizeCheck::alertMessage(c.total),
                  std::string("Cache used ") + c.number + " M bytes. \n Do you want to clean it?")
            << c.total;
}

// --- The alert ------------------------------------------------------------------

TEST_F(CacheSizeCheckTest, ACacheExactlyAtTheLimitAsksNothingAndOneByteMoreAsks)
{
    write("srv/file.bin", 3000);
    write("srv/sub/other.bin", 5000);
    // The folders "srv" and "srv/sub" add their own sizes, so the total is more than the 8000
    // bytes written and has to be measured.
    const uint64_t total = reportedCacheSize();

    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(total));
    makeCheckDue();
    CacheSizeCheck::Scan scan = runCheckAndWaitForScan();
    EXPECT_EQ(scan.totalBytes, total);
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
    // The scan renews the date even when it has nothing to ask; `makeCheckDue` had set it two days
    // earlier.
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart);

    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(total - 1));
    makeCheckDue();
    runCheckAndWaitForScan();
    auto alert = waitForCleanAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), CacheSizeCheck::alertMessage(total));
    // The button order is part of the expectation, since the indices run from "Yes" at 0 to "No"
    // at 2.
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Yes");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Remind me later");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "No");
}

TEST_F(CacheSizeCheckTest, EachNoRaisesTheLimitByOneGibibyte)
{
    // Sparse files report sizes past the default limit without using disk.
    sparse("srv/big.iso", GiB + 1);
    // Without a stored limit the scan uses one gibibyte, which the file passes by a byte. "No"
    // then has to store two.
    defaults().removeObjectForKey(KQ_MAX_CACHE_SIZE);
    makeCheckDue();
    // An old reminder, which "No" removes.
    defaults().setDouble(CHECK_CACHE_REMINDER_LATER_DATE, kStart - 3 * 86400);

    runCheckAndWaitForScan();
    auto alert = waitForCleanAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->simulateTapButtonWithTitle("No"));
    // Waits for the limit to reach the file. The reminder is read right after, so its removal has
    // to be stored no later than the new limit.
    ASSERT_TRUE(MainLoop::runUntil([&] { return storedLimit() == 2 * GiB; }, 300));
    EXPECT_FALSE(storedDefaults().objectForKey(CHECK_CACHE_REMINDER_LATER_DATE).has_value());
    EXPECT_TRUE(stdfs::exists(stdfs::path(cache) / "srv/big.iso")) << "No deletes nothing";

    // Two days later the cache has grown past the new limit: another No.
    sparse("srv/big.iso", 2 * GiB + 1);
    // The first scan stamped `kStart`, so moving the clock by two days makes the check due again
    // without touching the settings.
    clock = kStart + 172800;
    runCheckAndWaitForScan();
    alert = waitForCleanAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->simulateTapButtonWithTitle("No"));
    ASSERT_TRUE(MainLoop::runUntil([&] { return storedLimit() == 3 * GiB; }, 300));
}

TEST_F(CacheSizeCheckTest, RemindMeLaterSilencesTheCheckForADay)
{
    write("srv/file.bin", 2000);
    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(uint64_t(10)));
    makeCheckDue();
    runCheckAndWaitForScan();
    auto alert = waitForCleanAlert();
    ASSERT_NE(alert, nullptr);
    // Five seconds after the scan, so the reminder can be told from the scan's stamp: it must hold
    // the time of the tap.
    clock = kStart + 5;
    ASSERT_TRUE(alert->simulateTapButtonWithTitle("Remind me later"));
    ASSERT_TRUE(MainLoop::runUntil(
        [&] { return storedDefaults().doubleForKey(CHECK_CACHE_REMINDER_LATER_DATE) == kStart + 5; }, 30));
    EXPECT_EQ(storedLimit(), 10u);
    EXPECT_TRUE(stdfs::exists(stdfs::path(cache) / "srv/file.bin"));

    // A return to the foreground within two days does nothing.
    clock = kStart + 86400;
    // The last check is now 86400 seconds old and the reminder 86395, so both rules say it is not
    // due, and the scan count stays at one.
    CommonUtils::checkCacheSpace();
    MainLoop::drain();
    EXPECT_EQ(finishedScans(), 1);
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart);
}

// --- The clean-up ----------------------------------------------------------------

TEST_F(CacheSizeCheckTest, YesDeletesEverythingButFavouritesAndTheFoldersAboveThem)
{
    const std::string favourite = write("SRV-UUID/pub/photos/2014/report.pdf", 3000);
    write("SRV-UUID/pub/photos/2014/other.pdf", 100);
    write("SRV-UUID/pub/photos/2014/thumb_report.pdf", 100);
    write("SRV-UUID/pub/photos/screen_a.jpg", 100);
    write("SRV-UUID/pub/notes.txt", 100);
    write("SRV-UUID/unrelated/x.bin", 100);
    write("OTHER-SRV/deep/er/file.bin", 100);
    write("thumb_local.png", 100);
    // A folder whose name only begins like the favourite's folder.
    write("SRV-UUID/pub/photos/2014x/near.bin", 100);
    // A favourite outside the cache does not keep anything inside it.
    testsupport::TempDir outside;
    // Two favourites are stored: one outside the cache, which must protect nothing in it, and the
    // deep report, which must protect itself and its four parent folders.
    FavoritesService::sharedFavoritesService()->favoriteFileWithPathWithServerID(outside.write("f.txt", "x"), "Local");
    FavoritesService::sharedFavoritesService()->favoriteFileWithPathWithServerID(favourite, "SRV-UUID");

    const std::string tmp = CommonUtils::getAppTempPath();
    std::ofstream(tmp + "/staged.part") << "partial upload";

    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(uint64_t(1000)));
    makeCheckDue();
    // An old reminder, which "Yes" removes.
    defaults().setDouble(CHECK_CACHE_REMINDER_LATER_DATE, kStart - 2 * 86400);
    runCheckAndWaitForScan();
    auto alert = waitForCleanAlert();
    ASSERT_NE(alert, nullptr);
    tapAndWaitForCleanUp(alert);

    // What is left: the favourite and the folders that lead to it.
    std::vector<std::string> left;
    for (const auto &entry : stdfs::recursive_directory_iterator(cache))
        left.push_back(stdfs::relative(entry.path(), cache).string());
    // Directory iteration has no fixed order, so the paths are sorted before the comparison.
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {"SRV-UUID", "SRV-UUID/pub", "SRV-UUID/pub/photos",
                                               "SRV-UUID/pub/photos/2014", "SRV-UUID/pub/photos/2014/report.pdf"};
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(stdfs::exists(outside.file("f.txt")));

    // The temporary folder was emptied; the settings are as "Yes" leaves them.
    EXPECT_TRUE(stdfs::is_empty(tmp));
    EXPECT_EQ(storedLimit(), GiB);
    EXPECT_FALSE(storedDefaults().objectForKey(CHECK_CACHE_REMINDER_LATER_DATE).has_value());
    EXPECT_DOUBLE_EQ(storedDefaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE), kStart);
}

TEST_F(CacheSizeCheckTest, TheTemporaryFolderIsKeptWhileATransferRuns)
{
    write("srv/cached.bin", 5000);
    const std::string tmp = CommonUtils::getAppTempPath();
    std::ofstream(tmp + "/staged.part") << "partial download";
    // Atomic so the query can count calls from whichever thread the clean-up runs on.
    std::atomic<int> asked{0};
    CacheSizeCheck::setTransfersRunningQuery([&] {
        ++asked;
        return true;
    });

    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(uint64_t(10)));
    makeCheckDue();
    runCheckAndWaitForScan();
    auto alert = waitForCleanAlert();
    ASSERT_NE(alert, nullptr);
    tapAndWaitForCleanUp(alert);

    // Shows that the staged file survived because the query was asked and said yes, not because
    // the clean-up never got that far. The cache itself is still cleaned.
    EXPECT_GE(asked.load(), 1);
    EXPECT_TRUE(stdfs::exists(tmp + "/staged.part"));
    EXPECT_FALSE(stdfs::exists(stdfs::path(cache) / "srv"));
}

TEST_F(CacheSizeCheckTest, CleanUpSkipsVanishedItemsAndNeverDeletesThroughALink)
{
    write("srv/a/one.bin", 10);
    write("srv/a/two.bin", 10);
    write("srv/b/gone-before-cleaning.bin", 10);
    write("srv/c.bin", 10);
    testsupport::TempDir outside;
    outside.write("a/one.bin", "precious");
    outside.write("a/two.bin", "precious too");
    outside.write("elsewhere.txt", "kept");
    stdfs::create_symlink(outside.path(), stdfs::path(cache) / "srv/link-out");

    CacheSizeCheck::Scan scan = CacheSizeCheck::scanCache();
    // The eight are "srv", "srv/a" with two files, "srv/b" with one, "srv/c.bin" and
    // "srv/link-out". The link counts once because the scan does not enter it.
    ASSERT_EQ(scan.items.size(), 8u);
    // After the scan one folder goes away, and "srv/a" is swapped for a link
    // to a folder outside the cache that holds the same names; that link is
    // a favourite, so it stays, and the listed "srv/a/one.bin" would now
    // reach outside through it.
    stdfs::remove_all(stdfs::path(cache) / "srv/b");
    stdfs::remove_all(stdfs::path(cache) / "srv/a");
    stdfs::create_symlink(outside.file("a"), stdfs::path(cache) / "srv/a");
    FavoritesService::sharedFavoritesService()->favoriteFileWithPathWithServerID(cache + "/srv/a", "srv");

    // Works from the list made before the changes, so some paths no longer exist and others lead
    // somewhere else.
    CacheSizeCheck::cleanCache(scan);

    EXPECT_TRUE(stdfs::exists(outside.file("a/one.bin")));
    EXPECT_TRUE(stdfs::exists(outside.file("a/two.bin")));
    EXPECT_TRUE(stdfs::exists(outside.file("elsewhere.txt")));
    EXPECT_TRUE(stdfs::is_symlink(stdfs::path(cache) / "srv/a"));
    // The other link is deleted as a link, and the plain file as usual.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(stdfs::path(cache) / "srv/link-out")));
    EXPECT_FALSE(stdfs::exists(stdfs::path(cache) / "srv/c.bin"));
}

TEST_F(CacheSizeCheckTest, NothingIsDeletedWhileTheFavouritesStoreCannotAnswer)
{
    const std::string favourite = write("srv/pub/fav.txt", 10);
    const std::string other = write("srv/other.txt", 10);
    FavoritesService::sharedFavoritesService()->favoriteFileWithPathWithServerID(favourite, "srv");
    CacheSizeCheck::Scan scan = CacheSizeCheck::scanCache();

    // The application went to the background and closed the database.
    DBManager::sharedDBManager()->closeDB();
    // With the database closed the store gives no answer instead of "no", and the clean-up must
    // then keep even the file that is not a favourite.
    CacheSizeCheck::cleanCache(scan);
    EXPECT_TRUE(stdfs::exists(favourite));
    EXPECT_TRUE(stdfs::exists(other));

    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    // The same scan now deletes the other file, which shows that the closed database was what held
    // the first attempt back.
    CacheSizeCheck::cleanCache(scan);
    EXPECT_TRUE(stdfs::exists(favourite));
    EXPECT_FALSE(stdfs::exists(other));
}

// Makes the favourites table unreadable on disk: its root page gets a page
// type SQLite does not know. The schema stays readable, so statements still
// prepare and only stepping them fails.
void damageFavoritesTable()
{
    const std::string file = CommonUtils::getDBFolderPath() + "/db.sqlite";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    int64_t rootPage = 0, pageSize = 0;
    // `sqlite_master` records the page where each table's b-tree starts. If no row comes back,
    // `rootPage` stays 0 and the check below stops the helper.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name='favorites'", -1, &stmt, nullptr),
              SQLITE_OK);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        rootPage = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr), SQLITE_OK);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // Page 1 holds the database header and the schema, so damaging it would break more than this
    // one table.
    ASSERT_GT(rootPage, 1);
    ASSERT_GT(pageSize, 0);
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // truncate the database.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, so with a page size of 4096 root page 3 starts at byte 8192. The
    // first byte of a b-tree page other than page 1 is its type.
    out.seekp((rootPage - 1) * pageSize);
    out.put('\x7f');
    ASSERT_TRUE(out.good());
}

TEST_F(CacheSizeCheckTest, AFavouriteWhoseQueryFailsToStepIsKept)
{
    const std::string favourite = write("srv/pub/fav.txt", 10);
    const std::string other = write("srv/other.txt", 10);
    FavoritesService::sharedFavoritesService()->favoriteFileWithPathWithServerID(favourite, "srv");
    CacheSizeCheck::Scan scan = CacheSizeCheck::scanCache();

    // The connection is closed before the file is changed and opened afterwards, so the store
    // cannot answer from pages it had already read.
    DBManager::sharedDBManager()->closeDB();
    damageFavoritesTable();
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    // The store cannot tell, so it does not say "not a favourite".
    EXPECT_EQ(FavoritesService::sharedFavoritesService()->isFavoriteOrHoldsFavorite(favourite), std::nullopt);
    // The table cannot be read, so `query` has to return false; an empty result reported as
    // success would look like a table without favourites.
    bool stepped = DBManager::sharedDBManager()->query("SELECT file_path FROM favorites", {}, [](const SqlRow &) {});
    EXPECT_FALSE(stepped) << "a query whose step failed answered as if complete";

    CacheSizeCheck::cleanCache(scan);
    EXPECT_TRUE(stdfs::exists(favourite));
    EXPECT_TRUE(stdfs::exists(other));
}

// Uses no fixture, so it sets up its own container and opens and closes the database itself.
TEST(FavoritesBelowFolder, FavouritesAndTheFoldersAboveThemByLiteralPrefix)
{
    testsupport::ScopedContainer container;
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    auto favourites = FavoritesService::sharedFavoritesService();
    const std::string cache = CommonUtils::getAppCacheFolderPath();
    // "%" and "_" are wildcards in SQL LIKE, so these names show whether paths are compared
    // literally.
    favourites->favoriteFileWithPathWithServerID(cache + "/srv/a%c/fav.txt", "srv");
    favourites->favoriteFileWithPathWithServerID(cache + "/srv/x_y/z/fav.txt", "srv");

    // "/srv/a%" read as a LIKE prefix would match the folder "a%c", yet it must be false.
    // "/srv/x_y/z/fav.tx" is a prefix of a favourite's text but not a folder above it, so it is
    // false too.
    struct Case {
        const char *path;
        bool keep;
    } cases[] = {
        {"/srv", true},
        {"/srv/a%c", true},
        {"/srv/a%c/fav.txt", true},
        {"/srv/a", false},
        {"/srv/a%", false},
        {"/srv/x_y", true},
        {"/srv/x_y/z", true},
        {"/srv/x_y/z/fav.txt", true},
        {"/srv/x_y/z/fav.tx", false},
        {"/srv/xay", false},
        {"/srv/x", false},
        {"/other", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(favourites->isFavoriteOrHoldsFavorite(cache + c.path), std::optional<bool>(c.keep)) << c.path;

    DBManager::sharedDBManager()->closeDB();
    // "/srv" was true a moment ago. Once the store is closed the result is empty rather than
    // false, so callers can tell "unknown" from "not a favourite".
    EXPECT_EQ(favourites->isFavoriteOrHoldsFavorite(cache + "/srv"), std::nullopt);
}

} // namespace
