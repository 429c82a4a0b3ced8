// The line-number column, the find bar and the syntax and theme pickers on
// a real editor view.
#include "EditorFixture.h"

#include "editor/CodeEditorSearchView.h"
#include "editor/CodeEditorSettings.h"
#include "editor/LineNumberTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/SlicedTextCopy.h"
#include "tests/support/common/MainLoopWatch.h"

using namespace editortest;

class LineNumberTest : public EditorTest {
protected:
    std::shared_ptr<LineNumberTable> showNumbers(const std::string &text)
    {
        makeView();
        view->setText(text);
        view->setShowLineNumber(true);
        view->layoutSubviews();
        platform::MainLoop::drain();
        return view->lineNumberTable();
    }
    static std::string numberIn(const UITableViewCellPtr &cell)
    {
        auto label = cell ? std::dynamic_pointer_cast<UILabel>(cell->viewWithTag(kLineNumberLabelTag)) : nullptr;
        return label ? label->text() : "(none)";
    }
};

TEST_F(LineNumberTest, OneRowPerLineNumberedFromOne)
{
    for (std::string text : {"a\nb\nc", "a\nb\nc\n", "a\r\nb\r\nc"}) {
        auto column = showNumbers(text);
        ASSERT_TRUE(column);
        auto table = column->tableView();
        ASSERT_EQ(table->numberOfRowsInSection(0), 3);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(numberIn(table->cellForRowAtIndexPath({0, r})), std::to_string(r + 1));
        auto label = std::dynamic_pointer_cast<UILabel>(table->cellForRowAtIndexPath({0, 0})->viewWithTag(kLineNumberLabelTag));
        EXPECT_EQ(label->frame().size.width, 26);
        EXPECT_TRUE(label->adjustsFontSizeToFitWidth()) << "wide numbers shrink to fit";
        EXPECT_EQ(label->textAlignment(), NSTextAlignment::Right);
        waitIdle();
        view.reset();
    }
    auto column = showNumbers("");
    EXPECT_EQ(column->tableView()->numberOfRowsInSection(0), 0) << "an empty text has no rows";
}

TEST_F(LineNumberTest, TheColumnKeepsTheTextClearAndGoesAwayWhenSwitchedOff)
{
    auto column = showNumbers("int x;\n");
    auto container = view->textContainer();
    ASSERT_EQ(container->exclusionPaths().size(), 1u);
    EXPECT_EQ(container->exclusionPaths()[0].size.width, 30 + container->lineFragmentPadding());
    auto table = column->tableView();
    EXPECT_EQ(table->superview().get(), view.get());
    EXPECT_EQ(table->frame().size.width, 30);
    EXPECT_EQ(table->frame().size.height, view->contentSize().height);
    EXPECT_GE(view->caretRectForPosition(0).origin.x, 35) << "text starts right of the column";

    view->setShowLineNumber(false);
    view->layoutSubviews();
    EXPECT_TRUE(container->exclusionPaths().empty());
    EXPECT_FALSE(view->lineNumberTable());
    EXPECT_FALSE(table->superview());
}

// A text taller than the editor's container keeps clear of the column to
// its last line, and a line break typed at its start lays out again only
// the lines about it: the rest keeps its layout instead of going back to
// the slices.
TEST_F(LineNumberTest, ATextTallerThanTheContainerKeepsClearOfTheColumnAndAnEditStaysLocal)
{
    makeView("tall.txt");
    const auto layout = view->layoutManager();
    const std::size_t lines =
        static_cast<std::size_t>(CodeEditorView::kContainerHeight / layout->lineHeight()) + 1000;
    std::string text;
    text.reserve(2 * lines);
    for (std::size_t i = 0; i < lines; ++i) text += "x\n";
    view->setText(text);
    view->setShowLineNumber(true);
    view->layoutSubviews();
    layout->ensureLayoutIsComplete();
    platform::MainLoop::drain();
    auto container = view->textContainer();
    const CGFloat clear = 30 + container->lineFragmentPadding();
    EXPECT_GE(layout->lineFragmentRectForGlyphAtIndex(text.size() - 2).origin.x, clear)
        << "the last line starts right of the column";

    view->setSelectedRange(NSMakeRange(0, 0));
    view->replaceRangeWithText(NSMakeRange(0, 0), "\n");
    EXPECT_TRUE(layout->layoutIsComplete()) << "the lines below the edit kept their layout";
    EXPECT_EQ(layout->numberOfTextLines(), lines + 1);
    EXPECT_GE(layout->lineFragmentRectForGlyphAtIndex(text.size() - 1).origin.x, clear);
}

