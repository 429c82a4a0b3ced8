/*
 * Exercises NotificationCenter: synchronous delivery, registration order, owners that go away,
 * changes to the observer list during a post, and use from several threads. The observers are
 * lambdas that write to locals of the test by reference, and the checks read those locals once the
 * post has returned. Most tests use a center of their own; the shared default center is touched by
 * one test, which removes its observer again.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

namespace {

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThreadWithPayload)
{
    NotificationCenter center;
    std::vector<std::string> received;
    std::thread::id deliveredOn;
    // The payload travels as std::any, and any_cast throws unless the type matches exactly. The
    // post below therefore has to pass a std::vector<std::string> and an int.
    auto token = center.addObserver("LAZY_REFRESH_FOLDER_NOTIFICATION", [&](const Notification &n) {
        deliveredOn = std::this_thread::get_id();
        auto paths = std::any_cast<std::vector<std::string>>(n.userInfo.at("LAZY_REFRESH_FOLDER_PATHS_KEY"));
        for (const auto &p : paths)
            received.push_back(p);
        received.push_back(std::any_cast<int>(n.object) == 5 ? "object ok" : "object wrong");
    });
    ASSERT_NE(token, 0u);
    center.postNotification("OTHER_NOTIFICATION");
    EXPECT_TRUE(received.empty());

    std::thread poster([&] {
        // Three entries are expected: the two paths, then the verdict on the object.
        center.postNotification("LAZY_REFRESH_FOLDER_NOTIFICATION", 5,
                                {{"LAZY_REFRESH_FOLDER_PATHS_KEY", std::vector<std::string>{"/a", "/b"}}});
        // Delivered before the post returned, on this very thread.
        EXPECT_EQ(received.size(), 3u);
        // Evaluated inside the poster thread, so the id compared is that of the poster, not of the
        // test's main thread.
        EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    });
    poster.join();
    EXPECT_EQ(received, (std::vector<std::string>{"/a", "/b", "object ok"}));

    center.removeObserver(token);
    center.postNotification("LAZY_REFRESH_FOLDER_NOTIFICATION", 5,
                            {{"LAZY_REFRESH_FOLDER_PATHS_KEY", std::vector<std::string>{"/c"}}});
    EXPECT_EQ(received.size(), 3u);
}

TEST(NotificationCenter, ObserversAreCalledInRegistrationOrderAndEmptyNameSeesAll)
{
    NotificationCenter center;
    std::string order;
    center.addObserver("n", [&](const Notification &) { order += "1"; });
    // The empty name matches every post. Posting "n" appends "1", "*n" and "2" in order of
    // registration; posting "m" reaches this observer alone and appends "*m".
    center.addObserver("", [&](const Notification &n) { order += "*" + n.name; });
    center.addObserver("n", [&](const Notification &) { order += "2"; });
    center.postNotification("n");
    center.postNotification("m");
    EXPECT_EQ(order, "1*n2*m");
}

TEST(NotificationCenter, ObserverWhoseOwnerIsGoneIsSkippedAndDropped)
{
    NotificationCenter center;
    int calls = 0;
    auto owner = std::make_shared<int>(1);
    center.addObserver(owner, "n", [&](const Notification &) { ++calls; });
    center.postNotification("n");
    EXPECT_EQ(calls, 1);
    // This drops the last strong reference. It works only because the center does not keep the
    // owner alive itself.
    owner.reset();
    center.postNotification("n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);

    // A weak_ptr that was never assigned counts as expired, so nothing is registered and the token
    // is 0.
    std::weak_ptr<int> dead;
    EXPECT_EQ(center.addObserver(dead, "n", [&](const Notification &) { ++calls; }), 0u);
}

TEST(NotificationCenter, OwnerCanBeReleasedByAnEarlierObserverOfTheSamePost)
{
    NotificationCenter center;
    auto owner = std::make_shared<int>(1);
    bool lateCalled = false;
    // The owner dies while the post is under way, so the center has to look at the owner right
    // before each call; one check at the start of the post would let the late observer run.
    center.addObserver("n", [&](const Notification &) { owner.reset(); });
    center.addObserver(owner, "n", [&](const Notification &) { lateCalled = true; });
    center.postNotification("n");
    EXPECT_FALSE(lateCalled);
}

TEST(NotificationCenter, ObserversMayAddAndRemoveDuringDelivery)
{
    NotificationCenter center;
    std::string log;
    // Both tokens are declared before the lambda because it captures them by reference. They are
    // read during delivery, when the assignments below have been made.
    ObserverToken second = 0;
    ObserverToken self = 0;
    self = center.addObserver("n", [&](const Notification &) {
        log += "a";
        // The lambda goes on using its captures after this call, so the center must keep a running
        // callback alive even when its registration is gone.
        center.removeObserver(self);   // removing itself
        center.removeObserver(second); // and one not yet called
        center.addObserver("n", [&](const Notification &) { log += "new"; });
    });
    second = center.addObserver("n", [&](const Notification &) { log += "b"; });
    center.addObserver("n", [&](const Notification &) { log += "c"; });
    center.postNotification("n");
    // "b" was removed before its turn; the one added during delivery waits
    // for the next post.
    EXPECT_EQ(log, "ac");
    // The first observer removed itself, so nothing is added this time: "c" and then "new" follow
    // the earlier "ac".
    center.postNotification("n");
    EXPECT_EQ(log, "accnew");
}

TEST(NotificationCenter, RemoveObserversForOwnerAndNestedPosts)
{
    NotificationCenter center;
    auto screen = std::make_shared<std::string>("screen");
    int screenCalls = 0;
    std::string log;
    center.addObserver(screen, "a", [&](const Notification &) { ++screenCalls; });
    center.addObserver(screen, "b", [&](const Notification &) { ++screenCalls; });
    center.addObserver("a", [&](const Notification &) {
        log += "a";
        // The nested post runs to its end before this observer returns. One post of "a" thus calls
        // both of the screen's observers and logs "ab".
        center.postNotification("b");
    });
    center.addObserver("b", [&](const Notification &) { log += "b"; });
    center.postNotification("a");
    EXPECT_EQ(log, "ab");
    EXPECT_EQ(screenCalls, 2);
    // Removes the registrations for "a" and "b" in one call; the two without an owner stay.
    center.removeObserversForOwner(screen);
    center.postNotification("a");
    EXPECT_EQ(screenCalls, 2);
    EXPECT_EQ(log, "abab");
    EXPECT_EQ(center.observerCount(), 2u);
}

TEST(NotificationCenter, ConcurrentPostsAndRegistrationsAreSafe)
{
    NotificationCenter center;
    std::atomic<int> calls{0};
    // Sees every post of every thread: 4 threads times 200 posts make the 800 expected below. The
    // counter is atomic because the callbacks run on the posting threads.
    auto keep = center.addObserver("n", [&](const Notification &) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto owner = std::make_shared<int>(i);
                // Odd rounds remove their observer by token, even ones leave it to expire with its
                // owner. The last round, 199, is odd, so each expired entry is followed by another
                // post from its own thread, which can drop it before the final count.
                auto token = center.addObserver(owner, "n", [](const Notification &) {});
                center.postNotification("n");
                if (i % 2)
                    center.removeObserver(token);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(calls.load(), 800);
    center.removeObserver(keep);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The default center outlives the test while the lambda refers to a local, so the token has to
    // be removed before the test returns.
    auto token = NotificationCenter::defaultCenter().addObserver("mordax.test.default", [&](const Notification &) { ++calls; });
    NotificationCenter::defaultCenter().postNotification("mordax.test.default");
    NotificationCenter::defaultCenter().removeObserver(token);
    NotificationCenter::defaultCenter().postNotification("mordax.test.default");
    EXPECT_EQ(calls, 1);
}

} // namespace
