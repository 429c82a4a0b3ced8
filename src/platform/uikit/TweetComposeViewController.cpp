/*
 * Gathers a text and links, shows them on a one-page compose sheet, and ends that sheet a single
 * time. Text and links are taken until the view loads, when loadView builds the page from them.
 * Send and Cancel both lead to finish, which dismisses the sheet and reports the result; Send
 * first adds to a list that all sheets share and prints a line.
 */
#include "platform/uikit/TweetComposeViewController.h"

#include "platform/uikit/UILabel.h"

#include <iostream>

namespace {

bool &canSendTweetFlag()
{
    static bool on = false;
    return on;
}

std::vector<TWTweetComposeViewController::Tweet> &tweets()
{
    // Allocated once and never freed, so the list can still be reached while other statics are
    // destroyed at exit.
    static auto *list = new std::vector<TWTweetComposeViewController::Tweet>;
    return *list;
}

} // namespace

bool TWTweetComposeViewController::canSendTweet() { return canSendTweetFlag(); }
void TWTweetComposeViewController::setCanSendTweetForTesting(bool on) { canSendTweetFlag() = on; }
const std::vector<TWTweetComposeViewController::Tweet> &TWTweetComposeViewController::sentTweets() { return tweets(); }
void TWTweetComposeViewController::clearSentTweets() { tweets().clear(); }

bool TWTweetComposeViewController::setInitialText(std::string text)
{
    if (isViewLoaded()) return false; // the platform refuses changes once shown
    text_ = std::move(text);
    return true;
}

bool TWTweetComposeViewController::addURL(std::string url)
{
    if (isViewLoaded()) return false;
    urls_.push_back(std::move(url));
    return true;
}

void TWTweetComposeViewController::loadView()
{
    if (children_.empty()) {
        auto page = std::make_shared<UIViewController>();
        page->setTitle("Tweet");
        // The page's buttons keep these blocks and this controller keeps the page, so a strong
        // reference here would be a cycle that keeps the sheet alive for good.
        std::weak_ptr<TWTweetComposeViewController> weak = sharedAs<TWTweetComposeViewController>();
        page->navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle("Cancel", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->simulateCancel();
        }));
        page->navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("Send", UIBarButtonItemStyle::Done, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->simulateSend();
        }));
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 320, 20));
        // Text "Hi" with links a and b gives "Hi a b".
        std::string text = text_;
        for (auto &u : urls_) text += " " + u;
        label->setText(text);
        page->view()->addSubview(label);
        addChildViewController(page);
        page->didMoveToParentViewController(sharedAs<UIViewController>());
    }
    UINavigationController::loadView();
}

void TWTweetComposeViewController::simulateSend()
{
    // finish has the same check, but it comes too late for Send: without this one a second tap
    // would record and print the tweet again.
    if (finished_) return;
    tweets().push_back({text_, urls_});
    std::string line = "tweet: " + text_;
    for (auto &u : urls_) line += " " + u;
    std::cout << line << std::endl;
    finish(TWTweetComposeViewControllerResult::Done);
}

void TWTweetComposeViewController::simulateCancel() { finish(TWTweetComposeViewControllerResult::Cancelled); }

void TWTweetComposeViewController::finish(TWTweetComposeViewControllerResult result)
{
    if (finished_) return;
    // Set before the dismissal and the handler, so a Send or Cancel made from inside either
    // returns at once.
    finished_ = true;
    // Dismissing may drop the last outside reference; this one keeps completion_ readable
    // afterwards.
    auto self = sharedAs<TWTweetComposeViewController>();
    dismissViewControllerAnimatedCompletion(true);
    if (completion_) completion_(result);
}
