// The maker's addresses and texts in one place: the promotions feed, the
// help page, the store link of the recommendation, the support address of
// the feedback and error-log mails, the copyright line. All https on the
// maker's host; tests point them at their own servers.
//
// Threads: set before use (at start, or by a test); read from any thread.
#pragma once

#include <string>

struct MakerInfo {
    std::string feedURL = "https://mordax.example/ads2/mordax.json";
    std::string helpURL = "https://mordax.example/mordax/help/help_main.php";
    std::string storeLink = "https://mordax.example/store/mordax-free";
    std::string supportAddress = "support@mordax.example";
    std::string copyright = "\u00a9 Mordax Software";

    // The values in use; a test replaces fields and calls reset() after.
    static MakerInfo &shared();
    static void reset();
};

// The name the application shows in its texts.
inline constexpr const char *kAppDisplayName = "Mordax Free";
