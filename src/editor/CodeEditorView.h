// CodeEditorView: the code editor's text view. It builds its own text stack
// (a container 9,990,000 points high), holds one theme, one syntax manager
// and one picker factory, and colours its text by grammar: every edit of
// the text storage colours a small window around itself on the
// default-priority queue, and whole-text passes run on the background
// queue, one at a time, a second after a change (see CodeEditorSyntax).
// Texts with a line over 1,024 characters are not coloured at all.
//
// It also indents a new line like the one above, freezes scrolling for a
// moment after a newline, shows the extra key row above the keyboard and
// the line-number column beside the text, and keeps the text clear of the
// keyboard.
//
// Make it with CodeEditorView::make (it is its own text-view, layout-manager
// and text-storage delegate, which needs its shared pointer). When it goes
// away it stops observing notifications and cancels the passes in flight.
// Main thread only; the syntax manager's passes reach it weakly.
#pragma once

#include "editor/CodeEditorSyntax.h"
#include "editor/CodeEditorTheme.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UITextView.h"

#include <functional>
#include <memory>
#include <string>

class CodeEditorKeyboardView;
class CodeEditorSettings;
class LineNumberTable;

// Work on the find marks of the editor's text that goes on over several
// turns of the main queue; the editor tells it of every edit of the
// characters, so that what is still to do follows the text.
class FindMarkingWork {
public:
    virtual ~FindMarkingWork() = default;
    // The edited range in the text after the edit, and the change in length.
    virtual void textEdited(NSRange editedRange, long delta) = 0;
};

// The user-defaults key of the editor's theme name.
inline constexpr const char *CODE_EDITOR_THEME_KEY = "CODE_EDITOR_THEME_KEY";

