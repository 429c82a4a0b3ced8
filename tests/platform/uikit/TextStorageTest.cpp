// The text storage: lines, colour runs, editing announcements; and the
// summed sequence under it.
#include "platform/uikit/MeasuredSequence.h"
#include "platform/uikit/NSLayoutManager.h"
#include "platform/uikit/NSTextStorage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The text goes in as an ordinary insertion into an empty storage, before a delegate or layout
// manager can be attached. Tests that attach a recorder afterwards therefore start with an empty
// log, and the loading edit does not disturb their expected announcements.
std::shared_ptr<NSTextStorage> storageWith(const std::u16string &text)
{
    auto s = std::make_shared<NSTextStorage>();
    s->replaceCharactersInRange({0, 0}, std::u16string_view(text));
    return s;
}

// One row of the table below. The name becomes part of the generated test name, so it has to be
// unique in the suite and hold just letters, digits and underscores. Ranges are written as
// location and length, in UTF-16 units.
struct LineCase {
    const char *name;
    std::u16string text;
    NSRange range;
    NSRange expected;
};

class LineRangeTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRangeTest, LineRangeHoldsWholeLinesWithTerminators)
{
    auto &c = GetParam();
    auto s = storageWith(c.text);
    EXPECT_EQ(s->lineRangeForRange(c.range), c.expected);
}

