// The layout manager and its text container.
#include "platform/uikit/NSLayoutManager.h"

#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

// --- NSTextContainer

void NSTextContainer::invalidate()
{
    if (auto lm = layoutManager_.lock()) lm->invalidateLayout();
}

void NSTextContainer::setSize(CGSize size)
{
    if (size == size_) return;
    size_ = size;
    invalidate();
}

void NSTextContainer::setLineFragmentPadding(CGFloat padding)
{
    lineFragmentPadding_ = padding;
    invalidate();
}

void NSTextContainer::setExclusionPaths(std::vector<CGRect> rects)
{
    exclusionPaths_ = std::move(rects);
    invalidate();
}

CGFloat NSTextContainer::leftExclusion(CGFloat y, CGFloat height) const
{
    CGFloat inset = 0;
    for (auto &r : exclusionPaths_) {
        if (r.origin.x > 0 || CGRectGetMinY(r) >= y + height || CGRectGetMaxY(r) <= y) continue;
        inset = std::max(inset, CGRectGetMaxX(r));
    }
    return inset;
}

bool NSTextContainer::exclusionsCoverRows(CGFloat height) const
{
    for (auto &r : exclusionPaths_)
        if (r.origin.x <= 0 && (CGRectGetMinY(r) > 0 || CGRectGetMaxY(r) < height)) return false;
    return true;
}

// --- NSLayoutManager: set-up

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Most units are plain glyphs: one glyph wide, not blank, not a line
// terminator and not the second half of a surrogate pair.
// Written with bitwise operators so that the compiler need not branch on
// each test.
bool isPlainGlyph(char16_t c)
{
    const unsigned u = c;
    return (u > 0x20) & (u != 0x85) & (u - 0x2028u > 1u) & (u - 0xDC00u > 0x3FFu);
}

// Where the walk over a line stands: the next unit, x before it, whether
// the unit before it is a blank, and the last word start of the line (a
// non-blank after a blank; 0 while the line has none past its first unit)
// with the x before it.
struct LineWalk {
    std::size_t i;
    CGFloat x;
    bool afterBlank;
    std::size_t wordStart;
    CGFloat wordX;
};

// Walks on over plain glyphs and spaces while each still fits the line (a
// space always does, as does the line's first glyph) and stops at any other
// unit or at the glyph that would end the line; the caller deals with that
// one. A tight loop of its own with its state in registers, giving the same
// sums and word starts as unit by unit.
[[gnu::noinline]] LineWalk walkPlainGlyphsAndSpaces(const char16_t *units, std::size_t n, std::size_t lineStart,
                                                    CGFloat glyph, CGFloat width, LineWalk w)
{
    const bool hasWidth = glyph > 0;
    for (; w.i < n; ++w.i) {
        const char16_t c = units[w.i];
        const bool plain = isPlainGlyph(c);
        const bool space = c == u' ';
        if (!(plain | space)) break;
        const CGFloat next = w.x + glyph;
        const bool later = w.i > lineStart;
        if (plain & hasWidth & (next > width) & later) break;
        const bool startsWord = plain & w.afterBlank & later;
        w.wordStart = startsWord ? w.i : w.wordStart;
        w.wordX = startsWord ? w.x : w.wordX;
        w.afterBlank = space;
        w.x = next;
    }
    return w;
}

// The same walk over a line with no tab so far, whose x after w glyphs from
// its start is sums[w] (the glyph widths summed one by one, as above):
// glyphs are only counted, and "fits" becomes "at most `fit` glyphs". Most
// of a long text goes through here. Word starts are noted by masks rather
// than branches, since word lengths are random. Stops also where the count
// would run past the sums.
struct CountedWalk {
    std::size_t i;
    std::size_t w; // glyphs of the line before i
    bool afterBlank;
    std::size_t wordStart;
    std::size_t wordW; // glyphs of the line before wordStart
};

// Each unit's kind for the counted walk: 1 a plain glyph, 2 a space, 0
// anything else; one look-up instead of a row of comparisons per unit.
const uint8_t *unitKinds()
{
    static const auto kinds = [] {
        std::array<uint8_t, 0x10000> k{};
        for (unsigned u = 0; u < k.size(); ++u) k[u] = isPlainGlyph(static_cast<char16_t>(u)) ? 1 : u == ' ' ? 2 : 0;
        return k;
    }();
    return kinds.data();
}

[[gnu::noinline]] CountedWalk walkCountedGlyphsAndSpaces(const char16_t *units, std::size_t n, std::size_t lineStart,
                                                         std::ptrdiff_t fit, std::size_t sums, CountedWalk w)
{
    const uint8_t *kinds = unitKinds();
    for (; w.i < n; ++w.i) {
        const unsigned kind = kinds[units[w.i]];
        const bool plain = kind & 1;
        const bool space = kind >> 1;
        const bool later = w.i > lineStart;
        if ((kind == 0) | (plain & later & (static_cast<std::ptrdiff_t>(w.w) >= fit)) | (w.w + 1 >= sums)) break;
        const std::size_t mask = 0 - static_cast<std::size_t>(plain & w.afterBlank & later);
        w.wordStart ^= (w.wordStart ^ w.i) & mask;
        w.wordW ^= (w.wordW ^ w.w) & mask;
        w.afterBlank = space;
        ++w.w;
    }
    return w;
}

// Units that advance x by one glyph: all but tabs, line terminators and the
// second halves of surrogate pairs.
bool advancesOneGlyph(char16_t c)
{
    return c != u'\t' && !isLineTerminator(c) && (c < 0xDC00 || c > 0xDFFF);
}

} // namespace

void NSLayoutManager::setTextStorage(std::weak_ptr<NSTextStorage> storage)
{
    textStorage_ = std::move(storage);
    invalidateLayout();
}

void NSLayoutManager::addTextContainer(const std::shared_ptr<NSTextContainer> &container)
{
    containers_.push_back(container);
    container->setLayoutManager(weak_from_this());
    if (containers_.size() == 1) invalidateLayout();
}

void NSLayoutManager::setDelegate(std::weak_ptr<NSLayoutManagerDelegate> d)
{
    delegate_ = std::move(d);
    invalidateLayout();
}

void NSLayoutManager::setFont(const UIFont &font)
{
    if (font == font_) return;
    font_ = font;
    invalidateLayout();
}

void NSLayoutManager::addLayoutObserver(std::weak_ptr<const void> owner, std::function<void()> observer)
{
    observers_.emplace_back(std::move(owner), std::move(observer));
}

void NSLayoutManager::addLineShiftObserver(std::weak_ptr<const void> owner,
                                           std::function<void(std::size_t, long)> observer)
{
    shiftObservers_.emplace_back(std::move(owner), std::move(observer));
}

void NSLayoutManager::noteShift(std::size_t fromLine, long lines) const
{
    if (lines == 0) return;
    if (shift_) {
        shift_->first = std::min(shift_->first, fromLine);
        shift_->second += lines;
    } else {
        shift_.emplace(fromLine, lines);
    }
    grewUnannounced_ = true;
}

void NSLayoutManager::announceShift()
{
    auto shift = std::exchange(shift_, std::nullopt);
    if (!shift || shift->second == 0) return;
    std::erase_if(shiftObservers_, [](auto &o) { return o.first.expired(); });
    auto observers = shiftObservers_;
    for (auto &[owner, observer] : observers)
        if (auto keep = owner.lock()) observer(shift->first, shift->second);
}