TEST_F(LineNumberTest, AWrappedLineGivesATallerRow)
{
    std::string longLine(200, 'x');
    auto column = showNumbers("short\n" + longLine + "\nend");
    auto table = column->tableView();
    double line = view->layoutManager()->lineHeight();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, line);
    double wrapped = table->rectForRowAtIndexPath({0, 1}).size.height;
    EXPECT_GE(wrapped, 2 * line);
    EXPECT_EQ(wrapped, view->layoutManager()->boundingRectForGlyphRangeInTextContainer({6, 201}).size.height);
    // The next number stays level with its line.
    CGRect third = table->rectForRowAtIndexPath({0, 2});
    EXPECT_EQ(third.origin.y - 10, view->layoutManager()->lineFragmentRectForGlyphAtIndex(207).origin.y);
}

// The column reads the lines from the layout, so an edit that keeps the
// text's length renumbers as well as one that changes it.
TEST_F(LineNumberTest, EveryEditRenumbers)
{
    auto column = showNumbers("a\nb");
    struct Edit {
        std::size_t at, length;
        const char *text;
        std::vector<NSRange> lines;
    };
    const std::vector<Edit> edits = {
        {1, 1, "x", {{0, 3}}},                   // "axb": the same length, one line
        {3, 0, "\nc", {{0, 4}, {4, 1}}},         // "axb\nc"
        {1, 1, "\n", {{0, 2}, {2, 2}, {4, 1}}}, // "a\nb\nc"
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.text);
        view->textStorage()->replaceCharactersInRange(NSMakeRange(edit.at, edit.length), std::string_view(edit.text));
        platform::MainLoop::drain();
        ASSERT_EQ(column->lineCount(), edit.lines.size());
        ASSERT_EQ(column->tableView()->numberOfRowsInSection(0), static_cast<int>(edit.lines.size()));
        for (std::size_t i = 0; i < edit.lines.size(); ++i) {
            EXPECT_EQ(column->lineRange(i).location, edit.lines[i].location) << "line " << i;
            EXPECT_EQ(column->lineRange(i).length, edit.lines[i].length) << "line " << i;
        }
    }
}

// After an edit the column comes out as the text's lines are, having
// measured the rows on screen only, not one per line of the 2000.
TEST_F(LineNumberTest, AnEditMeasuresOnlyTheLinesItTouched)
{
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "line " + std::to_string(i) + (i % 7 == 0 ? std::string(150, 'w') : "") + "\n";
    auto column = showNumbers(text);
    ASSERT_TRUE(column);
    auto &storage = *view->textStorage();
    struct Edit {
        const char *name;
        std::size_t at, length;
        std::string text;
    };
    const std::size_t middle = text.find("line 1000\n");
    const std::vector<Edit> edits = {
        {"a newline in the middle", middle + 4, 0, "\n"},
        {"three lines pasted", middle, 0, "x\ny\nz\n"},
        {"a line break deleted", text.find("\n", middle + 40), 1, ""},
        {"a line made long enough to wrap", middle + 2, 0, std::string(300, 'q')},
        {"many lines deleted", text.find("line 500\n"), 2000, ""},
        {"CR LF typed", text.find("line 300\n") + 4, 0, "\r\n"},
        {"LF typed after a CR", text.find("line 200\n") + 4, 0, "\r"},
        {"text at the end", std::string::npos, 0, "tail"},
        {"a newline at the start", 0, 0, "\n"},
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::size_t asked = column->rowHeightsAsked();
        const std::size_t at = std::min(edit.at, storage.length());
        storage.replaceCharactersInRange(NSMakeRange(at, edit.length), std::string_view(edit.text));
        if (std::string(edit.name) == "LF typed after a CR")
            storage.replaceCharactersInRange(NSMakeRange(at + 1, 0), std::string_view("\n"));
        platform::MainLoop::drain();
        view->layoutSubviews();
        platform::MainLoop::drain();
        EXPECT_LT(column->rowHeightsAsked() - asked, 250u);

        std::vector<NSRange> lines;
        storage.enumerateLines([&](NSRange, NSRange enclosing) {
            lines.push_back(enclosing);
            return true;
        });
        ASSERT_EQ(column->lineCount(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(column->lineRange(i).location, lines[i].location) << "line " << i;
            ASSERT_EQ(column->lineRange(i).length, lines[i].length) << "line " << i;
        }
        auto table = column->tableView();
        ASSERT_EQ(table->numberOfRowsInSection(0), static_cast<int>(lines.size()));
        EXPECT_EQ(table->frame().size.height, view->contentSize().height);
        auto layout = view->layoutManager();
        for (std::size_t r = 0; r < lines.size(); r += r % 97 == 0 ? 1 : 13) {
            CGRect row = table->rectForRowAtIndexPath({0, static_cast<int>(r)});
            ASSERT_EQ(row.origin.y - 10, layout->lineFragmentRectForGlyphAtIndex(lines[r].location).origin.y) << "row " << r;
            ASSERT_EQ(row.size.height, layout->boundingRectForGlyphRangeInTextContainer(lines[r]).size.height) << "row " << r;
        }
    }
}

// While the keyboard is up (no end of editing to reload it), every edit
// that changes the lines, and a new font, renumber the column: each line
// has its own number, level with it.
TEST_F(LineNumberTest, TypingAndANewFontRenumberTheColumnWithTheKeyboardUp)
{
    auto column = showNumbers("a\nb");
    auto table = column->tableView();
    ASSERT_TRUE(view->becomeFirstResponder());
    auto numbersLevelWithLines = [&](int lines) {
        platform::MainLoop::drain();
        EXPECT_EQ(table->numberOfRowsInSection(0), lines);
        EXPECT_EQ(table->frame().size.height, view->contentSize().height);
        int n = 0;
        view->textStorage()->enumerateLines([&](NSRange, NSRange enclosing) {
            auto cell = table->cellForRowAtIndexPath({0, n});
            EXPECT_EQ(numberIn(cell), std::to_string(n + 1)) << "row " << n;
            EXPECT_EQ(table->rectForRowAtIndexPath({0, n}).origin.y - 10,
                      view->layoutManager()->lineFragmentRectForGlyphAtIndex(enclosing.location).origin.y)
                << "row " << n;
            ++n;
            return true;
        });
        EXPECT_EQ(n, lines);
    };
    view->setSelectedRange(NSMakeRange(3, 0));
    for (const char *typed : {"\n", "c", "\n", "d"}) view->simulateTyping(typed);
    numbersLevelWithLines(4);
    view->simulateBackspace();
    view->simulateBackspace();
    numbersLevelWithLines(3);
    view->setFont(UIFont::systemFontOfSize(30));
    numbersLevelWithLines(3);
    EXPECT_TRUE(view->isFirstResponder());
}

TEST_F(LineNumberTest, ALongTextMakesCellsOnlyForTheVisibleLines)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    auto column = showNumbers(text);
    auto table = column->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 5000);
    EXPECT_LT(table->cellCount(), 60u);
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().row, 0);

    CGRect row = table->rectForRowAtIndexPath({0, 3000});
    view->setContentOffset(CGPointMake(0, row.origin.y));
    visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().row, 3000);
    EXPECT_EQ(numberIn(table->cellForRowAtIndexPath({0, 3000})), "3001");
    EXPECT_LT(table->cellCount(), 120u);
}