// In "ab\r\ncd" the units are a, b, CR, LF, c, d, so the first line with its terminator is {0, 4},
// and a range ending at 3, between CR and LF, still grows to 4. In "ab\ncd\n", {0, 3} stops right
// after the newline and stays, while {0, 4} also touches the c at index 3 and takes in the second
// line. The last row asks for {4, 10} in five units; cut to {4, 1}, it gives the line {3, 2}.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineRangeTest,
    ::testing::Values(
        LineCase{"crlf_is_one_terminator", u"ab\r\ncd", {1, 0}, {0, 4}},
        LineCase{"index_on_the_lf_of_crlf", u"ab\r\ncd", {3, 0}, {0, 4}},
        LineCase{"line_after_crlf", u"ab\r\ncd", {4, 1}, {4, 2}},
        LineCase{"range_ending_between_cr_and_lf", u"ab\r\ncd", {0, 3}, {0, 4}},
        LineCase{"lone_cr", u"ab\rcd", {3, 0}, {3, 2}},
        LineCase{"line_separator", u"ab\u2028cd", {4, 0}, {3, 2}},
        LineCase{"paragraph_separator", u"ab\u2029cd", {0, 1}, {0, 3}},
        LineCase{"next_line", u"ab\u0085cd", {2, 0}, {0, 3}},
        LineCase{"empty_range_at_the_end_after_terminator", u"ab\n", {3, 0}, {3, 0}},
        LineCase{"empty_range_at_the_end_without_terminator", u"ab", {2, 0}, {0, 2}},
        LineCase{"range_ending_after_a_terminator", u"ab\ncd\n", {0, 3}, {0, 3}},
        LineCase{"range_ending_after_a_terminator_plus_one", u"ab\ncd\n", {0, 4}, {0, 6}},
        LineCase{"empty_text", u"", {0, 0}, {0, 0}},
        LineCase{"range_clamped_to_the_text", u"ab\ncd", {4, 10}, {3, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextStorageLines, EnumerationGivesLinesAndEnclosingRanges)
{
    // Units 0 to 8 are a, CR, LF, b, b, U+2028, LF, c, c. CR and LF pair into one terminator, but
    // U+2028 and LF do not, so the LF at 6 ends an empty line of its own: {6, 0} enclosed by {6,
    // 1}. The last line has no terminator, so its two ranges are equal.
    auto s = storageWith(u"a\r\nbb\u2028\ncc");
    std::vector<std::pair<NSRange, NSRange>> lines;
    s->enumerateLines([&](NSRange line, NSRange enclosing) {
        lines.push_back({line, enclosing});
        return true;
    });
    std::vector<std::pair<NSRange, NSRange>> expected = {
        {{0, 1}, {0, 3}}, {{3, 2}, {3, 3}}, {{6, 0}, {6, 1}}, {{7, 2}, {7, 2}}};
    EXPECT_EQ(lines, expected);

    // A final terminator has no empty line after it; stopping ends the walk.
    auto t = storageWith(u"x\ny\n");
    int count = 0;
    // The callback would go on through a fourth call, so a count of 2 shows that the walk ran out
    // of lines and was not stopped. Below, the first call already returns false and the count
    // stays at 1.
    t->enumerateLines([&](NSRange, NSRange) { return ++count < 5; });
    EXPECT_EQ(count, 2);
    count = 0;
    t->enumerateLines([&](NSRange, NSRange) { return ++count < 1; });
    EXPECT_EQ(count, 1);
}

// --- Colour runs

TEST(TextStorageRuns, RunsShiftWithEditsAndNewTextTakesItsNeighboursColour)
{
    auto s = storageWith(u"0123456789");
    UIColor red = UIColor::redColor(), blue = UIColor::blueColor();
    // Red covers units 2 to 4 and blue covers 4 to 7, overlapping at 4. The runs are therefore {0,
    // 2} plain, {2, 2} red, {4, 1} both, {5, 3} blue and {8, 2} plain, and index 3 lies in a run
    // that ends where blue begins.
    s->addAttribute(NSAttribute::ForegroundColor, red, {2, 3});
    s->addAttribute(NSAttribute::BackgroundColor, blue, {4, 4});
    NSRange run;
    auto a = s->attributesAtIndex(3, &run);
    EXPECT_EQ(a.foregroundColor, red);
    EXPECT_FALSE(a.backgroundColor);
    EXPECT_EQ(run, NSMakeRange(2, 2));

    // Typing at the front moves every run; typing inside the red run grows it.
    s->replaceCharactersInRange({0, 0}, std::u16string_view(u"ab"));
    s->attributesAtIndex(4, &run);
    EXPECT_EQ(run, NSMakeRange(4, 2));
    // After the two units typed at the front, red alone is {4, 2} and the overlap is at 6.
    // Position 5 is between two red units, so the X extends that run to {4, 3} and pushes the
    // overlap to 7.
    s->replaceCharactersInRange({5, 0}, std::u16string_view(u"X"));
    auto grown = s->attributesAtIndex(5, &run);
    EXPECT_EQ(grown.foregroundColor, red);
    EXPECT_EQ(run, NSMakeRange(4, 3));
    auto both = s->attributesAtIndex(7, &run);
    EXPECT_EQ(both.foregroundColor, red);
    EXPECT_EQ(both.backgroundColor, blue);
    EXPECT_EQ(run, NSMakeRange(7, 1));

    // Deleting across runs and removing a colour merges neighbours again.
    s->replaceCharactersInRange({3, 6}, std::u16string_view(u""));
    s->removeAttribute(NSAttribute::BackgroundColor, {0, s->length()});
    s->removeAttribute(NSAttribute::ForegroundColor, {0, s->length()});
    EXPECT_EQ(s->numberOfRuns(), 1u);
    EXPECT_EQ(s->utf8String(), "ab06789");
}

TEST(TextStorageRuns, MatchARunPerUnitModelThroughRandomEdits)
{
    // A model with one attribute value per unit, checked after every step.
    std::mt19937 rng(7);
    auto s = storageWith(u"");
    std::vector<int> model;
    std::vector<UIColor> colours = {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()};
    for (int step = 0; step < 2000; ++step) {
        std::size_t len = model.size();
        // The location may equal the length, which covers appending and the empty text. The length
        // is at most 6, stops at the end of the text and may be 0, so empty ranges are exercised
        // too.
        std::size_t loc = rng() % (len + 1), n = rng() % (std::min<std::size_t>(len - loc, 6) + 1);
        if (rng() % 3) {
            std::size_t add = rng() % 5;
            // The colour that new text takes, which must be read before the model is changed: that
            // of the first replaced unit, else that of the unit before the insertion, else at the
            // front that of the first unit, else none. With values 1, 1, 2, inserting at 2 gives
            // 1, but replacing the unit at 2 gives 2.
            int inherited = 0;
            if (n > 0) inherited = model[loc];
            else if (loc > 0) inherited = model[loc - 1];
            else if (len > 0) inherited = model[0];
            s->replaceCharactersInRange({loc, n}, std::u16string_view(std::u16string(add, u'x')));
            model.erase(model.begin() + loc, model.begin() + loc + n);
            model.insert(model.begin() + loc, add, inherited);
        } else {
            // 0 stands for no colour and 1 to 3 for an entry of colours, shifted by one. The
            // checks below decode the model in the same way.
            int c = static_cast<int>(rng() % 4);
            if (c == 0) s->removeAttribute(NSAttribute::ForegroundColor, {loc, n});
            else s->addAttribute(NSAttribute::ForegroundColor, colours[c - 1], {loc, n});
            std::fill(model.begin() + loc, model.begin() + loc + n, c);
        }
        ASSERT_EQ(s->length(), model.size());
        std::size_t runs = 0;
        for (std::size_t i = 0; i < model.size(); ++i) {
            NSRange run;
            auto a = s->attributesAtIndex(i, &run);
            ASSERT_EQ(a.foregroundColor.has_value(), model[i] != 0) << "step " << step << " index " << i;
            if (model[i]) {
                ASSERT_EQ(*a.foregroundColor, colours[model[i] - 1]);
            }
            ASSERT_TRUE(NSLocationInRange(i, run));
            // A run begins at the first unit and wherever the value differs from the one before,
            // so the values 1, 1, 0, 2 make three runs. The count catches both equal neighbours
            // left split and different ones merged.
            if (i == 0 || model[i] != model[i - 1]) ++runs;
        }
        // Neighbours with equal colours are always one run.
        ASSERT_EQ(s->numberOfRuns(), runs) << "step " << step;
    }
}

// The next stretch with a background colour (a find's mark) from any
// position, through edits and colours of both kinds: it starts at the first
// marked unit at or after the position and holds only marked units.
TEST(TextStorageRuns, TheNextMarkedStretchIsFoundPastUnmarkedRunsThroughRandomEdits)
{
    std::mt19937 rng(13);
    auto s = storageWith(u"");
    std::vector<bool> marked;
    for (int step = 0; step < 1500; ++step) {
        std::size_t len = marked.size();
        std::size_t loc = rng() % (len + 1), n = rng() % (std::min<std::size_t>(len - loc, 6) + 1);
        // 0 and 1 edit the text, 2 changes the foreground, 3 sets the mark and 4 removes it.
        const unsigned what = rng() % 5;
        if (what < 2) {
            std::size_t add = rng() % 5;
            // The mark is inherited by the same rule as a colour: from the first replaced unit,
            // else the unit before, else the first unit of the text.
            bool inherited = n > 0 ? marked[loc] : loc > 0 ? marked[loc - 1] : len > 0 && marked[0];
            s->replaceCharactersInRange({loc, n}, std::u16string_view(std::u16string(add, u'x')));
            marked.erase(marked.begin() + loc, marked.begin() + loc + n);
            marked.insert(marked.begin() + loc, add, inherited);
        } else if (what == 2) {
            // The model stays as it is here, since a foreground colour marks nothing. It does
            // split runs, though, so the search has to pass over several unmarked runs in a row.
            s->addAttribute(NSAttribute::ForegroundColor, rng() % 2 ? UIColor::redColor() : UIColor::blueColor(), {loc, n});
        } else {
            const bool on = what == 3;
            if (on) s->addAttribute(NSAttribute::BackgroundColor, UIColor::yellowColor(), {loc, n});
            else s->removeAttribute(NSAttribute::BackgroundColor, {loc, n});
            std::fill(marked.begin() + loc, marked.begin() + loc + n, on);
        }
        // The positions advance by 1 to 3 units to keep the scan short. The end of the text is a
        // valid position to ask from; no unit follows it, so the answer there must be NSNotFound.
        for (std::size_t from = 0; from <= marked.size(); from += 1 + rng() % 3) {
            const NSRange got = s->nextRangeWithBackgroundColor(from);
            const auto first = std::find(marked.begin() + from, marked.end(), true);
            if (first == marked.end()) {
                ASSERT_EQ(got.location, NSNotFound) << "step " << step << " from " << from;
                continue;
            }
            // From inside a marked stretch the answer starts at the position asked for, not at the
            // beginning of the stretch.
            ASSERT_EQ(got.location, static_cast<std::size_t>(first - marked.begin())) << "step " << step;
            ASSERT_GT(got.length, 0u);
            ASSERT_LE(NSMaxRange(got), marked.size());
            // The units must all be marked, but the range need not reach the end of the stretch.
            // If units 2 to 6 are marked and the foreground changes at 4, {2, 2} passes.
            for (std::size_t i = got.location; i < NSMaxRange(got); ++i) ASSERT_TRUE(marked[i]) << "step " << step;
        }
    }
}

TEST(TextStorageRuns, EnumerationClipsRunsToTheRange)
{
    auto s = storageWith(u"aaaabbbbcccc");
    s->addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {4, 4});
    std::vector<NSRange> seen;
    // The runs are {0, 4}, {4, 4} and {8, 4}, and the asked range ends at 10. The outer two are
    // cut to {2, 2} and {8, 2}, and the middle one is given whole.
    s->enumerateAttributesInRange({2, 8}, [&](NSRange r, const NSTextAttributes &) {
        seen.push_back(r);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<NSRange>{{2, 2}, {4, 4}, {8, 2}}));
}

// --- Editing announcements

struct Announcement {
    std::string who;
    // In the expectations below, 1 means attributes changed, 2 means characters changed and 3
    // means both.
    unsigned mask;
    // Given in positions after the edit, so its length is that of the new text, while delta is the
    // new length minus the old.
    NSRange range;
    long delta;
    bool operator==(const Announcement &) const = default;
};

// Both callbacks write to one log, so comparing it with an expected list checks their order and
// number as well as their values.
class RecordingDelegate : public NSTextStorageDelegate {
public:
    std::vector<Announcement> log;
    // An optional action run from the did callback, after the entry is logged, so that a test can
    // edit the storage while it is still announcing. When empty it is skipped.
    std::function<void(NSTextStorage &)> duringDid;
    void textStorageWillProcessEditingRangeChangeInLength(NSTextStorage &, unsigned mask, NSRange range,
                                                          long delta) override
    {
        log.push_back({"will", mask, range, delta});
    }
    void textStorageDidProcessEditingRangeChangeInLength(NSTextStorage &s, unsigned mask, NSRange range,
                                                         long delta) override
    {
        log.push_back({"did", mask, range, delta});
        if (duringDid) duringDid(s);
    }
};

TEST(TextStorageEditing, AnEditOutsideAGroupIsAnnouncedAtOnce)
{
    auto s = storageWith(u"hello world");
    auto d = std::make_shared<RecordingDelegate>();
    s->setDelegate(d);
    s->replaceCharactersInRange({6, 5}, std::u16string_view(u"there!"));
    // "world" has 5 units and "there!" has 6, hence a delta of 1 and the range {6, 6} covering the
    // replacement.
    std::vector<Announcement> expected = {{"will", 2, {6, 6}, 1}, {"did", 2, {6, 6}, 1}};
    EXPECT_EQ(d->log, expected);
}

TEST(TextStorageEditing, AGroupIsAnnouncedOnceWithTheUnionInNewPositions)
{
    auto s = storageWith(u"0123456789");
    auto d = std::make_shared<RecordingDelegate>();
    s->setDelegate(d);
    s->beginEditing();
    s->replaceCharactersInRange({8, 1}, std::u16string_view(u"XY")); // union (8,2), +1
    s->beginEditing();
    s->replaceCharactersInRange({1, 2}, std::u16string_view(u""));   // earlier edit moves to (6,2); union (1,7), -1
    s->endEditing();
    EXPECT_TRUE(d->log.empty()) << "an inner group end announces nothing";
    // The attribute edit widens the union from {1, 7} to {0, 8} and adds 1 to the mask of 2,
    // giving 3. It adds nothing to the delta, which stays at +1 - 2 = -1.
    s->addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {0, 1});
    s->endEditing();
    std::vector<Announcement> expected = {{"will", 3, {0, 8}, -1}, {"did", 3, {0, 8}, -1}};
    EXPECT_EQ(d->log, expected);
    EXPECT_EQ(s->utf8String(), "034567XY9");
}