void NSLayoutManager::notifyObservers()
{
    std::erase_if(observers_, [](auto &o) { return o.first.expired(); });
    auto observers = observers_;
    for (auto &[owner, observer] : observers)
        if (auto keep = owner.lock()) observer();
}

// --- Geometry of lines

CGFloat NSLayoutManager::advance(char16_t c, CGFloat x, CGFloat glyph)
{
    if (c == u'\t') return (std::floor(x / kTabStop) + 1) * kTabStop - x;
    if (isLineTerminator(c) || (c >= 0xDC00 && c <= 0xDFFF)) return 0;
    return glyph;
}

CGFloat NSLayoutManager::textOriginX(std::size_t lineIndex) const
{
    auto *c = container();
    if (!c) return 0;
    return c->leftExclusion(lineIndex * lineHeight(), lineHeight()) + c->lineFragmentPadding();
}

CGFloat NSLayoutManager::usableWidth(std::size_t lineIndex) const
{
    auto *c = container();
    if (!c) return HUGE_VAL;
    return c->size().width - c->leftExclusion(lineIndex * lineHeight(), lineHeight()) - 2 * c->lineFragmentPadding();
}

CGRect NSLayoutManager::fragmentRect(std::size_t lineIndex) const
{
    auto *c = container();
    CGFloat y = lineIndex * lineHeight();
    if (!c) return CGRectMake(0, y, 0, lineHeight());
    CGFloat inset = c->leftExclusion(y, lineHeight());
    return CGRectMake(inset, y, std::max<CGFloat>(0, c->size().width - inset), lineHeight());
}

// --- Line breaks of a paragraph

std::size_t NSLayoutManager::LineBreaks::heapRoom(std::size_t size)
{
    return std::max<std::size_t>(8, std::bit_ceil(size));
}

void NSLayoutManager::LineBreaks::assign(const uint32_t *first, const uint32_t *last)
{
    release();
    const auto size = static_cast<uint32_t>(last - first);
    if (size > kInPlace) {
        auto *room = new uint32_t[heapRoom(size)];
        std::copy(first, last, room);
        setHeap(room);
    } else {
        std::copy(first, last, inPlace_);
    }
    size_ = size;
}

void NSLayoutManager::LineBreaks::push_back(uint32_t offset)
{
    if (size_ < kInPlace) {
        inPlace_[size_++] = offset;
        return;
    }
    uint32_t *room = size_ == kInPlace ? nullptr : heap();
    if (size_ == kInPlace || (size_ >= 8 && std::has_single_bit(size_))) {
        // Full: into room twice as large (the first time, out of place).
        auto *grown = new uint32_t[heapRoom(size_ + 1)];
        std::copy(begin(), end(), grown);
        if (room) delete[] room;
        room = grown;
        setHeap(room);
    }
    room[size_++] = offset;
}

// --- Laying out

std::vector<CGFloat> NSLayoutManager::glyphSums() const
{
    // Past this many glyphs a line is walked with its widths summed as it goes.
    constexpr std::size_t kMostSums = 4096;
    std::vector<CGFloat> sums;
    const CGFloat glyph = glyphAdvance();
    auto *c = container();
    if (!c || !(glyph > 0)) return sums;
    // No line is wider: exclusions only take width away.
    const CGFloat widest = c->size().width - 2 * c->lineFragmentPadding();
    if (!std::isfinite(widest)) return sums;
    sums.push_back(0);
    while (sums.back() <= widest && sums.size() < kMostSums) sums.push_back(sums.back() + glyph);
    if (sums.back() <= widest) sums.clear();
    return sums;
}

NSLayoutManager::Paragraph NSLayoutManager::layOutParagraph(std::u16string_view text, std::size_t start,
                                                             std::size_t firstLine, NSLayoutManagerDelegate *d,
                                                             const std::vector<CGFloat> &sums,
                                                             std::size_t cutAfter) const
{
    Paragraph p;
    LineBreaks &breaks = p.breaks;
    const CGFloat padding = container() ? container()->lineFragmentPadding() : 0;
    const CGFloat glyph = glyphAdvance();
    // x after the glyphs [from, to) of a line, summed in order as the
    // forward pass sums them, so both give the same value.
    auto xAfter = [&](std::size_t from, std::size_t to) {
        CGFloat x = 0;
        for (std::size_t m = from; m < to; ++m) x += isPlainGlyph(text[m]) ? glyph : advance(text[m], x, glyph);
        return x;
    };
    std::size_t lineStart = 0;
    // The last word start of the line (a non-blank after a blank) and the x
    // before it; 0 while the line has none past its first glyph.
    std::size_t wordStart = 0;
    CGFloat wordX = 0;
    CGFloat x = 0, width = usableWidth(firstLine), right = 0;
    auto lineDone = [&](CGFloat lineWidth) {
        right = std::max(right, textOriginX(firstLine + breaks.size()) + lineWidth + padding);
    };
    bool afterBlank = false; // the unit before i is a blank
    std::size_t n = text.size();
    const char16_t *units = text.data();
    // While the line has no tab and its glyphs are within the sums, x is
    // sums[w] for its w glyphs, and at most `fit` glyphs fit it.
    std::size_t w = 0;
    bool counted = !sums.empty();
    auto fitOf = [&](CGFloat lineWidth) {
        return std::upper_bound(sums.begin(), sums.end(), lineWidth) - sums.begin() - 1;
    };
    std::ptrdiff_t fit = counted ? fitOf(width) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Plain glyphs and spaces that fit the line only move x on and note
        // word starts.
        if (counted) {
            const CountedWalk walked =
                walkCountedGlyphsAndSpaces(units, n, lineStart, fit, sums.size(), {i, w, afterBlank, wordStart, 0});
            i = walked.i;
            w = walked.w;
            x = sums[w];
            afterBlank = walked.afterBlank;
            if (walked.wordStart != wordStart) {
                wordStart = walked.wordStart;
                wordX = sums[walked.wordW];
            }
        } else {
            const LineWalk walked = walkPlainGlyphsAndSpaces(units, n, lineStart, glyph, width,
                                                             {i, x, afterBlank, wordStart, wordX});
            i = walked.i;
            x = walked.x;
            afterBlank = walked.afterBlank;
            wordStart = walked.wordStart;
            wordX = walked.wordX;
        }
        if (i == n) break;
        const char16_t c = units[i];
        const bool plain = isPlainGlyph(c);
        CGFloat a = plain ? glyph : advance(c, x, glyph);
        const bool blank = !plain && isBlank(c);
        if (!blank && afterBlank && i > lineStart) {
            wordStart = i;
            wordX = x;
        }
        afterBlank = blank;
        if (a > 0 && x + a > width && i > lineStart && !blank) {
            // The last word boundary the delegate allows, else a character break.
            std::size_t at = i;
            CGFloat lineWidth = x;
            if (!d) {
                if (wordStart > lineStart) {
                    at = wordStart;
                    lineWidth = wordX;
                }
            } else {
                for (std::size_t k = i; k > lineStart; --k) {
                    if (isBlank(text[k - 1]) && !isBlank(text[k]) &&
                        d->layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(
                            const_cast<NSLayoutManager &>(*this), start + k)) {
                        at = k;
                        lineWidth = k == i ? x : xAfter(lineStart, k);
                        break;
                    }
                }
            }
            lineDone(lineWidth);
            if (at >= cutAfter) {
                // A long paragraph's record ends where this line starts.
                p.cut = 1;
                n = at;
                break;
            }
            breaks.push_back(static_cast<uint32_t>(at));
            width = usableWidth(firstLine + breaks.size());
            x = xAfter(at, i);
            lineStart = at;
            wordStart = 0;
            a = advance(c, x, glyph);
            if (!sums.empty()) {
                w = static_cast<std::size_t>(std::count_if(units + at, units + i, advancesOneGlyph));
                counted = std::find(units + at, units + i, u'\t') == units + i && w + 1 < sums.size();
                fit = fitOf(width);
            }
        }
        x += a;
        if (counted) {
            if (c == u'\t') counted = false;
            else if (a > 0 && ++w + 1 >= sums.size()) counted = false;
        }
        if (!plain && isLineTerminator(c)) {
            // The terminator ends the paragraph; the LF of a CR LF pair goes
            // with it and moves nothing on.
            n = i + (c == u'\r' && i + 1 < n && units[i + 1] == u'\n' ? 2 : 1);
            break;
        }
    }
    if (!p.cut) lineDone(x);
    p.length = static_cast<uint32_t>(n);
    p.right = static_cast<float>(right);
    return p;
}