class CodeEditorView : public UITextView,
                       public UITextViewDelegate,
                       public NSLayoutManagerDelegate,
                       public NSTextStorageDelegate {
    struct Key {};

public:
    // Edits up to this many characters are coloured at once; longer ones
    // colour their start and leave the rest to a whole-text pass.
    static constexpr std::size_t kImmediateColourLimit = 4096;
    // A text with a longer line is not coloured.
    static constexpr std::size_t kLongestColouredLine = 1024;
    static constexpr CGFloat kContainerHeight = 9990000;

    // Whether the platform has the text stack the view needs (decided once).
    static bool supported();
    // The view, or none when not supported.
    static std::shared_ptr<CodeEditorView> make(CGRect frame, const std::string &fileName);
    CodeEditorView(Key, CGRect frame, std::shared_ptr<NSTextContainer> container, std::string fileName);
    ~CodeEditorView() override;

    // Sets noColors for a line over 1,024 characters, then the text (setText
    // comes here too).
    void setTextUnits(std::u16string units) override;
    // The same when whether the text has such a line is known already: found
    // by hasLineTooLongToColour on the thread that read the text, so that
    // handing a long text over does not walk it on the main thread.
    void setTextUnitsKnowingLongLines(std::u16string units, bool hasLineTooLong);
    // Whether a line of the text (without its terminator; CR LF ends one
    // line) is longer than kLongestColouredLine. Any thread.
    static bool hasLineTooLongToColour(std::u16string_view units);
    // Colours the whole text afresh with the syntax and theme in force,
    // leaving the text, its layout and the caret as they are: the start at
    // once, a long text's rest by a whole-text pass (the old colours stay
    // until its slices replace them).
    void reloadCodeText();
    // The theme picker's pick: theme, background, stored default, recolour.
    void changeTheme(const std::string &themeName);
    // The syntax picker's pick: load the syntax, recolour.
    void changeSyntax(const std::string &syntaxName);

    bool showLineNumber() const { return showLineNumber_; }
    // Stores the wish and, when it changes, asks for a layout pass, which
    // applies it.
    void setShowLineNumber(bool on);
    // Adds, updates or removes the line-number column.
    void showLineNumber(bool show);
    void layoutSubviews() override;

    void setNavigationController(std::weak_ptr<UINavigationController> nav) { navigationController_ = std::move(nav); }
    const std::function<void()> &saveAction() const { return saveAction_; }
    void setSaveAction(std::function<void()> action) { saveAction_ = std::move(action); }
    const std::function<void()> &searchAction() const { return searchAction_; }
    void setSearchAction(std::function<void()> action) { searchAction_ = std::move(action); }

    const std::shared_ptr<CodeEditorSettings> &settings() const { return settings_; }
    const std::shared_ptr<CodeEditorSyntax> &syntax() const { return syntax_; }
    const std::shared_ptr<CodeEditorTheme> &theme() const { return theme_; }
    const std::string &filename() const { return filename_; }
    uint32_t lineNumberColumnWidth() const { return lineNumberColumnWidth_; }
    const std::shared_ptr<LineNumberTable> &lineNumberTable() const { return lineNumberTable_; }
    bool noColors() const { return noColors_; }
    bool disableContentOffset() const { return disableContentOffset_; }
    bool autoSpaceForNewLine() const { return autoSpaceForNewLine_; }
    void setAutoSpaceForNewLine(bool on) { autoSpaceForNewLine_ = on; }
    CGFloat keyboardHeight() const { return keyboardHeight_; }

    // A new key row, laid out once.
    std::shared_ptr<CodeEditorKeyboardView> keyboardAccessoryView();
    // Scrolls a character range into view (the find bar's hits).
    void myScrollRangeToVisible(NSRange range);
    // The find marks being put on or taken off, a slice per turn: a new
    // job (from this or a later find bar) replaces, and so stops, the one
    // before; the editor's end stops it too. Edits of the text are passed
    // on to it.
    void setFindMarking(std::shared_ptr<FindMarkingWork> job) { findMarking_ = std::move(job); }
    // The origin of the caret at the start of the selection.
    CGPoint cursorPosition() const;
    // The device orientation when upright (1 to 4), else the status bar's.
    int currentOrientation() const;
    // A whole-text pass one second from now, unless one is waiting.
    void scheduleFullSyntaxColor();
    bool fullSyntaxColorScheduled() const { return scheduleFullSyntaxColorScheduled_; }

    // Ignored while scrolling is frozen after a newline.
    void setContentOffset(CGPoint offset) override;
    void setContentOffsetAnimated(CGPoint offset, bool animated) override;

    // --- Delegates.
    void textStorageDidProcessEditingRangeChangeInLength(NSTextStorage &textStorage, unsigned editedMask,
                                                         NSRange editedRange, long delta) override;
    bool textViewShouldChangeTextInRangeReplacementText(UITextView &textView, NSRange range,
                                                        const std::string &text) override;
    void textViewDidChange(UITextView &textView) override;
    bool textViewShouldBeginEditing(UITextView &textView) override;
    void textViewDidBeginEditing(UITextView &textView) override;
    void textViewDidEndEditing(UITextView &textView) override;
    bool layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(NSLayoutManager &layoutManager,
                                                                  std::size_t charIndex) override;

private:
    void setUp();
    void keyboardWillShow(const platform::Notification &notification);

    CGFloat keyboardHeight_ = 0;
    bool noColors_ = false;
    bool disableContentOffset_ = false;
    bool scheduleFullSyntaxColorScheduled_ = false;
    bool autoSpaceForNewLine_ = true;
    bool showLineNumber_ = false;
    std::weak_ptr<UINavigationController> navigationController_;
    std::shared_ptr<CodeEditorSettings> settings_;
    std::shared_ptr<CodeEditorSyntax> syntax_;
    std::shared_ptr<CodeEditorTheme> theme_;
    std::function<void()> saveAction_, searchAction_;
    std::string filename_;
    uint32_t lineNumberColumnWidth_ = 30;
    std::shared_ptr<LineNumberTable> lineNumberTable_;
    // An update of the column is queued for the edits since the last one.
    bool lineNumberUpdateQueued_ = false;
    std::shared_ptr<CodeEditorKeyboardView> keyRow_;
    std::shared_ptr<int> observerOwner_ = std::make_shared<int>(0);
    std::shared_ptr<FindMarkingWork> findMarking_;
};