TEST(TextStorageEditing, AttributeEditsDuringProcessingAreFoldedInNotResent)
{
    auto s = storageWith(u"abcdef");
    auto d = std::make_shared<RecordingDelegate>();
    auto lm = std::make_shared<NSLayoutManager>();
    s->addLayoutManager(lm);
    // The container is roomy, so the line count checked below comes from the newline and not from
    // wrapping.
    lm->addTextContainer(std::make_shared<NSTextContainer>(CGSizeMake(1000, 1000)));
    s->setDelegate(d);
    d->duringDid = [](NSTextStorage &st) { st.addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {0, 2}); };
    s->replaceCharactersInRange({4, 0}, std::u16string_view(u"\n"));
    // The colour set by the callback must not start another will and did pair, so two entries
    // remain. It must still take effect, which the check of index 1 confirms.
    ASSERT_EQ(d->log.size(), 2u);
    EXPECT_EQ(d->log[1], (Announcement{"did", 2, {4, 1}, 1}));
    EXPECT_EQ(s->editedMask(), 0u) << "the folded edit is not left pending";
    EXPECT_EQ(s->attributesAtIndex(1).foregroundColor, UIColor::redColor());
    // The layout manager was told of the new line.
    EXPECT_EQ(lm->numberOfLineFragments(), 2u);
    // An attribute-only edit is announced with mask 1 and no length change.
    s->removeAttribute(NSAttribute::ForegroundColor, {0, 3});
    // The callback is still installed, so this removal is followed by red being set on {0, 2}
    // again. The last entry nevertheless keeps the removal's own range of {0, 3}.
    EXPECT_EQ(d->log.back(), (Announcement{"did", 1, {0, 3}, 0}));
}

