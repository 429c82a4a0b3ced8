// ADService: the promotions feed. It fetches the maker's JSON list of
// promotions, merges it into the cache file "ads.data" (an XML property list
// in the "ads" folder of the caches folder, beside the images), downloads
// the images, and on the first and every sixth call of syncAndShowADs (the
// application calls it at launch and on every return to the foreground)
// shows one promotion: full screen when an active full-screen one has its
// image, else an active alert one.
//
// What comes from the network is distrusted: fetches are limited (HttpFetch:
// http and https only, time-outs, a 1 MiB feed and 10 MiB images, non-2xx is
// a failure that changes nothing); a feed whose top level is not an array is
// a failed fetch; an image name that is not a plain file name ("/" or NUL,
// empty, ".", "..", or the cache file's own name) counts as empty, so
// nothing is fetched, stored or read for it; names are percent-encoded in
// the image URL; links open only for http and https (the platform refuses
// the rest).
//
// One lock guards each read-modify-write of the cache file, so marking a
// promotion done on the main thread and a merge on the work queue never
// lose each other's change. Images download outside the lock.
//
// Threads: syncAndShowADs, inactiveAD and adsWithADType on the main thread;
// the fetch, parse, merge and downloads on a background-priority queue.
#pragma once

#include "app/ADData.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ADService {
public:
    static ADService &sharedADService();

    void setAdsURL(std::string url);
    std::string adsURL() const;
    // "ads.data" in adsFolderPath().
    std::string filePath() const;

    // Counts the call; when due, on a background queue: reachability of the
    // feed's host, fetch, parse, merge, then showAD on the main queue.
    void syncAndShowADs();
    // The active records of a type; type 0 sorted by adID.
    std::vector<ADData> adsWithADType(int64_t type);
    // Marks the cached record of that adID done.
    void inactiveAD(const ADData &ad);

    // The image file name of a record: full-screen ones carry the screen's
    // size prefix ("1080x1240" on the iPad, "640x1136" on the iPhone).
    static std::string imageNameWithADData(const ADData &ad);
    // "ads" in the caches folder, created when missing.
    static std::string adsFolderPath();
    // A plain file name that may be fetched and stored in the ads folder.
    static bool isPlainImageName(const std::string &name);

    // --- The steps, exposed for tests.
    // Advances "Number of Opened Times"; true on the 1st call and on each
    // multiple of 6.
    static bool needSyncADs();
    // The feed's records in order (status 0); nullopt when the body is JSON
    // whose top level is not an array (a failed fetch). A body that is not
    // JSON at all gives an empty list. Elements that are not objects are
    // skipped.
    static std::optional<std::vector<ADData>> parseADs(const std::string &body);
    // Merges the list into the cache and downloads the new images.
    void saveADs(const std::vector<ADData> &ads);
    // Shows one promotion (main thread).
    void showAD();
    // The image URL of a name: the feed URL's folder plus the encoded name.
    std::string imageURLForName(const std::string &name) const;
    // How many due syncs have finished (their showAD ran); tests wait on it.
    int finishedSyncs() const { return finishedSyncs_.load(); }

private:
    ADService();
    using Cache = std::map<int64_t, ADData>;
    // nullopt: the file exists but cannot be read. Called with the lock held.
    std::optional<Cache> readCacheLocked(bool *exists) const;
    bool writeCacheLocked(const Cache &cache) const;
    void downloadADImage(const ADData &ad);
    void showFullScreenAD(const ADData &ad);
    void showTextAD(const ADData &ad);

    mutable std::mutex urlMutex_;
    std::string adsURL_;
    mutable std::mutex cacheMutex_;
    std::atomic<int> finishedSyncs_{0};
};
