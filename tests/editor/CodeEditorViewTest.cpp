// The editor view's colouring with the real C grammar and a shipped theme:
// the window rule, loads small and large, long lines, typing (auto-indent,
// the freeze, cancelling a whole-text pass), and the view or its syntax
// changing under a running pass.
#include "EditorFixture.h"

#include "editor/CodeEditorKeyboardView.h"
#include "mordax_build_config.h"
#include "platform/foundation/Utf8.h"
#include "tests/support/common/ConsoleScript.h"

#include <bundles/index.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <shared_mutex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>


using namespace editortest;

namespace {

struct WindowCase {
    const char *name;
    std::string text;
    std::size_t L, N;
    NSRange window;
};

std::string lines(int count, int width)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(static_cast<std::size_t>(width), 'a') + "\n";
    return out;
}

} // namespace

TEST(EditorWindowRule, WindowForAnEdit)
{
    const std::vector<WindowCase> cases = {
        // Short lines: widened to the whole lines around the look-behind.
        {"short lines", "int a;\nint b;\n", 8, 1, {0, 14}},
        {"look-behind of 128 over lines of 41", lines(20, 40), 400, 1, {246, 164}},
        {"edit at the start", lines(3, 10), 0, 0, {0, 11}},
        // A long line: the span itself while it is short, else the edit.
        {"long line, short span", std::string(2000, 'x'), 1000, 1, {872, 129}},
        {"long line, long edit", std::string(2000, 'x'), 1000, 600, {1000, 600}},
        {"whole text of 3,000", std::string(3000, 'x'), 0, 3000, {0, 3000}},
        {"line range exactly 512", lines(1, 511), 100, 1, {0, 512}},
        {"line range of 513", lines(1, 512), 200, 1, {72, 129}},
        // Nothing there: an empty window.
        {"empty text", "", 0, 0, {0, 0}},
        {"past a text that became shorter", "abc", 10, 2, {0, 3}},
    };
    for (auto &c : cases) {
        NSTextStorage storage(c.text);
        NSRange w = CodeEditorSyntax::windowForRange(storage, NSMakeRange(c.L, c.N));
        EXPECT_EQ(w.location, c.window.location) << c.name;
        EXPECT_EQ(w.length, c.window.length) << c.name;
    }
}

// A whole-text pass copies the text a slice at a time: whatever edits land
// between its slices, the copy it ends with is the text as it then stands.
TEST(EditorWholeTextCopy, EndsAsTheTextStandsWhateverIsEditedBetweenSlices)
{
    struct Edit {
        std::size_t afterSlice;
        NSRange range;
        std::u16string text;
    };
    struct CopyCase {
        const char *name;
        std::u16string text;
        std::size_t sliceUnits;
        std::vector<Edit> edits;
        std::string copied;
    };
    const std::vector<CopyCase> cases = {
        {"no edit", u"abcdefgh", 3, {}, "abcdefgh"},
        {"a longer start after the first slice", u"abcdefgh", 3, {{1, {0, 1}, u"XY"}}, "XYbcdefgh"},
        {"a shorter text after the second slice", u"abcdefgh", 3, {{2, {1, 4}, u""}}, "afgh"},
        {"edits after two slices", u"abcdefgh", 2, {{1, {7, 1}, u"H"}, {3, {0, 0}, u">"}}, ">abcdefgH"},
        {"units past ASCII", u"a\u00e9b", 1, {}, "a\x7f" "b"},
        {"a NUL ends it", std::u16string(u"ab\0cd", 5), 2, {}, "ab"},
    };
    for (auto &c : cases) {
        auto storage = std::make_shared<NSTextStorage>();
        storage->replaceCharactersInRange(NSMakeRange(0, 0), std::u16string_view(c.text));
        uint64_t generation = 1;
        CodeEditorSyntax::WholeTextCopy copy;
        std::size_t slices = 0;
        bool done = false;
        while (!done && slices < 100) {
            done = CodeEditorSyntax::copyWholeTextSlice(*storage, generation, copy, c.sliceUnits);
            ++slices;
            for (auto &edit : c.edits)
                if (edit.afterSlice == slices) {
                    storage->replaceCharactersInRange(edit.range, std::u16string_view(edit.text));
                    ++generation;
                    done = false;
                }
        }
        EXPECT_TRUE(done) << c.name;
        EXPECT_EQ(copy.bytes, c.copied) << c.name;
        EXPECT_EQ(copy.generation, generation) << c.name;
    }
}

