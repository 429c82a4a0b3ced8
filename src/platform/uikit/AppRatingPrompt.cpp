/*
 * Keeps an application identifier and an ordered event list in one process-wide object.
 */
#include "platform/uikit/AppRatingPrompt.h"

AppRatingPrompt &AppRatingPrompt::shared()
{
    // Never deleted, so references stay valid even during static destruction.
    static AppRatingPrompt *prompt = new AppRatingPrompt;
    return *prompt;
}

void AppRatingPrompt::appLaunched(bool canPromptForRating)
{
    events_.push_back(canPromptForRating ? "launched (may ask)" : "launched");
}

void AppRatingPrompt::appEnteredForeground(bool canPromptForRating)
{
    events_.push_back(canPromptForRating ? "foreground (may ask)" : "foreground");
}

void AppRatingPrompt::reset()
{
    appId_.clear();
    events_.clear();
}
