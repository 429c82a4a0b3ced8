// Lays the text of a storage out in its text container: one glyph per
// character, each 0.6 times the font's point size wide (line terminators
// none, tabs to the next 28-point stop), lines of the font's line height.
// Paragraphs (text up to and including a terminator) wrap at word
// boundaries inside the container's width less its padding and exclusions;
// the delegate may refuse a word break, and a paragraph without an allowed
// boundary breaks between characters. A text that is empty or ends with a
// terminator has an extra, empty line fragment at its end.
//
// The layout is kept as records of at most about layoutSliceUnits() units:
// a paragraph, or a piece of a longer one ended at the start of one of its
// lines (where its wrapping begins afresh, so a piece lays out alone as the
// whole paragraph would there). Positions, heights, text lines and the line
// under a point come from prefix sums over the records in logarithmic time.
//
// An edit lays out again from the record holding the line before it (a CR
// may pair with a new LF, a shortened word may move up a line) until a line
// start of the new layout meets a record start of the old one past the
// edit; where none is met within two slices (a text without spaces wraps
// every line anew after an insertion), the rest of the text goes back to
// the slices below. An edit past the laid-out part changes only where the
// text ends, unless that part ends with a piece cut short, whose last line
// may take a shortened word from the next: then it lays out again as above.
//
// A whole text of more than layoutSliceUnits() units is laid out from its
// start in slices of about that many units, one per turn of the main queue,
// so that no turn costs what the whole text costs, however long its
// paragraphs: the rest is counted as lines of the laid-out part's average
// length meanwhile (content heights are estimates until the layout is
// complete). A query about a point within two slices of the laid-out part
// lays the text out up to it first.
//
// A query about a point farther on (a caret put in the middle of a long
// text, a scroll to its end) lays out only an island of about a slice
// around it instead, from a guessed line start: the start of its paragraph
// or an allowed word break found a bounded way back, or, in a stretch with
// neither, the character grid of the line the laid-out part ends with
// (right only while nothing between breaks it). The island's text, its line
// breaks from its start and its glyphs' places on their lines follow from
// that guess; its line numbers are the estimate's, so fragment positions
// there are estimates too. There is one island: a far query elsewhere
// replaces it, one just past its end extends it, and an edit inside it lays
// it out again. When the slices reach it, they keep its records from the
// first line start the two layouts share (as an edit's layout meets the
// old one) and lay it out afresh where there is none (always where rows
// differ in width: its records were made for the estimated rows); either
// way its lines then move to their real place, and line-shift observers are
// told by how many, so that a view keeps what shows in place. Text line
// numbers and line starts (textLineIndexForCharacterAtIndex and
// startOfTextLineForCharacterAtIndex) never come from an island: they are
// exact everywhere, counted from the laid-out part or from a mark kept a
// bounded way before the last point asked about. The count of text lines
// stays an estimate until the layout is complete.
//
// Ownership: the storage owns its layout managers and a layout manager owns
// its containers; the storage and the delegate are held weakly. Glyph index
// equals character index. Main thread only.
#pragma once

#include "platform/uikit/MeasuredSequence.h"
#include "platform/uikit/NSTextContainer.h"
#include "platform/uikit/NSTextStorage.h"
#include "platform/uikit/UIColor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class NSLayoutManagerDelegate {
public:
    virtual ~NSLayoutManagerDelegate() = default;
    // Whether a line may break by word before the character at charIndex.
    virtual bool layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(NSLayoutManager &layoutManager,
                                                                         std::size_t charIndex)
    {
        return true;
    }
};

class NSLayoutManager : public std::enable_shared_from_this<NSLayoutManager> {
public:
    static constexpr CGFloat kTabStop = 28;
    static constexpr CGFloat kAdvanceFactor = 0.6;
    // A whole text up to this many units is laid out at once; a longer one
    // in slices of about this many units (a record ends at the first line
    // start past it).
    static constexpr std::size_t kLayoutSliceUnits = 128 * 1024;
    std::size_t layoutSliceUnits() const { return sliceUnits_; }
    // Another slice size (at least 1) for the next whole layout.
    void setLayoutSliceUnits(std::size_t units) { sliceUnits_ = std::max<std::size_t>(1, units); }