class ColouringTest : public EditorTest {};

// Holds the syntax buffer with a parse that waits for the grammar index held
// here, then asks for a forced whole-text pass and waits until it stands at
// the buffer with its text copied. release() lets both go on.
class PassHeldAtTheBuffer {
public:
    explicit PassHeldAtTheBuffer(CodeEditorView &view)
        : index_(bundles::index_mutex()), buffer_(view.syntax()->buf())
    {
        occupier_ = std::thread([this, buffer = buffer_] {
            {
                std::lock_guard<std::mutex> lock(m_);
                occupierId_ = std::this_thread::get_id();
            }
            buffer->parse(u"int y;");
        });
        platform::Delay::setObserver([this](double s) {
            std::lock_guard<std::mutex> lock(m_);
            if (s == 0.1 && std::this_thread::get_id() != occupierId_ && !platform::dispatch::isMainThread())
                atBuffer_ = true;
        });
        held_ = platform::MainLoop::runUntil([&] { return buffer_->busy(); }, 60);
        // Forced: an unforced pass would be skipped, the text being coloured.
        view.syntax()->fullSyntaxColor(true);
        held_ = held_ && platform::MainLoop::runUntil([&] {
            std::lock_guard<std::mutex> lock(m_);
            return atBuffer_;
        }, 120);
    }
    ~PassHeldAtTheBuffer()
    {
        release();
        platform::Delay::setObserver({});
    }
    bool held() const { return held_; }
    void release()
    {
        if (index_.owns_lock()) index_.unlock();
        if (occupier_.joinable()) occupier_.join();
    }

private:
    std::unique_lock<std::shared_mutex> index_;
    std::shared_ptr<SyntaxBuffer> buffer_;
    std::mutex m_;
    bool atBuffer_ = false, held_ = false;
    std::thread::id occupierId_;
    std::thread occupier_;
};



TEST_F(ColouringTest, ASmallLoadIsColouredByOneWindowPassWithoutAWholeTextPass)
{
    makeView();
    std::string text = cSource(3000);
    ASSERT_LT(text.size(), 4096u);
    view->setText(text);
    ASSERT_TRUE(waitIdle());
    UIColor keyword = view->theme()->lookupForeColorForScope("keyword.control.c");
    ASSERT_NE(keyword, view->theme()->foregroundColor());
    EXPECT_EQ(fg(offsetOf("return")), keyword);
    EXPECT_EQ(fg(text.rfind("return")), keyword) << "the window was the whole text";
    EXPECT_EQ(fg(text.rfind("\"text\"")), view->theme()->lookupForeColorForScope("string.quoted.double.c"));
    EXPECT_FALSE(view->syntax()->fullSyntaxDone()) << "no whole-text pass runs until the user edits";
}

TEST_F(ColouringTest, ALargeLoadIsColouredAtItsStartAtOnceThenWhole)
{
    WaitGate gate;
    gate.install();
    makeView();
    std::string text = cSource(40000);
    view->setText(text);
    // Reset to the theme's text colour at once, before any pass.
    UIColor plain = view->theme()->foregroundColor();
    UIColor keyword = view->theme()->lookupForeColorForScope("keyword.control.c");
    std::size_t first = offsetOf("return"), last = text.rfind("return");
    EXPECT_EQ(fg(last), plain);
    EXPECT_TRUE(view->syntax()->fullSyntaxInBackground() || view->syntax()->pendingWindowPasses() > 0);

    // The forced whole-text pass waits for the first window.
    gate.waitHeld();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return fg(first) == keyword; }, 120));
    EXPECT_EQ(fg(last), plain) << "only the first window so far";
    EXPECT_FALSE(view->syntax()->fullSyntaxDone());

    gate.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(fg(last), keyword);
    EXPECT_TRUE(view->syntax()->fullSyntaxDone());
}

