// A model shared as a large one goes back to the system whoever lets go of it
// last: after its elements are gone, on that owner's thread (on a background
// one when that is the main thread), and only when it holds enough elements
// to be worth the walk of the free memory.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LargeMemory.h"
#include "tests/support/common/GivenBackWatch.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

using Model = std::vector<std::shared_ptr<int>>;

Model elements(size_t count)
{
    Model model;
    for (size_t i = 0; i < count; ++i) model.push_back(std::make_shared<int>(int(i)));
    return model;
}

TEST(LargeMemory, TheLastOwnerGivesTheMemoryBackOnItsThreadOnceTheElementsAreGone)
{
    testsupport::GivenBackWatch given;
    auto model = platform::shareLargeModel(elements(platform::kLargeModelElements));
    given.watch(*model);
    // The worker lets go once the main thread has: it is the last owner.
    std::promise<void> mainLetGo;
    std::thread::id workerId;
    std::thread worker([held = model, letGo = mainLetGo.get_future(), &workerId]() mutable {
        workerId = std::this_thread::get_id();
        letGo.wait();
        held.reset();
    });
    model.reset();
    EXPECT_TRUE(given.calls().empty()) << "given back while an owner still held the model";
    mainLetGo.set_value();
    worker.join();
    auto calls = given.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, workerId);
    EXPECT_TRUE(calls[0].watchedGone);
}

TEST(LargeMemory, OnlyAModelOfManyElementsAtItsEndIsWorthGivingBack)
{
    const size_t large = platform::kLargeModelElements;
    struct Case {
        size_t sharedWith;
        size_t filledTo; // elements when the last owner lets go
        bool givenBack;
    } cases[] = {
        {0, 0, false},
        {large - 1, large - 1, false},
        {large, large, true},
        // Filled after it was shared: counts as filled.
        {0, large, true},
        // Emptied before the end: nothing of it is left to give back.
        {large, 0, false},
    };
    for (const auto &c : cases) {
        testsupport::GivenBackWatch given;
        auto model = platform::shareLargeModel(elements(c.sharedWith));
        model->resize(c.filledTo);
        for (auto &element : *model)
            if (!element) element = std::make_shared<int>(0);
        given.watch(*model);
        // Let go of on a thread other than the main one: at once.
        std::thread([&] { model.reset(); }).join();
        auto calls = given.calls();
        EXPECT_EQ(calls.size(), c.givenBack ? 1u : 0u) << c.sharedWith << " -> " << c.filledTo;
        if (!calls.empty()) EXPECT_TRUE(calls[0].watchedGone) << c.sharedWith << " -> " << c.filledTo;
    }
}

TEST(LargeMemory, AModelTheMainThreadLetsGoOfLastIsFreedOnAnotherThread)
{
    ASSERT_TRUE(platform::dispatch::isMainThread());
    testsupport::GivenBackWatch given;
    auto model = platform::shareLargeModel(elements(platform::kLargeModelElements));
    given.watch(*model);
    model.reset();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !given.calls().empty(); }, 60));
    auto calls = given.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << "freed in a block of the main loop";
    EXPECT_TRUE(calls[0].watchedGone);
}

} // namespace
