// The text of a text view with its colours: UTF-16 units in a gap buffer and
// two attributes (foreground and background colour) kept as runs. An edit
// moves only the gap and touches only the runs it covers, so a keystroke in
// a text of a hundred megabytes costs about what it costs in a small one.
//
// Edits are announced once per outermost editing group (or per edit made
// outside a group): the delegate gets will- and did-process-editing with the
// edited mask, the union of the edited ranges (in the text as it is now) and
// the change in length; attribute edits it makes inside those calls are
// folded into the same announcement and never announced again. The layout
// managers are told last.
//
// Ownership: the storage owns its layout managers (as the platform's does);
// a layout manager knows its storage weakly. The delegate is held weakly.
// Main thread only, like the views that show it.
#pragma once

#include "platform/uikit/Geometry.h"
#include "platform/uikit/MeasuredSequence.h"
#include "platform/uikit/UIColor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSTextStorage;
class NSLayoutManager;

inline NSRange NSUnionRange(NSRange a, NSRange b)
{
    std::size_t start = std::min(a.location, b.location);
    std::size_t end = std::max(a.location + a.length, b.location + b.length);
    return {start, end - start};
}
inline std::size_t NSMaxRange(NSRange r) { return r.location + r.length; }
inline bool NSLocationInRange(std::size_t loc, NSRange r) { return loc >= r.location && loc - r.location < r.length; }

enum NSTextStorageEditActions : unsigned {
    NSTextStorageEditedAttributes = 1,
    NSTextStorageEditedCharacters = 2,
};

enum class NSAttribute { ForegroundColor, BackgroundColor };

// The attributes of one run; an absent colour is the default.
struct NSTextAttributes {
    std::optional<UIColor> foregroundColor;
    std::optional<UIColor> backgroundColor;
    bool operator==(const NSTextAttributes &) const = default;
};

class NSTextStorageDelegate {
public:
    virtual ~NSTextStorageDelegate() = default;
    virtual void textStorageWillProcessEditingRangeChangeInLength(NSTextStorage &textStorage, unsigned editedMask,
                                                                  NSRange editedRange, long delta) {}
    virtual void textStorageDidProcessEditingRangeChangeInLength(NSTextStorage &textStorage, unsigned editedMask,
                                                                 NSRange editedRange, long delta) {}
};

// True for the units that end a line: LF, CR, U+0085, U+2028, U+2029 (CR LF
// together count as one terminator).
inline bool isLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

class NSTextStorage : public std::enable_shared_from_this<NSTextStorage> {
public:
    NSTextStorage();
    explicit NSTextStorage(std::string_view utf8);
    NSTextStorage(const NSTextStorage &) = delete;
    NSTextStorage &operator=(const NSTextStorage &) = delete;

    // --- Characters.
    std::size_t length() const { return buffer_.size() - (gapEnd_ - gapStart_); }
    char16_t characterAtIndex(std::size_t index) const
    {
        return index < gapStart_ ? buffer_[index] : buffer_[index + (gapEnd_ - gapStart_)];
    }
    std::u16string substring(NSRange range) const;
    std::u16string string() const { return substring({0, length()}); }
    std::string utf8String() const;
    std::string utf8Substring(NSRange range) const;

    // Replaces a range of characters (clamped to the text). The new
    // characters take the attributes of the first replaced one, or of the
    // one before when nothing is replaced.
    void replaceCharactersInRange(NSRange range, std::u16string_view text);
    void replaceCharactersInRange(NSRange range, std::string_view utf8);
    // Replaces the whole text, taking the units over without a copy, and
    // removes every colour: announced as that replacement followed by the
    // removal of the colours over the new text. Room the units have beyond
    // their length (see giveEditingRoom) becomes the gap that edits fill.
    void setString(std::u16string units);
    // Gives units about to be set the room a storage grows its gap by, so
    // that the first edit of a long text moves the gap instead of copying
    // the whole text into a larger buffer. For a reader on a worker thread,
    // where the copy costs nothing the screen waits for. Any thread.
    static void giveEditingRoom(std::u16string &units);

    // --- Attributes.
    void addAttribute(NSAttribute name, const UIColor &value, NSRange range);
    void removeAttribute(NSAttribute name, NSRange range);
    // The attributes at an index and the whole run that has them.
    NSTextAttributes attributesAtIndex(std::size_t index, NSRange *effectiveRange = nullptr) const;
    // Calls visit(range, attributes) for each run that overlaps the range,
    // clipped to it, until it answers false.
    void enumerateAttributesInRange(NSRange range,
                                    const std::function<bool(NSRange, const NSTextAttributes &)> &visit) const;
    std::size_t numberOfRuns() const { return runs_.size(); }
    // How many runs with a colour overlap the range, in logarithmic time.
    std::size_t numberOfColouredRunsInRange(NSRange range) const;
    // The first stretch at or after `from` with a background colour (a
    // find's marks), clipped to start there; {NSNotFound, 0} when there is
    // none. In logarithmic time, however few of the runs are marked: taking
    // marks off costs what they cover, not the text.
    NSRange nextRangeWithBackgroundColor(std::size_t from) const;