NSLayoutManager::Paragraph NSLayoutManager::layOutRecord(Walk &walk, std::size_t pos, std::size_t line,
                                                          std::size_t cutAfter) const
{
    const NSTextStorage &storage = walk.storage;
    const std::size_t len = storage.length();
    // The record is laid out in a window of the text past its cut, grown
    // when a line is longer than the window or a CR at its end pairs with
    // an LF past it.
    std::size_t window = std::min(len - pos, 2 * std::max<std::size_t>(cutAfter, 64));
    // Whether the record laid out in `run` ends within it: cut, at the
    // text's end, or at a terminator that is not a CR an LF past it pairs with.
    auto whole = [&](const Paragraph &p, std::u16string_view run) {
        const std::size_t end = pos + p.length;
        const char16_t last = run[p.length - 1];
        return p.cut || end == len ||
               (isLineTerminator(last) &&
                !(last == u'\r' && p.length == run.size() && storage.characterAtIndex(end) == u'\n'));
    };
    for (;;) {
        std::u16string_view run = storage.contiguousUnitsFrom(pos, pos + window);
        if (run.size() < window) {
            // The window straddles the storage's gap: most records near it
            // end before the gap, and only the one across it takes a copy
            // (a copy of the window for every short paragraph before an
            // edit would cost the window's size each).
            if (!run.empty()) {
                Paragraph p = layOutParagraph(run, pos, line, walk.delegate.get(), walk.sums, cutAfter);
                if (whole(p, run)) return p;
            }
            run = storage.unitsInRange({pos, window}, walk.scratch);
        }
        Paragraph p = layOutParagraph(run, pos, line, walk.delegate.get(), walk.sums, cutAfter);
        if (whole(p, run)) return p;
        window = std::min(len - pos, 2 * window);
    }
}

template <typename Sink>
std::size_t NSLayoutManager::layOutSpan(const NSTextStorage &storage, std::size_t from, std::size_t firstLine,
                                        std::size_t budget, Sink &out) const
{
    Walk walk = walkOver(storage);
    const std::size_t len = storage.length();
    std::size_t pos = from, line = firstLine;
    bool endedWithTerminator = true;
    while (pos < len && pos - from < budget) {
        Paragraph p = layOutRecord(walk, pos, line, sliceUnits_);
        pos += p.length;
        endedWithTerminator = !p.cut && isLineTerminator(storage.characterAtIndex(pos - 1));
        line += p.breaks.size() + 1;
        out.push_back(std::move(p));
    }
    if (pos == len && endedWithTerminator) out.push_back(layOutParagraph({}, len, line, walk.delegate.get(), walk.sums, 1));
    return pos;
}

void NSLayoutManager::invalidateLayout()
{
    ++generation_;
    auto storage = textStorage();
    Paragraphs::Builder built;
    if (!storage) {
        built.push_back(Paragraph{});
        complete_ = true;
    } else {
        // The first slice at once (all of a short text), the rest in turns
        // of the main queue.
        complete_ = layOutSpan(*storage, 0, 0, sliceUnits_, built) == storage->length();
    }
    paragraphs_.assign(std::move(built));
    island_.reset();
    lineEndMark_.reset();
    shift_.reset();
    grewUnannounced_ = false;
    if (!complete_) queueNextSlice();
    notifyObservers();
}

void NSLayoutManager::layOutNextSlice() const
{
    auto storage = textStorage();
    if (complete_ || !storage) {
        complete_ = true;
        return;
    }
    const ParagraphMeasure laid = paragraphs_.total();
    std::vector<Paragraph> fresh;
    // A slice that reaches the island goes on through it, to meet it or to
    // pass it whole.
    std::size_t budget = sliceUnits_;
    if (island_ && island_->start < laid.units + sliceUnits_) budget = std::max(budget, island_->end() - laid.units);
    std::size_t to = layOutSpan(*storage, laid.units, laid.lines, budget, fresh);
    meetIsland(*storage, fresh, to);
    paragraphs_.insert(paragraphs_.size(), std::move(fresh));
    complete_ = to == storage->length();
    grewUnannounced_ = true;
}

void NSLayoutManager::queueNextSlice() const
{
    if (sliceQueued_) return;
    sliceQueued_ = true;
    std::weak_ptr<const NSLayoutManager> weak = weak_from_this();
    const std::size_t generation = generation_;
    // A slice of long work: the console's settle after a command neither
    // runs nor waits for it.
    platform::dispatch::nextSlice([weak, generation] {
        auto self = std::const_pointer_cast<NSLayoutManager>(weak.lock());
        if (!self) return;
        self->sliceQueued_ = false;
        if (generation == self->generation_) self->layOutNextSlice();
        if (!self->complete_) self->queueNextSlice();
        if (std::exchange(self->grewUnannounced_, false)) {
            self->notifyObservers();
            self->announceShift();
        }
    });
}

void NSLayoutManager::ensureUnitLaidOut(std::size_t unit) const
{
    if (complete_) return;
    while (!complete_ && paragraphs_.total().units <= unit) layOutNextSlice();
    // Observers hear of the growth on the queued block's turn, not inside
    // the query that caused it.
    queueNextSlice();
}

void NSLayoutManager::ensureLinesLaidOut(std::size_t lines) const
{
    if (complete_) return;
    while (!complete_ && paragraphs_.total().lines < lines) layOutNextSlice();
    queueNextSlice();
}

void NSLayoutManager::ensureLayoutIsComplete() const
{
    while (!complete_) layOutNextSlice();
    if (grewUnannounced_) queueNextSlice();
}

std::size_t NSLayoutManager::unitsPerLine() const
{
    const ParagraphMeasure laid = paragraphs_.total();
    return std::max<std::size_t>(1, laid.units / std::max<std::size_t>(1, laid.lines));
}