namespace {

// JSON of about `bytes` bytes: one object per line, keys, strings, numbers
// and constants, so its colours change many times a line.
std::string jsonSource(std::size_t bytes)
{
    std::string out = "[\n";
    for (int i = 0; out.size() < bytes; ++i)
        out += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
               "\", \"ok\": true, \"none\": null, \"ratio\": " + std::to_string(i % 97) + ".5},\n";
    out += "  {\"last\": 424242}\n]\n";
    return out;
}

} // namespace

// A whole-text pass lays its colours one slice per turn of the main queue:
// a block queued meanwhile (a tap, a console command) is served before the
// colouring has finished, not after all of it.
TEST_F(ColouringTest, ABlockQueuedWhileAWholeTextPassLaysItsColoursIsServedBeforeItsEnd)
{
    makeView("data.json");
    const std::string text = jsonSource(300 * 1024);
    view->setText(text);
    auto syntax = view->syntax();
    const std::size_t last = text.rfind("424242");
    const UIColor plain = view->theme()->foregroundColor();
    const UIColor number = view->theme()->lookupForeColorForScope("constant.numeric.json");
    ASSERT_NE(number, plain);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return syntax->wholeTextSlicesApplied() >= 1; }, 300));

    bool served = false;
    int slicesPendingThen = 0;
    std::optional<UIColor> lastThen;
    platform::dispatch::async(platform::dispatch::main(), [&] {
        served = true;
        slicesPendingThen = syntax->wholeTextSlicesPending();
        lastThen = fg(last);
    });
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return served; }, 300));
    EXPECT_GT(slicesPendingThen, 0) << "served while the colours were still being laid";
    EXPECT_EQ(lastThen, plain) << "the end of the text was not coloured yet";

    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(fg(last), number);
    EXPECT_TRUE(syntax->fullSyntaxDone());
    EXPECT_GT(syntax->wholeTextSlicesApplied(), 2u);
}

// Console commands typed while a large JSON is being coloured are answered
// without laying one slice of its colours: the screen prints at once, and
// the colouring goes on afterwards.
TEST_F(ColouringTest, ConsoleCommandsWhileAWholeTextPassLaysItsColoursRunNoneOfItsSlices)
{
    makeView("data.json");
    view->setText(jsonSource(300 * 1024));
    auto syntax = view->syntax();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return syntax->wholeTextSlicesApplied() >= 1; }, 300));
    auto controller = std::make_shared<UIViewController>();
    controller->view()->addSubview(view);
    testsupport::ConsoleScreen ui;
    ui.show(controller);

    const auto before = syntax->wholeTextSlicesApplied();
    auto t = ui.drive("screen\nscreen\nscreen\n");
    EXPECT_EQ(ui.refused, 0) << t;
    EXPECT_NE(t.find("| [", t.rfind("> screen")), std::string::npos) << t;
    EXPECT_EQ(syntax->wholeTextSlicesApplied(), before);
    EXPECT_GT(syntax->wholeTextSlicesPending(), 0);

    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(syntax->fullSyntaxDone());
}

TEST_F(ColouringTest, ALineOverTheLimitLeavesTheWholeTextUncoloured)
{
    for (std::size_t length : {1024u, 1025u}) {
        makeView();
        std::string longLine = "int x; // " + std::string(length - 10, 'a');
        ASSERT_EQ(longLine.size(), length);
        std::string text = "return 1;\n" + longLine + "\r\nreturn 2;\n";
        view->setText(text);
        ASSERT_TRUE(waitIdle());
        bool coloured = fg(0).has_value();
        EXPECT_EQ(coloured, length == 1024) << length;
        EXPECT_EQ(view->noColors(), length == 1025) << length;
        if (length == 1025) {
            // Later edits are not coloured either.
            view->textStorage()->replaceCharactersInRange(NSMakeRange(0, 0), std::string_view("while(1);\n"));
            ASSERT_TRUE(waitIdle());
            view->textStorage()->enumerateAttributesInRange(
                NSMakeRange(0, view->textStorage()->length()), [&](NSRange, const NSTextAttributes &a) {
                    EXPECT_FALSE(a.foregroundColor);
                    return true;
                });
        }
        waitIdle();
        view.reset();
    }
}

