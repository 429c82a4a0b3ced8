// The text storage's copy taken a slice per turn of the main queue: what it
// ends with whatever happens to the text between its slices.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/SlicedTextCopy.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// What a started copy handed over.
struct Handed {
    std::u16string units;
    uint64_t editCount = 0;
};

struct StartCase {
    const char *name;
    std::u16string text;
    std::size_t sliceUnits;
    // Done to the storage (and the copy) once start has returned.
    std::function<void(NSTextStorage &, SlicedTextCopy &)> between;
    // The copy ends with this text, or never (cancelled).
    std::optional<std::u16string> ends;
    // The edit count it ends with.
    uint64_t editCount;
};

} // namespace

TEST(SlicedTextCopy, EndsAsOneWholeTextWhateverHappensBetweenSlices)
{
    const auto nothing = [](NSTextStorage &, SlicedTextCopy &) {};
    const std::vector<StartCase> cases = {
        {"no change", u"abcdefghij", 3, nothing, u"abcdefghij", 1},
        {"an edit in the part already copied", u"abcdefghij", 3,
         [](NSTextStorage &s, SlicedTextCopy &) { s.replaceCharactersInRange({0, 1}, std::u16string_view(u"XY")); },
         u"XYbcdefghij", 2},
        {"an edit in the part not yet copied", u"abcdefghij", 3,
         [](NSTextStorage &s, SlicedTextCopy &) { s.replaceCharactersInRange({8, 2}, std::u16string_view(u"")); },
         u"abcdefgh", 2},
        // A new whole text is no edit by count, but the copy is of it alone.
        {"a new whole text", u"abcdefghij", 3,
         [](NSTextStorage &s, SlicedTextCopy &) { s.setString(u"0123456789012"); }, u"0123456789012", 1},
        {"finished at once", u"abcdefghij", 3,
         [](NSTextStorage &s, SlicedTextCopy &copy) {
             s.replaceCharactersInRange({10, 0}, std::u16string_view(u"!"));
             copy.finishNow();
             s.replaceCharactersInRange({0, 0}, std::u16string_view(u"late "));
         },
         u"abcdefghij!", 2},
        {"cancelled", u"abcdefghij", 3, [](NSTextStorage &, SlicedTextCopy &copy) { copy.cancel(); }, std::nullopt,
         0},
    };
    for (const auto &c : cases) {
        auto storage = std::make_shared<NSTextStorage>();
        storage->replaceCharactersInRange({0, 0}, std::u16string_view(c.text));
        std::vector<Handed> handed;
        auto copy = SlicedTextCopy::start(storage, [&](std::u16string units, uint64_t editCount) {
            handed.push_back({std::move(units), editCount});
        }, c.sliceUnits);
        ASSERT_TRUE(copy) << c.name << ": a text longer than a slice is copied over several turns";
        EXPECT_TRUE(handed.empty()) << c.name;
        c.between(*storage, *copy);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !copy->running(); }, 30)) << c.name;
        platform::MainLoop::drain();
        if (!c.ends) {
            EXPECT_TRUE(handed.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(handed.size(), 1u) << c.name;
        EXPECT_EQ(handed[0].units, *c.ends) << c.name;
        EXPECT_EQ(handed[0].editCount, c.editCount) << c.name;
    }
}

// A text no longer than a slice is handed over before start returns, and
// the copy holds no storage then.
TEST(SlicedTextCopy, AShortTextIsHandedOverAtOnce)
{
    auto storage = std::make_shared<NSTextStorage>("short text");
    std::weak_ptr<NSTextStorage> weak = storage;
    std::optional<std::u16string> handed;
    auto copy = SlicedTextCopy::start(storage, [&](std::u16string units, uint64_t) { handed = std::move(units); });
    EXPECT_FALSE(copy);
    EXPECT_EQ(handed, u"short text");
    storage.reset();
    EXPECT_TRUE(weak.expired());
}

// A copy holds its storage: one whose owner lets go of the text mid-copy
// still ends with it whole.
TEST(SlicedTextCopy, EndsWholeWhenItsOwnerLetsGoOfTheText)
{
    auto storage = std::make_shared<NSTextStorage>("a text of several slices");
    std::optional<std::u16string> handed;
    std::weak_ptr<SlicedTextCopy> copy =
        SlicedTextCopy::start(storage, [&](std::u16string units, uint64_t) { handed = std::move(units); }, 4);
    storage.reset();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return handed.has_value(); }, 30));
    EXPECT_EQ(handed, u"a text of several slices");
    platform::MainLoop::drain();
    EXPECT_TRUE(copy.expired()) << "an ended copy keeps nothing alive";
}

// Room for a text longer than a slice is taken on a worker (taking hundreds
// of megabytes at once can hold the main thread for tens of milliseconds);
// the main thread reserves no more than a slice, and the copy still ends
// whole, with an edit made while the room was on its way.
TEST(SlicedTextCopy, ALongTextsRoomIsTakenOffTheMainThread)
{
    std::u16string text;
    for (int i = 0; i < 400; ++i) text += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\n";
    auto storage = std::make_shared<NSTextStorage>();
    storage->replaceCharactersInRange({0, 0}, std::u16string_view(text));
    SlicedTextCopy::resetLargestRoomTakenOnMainThread();
    std::optional<std::u16string> handed;
    auto copy =
        SlicedTextCopy::start(storage, [&](std::u16string units, uint64_t) { handed = std::move(units); }, 16);
    ASSERT_TRUE(copy);
    storage->replaceCharactersInRange({0, 0}, std::u16string_view(u"first "));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return handed.has_value(); }, 30));
    EXPECT_EQ(*handed, u"first " + text);
    EXPECT_GT(SlicedTextCopy::largestRoomTakenOnMainThread(), 0u);
    EXPECT_LE(SlicedTextCopy::largestRoomTakenOnMainThread(), 16u);
}