// A long text with wrapped lines: opening it places only the rows that
// show (none is measured per line), and after scrolling to the middle and
// to the end the rows on screen carry their lines' numbers, level with
// them, and a point finds its row.
TEST_F(LineNumberTest, ALongTextPlacesOnlyTheRowsOnScreen)
{
    std::string text;
    const int count = 20000;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + (i % 11 == 0 ? std::string(200, 'w') : "") + "\n";
    auto column = showNumbers(text);
    ASSERT_TRUE(column);
    auto table = column->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), count);
    EXPECT_LT(column->rowHeightsAsked(), 1000u) << "rows measured on opening, of " << count;
    EXPECT_EQ(table->frame().size.height, view->contentSize().height);
    auto layout = view->layoutManager();
    EXPECT_EQ(table->contentSize().height - 10, CGRectGetMaxY(layout->lineFragmentRectForGlyphAtIndex(text.size() - 1)));
    const struct {
        const char *name;
        double fraction;
    } places[] = {{"the middle", 0.5}, {"the end", 1.0}};
    for (const auto &place : places) {
        SCOPED_TRACE(place.name);
        const double bottom = view->contentSize().height - view->frame().size.height;
        view->setContentOffset(CGPointMake(0, std::floor(bottom * place.fraction)));
        auto visible = table->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        if (place.fraction == 1.0) EXPECT_EQ(visible.back().row, count - 1);
        // The first line on screen is the one at the top of the view.
        const double top = view->contentOffset().y;
        const std::size_t firstLine =
            layout->textLineIndexForCharacterAtIndex(layout->glyphIndexForPointInTextContainer(CGPointMake(40, top - 10)));
        EXPECT_EQ(static_cast<std::size_t>(visible.front().row), firstLine);
        for (auto &ip : visible) {
            NSRange line{0, 0};
            std::size_t at = 0;
            for (int n = 0; n < ip.row; ++n) at = text.find('\n', at) + 1;
            line.location = at;
            line.length = text.find('\n', at) + 1 - at;
            EXPECT_EQ(numberIn(table->cellForRowAtIndexPath(ip)), std::to_string(ip.row + 1));
            CGRect row = table->rectForRowAtIndexPath(ip);
            EXPECT_EQ(row.origin.y - 10, layout->lineFragmentRectForGlyphAtIndex(line.location).origin.y) << ip.row;
            EXPECT_EQ(row.size.height, layout->boundingRectForGlyphRangeInTextContainer(line).size.height) << ip.row;
            auto found = table->indexPathForRowAtPoint(CGPointMake(5, row.origin.y + row.size.height / 2));
            ASSERT_TRUE(found);
            EXPECT_EQ(found->row, ip.row);
        }
        EXPECT_LT(table->cellCount(), 120u);
    }
    EXPECT_LT(column->rowHeightsAsked(), 5000u) << "rows measured in all, of " << count;
}