TEST_F(ColouringTest, ReturnIndentsLikeTheLineAbove)
{
    struct Case {
        std::string text;
        std::size_t caret;
        bool autoSpace;
        std::string after;
    } cases[] = {
        {"\t| x = 1", 8, true, "\t| x = 1\n\t| "},
        {"  a\n    b", 9, true, "  a\n    b\n    "},
        {"  ab", 3, true, "  a\n  b"},
        {"x", 1, true, "x\n"},
        {"\t| x = 1", 8, false, "\t| x = 1\n"},
    };
    for (auto &c : cases) {
        makeView();
        view->setAutoSpaceForNewLine(c.autoSpace);
        view->setText(c.text);
        view->setSelectedRange(NSMakeRange(c.caret, 0));
        view->simulateTyping("\n");
        EXPECT_EQ(view->text(), c.after);
        EXPECT_EQ(view->selectedRange().location, platform::utf16FromUTF8(c.after).size() -
                                                      platform::utf16FromUTF8(c.text.substr(c.caret)).size());
        view->resignFirstResponder();
        waitIdle();
        view.reset();
    }
}

TEST_F(ColouringTest, ReturnFreezesScrollingLongerOnASlowDevice)
{
    struct Case {
        const char *model;
        double freeze;
    } cases[] = {{"iPhone6,1", 0.5}, {"iPhone3,1", 1.0}, {"iPod4,1", 1.0}, {"iPad2,1", 0.5}};
    for (auto &c : cases) {
        UIDevice::currentDevice().setModelIdentifier(c.model);
        std::vector<double> waits;
        platform::Delay::setObserver([&](double s) {
            if (platform::dispatch::isMainThread()) waits.push_back(s);
        });
        makeView();
        view->setText("int x;");
        view->setSelectedRange(NSMakeRange(6, 0));
        view->becomeFirstResponder();
        waits.clear();
        view->textViewShouldChangeTextInRangeReplacementText(*view, NSMakeRange(6, 0), "\n");
        // The freeze, then the whole-text pass a second after the change
        // (the indenting replacement is a change).
        EXPECT_EQ(waits, (std::vector<double>{c.freeze, 1.0})) << c.model;
        EXPECT_TRUE(view->disableContentOffset());
        CGPoint before = view->contentOffset();
        view->setContentOffset(CGPointMake(0, 200));
        view->setContentOffsetAnimated(CGPointMake(0, 300), true);
        EXPECT_EQ(view->contentOffset().y, before.y) << "scrolling is frozen";
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !view->disableContentOffset(); }, 60));
        view->setContentOffset(CGPointMake(0, 200));
        EXPECT_EQ(view->contentOffset().y, 200);
        platform::Delay::setObserver({});
        view->resignFirstResponder();
        waitIdle();
        view.reset();
    }
}

TEST_F(ColouringTest, WholeTextPassesAreScheduledOnceASecondAfterAChange)
{
    std::vector<double> waits;
    platform::Delay::setObserver([&](double s) {
        if (platform::dispatch::isMainThread()) waits.push_back(s);
    });
    makeView();
    view->setText(cSource(2000));
    ASSERT_TRUE(waitIdle());
    ASSERT_FALSE(view->syntax()->fullSyntaxDone());
    waits.clear();
    view->textViewDidChange(*view);
    view->textViewDidChange(*view);
    EXPECT_EQ(waits, std::vector<double>{1.0}) << "a request during the wait is dropped";
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(view->syntax()->fullSyntaxDone());
    platform::Delay::setObserver({});
}