    NSLayoutManager() { paragraphs_.insert(0, Paragraph{}); }
    NSLayoutManager(const NSLayoutManager &) = delete;
    NSLayoutManager &operator=(const NSLayoutManager &) = delete;

    std::shared_ptr<NSTextStorage> textStorage() const { return textStorage_.lock(); }
    // Called by the storage when the layout manager is added or removed.
    void setTextStorage(std::weak_ptr<NSTextStorage> storage);

    // The text is laid out in the first container.
    void addTextContainer(const std::shared_ptr<NSTextContainer> &container);
    const std::vector<std::shared_ptr<NSTextContainer>> &textContainers() const { return containers_; }

    std::shared_ptr<NSLayoutManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSLayoutManagerDelegate> d);

    const UIFont &font() const { return font_; }
    void setFont(const UIFont &font);

    // Observers told after every change of the layout (the text view sizes
    // its content); an observer whose owner is gone is dropped.
    void addLayoutObserver(std::weak_ptr<const void> owner, std::function<void()> observer);
    // Observers told, on a turn of the main queue, when the line fragments
    // from fromLine on moved by `lines` (negative: up) without their text
    // changing: an island found its real place (see above).
    void addLineShiftObserver(std::weak_ptr<const void> owner, std::function<void(std::size_t fromLine, long lines)> observer);

    // --- Queries. Rectangles are in the container's coordinates.
    std::size_t numberOfGlyphs() const;
    // Exact once the layout is complete, else with the estimate for the
    // part not laid out yet.
    std::size_t numberOfLineFragments() const;
    // Whether every paragraph is laid out (see above).
    bool layoutIsComplete() const { return complete_; }
    // The units [start, end) of the island laid out ahead of the rest, and
    // the line its first fragment is counted on; false when there is none.
    bool islandRange(NSRange *units, std::size_t *firstLine = nullptr) const;
    // Lays out whatever is left now.
    void ensureLayoutIsComplete() const;

    // --- Lines of the text (paragraphs: a line with its terminator; a text
    // that ends with a terminator has no empty line after it; an empty
    // text has none), in logarithmic time.
    // The line that holds a character (the last one for the end).
    std::size_t textLineIndexForCharacterAtIndex(std::size_t index) const;
    // The characters of a line, its terminator included (an empty range at
    // the end past the last line). Lays the text out up to the line's end.
    NSRange characterRangeOfTextLine(std::size_t line) const;
    // Where the line holding a character starts (its end need not be laid
    // out: a long line costs no more than a short one).
    std::size_t startOfTextLineForCharacterAtIndex(std::size_t index) const;
    // Where the line holding a character ends, its terminator included (the
    // text's length for the last line without one), laying nothing out: from
    // the index where that end is laid out, else by one quick pass over the
    // units from the laid-out part's end (or the character) to it.
    std::size_t endOfTextLineForCharacterAtIndex(std::size_t index) const;
    // The line fragment a line starts on (the fragment count past the last
    // line), laying nothing out: exact where the line before it ends in the
    // laid-out part; past that an estimate (exact says which) that puts the
    // lines there, of the laid-out part's average height, at the bottom of
    // the estimated fragments, so that a long line not laid out to its end
    // takes the room between. Never less for a later line.
    std::size_t lineFragmentIndexOfTextLineStart(std::size_t line, bool *exact = nullptr) const;
    // The number of lines: exact once the layout is complete, else counted
    // up to where it has reached plus an estimate for the rest (exact says
    // which).
    std::size_t numberOfTextLines(bool *exact = nullptr) const;
    CGFloat lineHeight() const { return font_.lineHeight(); }
    // The fragment holding a glyph (the last one for the end of the text),
    // with the glyphs it holds.
    CGRect lineFragmentRectForGlyphAtIndex(std::size_t glyphIndex, NSRange *effectiveGlyphRange = nullptr) const;
    CGRect lineFragmentUsedRectForGlyphAtIndex(std::size_t glyphIndex, NSRange *effectiveGlyphRange = nullptr) const;
    // The extra empty fragment after a final terminator (or of an empty
    // text); zero when there is none.
    CGRect extraLineFragmentRect() const;
    // Where a glyph starts, relative to its fragment's origin.
    CGPoint locationForGlyphAtIndex(std::size_t glyphIndex) const;
    CGRect boundingRectForGlyphRangeInTextContainer(NSRange glyphRange, const NSTextContainer *container = nullptr) const;
    // The glyphs of every line fragment that meets the rectangle.
    NSRange glyphRangeForBoundingRectInTextContainer(CGRect rect, const NSTextContainer *container = nullptr) const;
    CGRect usedRectForTextContainer(const NSTextContainer *container = nullptr) const;
    // The glyph nearest a point (the end of its line past the line's end).
    std::size_t glyphIndexForPointInTextContainer(CGPoint point, const NSTextContainer *container = nullptr) const;
    // Calls visit(fragmentRect, usedRect, glyphRange) for each line fragment
    // that holds a glyph of the range (the extra fragment included when the
    // range reaches the end), until it answers false.
    void enumerateLineFragmentsForGlyphRange(NSRange glyphRange,
                                             const std::function<bool(CGRect, CGRect, NSRange)> &visit) const;

    // --- Called by the storage after each announced edit.
    void processEditingForTextStorage(NSTextStorage &storage, unsigned editedMask, NSRange newCharRange, long delta);
    // Lays the whole text out again.
    void invalidateLayout();

