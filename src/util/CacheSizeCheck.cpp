/*
 * Measures the cache folder at intervals and offers to clean it when it outgrows a stored limit.
 * checkCacheSpace tests the timing, scans on a background queue and, over the limit, asks on the
 * main queue; the scan travels on to the answer handlers and to cleanCache, which deletes from its
 * list. The answers steer later checks through the user defaults, where the last check, the
 * reminder and the limit are kept. Replaceable hooks supply the clock, the transfer query and a
 * step observer.
 */
#include "util/CacheSizeCheck.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "util/CommonUtils.h"
#include "util/FavoritesService.h"
#include "util/ui/VantrelAlertView.h"

#include <limits>
#include <mutex>

namespace fs = platform::fs;
namespace dispatch = platform::dispatch;

namespace {

// One mutex guards all three functions. An empty one has a fallback: the system clock, no
// transfers running, nobody notified.
struct Hooks {
    std::mutex mutex;
    std::function<double()> clock;
    std::function<bool()> transfersRunning;
    std::function<void(CacheSizeCheck::Step, const CacheSizeCheck::Scan &)> observer;
};

Hooks &hooks()
{
    static Hooks shared;
    return shared;
}

void notify(CacheSizeCheck::Step step, const CacheSizeCheck::Scan &scan)
{
    // Copied under the lock and called after its release: the mutex is not recursive, so an
    // observer that set a hook while it was held would deadlock. now() and transfersRunning() do
    // the same.
    std::function<void(CacheSizeCheck::Step, const CacheSizeCheck::Scan &)> observer;
    {
        std::lock_guard lock(hooks().mutex);
        observer = hooks().observer;
    }
    if (observer)
        observer(step, scan);
}

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// True when no component between the cache folder and the item is a
// symbolic link, so deleting the item cannot reach outside the cache (a
// folder swapped for a link after the scan is itself deleted as a link).
bool reachedWithoutLinks(const std::string &cacheFolder, const std::string &relativePath)
{
    std::string at = cacheFolder;
    auto components = platform::path::pathComponents(relativePath);
    // Stops before the last component: for "a/b/c" it tests "a" and "a/b" but not "c". A single
    // component has no folder to test and answers true.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        at = platform::path::stringByAppendingPathComponent(at, components[i]);
        if (fs::isSymlink(at))
            return false;
    }
    return true;
}

} // namespace

void CacheSizeCheck::setClock(std::function<double()> unixNow)
{
    std::lock_guard lock(hooks().mutex);
    hooks().clock = std::move(unixNow);
}

double CacheSizeCheck::now()
{
    std::function<double()> clock;
    {
        std::lock_guard lock(hooks().mutex);
        clock = hooks().clock;
    }
    return clock ? clock() : platform::unixTimeFromDate(platform::dateNow());
}

void CacheSizeCheck::setTransfersRunningQuery(std::function<bool()> query)
{
    std::lock_guard lock(hooks().mutex);
    hooks().transfersRunning = std::move(query);
}

bool CacheSizeCheck::transfersRunning()
{
    std::function<bool()> query;
    {
        std::lock_guard lock(hooks().mutex);
        query = hooks().transfersRunning;
    }
    return query ? query() : false;
}

void CacheSizeCheck::setStepObserver(std::function<void(Step, const Scan &)> observer)
{
    std::lock_guard lock(hooks().mutex);
    hooks().observer = std::move(observer);
}

bool CacheSizeCheck::conditionsHaveBeenMet()
{
    const double current = now();
    const double lastCheck = defaults().doubleForKey(CHECK_CACHE_LAST_LAUNCH_DATE);
    // Zero means no check was ever recorded. The first call only starts the clock, so the first
    // scan comes at least kCheckInterval later.
    if (lastCheck == 0) {
        defaults().setDouble(CHECK_CACHE_LAST_LAUNCH_DATE, current);
        return false;
    }
    // A clock set back makes the difference negative, which also counts as too early.
    if (current - lastCheck < kCheckInterval)
        return false;
    // A reminder delays the check further; it does not replace the interval tested above.
    const double reminder = defaults().doubleForKey(CHECK_CACHE_REMINDER_LATER_DATE);
    if (reminder != 0 && current - reminder < kReminderInterval)
        return false;
    return true;
}

void CacheSizeCheck::checkCacheSpace()
{
    if (!conditionsHaveBeenMet())
        return;
    dispatch::async(dispatch::global(dispatch::Priority::Background), [] {
        // Shared and constant, so the alert's handlers and the clean-up use the same item list
        // without copying it.
        auto scan = std::make_shared<const Scan>(scanCache());
        if (scan->totalBytes > scan->limit)
            // "Yes" deletes without asking for the passcode: the question
            // waits until the lock is open.
            dispatch::async(dispatch::main(), [scan] {
                UIApplication::sharedApplication().performWhenUnlocked([scan] { showCleanAlert(scan); });
            });
        // Sent once the alert is queued, which may be well before it is shown.
        notify(Step::ScanFinished, *scan);
    });
}

