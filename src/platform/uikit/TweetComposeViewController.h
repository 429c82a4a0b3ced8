// The tweet sheet: a compose page with an initial text and links, presented
// modally. Off unless a test (or the console's host) says an account is set
// up: canSendTweet() is false by default. Sending is an outward action and
// is only recorded (sentTweets) and printed ("tweet: <text> <links>");
// nothing leaves the machine. Main thread only.
#pragma once

#include "platform/uikit/UINavigationController.h"

#include <functional>
#include <string>
#include <vector>

enum class TWTweetComposeViewControllerResult { Cancelled = 0, Done = 1 };

class TWTweetComposeViewController : public UINavigationController {
public:
    using CompletionHandler = std::function<void(TWTweetComposeViewControllerResult)>;
    struct Tweet {
        std::string text;
        std::vector<std::string> urls;
    };

    TWTweetComposeViewController() = default;
    static bool canSendTweet();
    static void setCanSendTweetForTesting(bool on);
    // Every tweet sent since the last clear (tests).
    static const std::vector<Tweet> &sentTweets();
    static void clearSentTweets();

    bool setInitialText(std::string text);
    bool addURL(std::string url);
    const std::string &initialText() const { return text_; }
    const std::vector<std::string> &urls() const { return urls_; }
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

    // --- The user's hand: Send records the tweet; both dismiss the sheet
    // and run the completion handler once.
    void simulateSend();
    void simulateCancel();

    // A compose page with "Cancel" and "Send" (the console drives those).
    void loadView() override;

private:
    void finish(TWTweetComposeViewControllerResult result);

    std::string text_;
    std::vector<std::string> urls_;
    CompletionHandler completion_;
    bool finished_ = false;
};
