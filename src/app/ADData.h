// ADData: one promotion of the maker's feed, as read from the feed and kept
// in the promotions cache.
#pragma once

#include <cstdint>
#include <string>

struct ADData {
    enum Type { kTypeList = 0, kTypeFullScreen = 1, kTypeAlert = 2 };
    enum Status { kStatusActive = 0, kStatusDone = 1 };

    int64_t adID = 0;
    std::string link;        // opened by Learn More and by the list
    std::string imageName;   // a plain file name on the server and in the ads folder
    int64_t version = 0;     // a higher version replaces the cached record
    int64_t adtype = 0;      // 0 list (More Apps), 1 full screen, 2 alert
    std::string title;
    std::string message;
    int64_t status = kStatusActive;

    bool operator==(const ADData &) const = default;
};