CacheSizeCheck::Scan CacheSizeCheck::scanCache()
{
    Scan scan;
    // Recorded before the walk, so a scan cut short still counts as a check and waits out the full
    // interval.
    defaults().setDouble(CHECK_CACHE_LAST_LAUNCH_DATE, now());

    // A stored limit that is not a number counts as none.
    auto stored = defaults().objectForKey(KQ_MAX_CACHE_SIZE);
    std::optional<uint64_t> limit = stored ? stored->asUInt() : std::nullopt;
    if (!limit) {
        limit = kDefaultMaxCacheSize;
        defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(*limit));
    }
    scan.limit = *limit;

    fs::DirectoryEnumerator walk(CommonUtils::getAppCacheFolderPath());
    while (auto entry = walk.next()) {
        Item item;
        item.relativePath = entry->relativePath;
        item.isDirectory = entry->attributes.type == fs::FileType::Directory;
        item.size = entry->attributes.size;
        // Folders are added too, with the size their own attributes report.
        scan.totalBytes += item.size;
        scan.items.push_back(std::move(item));
    }
    return scan;
}

std::string CacheSizeCheck::alertMessage(uint64_t totalBytes)
{
    // Whole division rounds down: 10000000 bytes reads as 9, and anything below 1048576 as 0.
    return "Cache used " + std::to_string(totalBytes / 1048576) + " M bytes. \n Do you want to clean it?";
}

std::shared_ptr<VantrelAlertView> CacheSizeCheck::showCleanAlert(std::shared_ptr<const Scan> scan)
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage("Clean Cache", alertMessage(scan->totalBytes));
    alert->addButtonWithTitleHandler("Yes", [scan] { answerYes(scan); });
    alert->addButtonWithTitleHandler("Remind me later", [] { answerRemindLater(); });
    const uint64_t limit = scan->limit;
    alert->addButtonWithTitleHandler("No", [limit] { answerNo(limit); });
    alert->show();
    return alert;
}

void CacheSizeCheck::answerYes(std::shared_ptr<const Scan> scan)
{
    dispatch::async(dispatch::global(dispatch::Priority::Background), [scan] {
        defaults().removeObjectForKey(CHECK_CACHE_REMINDER_LATER_DATE);
        // Takes back any raises made by earlier "No" answers.
        defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(kDefaultMaxCacheSize));
        cleanCache(*scan);
        notify(Step::CleanFinished, *scan);
    });
}

void CacheSizeCheck::answerRemindLater()
{
    defaults().setDouble(CHECK_CACHE_REMINDER_LATER_DATE, now());
}

void CacheSizeCheck::answerNo(uint64_t scanLimit)
{
    defaults().removeObjectForKey(CHECK_CACHE_REMINDER_LATER_DATE);
    // Adds one default on top of the limit the scan used, so a limit equal to the default doubles.
    // Near the top of the range it stays at the maximum, since a wrapped sum would be a tiny limit
    // that brings the alert back at each check.
    const uint64_t raised = scanLimit > std::numeric_limits<uint64_t>::max() - kDefaultMaxCacheSize
                                ? std::numeric_limits<uint64_t>::max()
                                : scanLimit + kDefaultMaxCacheSize;
    defaults().setObject(KQ_MAX_CACHE_SIZE, platform::PlistValue(raised));
}

void CacheSizeCheck::cleanCache(const Scan &scan)
{
    // Files staged in the temporary folder belong to running transfers.
    if (!transfersRunning())
        CommonUtils::cleanAppTempDir();

    const std::string cacheFolder = CommonUtils::getAppCacheFolderPath();
    auto favorites = FavoritesService::sharedFavoritesService();
    // The list dates from the scan and the user may answer much later, so each path is tested
    // again before it is deleted.
    for (const auto &item : scan.items) {
        // An empty relative path would stand for the cache folder itself.
        if (item.relativePath.empty())
            continue;
        const std::string path = platform::path::stringByAppendingPathComponent(cacheFolder, item.relativePath);
        if (!fs::existsAtPath(path) || !reachedWithoutLinks(cacheFolder, item.relativePath))
            continue;
        // A favourite, or a folder that leads to one, stays. When the store
        // cannot answer (the database was closed, the application having
        // gone to the background), nothing more is deleted.
        std::optional<bool> keep = favorites->isFavoriteOrHoldsFavorite(path);
        if (!keep)
            return;
        // Keeping a folder does not keep everything in it: with a favourite "a/x", folder "a"
        // stays, while "a/y" is an item of its own and is judged separately.
        if (*keep)
            continue;
        CommonUtils::removeItemInBackground(path);
    }
}

void CommonUtils::checkCacheSpace()
{
    CacheSizeCheck::checkCacheSpace();
}

bool CommonUtils::checkCacheSizeConditionsHaveBeenMet()
{
    return CacheSizeCheck::conditionsHaveBeenMet();
}
