// The app-rating prompt: the library that, after enough launches and
// returns to the foreground, asks the user to rate the application in the
// store. The stand-in records what the application tells it and never asks:
// there is no store to send anyone to.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

class AppRatingPrompt {
public:
    static AppRatingPrompt &shared();

    // The store identifier of the application.
    void setAppId(const std::string &appId) { appId_ = appId; }
    const std::string &appId() const { return appId_; }
    // The application launched / entered the foreground; canPromptForRating
    // allows the prompt to ask now.
    void appLaunched(bool canPromptForRating);
    void appEnteredForeground(bool canPromptForRating);

    // What was told, in order: "launched" and "foreground", each followed by
    // " (may ask)" when asking was allowed.
    const std::vector<std::string> &events() const { return events_; }
    void reset();

private:
    std::string appId_;
    std::vector<std::string> events_;
};