std::size_t NSLayoutManager::estimatedPendingLines() const
{
    if (complete_) return 0;
    auto storage = textStorage();
    const ParagraphMeasure laid = paragraphs_.total();
    const std::size_t len = storage ? storage->length() : 0;
    // The island's lines follow the gap's estimate, and the rest's estimate follows them.
    const std::size_t from = island_ ? island_->end() : laid.units;
    const std::size_t before = island_ ? island_->firstLine + island_->lines() - laid.lines : 0;
    if (len <= from) return before;
    const std::size_t perLine = unitsPerLine();
    return before + (len - from + perLine - 1) / perLine;
}

std::size_t NSLayoutManager::numberOfLineFragments() const { return paragraphs_.total().lines + estimatedPendingLines(); }

// --- The island laid out ahead of the rest

void NSLayoutManager::Island::measure()
{
    before.assign(1, ParagraphMeasure{});
    for (auto &r : records) before.push_back(before.back() + r.measure());
}

bool NSLayoutManager::islandRange(NSRange *units, std::size_t *firstLine) const
{
    if (!island_) return false;
    if (units) *units = NSMakeRange(island_->start, island_->end() - island_->start);
    if (firstLine) *firstLine = island_->firstLine;
    return true;
}

bool NSLayoutManager::farAhead(std::size_t unit) const
{
    return !complete_ && unit > paragraphs_.total().units + 2 * sliceUnits_;
}

bool NSLayoutManager::islandHolds(std::size_t unit) const
{
    if (!island_ || unit < island_->start) return false;
    auto storage = textStorage();
    return unit < island_->end() || (storage && unit == island_->end() && unit == storage->length());
}

std::size_t NSLayoutManager::guessLineStart(const NSTextStorage &storage, std::size_t unit) const
{
    const std::size_t laidEnd = paragraphs_.total().units;
    const std::size_t half = std::max<std::size_t>(1, sliceUnits_ / 2);
    const std::size_t len = storage.length();
    const std::size_t target = std::max(laidEnd + 1, unit - std::min(unit, half));
    // Back from the target, a bounded way: the nearest paragraph start (a
    // real line start) or word start the delegate allows a break before.
    auto d = delegate_.lock();
    const std::size_t limit = std::max(laidEnd + 1, target - std::min(target, half));
    for (std::size_t k = target; k > limit; --k) {
        const char16_t c = storage.characterAtIndex(k - 1);
        const char16_t next = k < len ? storage.characterAtIndex(k) : u'\0';
        if (isLineTerminator(c) && !(c == u'\r' && next == u'\n')) return k;
        if (isBlank(c) && k < len && !isBlank(next) && isPlainGlyph(next) &&
            (!d || d->layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(const_cast<NSLayoutManager &>(*this), k)))
            return k;
    }
    // Neither: lines of plain glyphs break every `fit` glyphs from the line
    // the laid-out part ends with, as long as no other unit comes between.
    const std::vector<CGFloat> sums = glyphSums();
    if (!sums.empty()) {
        const std::size_t fit = std::max<std::ptrdiff_t>(
            1, std::upper_bound(sums.begin(), sums.end(), usableWidth(paragraphs_.total().lines)) - sums.begin() - 1);
        const std::size_t grid = laidEnd + (target - laidEnd) / fit * fit;
        if (grid > laidEnd) return grid;
    }
    return target;
}

void NSLayoutManager::islandAround(std::size_t unit, const std::size_t *line) const
{
    auto storage = textStorage();
    if (!storage) return;
    const std::size_t len = storage->length();
    const std::size_t half = std::max<std::size_t>(1, sliceUnits_ / 2);
    const ParagraphMeasure laid = paragraphs_.total();
    if (island_ && unit >= island_->end() && island_->end() < len && unit < island_->end() + sliceUnits_ &&
        island_->end() - island_->start < 3 * sliceUnits_) {
        // Just past its end: the island grows.
        std::vector<Paragraph> more;
        layOutSpan(*storage, island_->end(), island_->firstLine + island_->lines(), unit - island_->end() + half, more);
        for (auto &p : more) island_->records.push_back(std::move(p));
        island_->measure();
        return;
    }
    Island island;
    island.start = guessLineStart(*storage, unit);
    const std::size_t perLine = unitsPerLine();
    island.firstLine = laid.lines + (island.start - laid.units + perLine - 1) / perLine;
    layOutSpan(*storage, island.start, island.firstLine, unit - island.start + half, island.records);
    island.measure();
    if (island.records.empty()) return;
    island_ = std::move(island);
    shift_.reset();
    if (line) {
        // The unit's fragment on the line asked about.
        const std::size_t local = islandLineForGlyph(unit).lineIndex - island_->firstLine;
        island_->firstLine = std::max(laid.lines + 1, *line - std::min(*line, local));
    }
}

std::size_t NSLayoutManager::Island::recordAt(std::size_t offset, std::size_t ParagraphMeasure::*by) const
{
    const std::size_t r = std::upper_bound(before.begin() + 1, before.end(), offset,
                                           [by](std::size_t v, const ParagraphMeasure &m) { return v < m.*by; }) -
                          (before.begin() + 1);
    return std::min(r, records.size() - 1);
}

NSLayoutManager::Line NSLayoutManager::islandLineForGlyph(std::size_t glyphIndex) const
{
    const Island &is = *island_;
    const std::size_t off = glyphIndex - is.start;
    const std::size_t r = is.recordAt(off, &ParagraphMeasure::units);
    const Paragraph &para = is.records[r];
    ParagraphMeasure before = is.before[r];
    const std::size_t offset = std::min<std::size_t>(off - std::min(off, before.units), para.length);
    before.units += is.start;
    before.lines += is.firstLine;
    return lineOfParagraph(para, before, std::upper_bound(para.breaks.begin(), para.breaks.end(), offset) - para.breaks.begin());
}

NSLayoutManager::Line NSLayoutManager::islandLineAt(std::size_t lineIndex) const
{
    const Island &is = *island_;
    const std::size_t local = std::min(lineIndex - std::min(lineIndex, is.firstLine), is.lines() - 1);
    const std::size_t r = is.recordAt(local, &ParagraphMeasure::lines);
    const Paragraph &para = is.records[r];
    ParagraphMeasure before = is.before[r];
    const std::size_t k = std::min(local - before.lines, para.breaks.size());
    before.units += is.start;
    before.lines += is.firstLine;
    return lineOfParagraph(para, before, k);
}

bool NSLayoutManager::islandStartsLineAt(std::size_t unit) const
{
    const Island &is = *island_;
    if (unit < is.start || unit >= is.end()) return false;
    const Line line = islandLineForGlyph(unit);
    return line.start == unit;
}

void NSLayoutManager::dropIsland(long shift) const
{
    if (!island_) return;
    noteShift(island_->firstLine, shift);
    island_.reset();
}

