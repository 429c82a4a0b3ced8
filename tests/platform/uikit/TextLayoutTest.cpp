// Layout of the text stack (wrapping, exclusions, the extra fragment,
// incremental layout), the text view on it, and the keyboard's
// announcements.
#include "UIKitFixture.h"
#include "RefusingLayoutDelegate.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Graphemes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/NSLayoutManager.h"

#include <gtest/gtest.h>

#include <any>
#include <random>

namespace {

// Font 10: glyphs 6 points wide, lines 12 high. A container 100 wide with
// padding 5 holds 15 glyphs per line.
struct Stack {
    std::shared_ptr<NSTextStorage> storage = std::make_shared<NSTextStorage>();
    std::shared_ptr<NSLayoutManager> lm = std::make_shared<NSLayoutManager>();
    std::shared_ptr<NSTextContainer> container;

    explicit Stack(CGFloat width = 100, std::vector<CGRect> exclusions = {})
        : container(std::make_shared<NSTextContainer>(CGSizeMake(width, 1e6)))
    {
        lm->setFont(UIFont::systemFontOfSize(10));
        container->setExclusionPaths(std::move(exclusions));
        lm->addTextContainer(container);
        storage->addLayoutManager(lm);
    }
    void set(const std::u16string &text) { storage->replaceCharactersInRange({0, storage->length()}, std::u16string_view(text)); }
    // Every line fragment's glyph range.
    std::vector<NSRange> lines() const
    {
        std::vector<NSRange> out;
        lm->enumerateLineFragmentsForGlyphRange({0, storage->length()}, [&](CGRect, CGRect, NSRange g) {
            out.push_back(g);
            return true;
        });
        return out;
    }
};

struct WrapCase {
    const char *name;
    std::u16string text;
    std::vector<CGRect> exclusions;
    bool refuseBeforeAsterisk;
    std::vector<NSRange> expected;
};

class WrappingTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappingTest, LinesBreakWhereExpected)
{
    auto &c = GetParam();
    Stack s(100, c.exclusions);
    auto d = std::make_shared<RefusingDelegate>();
    d->storage = s.storage;
    if (c.refuseBeforeAsterisk) s.lm->setDelegate(d);
    s.set(c.text);
    EXPECT_EQ(s.lines(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, WrappingTest,
    ::testing::Values(
        WrapCase{"word_break", u"aaaa bbbb cccc dddd", {}, false, {{0, 15}, {15, 4}}},
        WrapCase{"refused_break_takes_an_earlier_boundary", u"aaaa bbbb cccc *ddd", {}, true, {{0, 10}, {10, 9}}},
        WrapCase{"no_boundary_breaks_between_characters", u"aaaaaaaaaaaaaaaaaaaa", {}, false, {{0, 15}, {15, 5}}},
        WrapCase{"a_long_word_after_a_short_one_moves_down_then_breaks", u"ab cccccccccccccccccccc dd", {}, false,
                 {{0, 3}, {3, 15}, {18, 8}}},
        WrapCase{"a_refused_long_word_breaks_between_characters", u"ab *ccccccccccccccccccc dd", {}, true,
                 {{0, 15}, {15, 11}}},
        WrapCase{"only_refused_boundaries_break_between_characters", u"aaaaaaaaaaaaaa *bbbbb", {}, true, {{0, 15}, {15, 6}}},
        WrapCase{"four_lines_of_one_paragraph", u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll", {},
                 false, {{0, 15}, {15, 15}, {30, 15}, {45, 14}}},
        WrapCase{"seven_lines_of_one_paragraph_then_another",
                 u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss\nab",
                 {}, false, {{0, 15}, {15, 15}, {30, 15}, {45, 15}, {60, 15}, {75, 15}, {90, 5}, {95, 2}}},
        WrapCase{"spaces_hang_past_the_edge", u"aaaaaaaaaaaaaa      b", {}, false, {{0, 20}, {20, 1}}},
        WrapCase{"left_exclusion_narrows_every_line", u"aaaa bbbb cccc dddd", {CGRectMake(0, 0, 30, 1e6)}, false, {{0, 10}, {10, 9}}},
        WrapCase{"exclusion_only_on_the_first_row", u"aaaa bbbb cccc dddd eeee", {CGRectMake(0, 0, 30, 12)}, false, {{0, 10}, {10, 14}}},
        WrapCase{"tabs_go_to_28_point_stops", u"\t\t\tabcdefgh", {}, false, {{0, 3}, {3, 8}}},
        WrapCase{"extra_fragment_after_a_final_terminator", u"ab\r\n", {}, false, {{0, 4}, {4, 0}}},
        WrapCase{"no_extra_fragment_without_one", u"ab\ncd", {}, false, {{0, 3}, {3, 2}}},
        WrapCase{"empty_text_has_the_extra_fragment", u"", {}, false, {{0, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextLayout, FragmentRectsCaretPositionsAndRanges)
{
    Stack s(100, {CGRectMake(0, 0, 30, 1e6)});
    s.set(u"aaaa bbbb cccc dddd\nx\n");
    // Lines: [0,10) [10,20) "x\n" and the extra fragment.
    EXPECT_EQ(s.lm->numberOfLineFragments(), 4u);
    NSRange g;
    EXPECT_EQ(s.lm->lineFragmentRectForGlyphAtIndex(12, &g), CGRectMake(30, 12, 70, 12));
    EXPECT_EQ(g, NSMakeRange(10, 10));
    EXPECT_EQ(s.lm->extraLineFragmentRect(), CGRectMake(30, 36, 70, 12));
    EXPECT_EQ(s.lm->boundingRectForGlyphRangeInTextContainer({12, 0}), CGRectMake(30 + 5 + 12, 12, 0, 12));
    // A range over two fragments: the union of its parts.
    EXPECT_EQ(s.lm->boundingRectForGlyphRangeInTextContainer({5, 7}), CGRectMake(35, 0, 60, 24));
    EXPECT_EQ(s.lm->glyphRangeForBoundingRectInTextContainer(CGRectMake(0, 13, 10, 12)), NSMakeRange(10, 12));
    EXPECT_EQ(s.lm->usedRectForTextContainer().size.height, 48);
    EXPECT_EQ(s.lm->glyphIndexForPointInTextContainer(CGPointMake(35 + 13, 14)), 12u);
    EXPECT_EQ(s.lm->glyphIndexForPointInTextContainer(CGPointMake(90, 26)), 21u) << "past the line's end: before its terminator";
}

// The stack's layout (every fragment and the used rectangle) equals one
// made from scratch for its text.
::testing::AssertionResult laysOutLikeAFreshLayout(const Stack &s, const std::vector<CGRect> &exclusions)
{
    Stack fresh(100, exclusions);
    fresh.set(s.storage->string());
    if (s.lines() != fresh.lines()) return ::testing::AssertionFailure() << "the line fragments differ";
    if (s.lm->usedRectForTextContainer() != fresh.lm->usedRectForTextContainer())
        return ::testing::AssertionFailure() << "the used rectangles differ";
    return ::testing::AssertionSuccess();
}

std::string exclusionCaseName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "rows_with_exclusions" : "uniform_rows";
}

// After any edits, the layout equals one made from scratch.
class IncrementalLayoutTest : public ::testing::TestWithParam<bool> {};

TEST_P(IncrementalLayoutTest, EditsLayOutLikeAFreshLayout)
{
    std::vector<CGRect> exclusions;
    if (GetParam()) exclusions.push_back(CGRectMake(0, 24, 40, 36)); // only some rows
    Stack s(100, exclusions);
    std::mt19937 rng(11);
    const std::u16string pieces[] = {u"a", u"bb ", u" ", u"\n", u"\r", u"\r\n", u"\u2028", u"\t", u"word ", u"*x"};
    for (int step = 0; step < 600; ++step) {
        std::size_t len = s.storage->length();
        std::size_t loc = rng() % (len + 1), n = rng() % (std::min<std::size_t>(len - loc, 8) + 1);
        std::u16string text;
        for (std::size_t k = rng() % 4; k > 0; --k) text += pieces[rng() % std::size(pieces)];
        if (rng() % 4 == 0) {
            s.storage->beginEditing();
            s.storage->replaceCharactersInRange({loc, n}, std::u16string_view(text));
            std::size_t l2 = s.storage->length();
            s.storage->replaceCharactersInRange({rng() % (l2 + 1), 0}, std::u16string_view(u"\r"));
            s.storage->endEditing();
        } else {
            s.storage->replaceCharactersInRange({loc, n}, std::u16string_view(text));
        }
        ASSERT_TRUE(laysOutLikeAFreshLayout(s, exclusions)) << "step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, IncrementalLayoutTest, ::testing::Values(false, true), exclusionCaseName);

// A long text is laid out a slice at a time (here 64 units), the rest in
// later turns of the main queue. Edits made before those turns, before,
// across and after the part laid out so far, end in the layout a fresh one
// makes, and a query about any part answers exactly.
class SlicedLayoutTest : public ::testing::TestWithParam<bool> {};

TEST_P(SlicedLayoutTest, EditsBeforeTheLayoutIsCompleteEndLikeAFreshLayout)
{
    std::vector<CGRect> exclusions;
    if (GetParam()) exclusions.push_back(CGRectMake(0, 24, 40, 36)); // only some rows
    std::mt19937 rng(5);
    const std::u16string pieces[] = {u"a", u"bb ", u" ", u"\n", u"\r", u"\r\n", u"word ", u"*x", u"longer words here "};
    auto randomText = [&](std::size_t pieceCount) {
        std::u16string text;
        for (std::size_t k = 0; k < pieceCount; ++k) text += pieces[rng() % std::size(pieces)];
        return text;
    };
    for (int round = 0; round < 150; ++round) {
        Stack s(100, exclusions);
        s.lm->setLayoutSliceUnits(64);
        s.set(randomText(200 + rng() % 200));
        ASSERT_FALSE(s.lm->layoutIsComplete()) << "round " << round;
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
            std::size_t len = s.storage->length();
            std::size_t loc = rng() % (len + 1), n = rng() % (std::min<std::size_t>(len - loc, 90) + 1);
            s.storage->replaceCharactersInRange({loc, n}, std::u16string_view(randomText(rng() % 4)));
            if (rng() % 3 == 0) platform::MainLoop::drain();
        }
        ASSERT_TRUE(laysOutLikeAFreshLayout(s, exclusions)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, SlicedLayoutTest, ::testing::Values(false, true), exclusionCaseName);

// A paragraph longer than a slice (here 64 units) is laid out in pieces that
// end at its line starts, and an edit lays out again only the pieces about
// it, the rest of the paragraph in later turns when the new line starts do
// not meet the old ones: with words, and without any space (every line
// breaks between characters, so an insertion moves every break after it),
// with paragraphs ended by LF, lone CR and CR LF, and edits that pair a CR
// with an LF or part them (an LF typed after a CR, a CR before an LF, the
// unit between them deleted, which leaves the storage's gap between them),
// and edits just past the part laid out so far (the line it ends with may
// take a shortened word from the next), the fragments and the text's lines
// are those of a fresh layout.
struct LongParagraphCase {
    const char *name;
    bool spaces;
    bool exclusions;
};

class LongParagraphLayoutTest : public ::testing::TestWithParam<LongParagraphCase> {};

TEST_P(LongParagraphLayoutTest, PiecesOfALongParagraphLayOutLikeAFreshLayout)
{
    std::vector<CGRect> exclusions;
    if (GetParam().exclusions) exclusions.push_back(CGRectMake(0, 24, 40, 36)); // only some rows
    std::mt19937 rng(23);
    const std::vector<std::u16string> pieces =
        GetParam().spaces ? std::vector<std::u16string>{u"word ", u"bb ", u"a", u" ", u"*x", u"longer words here "}
                          : std::vector<std::u16string>{u"a", u"{\"k\":1}", u"bc", u"\t"};
    const std::u16string terminators[] = {u"\n", u"\r", u"\r\n"};
    auto randomText = [&](std::size_t pieceCount) {
        std::u16string text;
        for (std::size_t k = 0; k < pieceCount; ++k)
            text += rng() % 60 == 0 ? terminators[rng() % std::size(terminators)] : pieces[rng() % pieces.size()];
        return text;
    };
    // An edit at the first CR or LF from a random place that pairs it with
    // the other or parts them: an LF after it, a CR before it, the unit
    // after it deleted or made an LF.
    auto editAtATerminator = [&](Stack &s) {
        const std::u16string text = s.storage->string();
        const std::size_t t = text.find_first_of(u"\r\n", rng() % (text.size() + 1));
        if (t == std::u16string::npos) return;
        const std::size_t after = t + 1;
        switch (rng() % 4) {
        case 0: s.storage->replaceCharactersInRange({after, 0}, std::u16string_view(u"\n")); break;
        case 1: s.storage->replaceCharactersInRange({t, 0}, std::u16string_view(u"\r")); break;
        case 2:
            if (after < text.size()) s.storage->replaceCharactersInRange({after, 1}, std::u16string_view(u""));
            break;
        default:
            if (after < text.size()) s.storage->replaceCharactersInRange({after, 1}, std::u16string_view(u"\n"));
        }
    };
    for (int round = 0; round < 60; ++round) {
        Stack s(100, exclusions);
        s.lm->setLayoutSliceUnits(64);
        s.set(randomText(300 + rng() % 400));
        ASSERT_FALSE(s.lm->layoutIsComplete()) << "round " << round;
        for (int edits = 1 + static_cast<int>(rng() % 6); edits > 0; --edits) {
            std::size_t len = s.storage->length();
            std::size_t loc = rng() % (len + 1), n = rng() % (std::min<std::size_t>(len - loc, 40) + 1);
            if (rng() % 3 == 0) editAtATerminator(s);
            else s.storage->replaceCharactersInRange({loc, n}, std::u16string_view(randomText(rng() % 4)));
            if (rng() % 2 == 0) platform::MainLoop::drain();
        }
        // The text's lines, and where the line of any character starts:
        // past the part laid out so far too, without laying it out.
        std::vector<NSRange> lines;
        s.storage->enumerateLines([&](NSRange, NSRange enclosing) {
            lines.push_back(enclosing);
            return true;
        });
        for (int probe = 0; probe < 20 && !s.lm->layoutIsComplete(); ++probe) {
            const std::size_t i = rng() % (s.storage->length() + 1);
            std::size_t l = 0;
            while (l + 1 < lines.size() && NSMaxRange(lines[l]) <= i) ++l;
            if (i == s.storage->length() && !lines.empty() && isLineTerminator(s.storage->characterAtIndex(i - 1)))
                l = lines.size(); // the empty line after a final terminator
            ASSERT_EQ(s.lm->textLineIndexForCharacterAtIndex(i), l) << "round " << round << " at " << i;
            ASSERT_EQ(s.lm->startOfTextLineForCharacterAtIndex(i), l < lines.size() ? lines[l].location : i)
                << "round " << round << " at " << i;
        }
        ASSERT_TRUE(laysOutLikeAFreshLayout(s, exclusions)) << "round " << round;
        ASSERT_EQ(s.lm->numberOfTextLines(), lines.size()) << "round " << round;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            ASSERT_EQ(s.lm->characterRangeOfTextLine(l), lines[l]) << "round " << round << " line " << l;
            for (std::size_t i = lines[l].location; i < NSMaxRange(lines[l]); i += 7) {
                ASSERT_EQ(s.lm->textLineIndexForCharacterAtIndex(i), l) << "round " << round << " at " << i;
                ASSERT_EQ(s.lm->startOfTextLineForCharacterAtIndex(i), lines[l].location) << "round " << round;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, LongParagraphLayoutTest,
                         ::testing::Values(LongParagraphCase{"words", true, false},
                                           LongParagraphCase{"words_rows_with_exclusions", true, true},
                                           LongParagraphCase{"no_spaces", false, false},
                                           LongParagraphCase{"no_spaces_rows_with_exclusions", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The part laid out so far (slices of 1 unit here) ends with a piece cut
// where a long word starts a line; a tab typed in that word past the part
// shortens it, so that its start now fits the line before.
TEST(TextLayout, AnEditPastThePartLaidOutMovesAShortenedWordUpToItsLastLine)
{
    Stack s;
    s.lm->setLayoutSliceUnits(1);
    s.set(u"aa dddddddddddddddddddd eeee ffff");
    ASSERT_FALSE(s.lm->layoutIsComplete());
    s.storage->replaceCharactersInRange({7, 0}, std::u16string_view(u"\t"));
    EXPECT_TRUE(laysOutLikeAFreshLayout(s, {}));
    EXPECT_EQ(s.lines().front(), NSMakeRange(0, 8));
}

// Where each line starts, in line fragments, while a long line is not laid
// out to its end (slices of 64 units): the lines before it are exact, those
// after it are estimated without laying any more out, later ones never
// higher, and all are exact once the slices are through.
TEST(TextLayout, TheFragmentALineStartsOnIsEstimatedPastTheLaidOutPart)
{
    Stack s;
    s.lm->setLayoutSliceUnits(64);
    s.set(u"ab\ncd\n" + std::u16string(5000, u'x') + u"\nend\nmore\n");
    ASSERT_FALSE(s.lm->layoutIsComplete());
    const std::size_t fragments = s.lm->numberOfLineFragments();
    bool exact = false;
    EXPECT_EQ(s.lm->lineFragmentIndexOfTextLineStart(0, &exact), 0u);
    EXPECT_TRUE(exact);
    EXPECT_EQ(s.lm->lineFragmentIndexOfTextLineStart(2, &exact), 2u);
    EXPECT_TRUE(exact);
    std::size_t previous = 2;
    for (std::size_t line = 3; line <= 6; ++line) {
        const std::size_t at = s.lm->lineFragmentIndexOfTextLineStart(line, &exact);
        EXPECT_FALSE(exact) << "line " << line;
        EXPECT_GT(at, 2u) << "line " << line;
        EXPECT_GE(at, previous) << "line " << line;
        EXPECT_LE(at, fragments) << "line " << line;
        previous = at;
    }
    EXPECT_FALSE(s.lm->layoutIsComplete()) << "nothing was laid out";
    EXPECT_EQ(s.lm->numberOfLineFragments(), fragments) << "nothing was laid out";
    s.lm->ensureLayoutIsComplete();
    // 5000 glyphs at 15 a line take 334 fragments; past the last line is
    // the extra fragment's end.
    const std::size_t expected[] = {0, 1, 2, 336, 337, 338, 339};
    for (std::size_t line = 0; line <= 6; ++line) {
        EXPECT_EQ(s.lm->lineFragmentIndexOfTextLineStart(line, &exact), expected[line]) << "line " << line;
        EXPECT_TRUE(exact);
    }
    EXPECT_EQ(s.lm->lineFragmentRectForGlyphAtIndex(5007).origin.y, 336 * 12);
}

// A keystroke far down a one-line text whose first slice alone is laid out
// (slices of 64 units), before an island laid out farther on: the island
// stays, moved by the keystroke, instead of the whole layout starting afresh
// without it; the slices then end like a fresh layout.
TEST(TextLayout, AKeystrokeFarDownALineWhoseFirstSliceAloneIsLaidOutKeepsTheIsland)
{
    Stack s;
    s.lm->setLayoutSliceUnits(64);
    std::u16string text;
    for (int i = 0; text.size() < 5000; ++i) text += u"{\"id\":" + std::u16string(1, u'0' + i % 10) + u"},";
    s.set(text);
    ASSERT_FALSE(s.lm->layoutIsComplete());
    s.lm->lineFragmentRectForGlyphAtIndex(4000);
    NSRange island{};
    ASSERT_TRUE(s.lm->islandRange(&island));
    ASSERT_TRUE(NSLocationInRange(4000, island));
    EXPECT_EQ(s.lm->textLineIndexForCharacterAtIndex(2000), 0u);
    s.storage->replaceCharactersInRange({2000, 0}, std::u16string_view(u"Z"));
    NSRange after{};
    ASSERT_TRUE(s.lm->islandRange(&after)) << "the island past the keystroke stays";
    EXPECT_EQ(after.location, island.location + 1);
    EXPECT_EQ(after.length, island.length);
    EXPECT_EQ(s.lm->startOfTextLineForCharacterAtIndex(2001), 0u);
    s.lm->ensureLayoutIsComplete();
    EXPECT_TRUE(laysOutLikeAFreshLayout(s, {}));
}

// A query far past the part laid out so far (here with slices of 64 units)
// lays out an island about it instead of all the text up to it; edits may
// land inside the island before the slices reach it, which then keep its
// records from the first line start the two share or lay it out anew.
// With random texts (words, runs without a space, short paragraphs ended
// by LF, U+2028, lone CR or CR LF), widths, points and lines asked about:
// the island holds the point, where it starts at a paragraph start its
// fragments are those of a fresh layout, and once the slices are through,
// the layout is a fresh one.
struct IslandCase {
    const char *name;
    bool spaces;
    bool exclusions;
};

class IslandLayoutTest : public ::testing::TestWithParam<IslandCase> {};

TEST_P(IslandLayoutTest, AnIslandLaidOutAheadEndsLikeAFreshLayout)
{
    std::vector<CGRect> exclusions;
    if (GetParam().exclusions) exclusions.push_back(CGRectMake(0, 24, 40, 36)); // only some rows
    std::mt19937 rng(31);
    const std::vector<std::u16string> pieces =
        GetParam().spaces ? std::vector<std::u16string>{u"word ", u"bb ", u"a", u" ", u"*x", u"longer words here "}
                          : std::vector<std::u16string>{u"a", u"{\"k\":1}", u"bc", u"x", u"\t"};
    const std::u16string breaks[] = {u"\n", u"\u2028", u"\r", u"\r\n"};
    auto randomText = [&](std::size_t pieceCount, int breakEvery) {
        std::u16string text;
        for (std::size_t k = 0; k < pieceCount; ++k)
            text += rng() % breakEvery == 0 ? breaks[rng() % std::size(breaks)] : pieces[rng() % pieces.size()];
        return text;
    };
    // The text line holding a unit, and where it starts, counted afresh.
    auto checkTextLine = [](const Stack &s, std::size_t i) -> ::testing::AssertionResult {
        const std::u16string text = s.storage->string();
        std::size_t line = 0, start = 0;
        for (std::size_t k = 0; k < i; ++k)
            // A CR LF pair ends its line at the LF.
            if (isLineTerminator(text[k]) && !(text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n')) {
                ++line;
                start = k + 1;
            }
        if (s.lm->textLineIndexForCharacterAtIndex(i) != line)
            return ::testing::AssertionFailure() << "line of " << i << ": " << s.lm->textLineIndexForCharacterAtIndex(i)
                                                 << " for " << line;
        if (s.lm->startOfTextLineForCharacterAtIndex(i) != start)
            return ::testing::AssertionFailure() << "line start of " << i << ": "
                                                 << s.lm->startOfTextLineForCharacterAtIndex(i) << " for " << start;
        return ::testing::AssertionSuccess();
    };
    int islands = 0;
    for (int round = 0; round < 120; ++round) {
        const CGFloat width = 40 + rng() % 160;
        Stack s(width, exclusions);
        s.lm->setLayoutSliceUnits(64);
        s.set(randomText(500 + rng() % 700, rng() % 2 ? 40 : 100000));
        const std::size_t len = s.storage->length();
        ASSERT_FALSE(s.lm->layoutIsComplete()) << "round " << round;
        // A point in the second half, asked by character or by line.
        std::size_t point = len / 2 + rng() % (len / 2 + 1);
        if (rng() % 2) {
            const std::size_t line = s.lm->numberOfLineFragments() * point / len;
            const NSRange shown = s.lm->glyphRangeForBoundingRectInTextContainer(CGRectMake(0, line * 12, width, 12));
            point = shown.location;
        }
        NSRange g;
        s.lm->lineFragmentRectForGlyphAtIndex(point, &g);
        NSRange island;
        if (!s.lm->islandRange(&island)) continue; // near enough to lay out up to
        ++islands;
        ASSERT_GE(point, island.location) << "round " << round;
        ASSERT_TRUE(point < NSMaxRange(island) || point == len) << "round " << round;
        ASSERT_TRUE(NSLocationInRange(point, g) || point == NSMaxRange(g)) << "round " << round;
        ASSERT_FALSE(s.lm->layoutIsComplete()) << "the island is laid out, not all before it";
        ASSERT_TRUE(checkTextLine(s, point)) << "round " << round;
        if (!GetParam().exclusions && isLineTerminator(s.storage->characterAtIndex(island.location - 1))) {
            // Begun at a paragraph start, its fragments are the real ones.
            Stack fresh(width, exclusions);
            fresh.set(s.storage->string());
            fresh.lm->ensureLayoutIsComplete();
            for (std::size_t u = island.location; u < NSMaxRange(island); u += 1 + rng() % 9) {
                NSRange mine, theirs;
                s.lm->lineFragmentRectForGlyphAtIndex(u, &mine);
                fresh.lm->lineFragmentRectForGlyphAtIndex(u, &theirs);
                ASSERT_EQ(mine, theirs) << "round " << round << " at " << u;
            }
        }
        // Edits inside the island before the slices reach it, and some
        // before it (the island moves along, or goes where one overlaps it).
        for (int edits = static_cast<int>(rng() % 5); edits > 0; --edits) {
            if (!s.lm->islandRange(&island)) break;
            const bool before = rng() % 4 == 0;
            const std::size_t loc = before ? rng() % island.location : island.location + rng() % (island.length + 1);
            const std::size_t n =
                rng() % (std::min<std::size_t>((before ? s.storage->length() : NSMaxRange(island)) - loc, 20) + 1);
            s.storage->replaceCharactersInRange({loc, n}, std::u16string_view(randomText(rng() % 4, 30)));
            ASSERT_TRUE(checkTextLine(s, loc)) << "round " << round;
            ASSERT_TRUE(checkTextLine(s, std::min(point, s.storage->length()))) << "round " << round;
            if (s.lm->islandRange(&island) && NSMaxRange(island) > loc) {
                s.lm->lineFragmentRectForGlyphAtIndex(loc, &g);
                ASSERT_TRUE(NSLocationInRange(loc, g) || loc == NSMaxRange(g)) << "round " << round;
            }
        }
        // The slices, one after another, to the end.
        s.lm->ensureLayoutIsComplete();
        ASSERT_FALSE(s.lm->islandRange(nullptr)) << "round " << round;
        Stack fresh(width, exclusions);
        fresh.set(s.storage->string());
        fresh.lm->ensureLayoutIsComplete();
        ASSERT_EQ(s.lines(), fresh.lines()) << "round " << round;
        ASSERT_EQ(s.lm->usedRectForTextContainer(), fresh.lm->usedRectForTextContainer()) << "round " << round;
        ASSERT_EQ(s.lm->numberOfTextLines(), fresh.lm->numberOfTextLines()) << "round " << round;
    }
    EXPECT_GT(islands, 60) << "most far points make an island";
}

INSTANTIATE_TEST_SUITE_P(Layout, IslandLayoutTest,
                         ::testing::Values(IslandCase{"words", true, false},
                                           IslandCase{"words_rows_with_exclusions", true, true},
                                           IslandCase{"no_spaces", false, false},
                                           IslandCase{"no_spaces_rows_with_exclusions", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The text view

class OffsetRecordingTextView : public UITextView {
public:
    using UITextView::UITextView;
    std::vector<CGPoint> offsets;
    void setContentOffset(CGPoint offset) override
    {
        offsets.push_back(offset);
        UITextView::setContentOffset(offset);
    }
};

class CountingTextViewDelegate : public UITextViewDelegate {
public:
    int asked = 0, changed = 0;
    bool textViewShouldChangeTextInRangeReplacementText(UITextView &, NSRange, const std::string &) override
    {
        ++asked;
        return true;
    }
    void textViewDidChange(UITextView &) override { ++changed; }
};

class TextViewTest : public UIKitTest {};

TEST_F(TextViewTest, TypingAndBackspaceScrollTheCaretIntoView)
{
    auto view = std::make_shared<OffsetRecordingTextView>(CGRectMake(0, 0, 100, 50));
    view->setFont(UIFont::systemFontOfSize(10));
    auto d = std::make_shared<CountingTextViewDelegate>();
    view->setDelegate(d);
    for (char c : std::string("a\nb\nc\nd\ne")) ASSERT_TRUE(view->simulateTyping(std::string(1, c)));
    EXPECT_EQ(d->asked, 9);
    EXPECT_EQ(d->changed, 9);
    // Five lines of 12 plus insets of 8: the caret on line 5 ends at 68.
    EXPECT_EQ(view->caretRectForPosition(9), CGRectMake(5 + 6, 8 + 48, 2, 12));
    ASSERT_FALSE(view->offsets.empty());
    EXPECT_EQ(view->contentOffset().y, 68 - 50);
    EXPECT_EQ(view->contentSize(), CGSizeMake(100, 60 + 16));

    view->setContentOffset(CGPointZero);
    view->offsets.clear();
    ASSERT_TRUE(view->simulateBackspace());
    EXPECT_EQ(view->text(), "a\nb\nc\nd\n");
    ASSERT_EQ(view->offsets.size(), 1u);
    EXPECT_EQ(view->offsets[0].y, 68 - 50) << "the caret on the extra fragment is scrolled to";
}

TEST_F(TextViewTest, ReplaceRangeSkipsTheChangeCheckAndSetTextTellsNoOne)
{
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 200));
    auto d = std::make_shared<CountingTextViewDelegate>();
    view->setDelegate(d);
    view->setText("héllo wörld");
    EXPECT_EQ(d->changed, 0);
    view->textStorage()->addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {0, 5});
    view->replaceRangeWithText({6, 5}, "there");
    EXPECT_EQ(d->asked, 0);
    EXPECT_EQ(d->changed, 1);
    EXPECT_EQ(view->text(), "héllo there");
    EXPECT_EQ(view->selectedRange(), NSMakeRange(11, 0));
    view->setText("plain");
    EXPECT_FALSE(view->textStorage()->attributesAtIndex(0).foregroundColor) << "setText drops the old colours";
    EXPECT_EQ(view->firstRectForRange({1, 2}).size.width, 2 * 0.6 * 12);
}

// A selection's ends never fall inside a character as the user sees it:
// each goes to the nearer boundary (the character's start on a tie), so
// typing there keeps every character whole.
struct BoundaryCase {
    const char *name;
    const char *text;
    NSRange asked;
    NSRange expected;
};

class SelectionBoundaryTest : public UIKitTest, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(SelectionBoundaryTest, EndsMoveToTheNearestCharacterBoundary)
{
    const auto &c = GetParam();
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 200));
    view->setText(c.text);
    view->setSelectedRange(c.asked);
    EXPECT_EQ(view->selectedRange(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TextView, SelectionBoundaryTest,
    ::testing::Values(BoundaryCase{"caret_in_emoji", "😀 smile", {1, 0}, {0, 0}},
                      BoundaryCase{"range_from_inside_emoji", "😀 smile", {1, 3}, {0, 4}},
                      BoundaryCase{"range_ending_inside_emoji", "ab😀", {1, 2}, {1, 1}},
                      BoundaryCase{"letter_and_its_mark", "e\u0301x", {1, 0}, {0, 0}},
                      BoundaryCase{"flag_near_its_start", "🇫🇷a", {1, 0}, {0, 0}},
                      BoundaryCase{"flag_near_its_end", "🇫🇷a", {3, 0}, {4, 0}},
                      BoundaryCase{"emoji_with_skin_tone", "x👍🏽", {4, 0}, {5, 0}},
                      BoundaryCase{"between_cr_and_lf", "a\r\nb", {2, 0}, {1, 0}},
                      BoundaryCase{"plain_text_unchanged", "abc", {1, 1}, {1, 1}},
                      BoundaryCase{"after_a_line_of_emoji", "😀\n😀😀", {4, 0}, {3, 0}}),
    [](const auto &info) { return info.param.name; });

TEST_F(TextViewTest, TypingWhereACaretWasAskedInsideAnEmojiKeepsItWhole)
{
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 200));
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    root->view()->addSubview(view);
    view->setText("😀 smile");
    view->setSelectedRange({1, 0});
    ASSERT_TRUE(view->simulateTyping("\n"));
    ASSERT_TRUE(view->simulateTyping("!"));
    EXPECT_EQ(view->text(), "\n!😀 smile");
    // A new text that puts the kept caret inside a character moves it too.
    view->setSelectedRange({3, 0});
    view->setText("ab😀");
    EXPECT_EQ(view->selectedRange(), NSMakeRange(2, 0));
}

// Characters whose boundaries depend on a long stretch before them: a run
// of flags pairs its regional indicators from the run's start, marks and
// joiners stay with what they follow however many there are. Each caret
// asked for, and each backspace, lands where the whole text's boundaries
// put it, and the places the view answers are checked against those.
struct LongRunCase {
    const char *name;
    std::u16string text;
    std::size_t asked;    // a caret asked for here
    std::size_t expected; // goes here
};

std::u16string repeated(std::u16string_view piece, std::size_t times)
{
    std::u16string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::u16string kFlag = u"\U0001F1EB\U0001F1F7"; // two regional indicators, four units
const std::u16string kOneIndicator = u"\U0001F1EB";

class LongRunBoundaryTest : public UIKitTest, public ::testing::WithParamInterface<LongRunCase> {};

TEST_P(LongRunBoundaryTest, CaretsAndBackspacesKeepCharactersWholeHoweverLongTheRunBefore)
{
    const auto &c = GetParam();
    ASSERT_EQ(platform::nearestGraphemeBoundary(c.text, c.asked), c.expected) << "the case itself";
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 200));
    root->view()->addSubview(view);
    view->setTextUnits(c.text);
    view->setSelectedRange({c.asked, 0});
    EXPECT_EQ(view->selectedRange(), NSMakeRange(c.expected, 0));
    // A selection from there to the end, and one ending there.
    view->setSelectedRange({c.asked, c.text.size() - c.asked});
    EXPECT_EQ(view->selectedRange(), NSMakeRange(c.expected, c.text.size() - c.expected));
    view->setSelectedRange({0, c.asked});
    EXPECT_EQ(view->selectedRange(), NSMakeRange(0, c.expected));

    // Typing there puts the letter between two whole characters.
    view->setSelectedRange({c.asked, 0});
    ASSERT_TRUE(view->simulateTyping("X"));
    std::u16string typed = c.text;
    typed.insert(c.expected, u"X");
    EXPECT_TRUE(view->textStorage()->string() == typed);
    // A backspace after it takes the X; the next one the whole character
    // before the caret, as the whole text's boundaries have it.
    ASSERT_TRUE(view->simulateBackspace());
    EXPECT_TRUE(view->textStorage()->string() == c.text);
    if (c.expected > 0) {
        const std::size_t start = platform::previousGraphemeBoundary(c.text, c.expected);
        ASSERT_TRUE(view->simulateBackspace());
        std::u16string erased = c.text;
        erased.erase(start, c.expected - start);
        EXPECT_TRUE(view->textStorage()->string() == erased) << "deleted " << c.expected - start << " units";
        EXPECT_EQ(view->selectedRange(), NSMakeRange(start, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextView, LongRunBoundaryTest,
    ::testing::Values(
        // Two thousand flags, the caret asked for inside the last but ten:
        // its start, not the middle of the flag.
        LongRunCase{"inside_a_flag_near_the_end_of_2000", repeated(kFlag, 2000), 4 * 1990 + 2, 4 * 1990},
        LongRunCase{"inside_a_flag_after_a_letter", u"a" + repeated(kFlag, 2000) + u"b", 1 + 4 * 1995 + 2, 1 + 4 * 1995},
        // One indicator more: the lone one is the last; the one before it
        // pairs with the one before that.
        LongRunCase{"lone_indicator_at_the_end", kOneIndicator + repeated(kFlag, 2000), 2 + 4 * 2000,
                    2 + 4 * 2000},
        LongRunCase{"odd_run_inside_a_pair", kOneIndicator + repeated(kFlag, 2000) + u"\n", 4 * 1999 + 2,
                    4 * 1999},
        // A letter with three thousand marks is one character: a caret
        // asked for among them goes to the nearer end.
        LongRunCase{"marks_nearer_the_start", u"e" + std::u16string(3000, u'\u0301') + u"x", 1200, 0},
        LongRunCase{"marks_nearer_the_end", u"e" + std::u16string(3000, u'\u0301') + u"x", 2500, 3001},
        // A joined sequence of two thousand emoji.
        LongRunCase{"joined_emoji", u"a" + repeated(u"\U0001F468\u200D", 2000) + u"\U0001F468b", 1 + 3 * 500,
                    1}),
    [](const auto &info) { return info.param.name; });

// The boundaries the view finds, from a place that holds whatever comes
// before it, are the whole text's at every position of texts of mixed
// pieces (flags, marks, joiners, jamo, CR LF, Indic conjuncts).
TEST_F(TextViewTest, EveryPositionOfMixedTextsHasTheWholeTextsBoundaries)
{
    const std::u16string pieces[] = {u"a", u"\U0001F1EB", u"\u0301", u"\u200D", u"\U0001F468", u"\r", u"\n",
                                     u"\u1100", u"\u1161", u"\u0915", u"\u094D", u"\u0600", u"\u0903", u" ",
                                     u"\U0001F3FD", u"\u00A9", u"\t"};
    std::mt19937 rng(92);
    for (int round = 0; round < 40; ++round) {
        std::u16string text;
        const std::size_t count = 20 + rng() % 200;
        for (std::size_t i = 0; i < count; ++i) {
            // Long runs of one piece now and then.
            const auto &piece = pieces[rng() % std::size(pieces)];
            const std::size_t times = rng() % 8 == 0 ? 1 + rng() % 40 : 1;
            for (std::size_t t = 0; t < times; ++t) text += piece;
        }
        auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 200));
        view->setTextUnits(text);
        for (std::size_t at = 0; at <= text.size(); ++at) {
            view->setSelectedRange({at, 0});
            ASSERT_EQ(view->selectedRange().location, platform::nearestGraphemeBoundary(text, at))
                << "round " << round << " at " << at;
        }
    }
}

// The status line of the console's screen: the caret's line and column and
// the number of lines, a final terminator starting no line of its own.
struct FooterCase {
    const char *name;
    const char *text;
    std::size_t caret;
    const char *footer;
};

class TextViewFooterTest : public UIKitTest, public ::testing::WithParamInterface<FooterCase> {};

TEST_P(TextViewFooterTest, TheScreenCountsTheCaretsLineAndTheLines)
{
    const auto &c = GetParam();
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 200));
    view->setText(c.text);
    view->setSelectedRange({c.caret, 0});
    const std::string screen = view->consoleText();
    EXPECT_EQ(screen.substr(screen.rfind('(')), c.footer) << screen;
}

INSTANTIATE_TEST_SUITE_P(TextView, TextViewFooterTest,
                         ::testing::Values(FooterCase{"empty", "", 0, "(caret 1:1, 0 lines)"},
                                           FooterCase{"one_line", "abc", 2, "(caret 1:3, 1 line)"},
                                           FooterCase{"end_after_a_final_terminator", "ab\ncd\n", 6, "(caret 3:1, 2 lines)"},
                                           FooterCase{"cr_lf", "ab\r\ncd", 5, "(caret 2:2, 2 lines)"},
                                           FooterCase{"empty_lines", "\n\n\n", 2, "(caret 3:1, 3 lines)"},
                                           FooterCase{"line_separator", "a\u2028b", 2, "(caret 2:1, 2 lines)"}),
                         [](const auto &info) { return info.param.name; });

// A text longer than a layout slice shows its first screen (the caret on
// it) at once and is laid out whole in later turns of the main queue; its
// line count reads "about" until then. A question about its end, far past
// the part laid out, is answered from an island laid out about the end: the
// caret's line and column are exact at any time, its place and the count
// of lines once the slices have reached it.
TEST_F(TextViewTest, ALongTextShowsItsFirstScreenBeforeItIsLaidOutWhole)
{
    std::string text;
    const int lineCount = 30000;
    for (int i = 1; i <= lineCount; ++i) text += "line " + std::to_string(i) + " of the long text\n";
    ASSERT_GT(text.size(), NSLayoutManager::kLayoutSliceUnits);
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 480));
    view->setFont(UIFont::systemFontOfSize(10));
    view->setText(text);
    EXPECT_FALSE(view->layoutManager()->layoutIsComplete());
    std::string screen = view->consoleText();
    EXPECT_EQ(screen.rfind("| line 1 of the long text\n| line 2 of the long text\n", 0), 0u) << screen.substr(0, 200);
    EXPECT_NE(screen.find("(caret 1:1, about "), std::string::npos) << screen.substr(screen.rfind('('));
    // Slices come a moment apart, so that taps and sockets are served
    // between them.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return view->layoutManager()->layoutIsComplete(); }, 120));
    screen = view->consoleText();
    EXPECT_NE(screen.find("(caret 1:1, 30000 lines)"), std::string::npos) << screen.substr(screen.rfind('('));
    EXPECT_EQ(view->contentSize().height, (lineCount + 1) * 12 + 16) << "every line and the extra fragment";

    view->setText(text + "last");
    EXPECT_FALSE(view->layoutManager()->layoutIsComplete());
    const std::size_t end = view->textStorage()->length();
    view->caretRectForPosition(end);
    NSRange island;
    ASSERT_TRUE(view->layoutManager()->islandRange(&island));
    EXPECT_EQ(NSMaxRange(island), end);
    EXPECT_GT(island.location, text.size() / 2) << "only the part about the end is laid out";
    view->setSelectedRange({end, 0});
    screen = view->consoleText();
    EXPECT_NE(screen.find("(caret 30001:5, about "), std::string::npos) << screen.substr(screen.rfind('('));
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return view->layoutManager()->layoutIsComplete(); }, 120));
    EXPECT_EQ(view->caretRectForPosition(end).origin.y, lineCount * 12 + 8);
    screen = view->consoleText();
    EXPECT_NE(screen.find("(caret 30001:5, 30001 lines)"), std::string::npos) << screen.substr(screen.rfind('('));
}

// A keystroke far down a text still being laid out, whose first part
// (short lines) makes the estimate of the lines before it far too high:
// once the slices reach the island about the caret, its lines move up by
// thousands, and the view moves with them, so the keystroke stays on screen.
TEST_F(TextViewTest, WhatShowsStaysOnScreenWhenTheLinesAboutTheCaretFindTheirPlace)
{
    std::string text;
    while (text.size() < 3 * NSLayoutManager::kLayoutSliceUnits) text += "x\n";
    const std::size_t shortPart = text.size();
    for (int i = 1; text.size() < shortPart + 6 * NSLayoutManager::kLayoutSliceUnits; ++i)
        text += "long line " + std::to_string(i) + " with words enough to wrap it over the width of the view\n";
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 480));
    view->setFont(UIFont::systemFontOfSize(10));
    view->setText(text);
    const std::size_t caret = text.find("long line 5000 ") + 10;
    view->setSelectedRange({caret, 0});
    ASSERT_TRUE(view->simulateTyping("Z"));
    const std::string keyed = "long line Z5000 with";
    EXPECT_NE(view->consoleText().find(keyed), std::string::npos) << view->consoleText();
    NSRange island;
    std::size_t firstLine = 0;
    ASSERT_TRUE(view->layoutManager()->islandRange(&island, &firstLine));
    const CGFloat before = view->contentOffset().y;
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return view->layoutManager()->layoutIsComplete(); }, 120));
    EXPECT_LT(view->contentOffset().y, before - 1000 * 12) << "the estimate was thousands of lines too high";
    const std::string screen = view->consoleText();
    EXPECT_NE(screen.find(keyed), std::string::npos) << screen;
    EXPECT_NE(screen.find("(caret " + std::to_string(shortPart / 2 + 5000) + ":12, "), std::string::npos)
        << screen.substr(screen.rfind('('));
}