TEST(TextStorageEditing, SetStringReplacesEverythingAndDropsTheColours)
{
    auto s = storageWith(u"hello world");
    s->addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {0, 5});
    s->addAttribute(NSAttribute::BackgroundColor, UIColor::blueColor(), {6, 5});
    auto d = std::make_shared<RecordingDelegate>();
    s->setDelegate(d);
    auto lm = std::make_shared<NSLayoutManager>();
    s->addLayoutManager(lm);
    lm->addTextContainer(std::make_shared<NSTextContainer>(CGSizeMake(1000, 1000)));

    // Announced as the replacement of the whole text plus the removal of the
    // colours over the new one: characters and attributes, once.
    s->setString(u"a\nbc");
    // The old text has 11 units and the new one 4, so the delta is -7.
    std::vector<Announcement> expected = {{"will", 3, {0, 4}, -7}, {"did", 3, {0, 4}, -7}};
    EXPECT_EQ(d->log, expected);
    EXPECT_EQ(s->string(), u"a\nbc");
    EXPECT_EQ(s->numberOfRuns(), 1u);
    EXPECT_EQ(s->attributesAtIndex(2), NSTextAttributes{});
    EXPECT_EQ(lm->numberOfLineFragments(), 2u);

    // The taken-over text edits like any other: in the middle, then at both ends.
    s->replaceCharactersInRange({2, 1}, std::u16string_view(u"XYZ"));
    s->replaceCharactersInRange({0, 0}, std::u16string_view(u"<"));
    s->replaceCharactersInRange({s->length(), 0}, std::u16string_view(u">"));
    EXPECT_EQ(s->string(), u"<a\nXYZc>");

    // Inside a group it waits for the group's end; emptied, only characters.
    d->log.clear();
    s->beginEditing();
    s->setString(u"");
    EXPECT_TRUE(d->log.empty());
    s->endEditing();
    // With no units left there are no colours to remove over the new text, so the attribute bit is
    // absent. The empty text has no runs, yet it is still laid out as one line fragment.
    expected = {{"will", 2, {0, 0}, -8}, {"did", 2, {0, 0}, -8}};
    EXPECT_EQ(d->log, expected);
    EXPECT_EQ(s->length(), 0u);
    EXPECT_EQ(s->numberOfRuns(), 0u);
    EXPECT_EQ(lm->numberOfLineFragments(), 1u);
}