void NSLayoutManager::meetIsland(const NSTextStorage &storage, std::vector<Paragraph> &fresh, std::size_t &to) const
{
    if (!island_) return;
    Island &is = *island_;
    const ParagraphMeasure laid = paragraphs_.total();
    const std::size_t len = storage.length();
    std::size_t pos = laid.units, line = laid.lines;
    // The fragment that holds the island's start, in the new layout.
    std::size_t lineAtStart = laid.lines;
    auto join = [&](std::size_t record, std::size_t k, std::size_t at, std::size_t recordStart, std::size_t recordLine,
                    std::size_t realLine) {
        const std::size_t islandLine = islandLineForGlyph(at).lineIndex;
        // Its records were laid out on the estimated rows: only where every
        // row is as wide do they stand on the real rows as they are.
        auto *c = container();
        if (c && !c->exclusionsCoverRows((std::max(realLine, islandLine) + is.lines() + 1) * lineHeight())) {
            dropIsland(static_cast<long>(realLine) - static_cast<long>(islandLine));
            return;
        }
        Walk walk = walkOver(storage);
        fresh.resize(record + (k > 0 ? 1 : 0));
        // The new layout's record that holds the meeting point ends there.
        if (k > 0) fresh[record] = layOutRecord(walk, recordStart, recordLine, at - recordStart);
        // The island's record that holds it starts there.
        std::size_t r = is.recordAt(at - is.start, &ParagraphMeasure::units);
        const std::size_t into = at - is.start - is.before[r].units;
        if (into > 0) {
            fresh.push_back(layOutRecord(walk, at, realLine, is.records[r].length - into));
            ++r;
        }
        for (; r < is.records.size(); ++r) fresh.push_back(std::move(is.records[r]));
        to = is.end();
        dropIsland(static_cast<long>(realLine) - static_cast<long>(islandLine));
    };
    for (std::size_t i = 0; i <= fresh.size(); ++i) {
        // Line starts of each record, then where the last one ends.
        const std::size_t starts = i < fresh.size() ? fresh[i].breaks.size() + 1 : (to < len ? 1 : 0);
        for (std::size_t k = 0; k < starts; ++k) {
            const std::size_t at = pos + (k ? fresh[i].breaks[k - 1] : 0);
            if (at >= is.end()) {
                // Passed without a shared line start: laid out anew.
                dropIsland(static_cast<long>(lineAtStart) - static_cast<long>(is.firstLine));
                return;
            }
            if (at <= is.start) lineAtStart = line + k;
            if (at >= is.start && islandStartsLineAt(at)) {
                join(i, k, at, pos, line, line + k);
                return;
            }
        }
        if (i == fresh.size()) break;
        pos += fresh[i].length;
        line += fresh[i].breaks.size() + 1;
    }
    if (to >= is.end()) {
        // Through to the text's end.
        dropIsland(static_cast<long>(lineAtStart) - static_cast<long>(is.firstLine));
        return;
    }
    keepIslandBelow(line);
}

void NSLayoutManager::keepIslandBelow(std::size_t laidLines) const
{
    // Short of the island, the gap before it is at least a line.
    if (!island_ || laidLines + 1 <= island_->firstLine) return;
    noteShift(island_->firstLine, static_cast<long>(laidLines + 1 - island_->firstLine));
    island_->firstLine = laidLines + 1;
}

namespace {

// 1 for a line terminator (LF, CR, NEL, LS, PS), else 0, without a branch.
unsigned terminatorBit(char16_t c)
{
    return static_cast<unsigned>((c == u'\n') | (c == u'\r') | (c == 0x85) | ((c & 0xFFFE) == 0x2028));
}

// Units are looked at in blocks of this many: a block without a terminator
// (most of a long line) is passed over by one test of all its units, free
// of branches, so that it is vectorized.
constexpr std::size_t kTerminatorBlock = 64;

bool blockHasTerminator(const char16_t *units, std::size_t n)
{
    unsigned any = 0;
    for (std::size_t k = 0; k < n; ++k) any |= terminatorBit(units[k]);
    return any != 0;
}

// Line ends among units, a CR LF pair once (its LF is not counted; afterCR:
// the unit before them is a CR): a far caret's line is counted over all the
// text before it, so blocks without a terminator cost one quick test.
std::size_t countLineEnds(std::u16string_view run, bool afterCR)
{
    std::size_t n = 0;
    char16_t prev = afterCR ? u'\r' : u'\0';
    for (std::size_t i = 0; i < run.size();) {
        const std::size_t e = std::min(run.size(), i + kTerminatorBlock);
        if (blockHasTerminator(run.data() + i, e - i)) {
            for (std::size_t k = i; k < e; ++k) {
                const char16_t c = run[k];
                n += static_cast<std::size_t>((c == u'\n') & (prev != u'\r')) | (c == u'\r') | (c == 0x85) |
                     ((c & 0xFFFE) == 0x2028);
                prev = c;
            }
        } else {
            prev = run[e - 1];
        }
        i = e;
    }
    return n;
}

// Whether the unit at i is the LF of a CR LF pair (which ends no line of its own).
bool isPairedLF(const NSTextStorage &storage, std::size_t i)
{
    return i > 0 && i < storage.length() && storage.characterAtIndex(i) == u'\n' &&
           storage.characterAtIndex(i - 1) == u'\r';
}

} // namespace

std::size_t NSLayoutManager::textLineIndexForCharacterAtIndex(std::size_t index) const
{
    auto storage = textStorage();
    const ParagraphMeasure laid = paragraphs_.total();
    if (!complete_ && storage && index >= laid.units) {
        // Past the part laid out: the line ends between are counted, which
        // costs far less than laying that part out (a far caret's line on
        // the screen's footer).
        const std::size_t end = std::min(index, storage->length());
        const LineEndMark mark = lineEndMarkBefore(*storage, end);
        std::size_t ends = mark.ends;
        for (std::size_t k = mark.at; k < end;) {
            std::u16string_view run = storage->contiguousUnitsFrom(k, end);
            ends += countLineEnds(run, k > 0 && storage->characterAtIndex(k - 1) == u'\r');
            k += run.size();
        }
        if (isPairedLF(*storage, end) && end > mark.at) --ends;
        return ends;
    }
    auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.units > index; });
    if (p == paragraphs_.size()) {
        p = paragraphs_.size() - 1;
        before = paragraphs_.measureBefore(p);
    }
    // The lines ended before the record that holds it.
    return before.ends;
}

std::size_t NSLayoutManager::startOfTextLineForCharacterAtIndex(std::size_t index) const
{
    auto storage = textStorage();
    const ParagraphMeasure laid = paragraphs_.total();
    if (!complete_ && storage && index > laid.units) {
        // Past the part laid out: back to the last line end before it, or to
        // the line the laid-out part ends in.
        std::size_t k = std::min(index, storage->length());
        if (isPairedLF(*storage, k)) --k;
        const LineEndMark mark = lineEndMarkBefore(*storage, k);
        while (k > mark.at) {
            const char16_t c = storage->characterAtIndex(k - 1);
            if (isLineTerminator(c)) return k;
            --k;
        }
        return mark.lineStart;
    }
    const std::size_t line = textLineIndexForCharacterAtIndex(index);
    if (line == 0) return 0;
    // Where the record that ends the line before ends.
    auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.ends >= line; });
    return before.units + paragraphs_.at(p).length;
}