TEST_F(TextViewTest, AGivenContainerBringsItsStack)
{
    auto container = std::make_shared<NSTextContainer>(CGSizeMake(200, 9990000));
    auto lm = std::make_shared<NSLayoutManager>();
    lm->addTextContainer(container);
    auto storage = std::make_shared<NSTextStorage>();
    storage->addLayoutManager(lm);
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 400), container);
    EXPECT_EQ(view->textStorage(), storage);
    EXPECT_EQ(view->layoutManager(), lm);
    EXPECT_EQ(view->textContainer()->size().width, 200) << "a given container keeps its size";
    view->setText("one\ntwo\n");
    view->setSelectedRange({8, 0});
    EXPECT_EQ(view->contentSize().height, 3 * 12 * 1.2 + 16);
    EXPECT_NE(view->consoleText().find("| two\n"), std::string::npos);
    EXPECT_NE(view->consoleText().find("(caret 3:1, 2 lines)"), std::string::npos);
}

// --- The keyboard

struct KeyboardCase {
    const char *name;
    UIUserInterfaceIdiom idiom;
    const char *version;
    bool landscape;
    CGFloat accessory;
    CGRect expected;
};

class KeyboardTest : public UIKitTest, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardTest, FirstResponderAnnouncesTheKeyboardFrame)
{
    auto &c = GetParam();
    UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
    UIDevice::currentDevice().setSystemVersion(c.version);
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    if (c.landscape) UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 100, 100));
    if (c.accessory > 0) view->setInputAccessoryView(std::make_shared<UIView>(CGRectMake(0, 0, 320, c.accessory)));
    root->view()->addSubview(view);

    auto &center = platform::NotificationCenter::defaultCenter();
    std::vector<std::pair<std::string, CGRect>> seen;
    auto owner = std::make_shared<int>(0);
    for (auto name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, UIKeyboardWillHideNotification})
        center.addObserver(owner, name, [&](const platform::Notification &n) {
            seen.push_back({n.name, std::any_cast<CGRect>(n.userInfo.at(UIKeyboardFrameEndUserInfoKey))});
        });
    ASSERT_TRUE(view->becomeFirstResponder());
    ASSERT_TRUE(view->resignFirstResponder());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, UIKeyboardWillShowNotification);
    EXPECT_EQ(seen[1].first, UIKeyboardDidShowNotification);
    EXPECT_EQ(seen[2].first, UIKeyboardWillHideNotification);
    EXPECT_EQ(seen[0].second, c.expected);
    EXPECT_EQ(seen[1].second, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyboardTest,
    ::testing::Values(
        KeyboardCase{"iphone_portrait", UIUserInterfaceIdiom::Phone, "7.1", false, 0, CGRectMake(0, 352, 320, 216)},
        KeyboardCase{"iphone_portrait_accessory", UIUserInterfaceIdiom::Phone, "7.1", false, 44, CGRectMake(0, 308, 320, 260)},
        KeyboardCase{"iphone_landscape_before_8", UIUserInterfaceIdiom::Phone, "7.1", true, 0, CGRectMake(158, 0, 162, 568)},
        KeyboardCase{"iphone_landscape_from_8", UIUserInterfaceIdiom::Phone, "8.0", true, 0, CGRectMake(0, 158, 568, 162)},
        KeyboardCase{"ipad_portrait", UIUserInterfaceIdiom::Pad, "7.1", false, 0, CGRectMake(0, 760, 768, 264)},
        KeyboardCase{"ipad_landscape_before_8", UIUserInterfaceIdiom::Pad, "7.0", true, 0, CGRectMake(416, 0, 352, 1024)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextViewTest, FoundationVersionFollowsTheSystemVersion)
{
    const std::pair<const char *, double> table[] = {{"5.1", 890.10}, {"7.0", 1047.20}, {"7.1", 1047.25},
                                                     {"7.1.2", 1047.25}, {"8.0", 1140.11}};
    for (auto &[version, number] : table) {
        UIDevice::currentDevice().setSystemVersion(version);
        EXPECT_DOUBLE_EQ(NSFoundationVersionNumber(), number) << version;
    }
}

} // namespace