TEST(TextStorageUnits, ContiguousRunsStopAtTheGapAndRangesAcrossItAreCopied)
{
    auto s = storageWith(u"abcdef");
    s->replaceCharactersInRange({3, 0}, std::u16string_view(u"XY")); // the gap now follows "abcXY"
    EXPECT_EQ(s->contiguousUnitsFrom(1, 99), u"bcXY");
    EXPECT_EQ(s->contiguousUnitsFrom(5, 99), u"def");
    // The second argument is an end position, not a count: 6 to 7 is the single unit e. An end of
    // 99 is cut at the gap or at the end of the text, whichever comes first.
    EXPECT_EQ(s->contiguousUnitsFrom(6, 7), u"e");
    EXPECT_TRUE(s->contiguousUnitsFrom(8, 99).empty());
    std::u16string scratch;
    // Units 2 to 6 lie on both sides of the gap, so one continuous view of them needs a copy,
    // which is placed in the caller's scratch string. That string has to outlive the use of the
    // result.
    EXPECT_EQ(s->unitsInRange({2, 5}, scratch), u"cXYde");
    EXPECT_EQ(scratch, u"cXYde");
    scratch.clear();
    EXPECT_EQ(s->unitsInRange({0, 4}, scratch), u"abcX");
    EXPECT_TRUE(scratch.empty()) << "a range on one side of the gap is not copied";
    EXPECT_EQ(s->unitsInRange({6, 50}, scratch), u"ef");
}