TEST_F(ColouringTest, TypingDropsTheRunningWholeTextPass)
{
    makeView();
    std::string text = cSource(20000);
    view->setText(text);
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(view->syntax()->fullSyntaxDone());

    // Occupy the syntax buffer (a parse that waits for the grammar index
    // held here), so the whole-text pass stops at the buffer with its text
    // copied; the user then types.
    PassHeldAtTheBuffer pass(*view);
    ASSERT_TRUE(pass.held());
    EXPECT_TRUE(view->syntax()->fullSyntaxInBackground());
    view->textViewShouldChangeTextInRangeReplacementText(*view, NSMakeRange(0, 0), "x");
    pass.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(view->syntax()->fullSyntaxDone()) << "the dropped pass leaves the mark clear";
    EXPECT_FALSE(view->syntax()->cancelledFullBackgroundSyntax());

    view->scheduleFullSyntaxColor();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(view->syntax()->fullSyntaxDone()) << "the next scheduled pass runs again";
    platform::Delay::setObserver({});
}

TEST_F(ColouringTest, AWholeTextPassDropsItsColoursWhenTheTextChangedAfterItsCopy)
{
    makeView();
    view->setText(cSource(30000));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(view->syntax()->fullSyntaxDone());

    // A forced pass copies the text, then waits for the buffer.
    PassHeldAtTheBuffer pass(*view);
    ASSERT_TRUE(pass.held());
    // Two characters in front of everything the pass copied.
    view->textStorage()->replaceCharactersInRange(NSMakeRange(0, 0), std::u16string_view(u"xy"));
    pass.release();
    ASSERT_TRUE(waitIdle());

    EXPECT_FALSE(view->syntax()->fullSyntaxDone()) << "its colours were not applied";
    // The colours stay on their characters: a comment far down starts after
    // a plain newline and is a comment to its last character.
    std::string comment = "/* block 250 */";
    std::size_t at = offsetOf(comment);
    ASSERT_NE(at, std::string::npos);
    UIColor commentColour = *fg(at + 3);
    EXPECT_NE(fg(at - 1), commentColour);
    EXPECT_EQ(fg(at), commentColour);
    EXPECT_EQ(fg(at + comment.size() - 1), commentColour);

    view->scheduleFullSyntaxColor();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(view->syntax()->fullSyntaxDone()) << "the next pass colours the text";
    EXPECT_EQ(fg(at + comment.size() - 1), commentColour);
}

TEST_F(ColouringTest, AKeystrokeThatStopsTheWholeTextPassGetsItsWindowColoured)
{
#if MORDAX_SANITIZER_HOOKS
    makeView();
    std::string text = cSource(20000);
    view->setText(text);
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(view->syntax()->fullSyntaxDone());
    auto syntax = view->syntax();
    auto buffer = syntax->buf();

    // The edited line, on the first screen, and an equal line further down
    // that the load coloured. A letter is typed into the comment.
    const std::string line = "    // line comment";
    const std::size_t body = 6, typedAt = line.find(" comment");
    std::size_t edited = offsetOf(line), reference = offsetOf(line, edited + 1);
    ASSERT_NE(reference, std::string::npos);
    ASSERT_TRUE(fg(reference + body + 1).has_value());
    UIColor comment = *fg(reference + body + 1);
    ASSERT_NE(comment, view->theme()->foregroundColor());

    // A forced pass takes the buffer, then waits for the grammar index held
    // here: it is mid-parse with its text copied (as long as the text, plus
    // its terminator).
    std::unique_lock<std::shared_mutex> index(bundles::index_mutex());
    syntax->fullSyntaxColor(true);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return buffer->busy(); }, 120));

    // The keystroke, in a line whose colours are taken off first, so that
    // only its own window pass can put them back (on the comment it is
    // typed into). Its window pass waits for the buffer.
    std::mutex m;
    bool windowWaits = false;
    struct ObserverReset {
        ~ObserverReset() { platform::Delay::setObserver({}); }
    } observerReset;
    platform::Delay::setObserver([&](double s) {
        std::lock_guard<std::mutex> lock(m);
        if (s == 0.1 && !platform::dispatch::isMainThread()) windowWaits = true;
    });
    view->textStorage()->removeAttribute(NSAttribute::ForegroundColor, NSMakeRange(edited, line.size()));
    ASSERT_TRUE(view->textViewShouldChangeTextInRangeReplacementText(*view, NSMakeRange(edited + typedAt, 0), "x"));
    view->textStorage()->replaceCharactersInRange(NSMakeRange(edited + typedAt, 0), std::u16string_view(u"x"));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return windowWaits;
    }, 120));

    // The pass stops at its next line and hands the buffer over; it is held
    // where it lets go of its copy of the text until the window pass is done.
    FreeGate &gate = FreeGate::shared();
    gate.arm(text.size() + 1);
    index.unlock();
    bool done = platform::MainLoop::runUntil([&] { return syntax->pendingWindowPasses() == 0 && gate.held(); }, 120);
    gate.open();
    ASSERT_TRUE(done);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(syntax->fullSyntaxDone()) << "the stopped pass applied nothing";
    EXPECT_FALSE(syntax->fullSyntaxInBackground());

    // The typed comment has the colours of its equal line, the typed letter
    // those of the letter before it.
    ASSERT_EQ(offsetOf("    // linex comment"), edited);
    for (std::size_t i = body; i <= line.size(); ++i) {
        std::size_t from = i < typedAt ? i : i - 1;
        EXPECT_EQ(fg(edited + i), fg(reference + 1 + from)) << "at " << i << " of the typed line";
    }
    EXPECT_EQ(fg(edited + typedAt), comment);