// A text longer than a layout slice: the column measures no row while the
// rest is laid out in later turns (that would lay it all out in one), and
// numbers every line on the turn after the layout's last slice.
TEST_F(LineNumberTest, TheColumnOfALongTextWaitsForItsLayout)
{
    std::string text;
    for (int i = 0; text.size() <= 3 * NSLayoutManager::kLayoutSliceUnits; ++i) text += "line " + std::to_string(i) + "\n";
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    makeView("long.txt");
    view->setText(text);
    view->setShowLineNumber(true);
    view->layoutSubviews();
    auto column = view->lineNumberTable();
    ASSERT_TRUE(column);
    EXPECT_FALSE(view->layoutManager()->layoutIsComplete());
    EXPECT_TRUE(column->waitingForLayout());
    EXPECT_EQ(column->rowHeightsAsked(), 0u);
    platform::MainLoop::drain();
    EXPECT_TRUE(view->layoutManager()->layoutIsComplete());
    EXPECT_FALSE(column->waitingForLayout());
    auto table = column->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), lines);
    EXPECT_EQ(numberIn(table->cellForRowAtIndexPath({0, 0})), "1");
}

// --- Find bar

class FindBarTest : public EditorTest {
protected:
    std::shared_ptr<CodeEditorSearchView> barFor(const std::string &text, const std::string &fileName = "main.c")
    {
        makeView(fileName);
        view->setText(text);
        bar = CodeEditorSearchView::make(CGRectMake(0, 0, 320, 44));
        bar->setCodeEditorView(view);
        holder = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        holder->addSubview(bar);
        return bar;
    }
    bool searchFor(const std::string &pattern)
    {
        // The keyboard's search key: the search runs at once.
        bar->searchBar()->setText(pattern);
        bar->searchBarSearchButtonClicked(*bar->searchBar());
        return platform::MainLoop::runUntil([&] { return !bar->searching(); }, 120) &&
               (platform::MainLoop::drain(), true);
    }
    // The keyboard's search key, without waiting for the search; answers
    // whether it is already done.
    bool searchForWithoutWaiting(const std::string &pattern)
    {
        bar->searchBar()->setText(pattern);
        bar->searchBarSearchButtonClicked(*bar->searchBar());
        return !bar->searching();
    }
    std::optional<UIColor> bg(std::size_t i) { return view->textStorage()->attributesAtIndex(i).backgroundColor; }

    std::shared_ptr<CodeEditorSearchView> bar;
    std::shared_ptr<UIView> holder;
};

TEST_F(FindBarTest, HitsOfAPattern)
{
    struct Case {
        const char *pattern, *text;
        std::vector<NSRange> hits;
    } cases[] = {
        {"a.c", "abc ABC", {{0, 3}, {4, 3}}},
        {"aa", "aaaa", {{0, 2}, {2, 2}}},
        {"x*", "abc", {}},
        {"^a", "aaaa", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"(", "a(b", {}},
        {"b", "", {}},
        {"\u00e9", "\u00c9t\u00e9", {{0, 1}, {2, 1}}},
    };
    auto search = CodeEditorSearchView::make(CGRectMake(0, 0, 320, 44));
    for (auto &c : cases) {
        auto hits = search->searchInText(platform::utf16FromUTF8(c.text), c.pattern);
        ASSERT_EQ(hits.size(), c.hits.size()) << c.pattern << " in " << c.text;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].range.location, c.hits[i].location) << c.pattern;
            EXPECT_EQ(hits[i].range.length, c.hits[i].length) << c.pattern;
            EXPECT_EQ(hits[i].searchKey, c.pattern);
        }
    }
    EXPECT_TRUE(CodeEditorSearchView::isEmptyString(" \t\n"));
    EXPECT_FALSE(CodeEditorSearchView::isEmptyString(" x "));
}