    // How many replacements of characters there have been (setString, a
    // new whole text, is no edit: the text view's own re-colouring sets the
    // same text again): an owner that remembers the number at a read or a
    // save tells an edit since then in constant time.
    uint64_t characterEditCount() const { return characterEdits_; }
    // Goes up with every change of the characters, a new whole text
    // included: two reads at the same version read the same text (a copy
    // taken in parts tells with it whether the text changed between them).
    uint64_t textVersion() const { return textVersion_; }

    // --- Editing groups: edits between begin and the matching end are
    // announced once, at the outermost end.
    void beginEditing() { ++editingDepth_; }
    void endEditing();
    unsigned editedMask() const { return editedMask_; }
    NSRange editedRange() const { return editedRange_; }
    long changeInLength() const { return changeInLength_; }

    std::shared_ptr<NSTextStorageDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSTextStorageDelegate> d) { delegate_ = std::move(d); }

    // --- Layout managers, told after the delegate.
    void addLayoutManager(const std::shared_ptr<NSLayoutManager> &layoutManager);
    void removeLayoutManager(const std::shared_ptr<NSLayoutManager> &layoutManager);
    const std::vector<std::shared_ptr<NSLayoutManager>> &layoutManagers() const { return layoutManagers_; }

    // The units from location up to end (clamped to the text) that lie on
    // one side of the gap, without a copy: all of them, or those up to the
    // gap. Empty at the end.
    std::u16string_view contiguousUnitsFrom(std::size_t location, std::size_t end) const;
    // The units of a range, without a copy when they lie on one side of the
    // gap, else copied into scratch.
    std::u16string_view unitsInRange(NSRange range, std::u16string &scratch) const;

    // --- Lines, without copying the text.
    // The range of the whole lines (terminators included) that hold a range.
    NSRange lineRangeForRange(NSRange range) const;
    // Start of the line holding index, end of its contents and end after its
    // terminator.
    void getLineStartEndContentsEnd(std::size_t index, std::size_t *start, std::size_t *end,
                                    std::size_t *contentsEnd) const;
    // Calls visit(lineRange, enclosingRange) for each line from the one
    // holding range.location to the one holding the range's end, until it
    // answers false. A text that ends with a terminator has no empty line
    // after it; an empty text has no lines.
    void enumerateLinesInRange(NSRange range, const std::function<bool(NSRange, NSRange)> &visit) const;
    void enumerateLines(const std::function<bool(NSRange, NSRange)> &visit) const
    {
        enumerateLinesInRange({0, length()}, visit);
    }

private:
    struct RunMeasure {
        std::size_t units = 0;
        std::size_t marked = 0; // runs with a background colour
        std::size_t coloured = 0; // runs with any colour
        RunMeasure operator+(const RunMeasure &o) const
        {
            return {units + o.units, marked + o.marked, coloured + o.coloured};
        }
    };
    struct Run {
        std::size_t length = 0;
        unsigned foreground = 0; // index into colours_ plus one; 0 for none
        unsigned background = 0;
        RunMeasure measure() const { return {length, background ? 1u : 0u, foreground || background ? 1u : 0u}; }
        bool sameAttributes(const Run &o) const { return foreground == o.foreground && background == o.background; }
    };

    void moveGap(std::size_t position, std::size_t room);
    unsigned colourIndex(const UIColor &c);
    NSTextAttributes attributesOf(const Run &run) const;
    // Splits the run holding `position` so that a run starts there; answers
    // the index of that run (runs_.size() at the end).
    std::size_t splitRunAt(std::size_t position);
    void mergeAround(std::size_t index);
    void replaceRuns(std::size_t location, std::size_t oldLength, std::size_t newLength);
    void setAttribute(NSAttribute name, unsigned value, NSRange range);
    void noteEdit(unsigned mask, NSRange oldRange, std::size_t newLength);
    void processEditing();
    NSRange clamp(NSRange r) const;

    uint64_t characterEdits_ = 0;
    uint64_t textVersion_ = 0;
    std::u16string buffer_; // the text with the gap at [gapStart_, gapEnd_)
    std::size_t gapStart_ = 0, gapEnd_ = 0;
    MeasuredSequence<Run, RunMeasure> runs_;
    std::vector<UIColor> colours_;

    int editingDepth_ = 0;
    bool processing_ = false;
    unsigned editedMask_ = 0;
    NSRange editedRange_{NSNotFound, 0};
    long changeInLength_ = 0;
    std::weak_ptr<NSTextStorageDelegate> delegate_;
    std::vector<std::shared_ptr<NSLayoutManager>> layoutManagers_;
};