private:
    struct ParagraphMeasure {
        std::size_t units = 0;
        std::size_t lines = 0;
        double right = 0; // the right edge of the widest line
        std::size_t ends = 0; // records that end a text line (not pieces cut short)
        ParagraphMeasure operator+(const ParagraphMeasure &o) const
        {
            return {units + o.units, lines + o.lines, std::max(right, o.right), ends + o.ends};
        }
    };
    // The offsets where a paragraph's second, third, ... lines start. Most
    // paragraphs wrap a few times at most: up to three offsets are kept in
    // place, so laying out a long text allocates nothing per paragraph, and
    // a paragraph's record stays at 24 bytes. More go to the heap, in room
    // of max(8, the next power of two) offsets.
    class LineBreaks {
    public:
        LineBreaks() = default;
        LineBreaks(const LineBreaks &other) { assign(other.begin(), other.end()); }
        LineBreaks(LineBreaks &&other) noexcept { take(other); }
        LineBreaks &operator=(const LineBreaks &other)
        {
            if (this != &other) assign(other.begin(), other.end());
            return *this;
        }
        LineBreaks &operator=(LineBreaks &&other) noexcept
        {
            if (this != &other) {
                release();
                take(other);
            }
            return *this;
        }
        ~LineBreaks() { release(); }

        void assign(const uint32_t *first, const uint32_t *last);
        void push_back(uint32_t offset);
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const uint32_t *begin() const { return size_ > kInPlace ? heap() : inPlace_; }
        const uint32_t *end() const { return begin() + size_; }
        uint32_t operator[](std::size_t i) const { return begin()[i]; }

    private:
        static constexpr uint32_t kInPlace = 3;
        static std::size_t heapRoom(std::size_t size);
        // Past three offsets the room holds a pointer to the heap instead
        // (copied in and out: the room is only 4-byte aligned).
        uint32_t *heap() const
        {
            uint32_t *p;
            std::memcpy(&p, inPlace_ + 1, sizeof p);
            return p;
        }
        void setHeap(uint32_t *p) { std::memcpy(inPlace_ + 1, &p, sizeof p); }
        void release()
        {
            if (size_ > kInPlace) delete[] heap();
            size_ = 0;
        }
        void take(LineBreaks &other)
        {
            size_ = std::exchange(other.size_, 0);
            std::memcpy(inPlace_, other.inPlace_, sizeof inPlace_);
        }

        uint32_t size_ = 0;
        uint32_t inPlace_[kInPlace] = {};
    };
    static_assert(sizeof(uint32_t *) <= 2 * sizeof(uint32_t), "a heap pointer fits the room of two offsets");
    // A record: a paragraph, or a piece of one cut at a line start (cut).
    struct Paragraph {
        uint32_t length : 31 = 0;
        uint32_t cut : 1 = 0;
        float right = 0;
        LineBreaks breaks; // offsets where its second, third, ... lines start
        ParagraphMeasure measure() const { return {length, breaks.size() + 1, right, cut ? 0u : 1u}; }
    };
    static_assert(sizeof(Paragraph) == 24, "a record stays small: a long text has millions");
    using Paragraphs = MeasuredSequence<Paragraph, ParagraphMeasure, 32>;
    // One line fragment found by glyph or by line number.
    struct Line {
        std::size_t lineIndex = 0; // over the whole text
        std::size_t start = 0, end = 0; // glyphs [start, end)
        std::size_t paragraphStart = 0;
    };

    NSTextContainer *container() const { return containers_.empty() ? nullptr : containers_.front().get(); }
    // The width of a plain glyph, and of a character at x given that width.
    CGFloat glyphAdvance() const { return kAdvanceFactor * font_.pointSize; }
    static CGFloat advance(char16_t c, CGFloat x, CGFloat glyph);
    CGFloat usableWidth(std::size_t lineIndex) const;
    CGRect fragmentRect(std::size_t lineIndex) const;
    CGFloat textOriginX(std::size_t lineIndex) const;
    // Lays out the paragraph at the front of `text` (which starts at `start`
    // in the whole text and at a line start), its first line on line
    // firstLine: the units up to and including the first line terminator (a
    // CR LF pair together), or all of them when there is none; but a line
    // that starts at cutAfter units or later ends the record there instead
    // (cut). Its length says how many it took. sums (from glyphSums) are the
    // x after 0, 1, 2, ... plain glyphs.
    Paragraph layOutParagraph(std::u16string_view text, std::size_t start, std::size_t firstLine,
                              NSLayoutManagerDelegate *delegate, const std::vector<CGFloat> &sums,
                              std::size_t cutAfter) const;
    // What a layout walk needs, fetched once per walk.
    struct Walk {
        const NSTextStorage &storage;
        std::shared_ptr<NSLayoutManagerDelegate> delegate;
        std::vector<CGFloat> sums;
        std::u16string scratch; // a record's units that straddle the storage's gap
    };
    Walk walkOver(const NSTextStorage &storage) const { return {storage, delegate_.lock(), glyphSums(), {}}; }
    // Lays out the record that starts at pos (a line start), on line
    // `line`, cut at the first line start at least cutAfter units on.
    Paragraph layOutRecord(Walk &walk, std::size_t pos, std::size_t line, std::size_t cutAfter) const;
    // The x after 0, 1, 2, ... plain glyphs from a line's start, summed one
    // by one, until one more than the widest line holds; empty when that
    // would take too many.
    std::vector<CGFloat> glyphSums() const;
    // Lays out records from `from` (a line start), the first on line
    // firstLine, until about `budget` units are laid out or the text ends,
    // where the final empty paragraph is added after a last terminator.
    // Each goes to out.push_back; answers where the records end.
    template <typename Sink>
    std::size_t layOutSpan(const NSTextStorage &storage, std::size_t from, std::size_t firstLine, std::size_t budget,
                           Sink &out) const;
    // Lays out the next slice after the laid-out paragraphs; a queued
    // block goes on with the rest (see kLayoutSliceUnits).
    void layOutNextSlice() const;
    void queueNextSlice() const;
    // Lays out slices until the unit, or the line, is laid out.
    void ensureUnitLaidOut(std::size_t unit) const;
    void ensureLinesLaidOut(std::size_t lines) const;
    // Lines counted for the part not laid out yet.
    std::size_t estimatedPendingLines() const;
    // --- The island (see above).
    struct Island {
        std::size_t start = 0; // a guessed line start past the laid-out part
        std::size_t firstLine = 0; // its first fragment's line, estimated
        std::vector<Paragraph> records;
        std::vector<ParagraphMeasure> before{ParagraphMeasure{}}; // before each record, and the total
        std::size_t end() const { return start + before.back().units; }
        std::size_t lines() const { return before.back().lines; }
        void measure();
        // The record that holds an offset from the start, in units or lines
        // (the last one past the end).
        std::size_t recordAt(std::size_t offset, std::size_t ParagraphMeasure::*by) const;
    };
    // Whether a point is too far past the laid-out part to lay out up to.
    bool farAhead(std::size_t unit) const;
    bool islandHolds(std::size_t unit) const;
    // Makes the island hold the unit: extends it when the unit is just past
    // its end, else lays a new one out around it. With a line, the unit's
    // fragment is counted as that line.
    void islandAround(std::size_t unit, const std::size_t *line = nullptr) const;
    // A line start guessed a bounded way before the unit.
    std::size_t guessLineStart(const NSTextStorage &storage, std::size_t unit) const;
    Line islandLineForGlyph(std::size_t glyphIndex) const;
    Line islandLineAt(std::size_t lineIndex) const;
    // Whether the island has a line starting at unit.
    bool islandStartsLineAt(std::size_t unit) const;
    // After the slices laid `fresh` out from the laid-out part's end: joins
    // the island on at the first line start they share, or drops it once
    // passed; keeps its first line below the laid-out part.
    void meetIsland(const NSTextStorage &storage, std::vector<Paragraph> &fresh, std::size_t &to) const;
    void dropIsland(long shift) const;
    // Keeps the island's first line below this many laid-out lines.
    void keepIslandBelow(std::size_t laidLines) const;
    void noteShift(std::size_t fromLine, long lines) const;
    void announceShift();
    // Line ends over the units [0, at) (a CR LF pair once) and where the
    // line holding `at` starts, past the laid-out part: the caret's line
    // on a footer costs a scan from near it, not from the laid-out part's
    // end. Kept until an edit at or before `at`.
    struct LineEndMark {
        std::size_t at = 0, ends = 0, lineStart = 0;
    };
    // A mark at most a few thousand units (or a slice) before index (moved there, or
    // set from the laid-out part's end, when there is none).
    LineEndMark lineEndMarkBefore(const NSTextStorage &storage, std::size_t index) const;
    // The units per line fragment of the laid-out part.
    std::size_t unitsPerLine() const;
    Line lineForGlyph(std::size_t glyphIndex) const;
    // Line k of a paragraph whose predecessors measure `before`.
    static Line lineOfParagraph(const Paragraph &para, const ParagraphMeasure &before, std::size_t k);
    Line lineAt(std::size_t lineIndex) const;
    // x of a glyph from its line's text origin.
    CGFloat offsetInLine(const Line &line, std::size_t glyphIndex) const;
    void notifyObservers();

    std::weak_ptr<NSTextStorage> textStorage_;
    std::vector<std::shared_ptr<NSTextContainer>> containers_;
    std::weak_ptr<NSLayoutManagerDelegate> delegate_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    // The paragraphs laid out, from the text's start; the rest of the text
    // follows them until complete_ (a query may lay out more).
    mutable Paragraphs paragraphs_;
    mutable bool complete_ = true;
    std::size_t sliceUnits_ = kLayoutSliceUnits;
    // A slice is queued; the layout grew since observers were last told.
    mutable bool sliceQueued_ = false;
    mutable bool grewUnannounced_ = false;
    // Bumped by every whole layout: a queued slice of an older one stops.
    mutable std::size_t generation_ = 0;
    std::vector<std::pair<std::weak_ptr<const void>, std::function<void()>>> observers_;
    std::vector<std::pair<std::weak_ptr<const void>, std::function<void(std::size_t, long)>>> shiftObservers_;
    mutable std::optional<Island> island_;
    mutable std::optional<LineEndMark> lineEndMark_;
    // Lines moved since shift observers were last told: from which line, by how many.
    mutable std::optional<std::pair<std::size_t, long>> shift_;
};