// A text of megabytes takes edits that need more room than its gap has, a
// paste wider than any gap it was given among them: it reads as a plain
// string given the same edits.
TEST(TextStorageUnits, ALargeTextTakesEditsWiderThanItsGapLikeAString)
{
    std::u16string model;
    for (std::size_t i = 0; model.size() < (std::size_t(3) << 20); ++i) model += char16_t(u'a' + i % 26);
    auto s = std::make_shared<NSTextStorage>();
    s->setString(model);
    struct Step {
        std::size_t location, length;
        std::u16string text;
    };
    // The locations are worked out from the length before any edit. The third step is at 1572864,
    // where by then the last P of the 1572864 pasted at 1 stands, so it replaces that P and the
    // first two units after the paste.
    const std::vector<Step> steps = {
        // The first edit of a loaded text, then one wider than the gap.
        {0, 0, u"!"},
        {1, 0, std::u16string(std::size_t(3) << 19, u'P')},
        {model.size() / 2, 3, u"mid"},
        {10, 0, std::u16string(std::size_t(5) << 19, u'Q')},
        {0, 5, u""},
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const auto &step = steps[k];
        s->replaceCharactersInRange({step.location, step.length}, std::u16string_view(step.text));
        model.replace(step.location, step.length, step.text);
        ASSERT_EQ(s->length(), model.size()) << "step " << k;
        // Compared inside ASSERT_TRUE so that a mismatch does not print two strings of millions of
        // units.
        ASSERT_TRUE(s->string() == model) << "step " << k;
    }
}

