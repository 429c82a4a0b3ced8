// Initialization: the first-run set-up, run by the application delegate at
// launch (after the database opens) whenever isInitialized() answers false.
// It copies the user manual into the documents folder and marks the settings.
// Main thread.
#pragma once

#include <string>

class Initialization {
public:
    // The "Initialization" setting reads true.
    static bool isInitialized();
    // When the documents folder has no "User Manual" folder yet: creates it,
    // copies the resource "User Manual.pdf" into it, sets "Initialization"
    // and saves the settings, and excludes the folder from backups. When the
    // folder exists already nothing happens (and the setting stays unset).
    void initializeApp();
    // Marks an existing item as excluded from device backups; false when
    // nothing is at the path or marking fails.
    static bool addSkipBackupAttributeToItemAtURL(const std::string &path);
};
