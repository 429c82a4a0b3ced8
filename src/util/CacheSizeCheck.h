// CacheSizeCheck: the check behind CommonUtils::checkCacheSpace. At most
// once every two days it measures the application cache folder "myCache";
// when the total is over the limit it asks the user, in an alert titled
// "Clean Cache", whether to clean it:
//   "Yes"             resets the limit to 1 GiB, empties the application's
//                     temporary folder (unless a transfer is running) and
//                     deletes everything the scan listed except favourite
//                     files and the folders that lead to them;
//   "Remind me later" stores the time, so no check happens for a day;
//   "No"              raises the limit by 1 GiB.
//
// State: the three user-default keys below (in the platform's user
// defaults, so they survive restarts), and the injectable clock, transfer
// query and observer of this class.
//
// Threads: checkCacheSpace and the alert run on the main thread; the scan
// and the clean-up run on the background-priority global queue; the other
// operations may run on any thread. The clean-up asks the favourites store
// from its queue (the database connection is serialized).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VantrelAlertView;

// User-default keys of the cache check.
inline constexpr const char *CHECK_CACHE_LAST_LAUNCH_DATE = "CHECK_CACHE_LAST_LAUNCH_DATE";       // real, Unix seconds
inline constexpr const char *CHECK_CACHE_REMINDER_LATER_DATE = "CHECK_CACHE_REMINDER_LATER_DATE"; // real, Unix seconds
inline constexpr const char *KQ_MAX_CACHE_SIZE = "KQ_MAX_CACHE_SIZE";                             // unsigned, bytes

class CacheSizeCheck {
public:
    static constexpr uint64_t kDefaultMaxCacheSize = 1073741824ULL; // 1 GiB
    static constexpr double kCheckInterval = 172800;                 // 2 days
    static constexpr double kReminderInterval = 86400;               // 1 day

    // One item below the cache folder, as the scan found it.
    struct Item {
        std::string relativePath; // "server/folder/file.txt"
        bool isDirectory = false;
        uint64_t size = 0;        // as the file system reports it (0 when unreadable)
    };
    // What a scan found: every item, each folder before its contents, with
    // the total of their sizes and the limit the scan used.
    struct Scan {
        uint64_t totalBytes = 0;
        uint64_t limit = 0;
        std::vector<Item> items;
    };

    // --- Injection points ---

    // The clock, in Unix seconds; an empty function restores the system
    // clock. Tests move it to check the two-day and one-day rules.
    static void setClock(std::function<double()> unixNow);
    static double now();
    // Whether a transfer of any kind is running (queued transfers and
    // uploads received by the built-in FTP server): while one is, the
    // clean-up leaves the temporary folder alone. The transfer queue
    // installs its query; until then none is running.
    static void setTransfersRunningQuery(std::function<bool()> query);
    static bool transfersRunning();
    // Told when a background step has finished: the scan (with or without
    // an alert to follow) and the clean-up. Runs on the step's queue.
    enum class Step { ScanFinished, CleanFinished };
    static void setStepObserver(std::function<void(Step, const Scan &)> observer);

    // --- The check ---

    // CommonUtils::checkCacheSizeConditionsHaveBeenMet: false when no
    // measurement is on record (the current time is stored then), when the
    // last one is less than two days old, or when "Remind me later" was
    // answered less than a day ago; true otherwise.
    static bool conditionsHaveBeenMet();
    // CommonUtils::checkCacheSpace: when the conditions are met, runs the
    // scan on the background queue and, when its total is over the limit,
    // shows the alert on the main queue, once no lock screen is shown (it
    // waits for the unlock). Main thread.
    static void checkCacheSpace();

    // --- Steps, callable on their own ---

    // Stamps the measurement time, reads the limit (storing 1 GiB when none
    // is set) and lists and measures the cache folder. Calling thread.
    static Scan scanCache();
    // "Cache used <MiB, rounded down> M bytes. \n Do you want to clean it?"
    static std::string alertMessage(uint64_t totalBytes);
    // The "Clean Cache" alert with "Yes", "Remind me later" and "No", shown.
    // Main thread.
    static std::shared_ptr<VantrelAlertView> showCleanAlert(std::shared_ptr<const Scan> scan);
    // The answers. answerYes resets the limit and then runs cleanCache on
    // the background queue; the other two only write the user defaults.
    static void answerYes(std::shared_ptr<const Scan> scan);
    static void answerRemindLater();
    static void answerNo(uint64_t scanLimit);
    // Empties the temporary folder unless a transfer is running, then
    // deletes the scan's items in order, sparing favourites and the folders
    // above them; items already gone are skipped and failures ignored.
    // Never deletes through a symbolic link, and stops when the favourites
    // store cannot answer (database closed). Calling thread.
    static void cleanCache(const Scan &scan);
};
