// LogViewController: the modal screen "Log" that shows the FTP session log
// (FtpSessionLog) as it was when the screen was built, empties it with
// "Clear All" and closes with "Done". The server list presents it inside a
// navigation controller of its own.
//
// The text view is the viewers' TextReaderView, read-only, so it never shows
// the keyboard.
//
// Ownership: made with std::make_shared; the bar buttons capture the screen
// weakly. The screen keeps no copy of the log: it reads the shared text once,
// in viewDidLoad, and is not refreshed while open.
//
// Threads: main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

class LogViewController : public UIViewController {
public:
    // The tag of the text view.
    static constexpr int kLogTextViewTag = -19;

    // Title "Log"; on the iPad a content size of 320 by 600 points.
    LogViewController();

    // Builds the read-only text view with the log text, "Clear All" on the
    // left and "Done" on the right; with "ENABLE_FTP_LOG" off, shows the
    // message "You need enable logging in setting firstly".
    void viewDidLoad() override;

    // "Clear All": empties the shared log and the text view.
    void clearLog();
    // "Done": dismisses the navigation controller that holds the screen.
    void close();

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
};
