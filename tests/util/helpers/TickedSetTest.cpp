// The ticks of an edit mode: ticking order kept through unticks, renames and
// a listing that drops items; a long selection let go of off the main thread.
#include "util/TickedSet.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/LargeMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using Paths = std::vector<std::string>;

TEST(TickedSet, KeepsTheTickingOrderThroughUnticksRenamesAndDrops)
{
    TickedSet<std::string> ticks;
    for (const char *path : {"/d/c", "/d/a", "/d/b", "/d/e"}) EXPECT_TRUE(ticks.add(path));
    EXPECT_FALSE(ticks.add("/d/a")) << "ticked once only";
    EXPECT_FALSE(ticks.toggle("/d/e"));
    EXPECT_FALSE(ticks.contains("/d/e"));
    EXPECT_TRUE(ticks.toggle("/d/e"));
    EXPECT_EQ(ticks.items(), (Paths{"/d/c", "/d/a", "/d/b", "/d/e"}));

    // A renamed tick keeps its place and answers to its new name only.
    ticks.rename("/d/a", "/d/z");
    EXPECT_EQ(ticks.items(), (Paths{"/d/c", "/d/z", "/d/b", "/d/e"}));
    EXPECT_FALSE(ticks.contains("/d/a"));
    EXPECT_TRUE(ticks.contains("/d/z"));
    EXPECT_TRUE(ticks.remove("/d/z"));
    EXPECT_FALSE(ticks.remove("/d/z"));
    // Renamed onto another tick: one tick, in the earlier place.
    ticks.rename("/d/e", "/d/c");
    EXPECT_EQ(ticks.items(), (Paths{"/d/c", "/d/b"}));
    // Renaming what is not ticked ticks nothing.
    ticks.rename("/d/q", "/d/r");
    EXPECT_FALSE(ticks.contains("/d/r"));

    ticks.add("/d/f");
    ticks.keepOnly([](const std::string &path) { return path != "/d/b"; });
    EXPECT_EQ(ticks.items(), (Paths{"/d/c", "/d/f"}));
    EXPECT_EQ(ticks.size(), 2u);
}

TEST(TickedSet, ALongSelectionIsUntickedAtOnceAndFreedOffTheMainThread)
{
    ASSERT_TRUE(platform::dispatch::isMainThread());
    std::mutex mutex;
    std::condition_variable changed;
    bool givenBack = false;
    bool onMain = true;
    platform::setFreedMemoryGivenBackHookForTesting([&] {
        std::lock_guard lock(mutex);
        givenBack = true;
        onMain = platform::dispatch::isMainThread();
        changed.notify_all();
    });
    struct Unhook {
        ~Unhook() { platform::setFreedMemoryGivenBackHookForTesting(nullptr); }
    } unhook;

    TickedSet<std::string> ticks;
    ticks.reserve(platform::kLargeModelElements);
    for (size_t i = 0; i < platform::kLargeModelElements; ++i) ticks.add("/folder/file-" + std::to_string(i));
    ticks.clear();
    EXPECT_TRUE(ticks.empty());
    EXPECT_FALSE(ticks.contains("/folder/file-7"));
    // Usable at once for a new selection.
    EXPECT_TRUE(ticks.add("/folder/file-7"));
    EXPECT_EQ(ticks.items(), Paths{"/folder/file-7"});

    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(300), [&] { return givenBack; }))
            << "the selection was not let go of with its memory given back";
        EXPECT_FALSE(onMain);
    }
}