TEST_F(FindBarTest, TypingQuicklyRunsOneSearchHalfASecondAfterTheLastKey)
{
    barFor("a ab a");
    std::vector<double> waits;
    platform::Delay::setObserver([&](double s) {
        if (platform::dispatch::isMainThread()) waits.push_back(s);
    });
    EXPECT_TRUE(bar->searchBar()->isEditing()) << "the field takes the keyboard at once";
    bar->searchBar()->textField()->simulateTyping("ab");
    EXPECT_EQ(waits, (std::vector<double>{0.5, 0.5}));
    EXPECT_FALSE(bar->nextButton()->isEnabled()) << "the step buttons wait for a search";
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !bar->searchResults().empty(); }, 60));
    platform::MainLoop::drain();
    ASSERT_EQ(bar->searchResults().size(), 1u) << "one search, for \"ab\"";
    EXPECT_EQ(bar->searchResults()[0].searchKey, "ab");
    EXPECT_EQ(bg(2), UIColor::yellowColor());
    EXPECT_FALSE(bg(0));
    EXPECT_TRUE(bar->nextButton()->isEnabled());
    platform::Delay::setObserver({});
}

TEST_F(FindBarTest, SteppingMarksTheCurrentHitAndDoneClearsEveryMark)
{
    std::string text = "x1\n";
    for (int i = 0; i < 60; ++i) text += "filler line\n";
    text += "x2\nx3\n";
    barFor(text);
    int nexts = 0, dones = 0;
    bar->setNextButtonAction([&](CodeEditorSearchView &) { ++nexts; });
    bar->setDoneButtonAction([&](CodeEditorSearchView &) { ++dones; });
    ASSERT_TRUE(searchFor("X\\d"));
    ASSERT_EQ(bar->searchResults().size(), 3u);
    std::size_t second = bar->searchResults()[1].range.location;
    for (auto &hit : bar->searchResults()) EXPECT_EQ(bg(hit.range.location), UIColor::yellowColor());
    EXPECT_EQ(bar->currentSearchResultIndex(), -1) << "fresh results have no current hit";

    struct Step {
        int index;
        bool previousEnabled, nextEnabled;
    } steps[] = {{0, false, true}, {1, true, true}, {2, true, false}};
    for (auto &s : steps) {
        bar->nextButtonClicked();
        EXPECT_EQ(bar->currentSearchResultIndex(), s.index);
        EXPECT_EQ(bar->previousButton()->isEnabled(), s.previousEnabled) << s.index;
        EXPECT_EQ(bar->nextButton()->isEnabled(), s.nextEnabled) << s.index;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bg(bar->searchResults()[static_cast<std::size_t>(i)].range.location),
                      i == s.index ? UIColor::orangeColor() : UIColor::yellowColor());
    }
    EXPECT_EQ(nexts, 3);
    EXPECT_FALSE(bar->searchBar()->isEditing()) << "stepping puts the keyboard away";
    // The third hit lies below the first screen: it was scrolled to.
    EXPECT_GT(view->contentOffset().y, 0);
    bar->previousButtonClicked();
    EXPECT_EQ(bar->currentSearchResultIndex(), 1);
    EXPECT_EQ(bg(second), UIColor::orangeColor());
    CGPoint before = view->contentOffset();
    view->myScrollRangeToVisible(bar->searchResults()[1].range);
    EXPECT_EQ(view->contentOffset().y, before.y) << "a visible hit does not scroll";

    bar->doneButtonClicked();
    EXPECT_EQ(dones, 1);
    EXPECT_TRUE(bar->abortSearch());
    EXPECT_FALSE(bar->superview());
    view->textStorage()->enumerateAttributesInRange(NSMakeRange(0, view->textStorage()->length()),
                                                    [&](NSRange, const NSTextAttributes &a) {
                                                        EXPECT_FALSE(a.backgroundColor);
                                                        return true;
                                                    });
}

// A find copies a text longer than a part of its copy over several turns of
// the main queue. An edit made between the parts starts the copy again: the
// hits marked are those of the text as it stands when the copy ends, each
// on its own characters.
TEST_F(FindBarTest, AnEditBetweenPartsOfAFindsCopyIsFoundInTheTextAsItStands)
{
    std::string text(2 * SlicedTextCopy::kSliceUnits, '.');
    text += "needle\n";
    barFor(text, "notes.txt");
    {
        // The copy's parts after its first wait while this lives.
        platform::dispatch::SliceHold hold;
        EXPECT_FALSE(searchForWithoutWaiting("needle|pin"));
        view->textStorage()->replaceCharactersInRange({0, 0}, std::u16string_view(u"pin"));
    }
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !bar->searching(); }, 120));
    platform::MainLoop::drain();
    ASSERT_EQ(bar->searchResults().size(), 2u);
    EXPECT_EQ(bar->searchResults()[0].range, NSMakeRange(0, 3));
    EXPECT_EQ(bar->searchResults()[1].range, NSMakeRange(text.size() - 7 + 3, 6));
    EXPECT_EQ(bg(0), UIColor::yellowColor());
    EXPECT_EQ(bg(text.size() - 7 + 3), UIColor::yellowColor());
    EXPECT_FALSE(bg(text.size() - 7)) << "no mark off its hit";
}