#else
    GTEST_SKIP() << "holds a thread at a free through the sanitizer's allocator hooks";
#endif
}

TEST_F(ColouringTest, TheViewGoingAwayMidPassEndsItsPassesQuietly)
{
    WaitGate gate;
    gate.install();
    makeView();
    view->setText(cSource(30000));
    gate.waitHeld(); // the whole-text pass waits for the first window
    std::weak_ptr<CodeEditorSyntax> syntax = view->syntax();
    std::weak_ptr<SyntaxBuffer> buffer = view->syntax()->buf();
    view.reset();
    EXPECT_FALSE(syntax.expired()) << "the passes keep the syntax manager";
    gate.release();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return syntax.expired() && buffer.expired(); }, 120));
    platform::MainLoop::drain();
}

TEST_F(ColouringTest, ASyntaxChangeMidPassKeepsThePassBufferUntilItEnds)
{
    WaitGate gate;
    gate.install();
    makeView();
    std::string text = cSource(30000);
    view->setText(text);
    gate.waitHeld();
    std::weak_ptr<SyntaxBuffer> old = view->syntax()->buf();
    view->changeSyntax("C++");
    view->changeTheme("Midnight");
    EXPECT_EQ(view->syntax()->syntaxName(), "C++");
    EXPECT_FALSE(old.expired()) << "the held pass still uses the C buffer";
    gate.release();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(old.expired());
    UIColor keyword = view->theme()->lookupForeColorForScope("keyword.control.c++");
    EXPECT_EQ(view->theme()->themeName(), "Midnight");
    EXPECT_EQ(fg(text.rfind("return")), keyword);
    EXPECT_EQ(view->backgroundColor(), view->theme()->backgroundColor());
}