// A long text given editing room before it is set takes its first edits
// in the buffer it came in, moving only the gap, wherever they fall; and
// reads as the same string given the same edits.
TEST(TextStorageUnits, ATextGivenEditingRoomTakesItsFirstEditsWithoutANewBuffer)
{
    std::u16string model;
    for (std::size_t i = 0; model.size() < (std::size_t(3) << 20); ++i) model += char16_t(u'a' + i % 26);
    std::u16string units = model;
    NSTextStorage::giveEditingRoom(units);
    // Taken after the room is given, since growing the string may move its units. Setting the text
    // must then move the string in; a copy would live at another address and fail the checks
    // below.
    const char16_t *loaded = units.data();
    auto s = std::make_shared<NSTextStorage>();
    s->setString(std::move(units));
    ASSERT_TRUE(s->string() == model);
    struct Edit {
        std::size_t location, length;
        std::u16string text;
    };
    // The edits jump from the front to the middle, then near the end and back to the front, so the
    // gap travels both ways across the text. The third location is the original length, which
    // after the "!" is one unit short of the end.
    const std::vector<Edit> edits = {{0, 0, u"!"}, {model.size() / 2, 3, u"mid"}, {model.size(), 0, u"end"}, {5, 1, u""}};
    for (std::size_t k = 0; k < edits.size(); ++k) {
        const auto &edit = edits[k];
        s->replaceCharactersInRange({edit.location, edit.length}, std::u16string_view(edit.text));
        model.replace(edit.location, edit.length, edit.text);
        ASSERT_TRUE(s->string() == model) << "edit " << k;
        // The text's first units still live where they were loaded.
        EXPECT_EQ(s->contiguousUnitsFrom(0, 1).data(), loaded) << "edit " << k;
    }
}

// --- The summed sequence

struct Len {
    std::size_t n;
    // The quantity the sequence adds up: totals and the sums before an item are sums of n.
    std::size_t measure() const { return n; }
};

TEST(MeasuredSequence, MatchesAVectorThroughRandomInsertsErasesAndFinds)
{
    std::mt19937 rng(3);
    MeasuredSequence<Len, std::size_t, 4> seq;
    std::vector<std::size_t> model;
    for (int step = 0; step < 3000; ++step) {
        // 0 and 1 insert one item, 2 erases, 3 overwrites and 4 inserts a run. While the model is
        // empty, 2 and 3 become inserts, because choosing an existing item would take a remainder
        // by zero.
        std::size_t op = rng() % 5;
        if (op == 4) {
            // A run inserted at once, long enough to split several leaves.
            std::size_t at = rng() % (model.size() + 1), n = 1 + rng() % 40;
            std::vector<Len> run;
            std::vector<std::size_t> values;
            for (std::size_t k = 0; k < n; ++k) {
                values.push_back(1 + rng() % 9);
                run.push_back(Len{values.back()});
            }
            seq.insert(at, std::move(run));
            model.insert(model.begin() + at, values.begin(), values.end());
        } else if (op < 2 || model.empty()) {
            std::size_t at = rng() % (model.size() + 1), v = 1 + rng() % 9;
            seq.insert(at, Len{v});
            model.insert(model.begin() + at, v);
        } else if (op == 2) {
            std::size_t at = rng() % model.size(), n = 1 + rng() % 5;
            n = std::min(n, model.size() - at);
            seq.erase(at, n);
            model.erase(model.begin() + at, model.begin() + at + n);
        } else {
            std::size_t at = rng() % model.size(), v = 1 + rng() % 9;
            seq.set(at, Len{v});
            model[at] = v;
        }
        ASSERT_EQ(seq.size(), model.size());
        std::size_t total = 0;
        for (auto v : model) total += v;
        ASSERT_EQ(seq.total(), total);
        // Values are at least 1 in this loop, so a zero total means an empty sequence, with no
        // item to find and no valid remainder for the target.
        if (total == 0) continue;
        std::size_t target = rng() % total, acc = 0, index = 0;
        while (acc + model[index] <= target) acc += model[index++];
        // The predicate receives the sum up to and including an item, and the first item to
        // satisfy it is the answer. For items 3, 5, 2 the sums are 3, 8, 10: target 7 gives index
        // 1 with 3 before it, and target 3 gives the same item, since a sum equal to the target
        // does not pass.
        auto [found, before] = seq.find([&](std::size_t through) { return through > target; });
        ASSERT_EQ(found, index);
        ASSERT_EQ(before, acc);
        ASSERT_EQ(seq.measureBefore(index), acc);
    }
    std::vector<std::size_t> walked;
    seq.forEachFrom(0, [&](std::size_t, const Len &l, std::size_t) {
        walked.push_back(l.n);
        return true;
    });
    EXPECT_EQ(walked, model);
    std::vector<Len> bulk;
    // Every seventh item measures 0, which the random part did not cover. Assigning replaces what
    // the sequence held, so the size is 1000 exactly.
    for (std::size_t i = 0; i < 1000; ++i) bulk.push_back({i % 7});
    seq.assign(bulk);
    EXPECT_EQ(seq.size(), 1000u);
    EXPECT_EQ(seq.at(999).n, 999u % 7);
    EXPECT_EQ(seq.measureBefore(10), 0u + 1 + 2 + 3 + 4 + 5 + 6 + 0 + 1 + 2);
}