NSLayoutManager::LineEndMark NSLayoutManager::lineEndMarkBefore(const NSTextStorage &storage, std::size_t index) const
{
    // How far before the point asked about a mark is set.
    const std::size_t kReach = std::min<std::size_t>(4096, sliceUnits_);
    const ParagraphMeasure laid = paragraphs_.total();
    auto usable = [&](const LineEndMark &m) { return m.at >= laid.units && m.at <= index; };
    if (lineEndMark_ && usable(*lineEndMark_) && index - lineEndMark_->at <= 2 * kReach) return *lineEndMark_;
    // From the nearest place known before it: an older mark, or the end of
    // the laid-out part (where the line laid.ends is under way).
    LineEndMark mark;
    if (lineEndMark_ && usable(*lineEndMark_)) {
        mark = *lineEndMark_;
    } else {
        mark.at = laid.units;
        mark.ends = laid.ends;
        if (laid.ends > 0) {
            auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.ends >= laid.ends; });
            mark.lineStart = before.units + paragraphs_.at(p).length;
        }
    }
    std::size_t to = index - std::min(index - mark.at, kReach);
    if (to > mark.at && isPairedLF(storage, to)) --to;
    for (std::size_t k = mark.at; k < to;) {
        std::u16string_view run = storage.contiguousUnitsFrom(k, to);
        const bool afterCR = k > 0 && storage.characterAtIndex(k - 1) == u'\r';
        const std::size_t ends = countLineEnds(run, afterCR);
        mark.ends += ends;
        // The next line starts after the last terminator (the LF of a pair
        // included), found from the end.
        if (ends > 0 || (afterCR && run[0] == u'\n')) {
            std::size_t i = run.size();
            while (!isLineTerminator(run[i - 1])) --i;
            mark.lineStart = k + i;
        }
        k += run.size();
    }
    mark.at = to;
    lineEndMark_ = mark;
    return mark;
}

NSRange NSLayoutManager::characterRangeOfTextLine(std::size_t line) const
{
    if (!complete_) {
        while (!complete_ && paragraphs_.total().ends <= line) layOutNextSlice();
        queueNextSlice();
    }
    const ParagraphMeasure total = paragraphs_.total();
    if (line >= total.ends) return NSMakeRange(total.units, 0);
    auto endOfLine = [&](std::size_t l) {
        auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.ends > l; });
        return before.units + paragraphs_.at(p).length;
    };
    const std::size_t start = line == 0 ? 0 : endOfLine(line - 1);
    return NSMakeRange(start, endOfLine(line) - start);
}

namespace {

// The first line terminator among units, or their size when there is none.
std::size_t findLineTerminator(std::u16string_view run)
{
    std::size_t i = 0;
    for (; i + kTerminatorBlock <= run.size(); i += kTerminatorBlock)
        if (blockHasTerminator(run.data() + i, kTerminatorBlock)) break;
    for (; i < run.size(); ++i)
        if (isLineTerminator(run[i])) return i;
    return run.size();
}

} // namespace

std::size_t NSLayoutManager::endOfTextLineForCharacterAtIndex(std::size_t index) const
{
    auto storage = textStorage();
    if (!storage) return 0;
    const std::size_t len = storage->length();
    index = std::min(index, len);
    const ParagraphMeasure laid = paragraphs_.total();
    if (complete_ || index < laid.units) {
        const std::size_t line = textLineIndexForCharacterAtIndex(index);
        if (line < laid.ends) {
            auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.ends > line; });
            return before.units + paragraphs_.at(p).length;
        }
        if (complete_) return len;
    }
    for (std::size_t k = std::max(index, laid.units); k < len;) {
        std::u16string_view run = storage->contiguousUnitsFrom(k, len);
        const std::size_t at = findLineTerminator(run);
        if (at < run.size()) {
            const std::size_t end = k + at + 1;
            // The LF of a CR LF pair ends the same line.
            return end < len && run[at] == u'\r' && storage->characterAtIndex(end) == u'\n' ? end + 1 : end;
        }
        k += run.size();
    }
    return len;
}

std::size_t NSLayoutManager::lineFragmentIndexOfTextLineStart(std::size_t line, bool *exact) const
{
    const ParagraphMeasure laid = paragraphs_.total();
    if (exact) *exact = true;
    if (line == 0) return 0;
    if (line <= laid.ends) {
        // After the record that ends the line before.
        auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.ends >= line; });
        return before.lines + paragraphs_.at(p).breaks.size() + 1;
    }
    if (complete_) return laid.lines;
    if (exact) *exact = false;
    // The lines counted from this one to the estimated last, each as tall as
    // a laid-out line is on average, end where the estimated fragments end.
    const std::size_t fragments = numberOfLineFragments();
    const std::size_t lines = std::max(numberOfTextLines(), line + 1);
    const double tall = laid.ends > 0 ? static_cast<double>(laid.lines) / static_cast<double>(laid.ends) : 1.0;
    const double fromEnd = static_cast<double>(lines - line) * tall;
    const std::size_t lowest = std::min(fragments, laid.lines + 1);
    if (fromEnd >= static_cast<double>(fragments - lowest)) return lowest;
    return fragments - static_cast<std::size_t>(std::ceil(fromEnd));
}

std::size_t NSLayoutManager::numberOfTextLines(bool *exact) const
{
    if (exact) *exact = complete_;
    const ParagraphMeasure total = paragraphs_.total();
    std::size_t laid = total.ends;
    // The final empty paragraph (after a last terminator, or of an empty
    // text) is no line.
    if (complete_ && laid > 0 && paragraphs_.at(paragraphs_.size() - 1).length == 0) --laid;
    if (complete_) return laid;
    // A line begun and not ended yet counts, and the rest is estimated from
    // the lines ended so far.
    if (paragraphs_.size() > 0 && paragraphs_.at(paragraphs_.size() - 1).cut) ++laid;
    auto storage = textStorage();
    const std::size_t len = storage ? storage->length() : 0;
    if (total.ends == 0 || len <= total.units) return laid;
    const std::size_t perLine = std::max<std::size_t>(1, total.units / total.ends);
    return laid + (len - total.units + perLine - 1) / perLine;
}

