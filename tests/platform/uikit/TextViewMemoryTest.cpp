// A text view that goes with a large text gives the text's memory back to
// the system as a large listing does: its text, layout and container are
// freed off the main thread and the freed memory given back after them. A
// small text is freed where the view goes.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/uikit/UITextView.h"
#include "tests/support/common/GivenBackWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines of 64 units up to about `units`.
std::u16string textOf(std::size_t units)
{
    std::u16string line(63, u'x');
    line += u'\n';
    std::u16string text;
    text.reserve(units + line.size());
    while (text.size() < units) text += line;
    return text;
}

} // namespace

TEST(TextViewMemory, ALargeTextLeftGivesItsMemoryBackOffTheMainThreadAfterItIsFreed)
{
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 480));
    view->setTextUnits(textOf(UITextView::kLargeTextUnits));
    // Its layout goes on in slices: let it run a while, as a text shown.
    platform::MainLoop::runFor(0.05);
    std::vector<std::shared_ptr<void>> parts{view->textStorage(), view->layoutManager(), view->textContainer()};
    testsupport::GivenBackWatch given;
    given.watch(parts);
    parts.clear();
    const auto mainThread = std::this_thread::get_id();
    view.reset();
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return given.givenBackAfterAllGone(); }, 60))
        << "the large text was freed and its memory kept";
    // Every release it began ends, so none gives memory back under the next test's watch.
    EXPECT_TRUE(platform::MainLoop::runUntil([] { return platform::largeReleasesUnderWay() == 0; }, 60));
    for (const auto &call : given.calls())
        EXPECT_NE(call.thread, mainThread) << "memory given back on the main thread";
}

TEST(TextViewMemory, ASmallTextIsFreedWhereItsViewGoes)
{
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 480));
    view->setTextUnits(textOf(4096));
    std::weak_ptr<NSTextStorage> storage = view->textStorage();
    testsupport::GivenBackWatch given;
    view.reset();
    EXPECT_TRUE(storage.expired());
    platform::MainLoop::drain();
    EXPECT_TRUE(given.calls().empty());
}