// A built sequence refers to the items where the builder made them (in
// blocks of growing size); every kind of change must still act like one on
// a vector, whether it meets a leaf still referring to a block or not.
TEST(MeasuredSequence, ABuiltSequenceTakesChangesLikeAVector)
{
    std::mt19937 rng(5);
    MeasuredSequence<Len, std::size_t, 4> seq;
    MeasuredSequence<Len, std::size_t, 4>::Builder builder;
    std::vector<std::size_t> model;
    for (std::size_t i = 0; i < 3000; ++i) {
        builder.push_back({1 + i % 11});
        model.push_back(1 + i % 11);
    }
    seq.assign(std::move(builder));
    // Walks the whole sequence, so it also catches items misplaced far from the last change, which
    // the checks at one position would miss.
    auto expectModel = [&](int step) {
        std::vector<std::size_t> walked;
        seq.forEachFrom(0, [&](std::size_t, const Len &l, std::size_t) {
            walked.push_back(l.n);
            return true;
        });
        ASSERT_EQ(walked, model) << "step " << step;
    };
    expectModel(-1);
    for (int step = 0; step < 400; ++step) {
        // 0 inserts one item, 3 inserts a run and 1 erases. 2 overwrites, as does 1 when a single
        // item is left.
        std::size_t op = rng() % 4;
        std::size_t at = rng() % model.size();
        if (op == 0) {
            // Single inserts write 20 to 419, overwrites 500 to 899 and runs 900 to 1299, while
            // the built items hold 1 to 11. These ranges do not overlap, so a wrong value in a
            // failure tells which operation wrote it and at which step.
            seq.insert(at, Len{20 + static_cast<std::size_t>(step)});
            model.insert(model.begin() + at, 20 + step);
        } else if (op == 3) {
            std::size_t n = 1 + rng() % 30;
            seq.insert(at, std::vector<Len>(n, Len{900 + static_cast<std::size_t>(step)}));
            model.insert(model.begin() + at, n, 900 + step);
        } else if (op == 1 && model.size() > 1) {
            std::size_t n = std::min<std::size_t>(1 + rng() % 9, model.size() - at);
            seq.erase(at, n);
            model.erase(model.begin() + at, model.begin() + at + n);
        } else {
            seq.set(at, Len{500 + static_cast<std::size_t>(step)});
            model[at] = 500 + step;
        }
        ASSERT_EQ(seq.size(), model.size());
        std::size_t before = 0;
        // Erasing through the end leaves at equal to the new size. The sum before it is then the
        // whole total, and there is no item there to read, hence the condition on the next check.
        for (std::size_t i = 0; i < at && i < model.size(); ++i) before += model[i];
        ASSERT_EQ(seq.measureBefore(at), before) << "step " << step;
        if (at < model.size()) { ASSERT_EQ(seq.at(at).n, model[at]) << "step " << step; }
        // A full walk covers thousands of items, so it is made at every fiftieth step and once
        // more after the loop.
        if (step % 50 == 0) expectModel(step);
    }
    expectModel(400);
    std::size_t total = 0;
    for (auto v : model) total += v;
    EXPECT_EQ(seq.total(), total);
}

} // namespace