// A find with over a hundred thousand hits takes its marks off a slice per
// turn when the bar goes. An edit between two slices that takes text out
// before the point reached brings marks not yet taken off behind it: they
// come off all the same, and the text is left without a mark. The same
// when a new find that finds nothing takes them off.
class FindMarksUnderEditTest : public FindBarTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FindMarksUnderEditTest, AnEditWhileMarksComeOffLeavesNoMark)
{
    const bool done = GetParam();
    testsupport::InProcessMainLoopWatch watch;
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "hit hit hit hit\n";
    barFor(text, "hits.txt");
    ASSERT_TRUE(searchFor("hit"));
    ASSERT_EQ(bar->searchResults().size(), 120000u);
    auto storage = view->textStorage();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return bg(text.size() - 4).has_value(); }, 120));
    {
        // The slices after the first wait while this lives.
        platform::dispatch::SliceHold hold;
        if (done) bar->doneButtonClicked();
        else ASSERT_FALSE(searchForWithoutWaiting("no such words")) << "the search runs on its queue";
        if (!done) ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !bar->searching(); }, 120));
        // Some marks are off, most still on.
        ASSERT_FALSE(bg(0).has_value());
        ASSERT_TRUE(bg(text.size() - 4).has_value());
        storage->replaceCharactersInRange({0, 600}, std::u16string_view(u""));
    }
    auto marked = [&] { return storage->nextRangeWithBackgroundColor(0).location != NSNotFound; };
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return !marked(); }, 60))
        << "a mark is left at " << storage->nextRangeWithBackgroundColor(0).location;
    EXPECT_TRUE(watch.reports().empty()) << watch.reports().front();
}

INSTANTIATE_TEST_SUITE_P(FindBar, FindMarksUnderEditTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "done" : "a_find_that_finds_nothing"; });

// Marks put on a slice per turn follow an edit made between two slices: each
// lands on the characters its hit was found on, and a hit whose characters
// the edit changed is not marked.
TEST_F(FindBarTest, AnEditWhileMarksGoOnMovesTheMarksStillToComeWithTheText)
{
    testsupport::InProcessMainLoopWatch watch;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "hit hit hit hit\n";
    barFor(text, "hits.txt");
    auto storage = view->textStorage();
    const std::size_t lastLine = text.size() - 16;
    {
        platform::dispatch::SliceHold hold;
        ASSERT_FALSE(searchForWithoutWaiting("hit"));
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !bar->searching(); }, 120));
        ASSERT_EQ(bar->searchResults().size(), 12000u);
        ASSERT_TRUE(bg(0).has_value()) << "the first slice marks at once";
        ASSERT_FALSE(bg(lastLine).has_value());
        // Out go 600 units before the point reached, and "it" of a hit
        // further on becomes "ot".
        storage->replaceCharactersInRange({0, 600}, std::u16string_view(u""));
        storage->replaceCharactersInRange({lastLine - 600 + 1, 1}, std::u16string_view(u"o"));
    }
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return bg(lastLine - 600 + 12).has_value(); }, 60));
    platform::MainLoop::drain();
    const std::string now = storage->utf8String();
    std::size_t runs = 0;
    for (NSRange r = storage->nextRangeWithBackgroundColor(0); r.location != NSNotFound;
         r = storage->nextRangeWithBackgroundColor(NSMaxRange(r))) {
        // Hits lie a space apart: each marked run is one hit.
        ASSERT_EQ(now.substr(r.location, r.length), "hit") << "a mark at " << r.location;
        ++runs;
    }
    // Every hit but the one changed; those whose start went with the cut
    // were marked before it.
    std::size_t hits = 0;
    for (std::size_t at = now.find("hit"); at != std::string::npos; at = now.find("hit", at + 1)) ++hits;
    EXPECT_EQ(runs, hits);
    EXPECT_FALSE(bg(lastLine - 600).has_value()) << "the changed hit";
    EXPECT_TRUE(watch.reports().empty()) << watch.reports().front();
}