// A pass counts as pending until it has let go of everything it holds: one
// that outlived a syntax change holds the only reference to the old buffer,
// and is held where its thread frees that buffer. Waiting for the counts to
// reach 0 is how an editor's owner knows the engine's objects are free (the
// tools do so before the exit lists the objects still alive).
TEST_F(ColouringTest, APassCountsAsPendingUntilItHasLetGoOfTheBufferItColouredWith)
{
#if MORDAX_SANITIZER_HOOKS
    struct Case {
        const char *name;
        std::function<void(CodeEditorSyntax &)> start;
        std::function<int(const CodeEditorSyntax &)> pending;
    };
    const std::vector<Case> cases = {
        {"window pass", [](CodeEditorSyntax &s) { s.queueWindowPass(NSMakeRange(0, 200)); },
         [](const CodeEditorSyntax &s) { return s.pendingWindowPasses(); }},
        {"whole-text pass", [](CodeEditorSyntax &s) { s.fullSyntaxColor(true); },
         [](const CodeEditorSyntax &s) { return s.pendingFullPasses(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeView();
        view->setText(cSource(2000));
        ASSERT_TRUE(waitIdle());
        auto syntax = view->syntax();
        // The pass takes the C buffer, then waits for the main queue to copy
        // its text; meanwhile the syntax changes and only the pass holds it.
        const void *oldBuffer = syntax->buf().get();
        c.start(*syntax);
        syntax->setSyntaxName("C++");
        ASSERT_NE(syntax->buf().get(), oldBuffer);
        FreeGate &gate = FreeGate::shared();
        gate.armAt(oldBuffer);
        bool held = platform::MainLoop::runUntil([&] { return gate.held(); }, 120);
        int pendingThen = c.pending(*syntax);
        gate.open();
        ASSERT_TRUE(held) << "the pass let go of the old buffer on its thread";
        EXPECT_EQ(pendingThen, 1) << "the pass was counted done while it still held the buffer";
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(c.pending(*syntax), 0);
    }
#else
    GTEST_SKIP() << "holds a thread at a free through the sanitizer's allocator hooks";
#endif
}

// A theme or a syntax picked for a long text colours it where it stands:
// the text is not set again, the caret and the finished layout stay, and
// the whole text, its start and its end, takes the new colours as the
// passes land.
TEST_F(ColouringTest, AThemeOrASyntaxPickedColoursTheTextWhereItStands)
{
    makeView();
    const std::string text = cSource(30000);
    view->setText(text);
    ASSERT_TRUE(waitIdle());
    auto storage = view->textStorage();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return view->layoutManager()->layoutIsComplete(); }, 120));
    view->setSelectedRange({100, 0});
    const uint64_t version = storage->textVersion();
    struct Pick {
        const char *name;
        std::function<void()> pick;
        const char *scope;
    };
    const Pick picks[] = {
        {"theme", [&] { view->changeTheme("Midnight"); }, "keyword.control.c"},
        {"syntax", [&] { view->changeSyntax("C++"); }, "keyword.control.c++"},
    };
    for (const auto &p : picks) {
        const auto before = fg(text.rfind("return"));
        p.pick();
        EXPECT_EQ(storage->textVersion(), version) << p.name << ": the text is not set again";
        EXPECT_EQ(view->selectedRange(), NSMakeRange(100, 0)) << p.name;
        EXPECT_TRUE(view->layoutManager()->layoutIsComplete()) << p.name << ": nothing is laid out again";
        ASSERT_TRUE(waitIdle()) << p.name;
        const UIColor keyword = view->theme()->lookupForeColorForScope(p.scope);
        EXPECT_EQ(fg(text.find("return")), keyword) << p.name;
        EXPECT_EQ(fg(text.rfind("return")), keyword) << p.name;
        if (std::string(p.name) == "theme") EXPECT_NE(before, keyword) << "the colours changed";
    }
    EXPECT_EQ(view->text(), text);
}

// A parse of the syntax buffer's whole text is held between two lines, with
// the buffer, the grammar index's lock and the grammar in its hands; the
// view's own forced pass waits for the buffer. Picking a syntax meanwhile
// completes at once and stops the view's pass.
TEST_F(ColouringTest, PickingASyntaxDuringAPassWaitsForNoPass)
{
    makeView();
    std::string text = cSource(30000);
    view->setText(text);
    ASSERT_TRUE(waitIdle());
    auto syntax = view->syntax();
    auto buffer = syntax->buf();

    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false, passWaits = false;
    std::thread::id holderId;
    std::thread holder([&] {
        {
            std::lock_guard<std::mutex> lock(m);
            holderId = std::this_thread::get_id();
        }
        int lines = 0;
        buffer->parseWholeText(text, [&] {
            if (++lines != 2) return false;
            std::unique_lock<std::mutex> lock(m);
            held = true;
            cv.wait(lock, [&] { return released; });
            return false;
        });
    });
    auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            released = true;
        }
        cv.notify_all();
        if (holder.joinable()) holder.join();
    };
    struct ObserverReset {
        ~ObserverReset() { platform::Delay::setObserver({}); }
    } observerReset;
    platform::Delay::setObserver([&](double s) {
        std::lock_guard<std::mutex> lock(m);
        if (s == 0.1 && std::this_thread::get_id() != holderId && !platform::dispatch::isMainThread()) passWaits = true;
    });
    bool ready = platform::MainLoop::runUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return held;
    }, 120);
    syntax->fullSyntaxColor(true);
    ready = ready && platform::MainLoop::runUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return passWaits;
    }, 120);
    if (!ready) release();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(syntax->fullSyntaxInBackground());

    view->changeSyntax("C++");
    EXPECT_EQ(syntax->syntaxName(), "C++");
    EXPECT_NE(syntax->buf(), buffer);
    EXPECT_TRUE(syntax->cancelledFullBackgroundSyntax()) << "the view's pass is told to stop";
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_FALSE(released) << "the held parse went on";
    }
    release();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(fg(text.rfind("return")), view->theme()->lookupForeColorForScope("keyword.control.c++"));
}