void NSLayoutManager::processEditingForTextStorage(NSTextStorage &storage, unsigned editedMask, NSRange range,
                                                   long delta)
{
    if (!(editedMask & NSTextStorageEditedCharacters)) return;
    // Units before a mark are kept as they were, and not paired anew.
    if (lineEndMark_ && range.location <= lineEndMark_->at) lineEndMark_.reset();
    const std::size_t newLength = storage.length();
    const std::size_t oldLength = static_cast<std::size_t>(static_cast<long>(newLength) - delta);
    const std::size_t oldEnd = range.location + static_cast<std::size_t>(static_cast<long>(range.length) - delta);
    if (range.location == 0 && oldEnd >= oldLength) {
        // The whole text (a new text, say).
        invalidateLayout();
        return;
    }
    if (island_) {
        Island &is = *island_;
        if (range.location >= is.start && range.location <= is.end()) {
            // Inside the island: it is laid out again over what it held.
            const std::size_t islandEnd = is.end();
            std::size_t cover = oldEnd >= islandEnd ? NSMaxRange(range)
                                                    : static_cast<std::size_t>(static_cast<long>(islandEnd) + delta);
            std::vector<Paragraph> records;
            if (is.start < newLength)
                layOutSpan(storage, is.start, is.firstLine, std::max<std::size_t>(1, cover - std::min(cover, is.start)),
                           records);
            if (records.empty()) {
                island_.reset();
            } else {
                is.records = std::move(records);
                is.measure();
            }
            notifyObservers();
            return;
        }
        if (oldEnd <= is.start) is.start = static_cast<std::size_t>(static_cast<long>(is.start) + delta);
        else if (range.location < is.start) island_.reset();
    }
    const std::size_t laid = paragraphs_.total().units;
    // Past the laid-out part only its end moved, unless that part ends with
    // a piece cut at a line start: the line it ends with may then take a
    // shortened word from the line after it, however far on the edit (a
    // word without a break may run that far), so it is laid out again below.
    if (!complete_ && range.location > laid && !paragraphs_.at(paragraphs_.size() - 1).cut) {
        notifyObservers();
        return;
    }
    auto recordAt = [&](std::size_t unit) {
        auto found = paragraphs_.find([&](const ParagraphMeasure &m) { return m.units > unit; });
        if (found.first == paragraphs_.size()) {
            found.first = paragraphs_.size() - 1;
            found.second = paragraphs_.measureBefore(found.first);
        }
        return found;
    };
    // From the record holding the unit before the edit (a CR may now pair
    // with a new LF), or the one before it when that unit is on the first
    // line of a piece: the line above may take a shortened word.
    const std::size_t before = range.location > 0 ? range.location - 1 : 0;
    auto [first, beforeFirst] = recordAt(before);
    if (first > 0 && paragraphs_.at(first - 1).cut) {
        const Paragraph &p = paragraphs_.at(first);
        if (p.breaks.empty() || before - beforeFirst.units < p.breaks[0]) {
            --first;
            beforeFirst = paragraphs_.measureBefore(first);
        }
    }
    const std::size_t from = beforeFirst.units;
    // The old records past the edit: a record start of the old layout that
    // the new one also starts a line at is where the two agree again.
    auto [k, beforeK] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.units >= oldEnd; });
    std::size_t kEnd = k < paragraphs_.size() ? beforeK.units + paragraphs_.at(k).length : laid; // old coordinates
    auto shifted = [&](std::size_t oldUnit) { return static_cast<std::size_t>(static_cast<long>(oldUnit) + delta); };

    Walk walk = walkOver(storage);
    std::vector<Paragraph> fresh;
    std::size_t pos = from, line = beforeFirst.lines, newLines = 0;
    bool endedWithTerminator = true;
    enum class Outcome { Met, AtEnd, Rest } outcome;
    for (;;) {
        if (pos == newLength) {
            outcome = Outcome::AtEnd;
            break;
        }
        while (k < paragraphs_.size() && shifted(kEnd) <= pos) {
            ++k;
            if (k < paragraphs_.size()) kEnd += paragraphs_.at(k).length;
        }
        // No old record left to meet (the rest is not laid out yet), or the
        // new layout keeps disagreeing: the rest goes to the slices.
        if (k >= paragraphs_.size() || pos - from >= 2 * sliceUnits_) {
            outcome = Outcome::Rest;
            break;
        }
        const std::size_t meet = shifted(kEnd);
        Paragraph p = layOutRecord(walk, pos, line, std::min(meet - pos, sliceUnits_));
        pos += p.length;
        endedWithTerminator = !p.cut && isLineTerminator(storage.characterAtIndex(pos - 1));
        line += p.breaks.size() + 1;
        newLines += p.breaks.size() + 1;
        fresh.push_back(std::move(p));
        if (pos == meet && pos < newLength) {
            outcome = Outcome::Met;
            break;
        }
    }
    if (outcome == Outcome::Met) {
        const std::size_t oldLines = paragraphs_.measureBefore(k + 1).lines - beforeFirst.lines;
        // Lines below moved: where exclusions differ from row to row their
        // wrapping may change too.
        if (newLines != oldLines && container() &&
            !container()->exclusionsCoverRows((numberOfLineFragments() + newLines) * lineHeight())) {
            invalidateLayout();
            return;
        }
        paragraphs_.erase(first, k - first + 1);
        paragraphs_.insert(first, std::move(fresh));
        keepIslandBelow(paragraphs_.total().lines);
        notifyObservers();
        return;
    }
    if (first == 0 && fresh.empty()) {
        // The edit is in the first record and nothing past it is laid out
        // (a keystroke far down a long text right after it opens): the first
        // slice again, keeping the island about the edit and the mark of
        // line ends before it, which a whole new layout would drop, so that
        // the caret's line would be counted over all the text once more.
        paragraphs_.erase(0, paragraphs_.size());
        std::size_t to = layOutSpan(storage, 0, 0, sliceUnits_, fresh);
        meetIsland(storage, fresh, to);
        paragraphs_.insert(0, std::move(fresh));
        complete_ = to == newLength;
        keepIslandBelow(paragraphs_.total().lines);
        if (!complete_) queueNextSlice();
        notifyObservers();
        return;
    }
    paragraphs_.erase(first, paragraphs_.size() - first);
    if (outcome == Outcome::AtEnd && endedWithTerminator)
        fresh.push_back(layOutParagraph({}, newLength, line, walk.delegate.get(), walk.sums, 1));
    paragraphs_.insert(first, std::move(fresh));
    complete_ = outcome == Outcome::AtEnd;
    keepIslandBelow(paragraphs_.total().lines);
    if (!complete_) queueNextSlice();
    notifyObservers();
}

// --- Queries

std::size_t NSLayoutManager::numberOfGlyphs() const
{
    auto storage = textStorage();
    return storage ? storage->length() : 0;
}

NSLayoutManager::Line NSLayoutManager::lineForGlyph(std::size_t glyphIndex) const
{
    if (!complete_ && glyphIndex >= paragraphs_.total().units) {
        if (!islandHolds(glyphIndex) && farAhead(glyphIndex)) islandAround(glyphIndex);
        if (islandHolds(glyphIndex)) {
            queueNextSlice();
            return islandLineForGlyph(glyphIndex);
        }
    }
    ensureUnitLaidOut(glyphIndex);
    auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.units > glyphIndex; });
    if (p == paragraphs_.size()) {
        p = paragraphs_.size() - 1;
        before = paragraphs_.measureBefore(p);
    }
    const Paragraph &para = paragraphs_.at(p);
    std::size_t offset = std::min<std::size_t>(glyphIndex - std::min(glyphIndex, before.units), para.length);
    return lineOfParagraph(para, before, std::upper_bound(para.breaks.begin(), para.breaks.end(), offset) - para.breaks.begin());
}

NSLayoutManager::Line NSLayoutManager::lineOfParagraph(const Paragraph &para, const ParagraphMeasure &before,
                                                       std::size_t k)
{
    Line line;
    line.lineIndex = before.lines + k;
    line.paragraphStart = before.units;
    line.start = before.units + (k ? para.breaks[k - 1] : 0);
    line.end = before.units + (k < para.breaks.size() ? para.breaks[k] : para.length);
    return line;
}