// The hits follow the text: stepping after an edit marks each hit on its
// own characters, and a hit whose characters the edit changed is passed
// over, the current one with it.
TEST_F(FindBarTest, SteppingAfterAnEditMarksTheHitsWhereTheirCharactersAre)
{
    barFor("x1 and x2 and x3 and x4\n");
    ASSERT_TRUE(searchFor("x\\d"));
    ASSERT_EQ(bar->searchResults().size(), 4u);
    bar->nextButtonClicked();
    ASSERT_EQ(bar->currentSearchResultIndex(), 0);
    auto storage = view->textStorage();
    // Five units after the first hit, then the second hit's digit changed.
    storage->replaceCharactersInRange({3, 0}, std::u16string_view(u"new: "));
    storage->replaceCharactersInRange({5 + 8, 1}, std::u16string_view(u"y"));
    ASSERT_EQ(storage->utf8String(), "x1 new: and xy and x3 and x4\n");
    ASSERT_EQ(bar->searchResults().size(), 3u) << "the changed hit is gone";
    EXPECT_EQ(bar->searchResults()[1].range, NSMakeRange(5 + 14, 2));
    EXPECT_EQ(bar->currentSearchResultIndex(), 0);

    bar->nextButtonClicked();
    EXPECT_EQ(bar->currentSearchResultIndex(), 1);
    // The hit left goes back to yellow, the one stepped to turns orange,
    // each on its own characters; nothing else is orange. (Text typed
    // beside a mark takes its colour, as typing does.)
    const std::string now = storage->utf8String();
    for (std::size_t i = 0; i < now.size(); ++i) {
        const auto colour = bg(i);
        if (i == 0 || i == 1 || i == 26 || i == 27) EXPECT_EQ(colour, UIColor::yellowColor()) << i;
        else if (i == 19 || i == 20) EXPECT_EQ(colour, UIColor::orangeColor()) << i;
        else EXPECT_NE(colour, UIColor::orangeColor()) << "the current mark off its hit at " << i;
    }

    // The current hit's characters changed: the next step starts again.
    storage->replaceCharactersInRange({19, 2}, std::u16string_view(u"zz"));
    EXPECT_EQ(bar->currentSearchResultIndex(), -1);
    bar->nextButtonClicked();
    EXPECT_EQ(bar->currentSearchResultIndex(), 0);
    EXPECT_EQ(bg(0), UIColor::orangeColor());
}

TEST_F(FindBarTest, NothingToStepAndEmptyPatternsClearTheMarks)
{
    barFor("abc abc");
    int nexts = 0;
    bar->setNextButtonAction([&](CodeEditorSearchView &) { ++nexts; });
    bar->nextButtonClicked();
    EXPECT_EQ(nexts, 0) << "no results: nothing, no callback";
    ASSERT_TRUE(searchFor("abc"));
    EXPECT_EQ(bg(0), UIColor::yellowColor());
    ASSERT_TRUE(searchFor("   "));
    EXPECT_TRUE(bar->searchResults().empty());
    EXPECT_FALSE(bg(0)) << "a blank pattern clears every mark";
}

TEST_F(FindBarTest, DoneStopsARunawayPattern)
{
    // Catastrophic backtracking: without a stop this runs for ages.
    barFor(std::string(64, 'a') + "c");
    bar->searchBar()->textField()->simulateReplaceAll("(a+)+b");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return bar->searching(); }, 60));
    bar->doneButtonClicked();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !bar->searching(); }, 120));
    EXPECT_TRUE(bar->searchResults().empty()) << "an aborted search shows nothing";
}

TEST_F(FindBarTest, AnOlderSearchEndingAfterANewerOneLeavesTheNewerResults)
{
#if MORDAX_SANITIZER_HOOKS
    // "a" has more than 2048 hits, "ab" three: the search for "a" is held
    // where its list of hits grows past 2048 (freeing the old list, a size
    // no other search frees) until the search for "ab" has shown its hits.
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "a ";
    text += "ab ab ab";
    barFor(text);
    ASSERT_TRUE(waitIdle());
    FreeGate &gate = FreeGate::shared();
    gate.arm(2048 * sizeof(CESearchResult));
    ASSERT_FALSE(searchForWithoutWaiting("a"));
    bool held = platform::MainLoop::runUntil([&] { return gate.held(); }, 120);
    if (!held) gate.open();
    ASSERT_TRUE(held);

    searchForWithoutWaiting("ab");
    bool newer = platform::MainLoop::runUntil([&] { return bar->searchResults().size() == 3; }, 120);
    gate.open();
    ASSERT_TRUE(newer);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !bar->searching(); }, 120));
    platform::MainLoop::drain();

    ASSERT_EQ(bar->searchResults().size(), 3u);
    EXPECT_EQ(bar->searchResults()[0].searchKey, "ab");
    EXPECT_FALSE(bg(0)) << "a hit of the older search is marked";
    EXPECT_EQ(bg(text.size() - 2), UIColor::yellowColor());
#else
    GTEST_SKIP() << "holds a thread at a free through the sanitizer's allocator hooks";
#endif
}