// At exit the engine lists the objects still alive. The grammar indexes and
// the parse server live as long as the process and are not in the list: an
// editor that loaded C twice, coloured with it and went away leaves only a
// scope leaked on purpose.
TEST_F(ColouringTest, AtExitOnlyRealLeaksAreListed)
{
#if !OAK_WATCH_LEAKS
    GTEST_SKIP() << "the live-instance counters are left out of this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto colourThenExit = [&] {
        makeView();
        view->setText(cSource(30000));
        bool idle = waitIdle();
        view->changeSyntax("C");
        idle = waitIdle() && idle;
        view.reset();
        platform::MainLoop::drain();
        static auto *leaked = new scope::scope_t("leaked.on.purpose"); // still reachable
        (void)leaked;
        exit(idle ? 0 : 1);
    };
    EXPECT_EXIT(colourThenExit(), testing::ExitedWithCode(0),
                "^Shared/include/oak/debug/OakWatchLeaks\t~helper_t\t32\t   1: scope_t\n"
                "Shared/include/oak/debug/OakWatchLeaks\t~helper_t\t32\t   1: scope_t::node_t\n$");
}

namespace {

// The tokenize tool's rows for a file: line, start, end, scope path.
struct TokenRow {
    std::size_t line, start, end;
    std::string path;
};

std::vector<TokenRow> tokenize(const std::string &file)
{
    std::string command = std::string("'") + TOKENIZE_TOOL + "' '" + MORDAX_DEFAULT_RESOURCES + "' C '" + file + "' 2>/dev/null";
    std::vector<TokenRow> rows;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    std::string out;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TokenRow row;
        std::string l, s, e;
        std::getline(fields, l, '\t');
        std::getline(fields, s, '\t');
        std::getline(fields, e, '\t');
        std::getline(fields, row.path);
        row.line = std::stoul(l);
        row.start = std::stoul(s);
        row.end = std::stoul(e);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST_F(ColouringTest, TheFirstScreenOfA200KBFileTakesTheThemeColoursOfTheTokenizersScopes)
{
    std::string text = cSource(200 * 1024);
    std::string file = container.home() + "/big.c";
    std::ofstream(file, std::ios::binary) << text;
    auto rows = tokenize(file);
    ASSERT_GT(rows.size(), 1000u);

    makeView("big.c");
    view->setText(text);
    // The first screen is coloured by the first window, before the whole
    // text.
    NSRange visible = view->visibleCharacterRange();
    ASSERT_GT(visible.length, 100u);
    ASSERT_LT(NSMaxRange(visible), CodeEditorView::kImmediateColourLimit);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return fg(offsetOf("return")) != view->theme()->foregroundColor(); }, 120));

    std::vector<std::size_t> lineStarts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') lineStarts.push_back(i + 1);
    std::size_t checked = 0;
    for (auto &row : rows) {
        std::size_t start = lineStarts[row.line - 1] + row.start;
        if (start >= NSMaxRange(visible)) break;
        UIColor expected = view->theme()->foregroundColorForScope(row.path);
        for (std::size_t i = start; i < lineStarts[row.line - 1] + row.end; ++i, ++checked)
            ASSERT_EQ(fg(i), expected) << "line " << row.line << " column " << i - lineStarts[row.line - 1] << " "
                                       << row.path;
    }
    EXPECT_GT(checked, 100u);
}