NSLayoutManager::Line NSLayoutManager::lineAt(std::size_t lineIndex) const
{
    const ParagraphMeasure laid = paragraphs_.total();
    if (!complete_) lineIndex = std::min(lineIndex, numberOfLineFragments() - 1);
    if (!complete_ && lineIndex >= laid.lines) {
        if (island_ && lineIndex >= island_->firstLine && lineIndex < island_->firstLine + island_->lines()) {
            queueNextSlice();
            return islandLineAt(lineIndex);
        }
        // Where the line is estimated to be: in the gap before the island,
        // past it, or past the laid-out part.
        auto storage = textStorage();
        const std::size_t len = storage ? storage->length() : 0;
        std::size_t unit;
        if (island_ && lineIndex < island_->firstLine)
            unit = laid.units + (lineIndex - laid.lines) * (island_->start - laid.units) /
                                    std::max<std::size_t>(1, island_->firstLine - laid.lines);
        else if (island_)
            unit = island_->end() + (lineIndex - island_->firstLine - island_->lines()) * unitsPerLine();
        else
            unit = laid.units + (lineIndex - laid.lines) * unitsPerLine();
        unit = std::min(unit, len);
        if (farAhead(unit)) {
            islandAround(unit, &lineIndex);
            if (islandHolds(unit)) {
                queueNextSlice();
                return islandLineAt(lineIndex);
            }
        }
    }
    ensureLinesLaidOut(lineIndex + 1);
    lineIndex = std::min(lineIndex, numberOfLineFragments() - 1);
    auto [p, before] = paragraphs_.find([&](const ParagraphMeasure &m) { return m.lines > lineIndex; });
    if (p == paragraphs_.size()) {
        p = paragraphs_.size() - 1;
        before = paragraphs_.measureBefore(p);
    }
    const Paragraph &para = paragraphs_.at(p);
    return lineOfParagraph(para, before, std::min(lineIndex - before.lines, para.breaks.size()));
}

CGFloat NSLayoutManager::offsetInLine(const Line &line, std::size_t glyphIndex) const
{
    auto storage = textStorage();
    CGFloat x = 0;
    if (!storage) return x;
    const CGFloat glyph = glyphAdvance();
    for (std::size_t m = line.start; m < glyphIndex && m < line.end; ++m) x += advance(storage->characterAtIndex(m), x, glyph);
    return x;
}

CGRect NSLayoutManager::lineFragmentRectForGlyphAtIndex(std::size_t glyphIndex, NSRange *effectiveGlyphRange) const
{
    Line line = lineForGlyph(glyphIndex);
    if (effectiveGlyphRange) *effectiveGlyphRange = {line.start, line.end - line.start};
    return fragmentRect(line.lineIndex);
}

CGRect NSLayoutManager::lineFragmentUsedRectForGlyphAtIndex(std::size_t glyphIndex, NSRange *effectiveGlyphRange) const
{
    Line line = lineForGlyph(glyphIndex);
    if (effectiveGlyphRange) *effectiveGlyphRange = {line.start, line.end - line.start};
    CGFloat padding = container() ? container()->lineFragmentPadding() : 0;
    CGRect r = fragmentRect(line.lineIndex);
    return CGRectMake(r.origin.x, r.origin.y, offsetInLine(line, line.end) + 2 * padding, r.size.height);
}

CGRect NSLayoutManager::extraLineFragmentRect() const
{
    ensureLayoutIsComplete();
    if (paragraphs_.at(paragraphs_.size() - 1).length != 0) return CGRectZero;
    return fragmentRect(numberOfLineFragments() - 1);
}

CGPoint NSLayoutManager::locationForGlyphAtIndex(std::size_t glyphIndex) const
{
    Line line = lineForGlyph(glyphIndex);
    CGFloat padding = container() ? container()->lineFragmentPadding() : 0;
    return CGPointMake(padding + offsetInLine(line, glyphIndex), 0);
}

CGRect NSLayoutManager::boundingRectForGlyphRangeInTextContainer(NSRange range, const NSTextContainer *) const
{
    Line line = lineForGlyph(range.location);
    CGFloat lh = lineHeight();
    if (range.length == 0)
        return CGRectMake(textOriginX(line.lineIndex) + offsetInLine(line, range.location), line.lineIndex * lh, 0, lh);
    std::size_t end = NSMaxRange(range);
    bool any = false;
    CGRect out{};
    for (;;) {
        std::size_t s = std::max(range.location, line.start), e = std::min(end, line.end);
        CGFloat x0 = textOriginX(line.lineIndex) + offsetInLine(line, s);
        CGFloat x1 = textOriginX(line.lineIndex) + offsetInLine(line, e);
        CGRect r = CGRectMake(x0, line.lineIndex * lh, x1 - x0, lh);
        if (!any) {
            out = r;
            any = true;
        } else {
            CGFloat minX = std::min(out.origin.x, r.origin.x), maxX = std::max(CGRectGetMaxX(out), CGRectGetMaxX(r));
            out = CGRectMake(minX, out.origin.y, maxX - minX, CGRectGetMaxY(r) - out.origin.y);
        }
        if (line.lineIndex + 1 >= numberOfLineFragments()) break;
        Line next = lineAt(line.lineIndex + 1);
        if (next.start >= end) break;
        line = next;
    }
    return out;
}

NSRange NSLayoutManager::glyphRangeForBoundingRectInTextContainer(CGRect rect, const NSTextContainer *) const
{
    CGFloat lh = lineHeight();
    std::size_t lines = numberOfLineFragments();
    if (CGRectGetMaxY(rect) <= 0 || rect.origin.y >= lines * lh) return {0, 0};
    auto first = static_cast<std::size_t>(std::max<CGFloat>(0, std::floor(rect.origin.y / lh)));
    auto last = static_cast<std::size_t>(std::max<CGFloat>(0, std::ceil(CGRectGetMaxY(rect) / lh) - 1));
    Line a = lineAt(std::min(first, lines - 1)), b = lineAt(std::min(last, lines - 1));
    return {a.start, b.end - a.start};
}

CGRect NSLayoutManager::usedRectForTextContainer(const NSTextContainer *) const
{
    auto total = paragraphs_.total();
    const double right = island_ ? std::max(total.right, island_->before.back().right) : total.right;
    return CGRectMake(0, 0, right, numberOfLineFragments() * lineHeight());
}

std::size_t NSLayoutManager::glyphIndexForPointInTextContainer(CGPoint point, const NSTextContainer *) const
{
    auto storage = textStorage();
    if (!storage) return 0;
    CGFloat lh = lineHeight();
    auto index = static_cast<std::size_t>(std::max<CGFloat>(0, std::floor(point.y / lh)));
    Line line = lineAt(index);
    CGFloat target = point.x - textOriginX(line.lineIndex), x = 0;
    std::size_t m = line.start;
    for (; m < line.end; ++m) {
        char16_t c = storage->characterAtIndex(m);
        if (isLineTerminator(c)) break;
        CGFloat a = advance(c, x, glyphAdvance());
        if (target < x + a / 2) break;
        x += a;
    }
    return m;
}

void NSLayoutManager::enumerateLineFragmentsForGlyphRange(NSRange range,
                                                          const std::function<bool(CGRect, CGRect, NSRange)> &visit) const
{
    std::size_t glyphs = numberOfGlyphs();
    std::size_t end = NSMaxRange(range);
    Line line = lineForGlyph(range.location);
    for (;;) {
        CGRect used = lineFragmentUsedRectForGlyphAtIndex(line.start);
        if (line.start == glyphs && line.end == glyphs) used.size.width = 0;
        if (!visit(fragmentRect(line.lineIndex), used, {line.start, line.end - line.start})) return;
        if (line.lineIndex + 1 >= numberOfLineFragments()) return;
        Line next = lineAt(line.lineIndex + 1);
        bool extra = next.start == glyphs && next.end == glyphs;
        if (next.start >= end && !(extra && end == glyphs && range.length > 0)) return;
        line = next;
    }
}