TEST_F(FindBarTest, WithTheEditorGoneSearchesFindNothing)
{
    barFor("abc");
    view.reset();
    bar->searchBar()->textField()->simulateReplaceAll("a");
    platform::MainLoop::runFor(0.1);
    platform::MainLoop::drain();
    EXPECT_TRUE(bar->searchResults().empty());
    EXPECT_FALSE(bar->searching());
    bar->dismissSearchViewWithAnimation(false);
    EXPECT_FALSE(bar->superview());
}

// --- Pickers

class PickerTest : public EditorTest {};

TEST_F(PickerTest, TheSyntaxPickerListsEverySyntaxAndChecksTheOneInForce)
{
    for (auto [file, checked] : std::vector<std::pair<std::string, std::string>>{{"main.c", "C"}, {"README", ""}}) {
        makeView(file);
        auto picker = view->settings()->controllerForSyntaxDefinitionSetting();
        auto table = picker->tableView();
        EXPECT_EQ(picker->title(), "Syntax Definition");
        EXPECT_EQ(picker->preferredContentSize().width, 320);
        EXPECT_EQ(picker->preferredContentSize().height, 600);
        ASSERT_EQ(picker->options().size(), 24u);
        EXPECT_EQ(picker->options().front().first, "Plain text");
        EXPECT_EQ(picker->options().back().first, "Lua");
        int checks = 0;
        for (int r = 0; r < 24; ++r) {
            auto cell = picker->tableViewCellForRowAtIndexPath(*table, {0, r});
            if (cell->accessoryType() == UITableViewCellAccessoryType::Checkmark) {
                ++checks;
                EXPECT_EQ(cell->textLabel()->text(), checked);
            }
        }
        EXPECT_EQ(checks, checked.empty() ? 0 : 1) << file;
        waitIdle();
        view.reset();
    }
}

TEST_F(PickerTest, PickingAThemeAppliesItStoresItAndTellsTheCaller)
{
    makeView();
    view->setText("return 1;\n");
    ASSERT_TRUE(waitIdle());
    auto picker = view->settings()->controllerForThemeSetting();
    auto table = picker->tableView();
    EXPECT_EQ(picker->title(), "Theme");
    EXPECT_EQ(picker->preferredContentSize().height, 440);
    ASSERT_EQ(picker->options().size(), 10u);
    std::vector<std::string> told;
    picker->setSelectedAction([&](const std::string &name) { told.push_back(name); });
    UIColor before = view->backgroundColor();
    int row = 0;
    while (picker->options()[static_cast<std::size_t>(row)].first != "Midnight") ++row;
    ASSERT_TRUE(table->simulateTapRow({0, row}));
    EXPECT_EQ(told, std::vector<std::string>{"Midnight"});
    EXPECT_EQ(picker->selectedThemeName(), "Midnight");
    EXPECT_NE(view->backgroundColor(), before);
    EXPECT_EQ(view->backgroundColor(), view->theme()->backgroundColor());
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(CODE_EDITOR_THEME_KEY), "Midnight");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->textStorage()->attributesAtIndex(0).foregroundColor,
              view->theme()->lookupForeColorForScope("keyword.control.c"))
        << "the text is coloured afresh in the new theme";
    EXPECT_EQ(picker->tableViewCellForRowAtIndexPath(*table, {0, row})->accessoryType(),
              UITableViewCellAccessoryType::Checkmark);

    // The next editor starts with the stored theme.
    auto next = CodeEditorView::make(CGRectMake(0, 0, 320, 480), "other.c");
    EXPECT_EQ(next->theme()->themeName(), "Midnight");
}

TEST_F(PickerTest, PickingTheSyntaxInForceLoadsItAgainAndAPickerOutlivingItsEditorDoesNothing)
{
    makeView();
    view->setText("return 1;\n");
    ASSERT_TRUE(waitIdle());
    auto picker = view->settings()->controllerForSyntaxDefinitionSetting();
    auto table = picker->tableView();
    std::vector<std::string> told;
    picker->setSelectedAction([&](const std::string &name) { told.push_back(name); });
    auto oldBuffer = view->syntax()->buf();
    int row = 0;
    while (picker->options()[static_cast<std::size_t>(row)].first != "C") ++row;
    ASSERT_TRUE(table->simulateTapRow({0, row}));
    EXPECT_NE(view->syntax()->buf(), oldBuffer) << "loaded again";
    EXPECT_EQ(told, std::vector<std::string>{"C"});
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->textStorage()->attributesAtIndex(0).foregroundColor,
              view->theme()->lookupForeColorForScope("keyword.control.c"));

    view.reset();
    ASSERT_TRUE(table->simulateTapRow({0, 1}));
    EXPECT_EQ(told.back(), "JavaScript");
    for (int r = 0; r < 24; ++r)
        EXPECT_NE(picker->tableViewCellForRowAtIndexPath(*table, {0, r})->accessoryType(),
                  UITableViewCellAccessoryType::Checkmark);
}
