/*
 * Holds text as UTF-16 units in one buffer with a movable gap, so repeated edits at one place move
 * few units, and keeps colours apart from it as a sequence of runs. The run lengths must add up to
 * the text length, so a character edit updates the gap first, then the runs, and then announces
 * itself through noteEdit. Announcements merge into one pending range, mask and length change,
 * which processEditing hands to the delegate and then to the layout managers once no editing group
 * is open. Line queries scan the units directly and keep no index.
 */
#include "platform/uikit/NSTextStorage.h"

#include "platform/foundation/Utf8.h"
#include "platform/uikit/NSLayoutManager.h"

#include <algorithm>
#include <cstring>
#include <tuple>

NSTextStorage::NSTextStorage() = default;

// The gap starts empty at the end of the buffer, so the first insertion allocates. The members are
// filled directly rather than through setString, because announcing an edit needs
// shared_from_this, which doesn't work during construction.
NSTextStorage::NSTextStorage(std::string_view utf8) : buffer_(platform::utf16FromUTF8(utf8))
{
    gapStart_ = gapEnd_ = buffer_.size();
    if (!buffer_.empty()) runs_.insert(0, Run{buffer_.size(), 0, 0});
}

// Limits the length by subtraction, so a huge length can't overflow location + length. With 10
// units, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
NSRange NSTextStorage::clamp(NSRange r) const
{
    std::size_t len = length();
    r.location = std::min(r.location, len);
    r.length = std::min(r.length, len - r.location);
    return r;
}

// --- Characters

namespace {

// The widest gap a grown buffer is given, in units.
constexpr std::size_t kMostGrownGap = std::size_t(1) << 20;

// The gap a buffer grown for a text of len units is given: it grows with
// the text up to a bound, so a grown buffer is not half again a large
// text's size.
std::size_t grownGap(std::size_t len) { return std::min(len / 2 + 64, kMostGrownGap); }

} // namespace

// setString turns spare capacity into the gap, so a string prepared here can be taken over with
// its editing room already in place.
void NSTextStorage::giveEditingRoom(std::u16string &units)
{
    // A new string of exactly the room: growing the string itself may
    // double its capacity.
    std::u16string roomy;
    roomy.reserve(units.size() + grownGap(units.size()));
    roomy.append(units);
    units = std::move(roomy);
}

// Puts the gap at a text position with at least room units in it. The position counts text units,
// not buffer slots, and must not exceed length().
void NSTextStorage::moveGap(std::size_t position, std::size_t room)
{
    std::size_t gap = gapEnd_ - gapStart_;
    if (gap < room) {
        // A new buffer with the gap at the position: the text is copied once
        // and only the gap is filled.
        std::size_t len = length();
        // For 100 units and an insertion of 10, the gap becomes max(10, 114), giving a capacity of
        // 214. A larger insertion gets exactly its own size.
        std::size_t capacity = len + std::max(room, grownGap(len));
        std::u16string grown;
        grown.reserve(capacity);
        // The text before the new gap position, then the text after it, each
        // copied from both sides of the old gap.
        std::size_t tail = len - position;
        auto copyOut = [&](std::size_t from, std::size_t count) {
            std::size_t before = from < gapStart_ ? std::min(count, gapStart_ - from) : 0;
            if (before) grown.append(buffer_.data() + from, before);
            if (count > before) grown.append(buffer_.data() + from + before + (gapEnd_ - gapStart_), count - before);
        };
        copyOut(0, position);
        grown.append(capacity - len, u'\0');
        copyOut(position, tail);
        buffer_ = std::move(grown);
        gapStart_ = position;
        gapEnd_ = capacity - tail;
        return;
    }
    // Only the units between the old and new positions cross the gap. With the gap at [4, 7),
    // moving to 1 copies slots 1 to 3 into 4 to 6 and leaves the gap at [1, 4). Source and
    // destination can overlap, hence memmove.
    if (position < gapStart_) {
        std::size_t n = gapStart_ - position;
        std::memmove(&buffer_[gapEnd_ - n], &buffer_[position], n * sizeof(char16_t));
        gapStart_ -= n;
        gapEnd_ -= n;
    } else if (position > gapStart_) {
        std::size_t n = position - gapStart_;
        std::memmove(&buffer_[gapStart_], &buffer_[gapEnd_], n * sizeof(char16_t));
        gapStart_ += n;
        gapEnd_ += n;
    }
}

std::u16string NSTextStorage::substring(NSRange range) const
{
    range = clamp(range);
    std::u16string out;
    out.reserve(range.length);
    std::size_t end = NSMaxRange(range);
    // first is where the part behind the gap begins, in text positions. With a gap of 5 units at
    // 4, the range {2, 5} takes slots 2 to 3, then slots 9 to 11.
    std::size_t first = std::min(end, std::max(range.location, gapStart_));
    if (range.location < gapStart_) out.append(&buffer_[range.location], &buffer_[0] + std::min(end, gapStart_));
    if (end > first) {
        std::size_t gap = gapEnd_ - gapStart_;
        out.append(&buffer_[first + gap], &buffer_[0] + end + gap);
    }
    return out;
}

// Returns the longest stretch from location that needs no copy. It may stop at the gap before
// reaching end, so a caller wanting the rest asks again from where the view stopped. An edit can
// move or replace the buffer and invalidate the view.
std::u16string_view NSTextStorage::contiguousUnitsFrom(std::size_t location, std::size_t end) const
{
    end = std::min(end, length());
    if (location >= end) return {};
    if (location < gapStart_) return {buffer_.data() + location, std::min(end, gapStart_) - location};
    return {buffer_.data() + location + (gapEnd_ - gapStart_), end - location};
}

// Copies only when the range straddles the gap. The result may point into scratch or into the
// buffer, so it is good only while scratch is untouched and the storage is unedited.
std::u16string_view NSTextStorage::unitsInRange(NSRange range, std::u16string &scratch) const
{
    range = clamp(range);
    std::u16string_view run = contiguousUnitsFrom(range.location, NSMaxRange(range));
    if (run.size() == range.length) return run;
    scratch = substring(range);
    return scratch;
}

std::string NSTextStorage::utf8String() const
{
    return platform::utf8FromUTF16(string());
}

std::string NSTextStorage::utf8Substring(NSRange range) const
{
    return platform::utf8FromUTF16(substring(range));
}

// The text must not be a view of this storage's own units, because moveGap may shift or replace
// the buffer before the text is copied.
void NSTextStorage::replaceCharactersInRange(NSRange range, std::u16string_view text)
{
    range = clamp(range);
    moveGap(range.location, text.size());
    // The replaced units join the gap, then the new ones fill it from the front.
    gapEnd_ += range.length;
    std::copy(text.begin(), text.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
    gapStart_ += text.size();
    // The runs are brought up to date before noteEdit, since that may call the delegate and layout
    // managers at once, and they must find runs matching the new text.
    replaceRuns(range.location, range.length, text.size());
    ++characterEdits_;
    ++textVersion_;
    noteEdit(NSTextStorageEditedCharacters, range, text.size());
}

void NSTextStorage::setString(std::u16string units)
{
    const std::size_t oldLength = length();
    const std::size_t newLength = units.size();
    buffer_ = std::move(units);
    // Room reserved beyond the text, up to the gap a grown buffer gets, is
    // the gap, at the end. Only the gap is filled, never the text copied.
    gapStart_ = newLength;
    // The new size stays within the capacity, so the resize doesn't reallocate. If the string came
    // without spare capacity, the gap is empty and the next insertion grows the buffer.
    buffer_.resize(std::min(buffer_.capacity(), newLength + grownGap(newLength)));
    gapEnd_ = buffer_.size();
    ++textVersion_;
    runs_.clear();
    if (newLength) runs_.insert(0, Run{newLength, 0, 0});
    // The group joins both notes into one announcement. The second note changes no length and adds
    // the attribute flag, because the old colours are gone too.
    beginEditing();
    noteEdit(NSTextStorageEditedCharacters, {0, oldLength}, newLength);
    if (newLength) noteEdit(NSTextStorageEditedAttributes, {0, newLength}, newLength);
    endEditing();
}

void NSTextStorage::replaceCharactersInRange(NSRange range, std::string_view utf8)
{
    replaceCharactersInRange(range, std::u16string_view(platform::utf16FromUTF8(utf8)));
}

// --- Runs

unsigned NSTextStorage::colourIndex(const UIColor &c)
{
    for (std::size_t i = 0; i < colours_.size(); ++i)
        if (colours_[i] == c) return static_cast<unsigned>(i + 1);
    colours_.push_back(c);
    return static_cast<unsigned>(colours_.size());
}

NSTextAttributes NSTextStorage::attributesOf(const Run &run) const
{
    NSTextAttributes a;
    if (run.foreground) a.foregroundColor = colours_[run.foreground - 1];
    if (run.background) a.backgroundColor = colours_[run.background - 1];
    return a;
}

// Makes position a run boundary and returns the index of the run starting there, or runs_.size()
// at the end of the text. With two runs of 5, position 7 splits the second into 2 and 3 and
// returns 2, while position 5 splits nothing and returns 1.
std::size_t NSTextStorage::splitRunAt(std::size_t position)
{
    auto [index, before] = runs_.find([&](const RunMeasure &through) { return through.units > position; });
    if (index == runs_.size() || before.units == position) return index;
    Run run = runs_.at(index);
    Run left = run, right = run;
    left.length = position - before.units;
    right.length = run.length - left.length;
    runs_.set(index, left);
    runs_.insert(index + 1, right);
    return index + 1;
}

void NSTextStorage::mergeAround(std::size_t index)
{
    // The run at index with the one after it, then the one before with it.
    for (std::size_t i : {index, index - 1}) {
        if (i == static_cast<std::size_t>(-1) || i + 1 >= runs_.size()) continue;
        Run a = runs_.at(i), b = runs_.at(i + 1);
        if (!a.sameAttributes(b)) continue;
        a.length += b.length;
        runs_.set(i, a);
        runs_.erase(i + 1);
    }
}

// New text takes the colours of the first replaced unit or, for a pure insertion, of the unit
// before it; at position 0 it takes those of the first unit. Between a red run of 5 and a blue
// one, inserting at 5 gives red, while replacing {5, 2} gives blue. The colours are read before
// the old runs are erased.
void NSTextStorage::replaceRuns(std::size_t location, std::size_t oldLength, std::size_t newLength)
{
    Run inserted{newLength, 0, 0};
    std::size_t oldTotal = runs_.total().units;
    if (oldTotal > 0) {
        std::size_t from = oldLength > 0 ? location : location > 0 ? location - 1 : 0;
        auto [index, before] = runs_.find([&](const RunMeasure &through) { return through.units > from; });
        if (index < runs_.size()) {
            inserted.foreground = runs_.at(index).foreground;
            inserted.background = runs_.at(index).background;
        }
    }
    std::size_t at;
    if (oldLength > 0) {
        // The start is split first: the second split lies at or behind it, so first remains valid,
        // and last already counts the run the first split added.
        std::size_t first = splitRunAt(location);
        std::size_t last = splitRunAt(location + oldLength);
        runs_.erase(first, last - first);
        at = first;
    } else {
        at = splitRunAt(location);
    }
    if (newLength > 0) runs_.insert(at, inserted);
    // Inserting 2 units at 4 in a run of 10 leaves runs of 4, 2 and 6, which merge back into one
    // of 12. After a deletion this joins the neighbours that now touch.
    if (runs_.size() > 0) mergeAround(std::min(at, runs_.size() - 1));
}

// A value of 0 removes the colour. Splitting at both ends first confines the change to whole runs
// inside the range.
void NSTextStorage::setAttribute(NSAttribute name, unsigned value, NSRange range)
{
    range = clamp(range);
    if (range.length == 0) return;
    std::size_t first = splitRunAt(range.location);
    std::size_t last = splitRunAt(NSMaxRange(range));
    for (std::size_t i = first; i < last; ++i) {
        Run run = runs_.at(i);
        (name == NSAttribute::ForegroundColor ? run.foreground : run.background) = value;
        runs_.set(i, run);
    }
    // Coalesce equal neighbours from the run before the range to the one after.
    std::size_t i = first > 0 ? first - 1 : 0;
    std::size_t stop = last;
    // After a merge, i stays put to compare the grown run with its next neighbour, and stop drops
    // by one because the later runs moved down.
    while (i + 1 < runs_.size() && i <= stop) {
        Run a = runs_.at(i), b = runs_.at(i + 1);
        if (a.sameAttributes(b)) {
            a.length += b.length;
            runs_.set(i, a);
            runs_.erase(i + 1);
            if (stop > 0) --stop;
        } else {
            ++i;
        }
    }
    noteEdit(NSTextStorageEditedAttributes, range, range.length);
}

void NSTextStorage::addAttribute(NSAttribute name, const UIColor &value, NSRange range)
{
    setAttribute(name, colourIndex(value), range);
}

void NSTextStorage::removeAttribute(NSAttribute name, NSRange range)
{
    setAttribute(name, 0, range);
}

// The effective range is the whole run, not clipped to anything. An index at or past the end gives
// no colours and an empty range at the end.
NSTextAttributes NSTextStorage::attributesAtIndex(std::size_t index, NSRange *effectiveRange) const
{
    auto [i, before] = runs_.find([&](const RunMeasure &through) { return through.units > index; });
    if (i == runs_.size()) {
        if (effectiveRange) *effectiveRange = {length(), 0};
        return {};
    }
    const Run &run = runs_.at(i);
    if (effectiveRange) *effectiveRange = {before.units, run.length};
    return attributesOf(run);
}

void NSTextStorage::enumerateAttributesInRange(NSRange range,
                                               const std::function<bool(NSRange, const NSTextAttributes &)> &visit) const
{
    range = clamp(range);
    if (range.length == 0) return;
    std::size_t end = NSMaxRange(range);
    auto [first, ignored] = runs_.find([&](const RunMeasure &through) { return through.units > range.location; });
    runs_.forEachFrom(first, [&](std::size_t, const Run &run, const RunMeasure &measured) {
        const std::size_t before = measured.units;
        if (before >= end) return false;
        // The first and last runs are clipped to the requested range. The visitor returns false to
        // stop early.
        std::size_t s = std::max(before, range.location), e = std::min(before + run.length, end);
        return visit({s, e - s}, attributesOf(run));
    });
}

std::size_t NSTextStorage::numberOfColouredRunsInRange(NSRange range) const
{
    range = clamp(range);
    if (range.length == 0) return 0;
    auto holding = [&](std::size_t unit) {
        return runs_.find([&](const RunMeasure &through) { return through.units > unit; });
    };
    const auto [first, beforeFirst] = holding(range.location);
    const auto [last, beforeLast] = holding(NSMaxRange(range) - 1);
    // Subtracts running counts instead of walking the runs: the count through the last run less
    // the count before the first. A run only partly inside the range counts in full, and a range
    // within one run gives that run's own count.
    return beforeLast.coloured + runs_.at(last).measure().coloured - beforeFirst.coloured;
}

// The result covers one run from the given position on, so a background that continues under a
// different foreground comes back as separate ranges.
NSRange NSTextStorage::nextRangeWithBackgroundColor(std::size_t from) const
{
    auto [i, before] = runs_.find([&](const RunMeasure &through) { return through.units > from; });
    if (i == runs_.size()) return {NSNotFound, 0};
    if (!runs_.at(i).background) {
        // The next run with a background, found by the count of such runs
        // before it: the runs without one between are not walked.
        const std::size_t wanted = before.marked + 1;
        std::tie(i, before) = runs_.find([&](const RunMeasure &through) { return through.marked >= wanted; });
        if (i == runs_.size()) return {NSNotFound, 0};
    }
    const std::size_t start = std::max(before.units, from);
    return {start, before.units + runs_.at(i).length - start};
}

// --- Editing announcements

void NSTextStorage::noteEdit(unsigned mask, NSRange oldRange, std::size_t newLength)
{
    long delta = static_cast<long>(newLength) - static_cast<long>(oldRange.length);
    NSRange newRange{oldRange.location, newLength};
    if (editedRange_.location == NSNotFound) {
        editedRange_ = newRange;
    } else {
        // Bring the earlier union into the text as it is after this edit.
        std::size_t s = editedRange_.location, e = NSMaxRange(editedRange_);
        std::size_t rs = oldRange.location, re = NSMaxRange(oldRange);
        if (e < rs) {
        } else if (s > re) {
            s += delta;
            e += delta;
        } else {
            s = std::min(s, rs);
            e = e > re ? e + delta : rs + newLength;
        }
        editedRange_ = NSUnionRange({s, e - s}, newRange);
    }
    editedMask_ |= mask;
    changeInLength_ += delta;
    // Inside a group, or while an announcement is running, the edit is only accumulated.
    if (editingDepth_ == 0 && !processing_) processEditing();
}

void NSTextStorage::endEditing()
{
    // A surplus call leaves the depth at 0, and a group without edits announces nothing.
    if (editingDepth_ > 0) --editingDepth_;
    if (editingDepth_ == 0 && !processing_ && editedMask_ != 0) processEditing();
}

void NSTextStorage::processEditing()
{
    // Keeps the storage alive if a callback drops the last outside reference. This requires the
    // storage to be owned by a shared_ptr.
    auto self = shared_from_this();
    processing_ = true;
    if (auto d = delegate())
        d->textStorageWillProcessEditingRangeChangeInLength(*this, editedMask_, editedRange_, changeInLength_);
    if (auto d = delegate())
        d->textStorageDidProcessEditingRangeChangeInLength(*this, editedMask_, editedRange_, changeInLength_);
    // Read after both delegate calls, so edits the delegate made in them reach the layout managers
    // as part of the same change. Resetting before the loop means an edit made by a manager starts
    // a new pending range.
    unsigned mask = editedMask_;
    NSRange range = editedRange_;
    long delta = changeInLength_;
    editedMask_ = 0;
    editedRange_ = {NSNotFound, 0};
    changeInLength_ = 0;
    // The loop runs over a copy, so a manager may be added or removed during it without disturbing
    // the iteration.
    auto managers = layoutManagers_;
    for (auto &lm : managers) lm->processEditingForTextStorage(*this, mask, range, delta);
    processing_ = false;
}

// Adding a manager twice has no effect. The storage holds its managers strongly and gives them a
// weak link back, which avoids an ownership cycle.
void NSTextStorage::addLayoutManager(const std::shared_ptr<NSLayoutManager> &layoutManager)
{
    if (std::find(layoutManagers_.begin(), layoutManagers_.end(), layoutManager) != layoutManagers_.end()) return;
    layoutManagers_.push_back(layoutManager);
    layoutManager->setTextStorage(weak_from_this());
}

void NSTextStorage::removeLayoutManager(const std::shared_ptr<NSLayoutManager> &layoutManager)
{
    auto it = std::find(layoutManagers_.begin(), layoutManagers_.end(), layoutManager);
    if (it == layoutManagers_.end()) return;
    layoutManagers_.erase(it);
    layoutManager->setTextStorage({});
}

// --- Lines

void NSTextStorage::getLineStartEndContentsEnd(std::size_t index, std::size_t *start, std::size_t *end,
                                               std::size_t *contentsEnd) const
{
    std::size_t len = length();
    index = std::min(index, len);
    // The LF of a CR LF pair belongs to the line the CR ends.
    bool onPairedLF = index > 0 && index < len && characterAtIndex(index) == u'\n' && characterAtIndex(index - 1) == u'\r';
    if (start) {
        // In "ab", CR, LF, "cd", index 3 is the LF. Scanning back from there would stop at once at
        // the CR and report 3 as the start; beginning at the CR finds 0.
        std::size_t j = onPairedLF ? index - 1 : index;
        while (j > 0 && !isLineTerminator(characterAtIndex(j - 1))) --j;
        *start = j;
    }
    if (onPairedLF) {
        if (contentsEnd) *contentsEnd = index - 1;
        if (end) *end = index + 1;
        return;
    }
    std::size_t k = index;
    while (k < len && !isLineTerminator(characterAtIndex(k))) ++k;
    if (contentsEnd) *contentsEnd = k;
    if (end) {
        if (k == len) *end = len;
        else if (characterAtIndex(k) == u'\r' && k + 1 < len && characterAtIndex(k + 1) == u'\n') *end = k + 2;
        else *end = k + 1;
    }
}

NSRange NSTextStorage::lineRangeForRange(NSRange range) const
{
    range = clamp(range);
    std::size_t start = 0, end = 0;
    getLineStartEndContentsEnd(range.location, &start, nullptr, nullptr);
    // Uses the last unit inside the range, so a range ending just after a terminator doesn't pull
    // in the next line: in "ab", LF, "cd", the range {0, 3} gives {0, 3}, not {0, 5}.
    std::size_t last = range.length > 0 ? NSMaxRange(range) - 1 : range.location;
    getLineStartEndContentsEnd(last, nullptr, &end, nullptr);
    return {start, end - start};
}

void NSTextStorage::enumerateLinesInRange(NSRange range, const std::function<bool(NSRange, NSRange)> &visit) const
{
    NSRange lines = lineRangeForRange(range);
    std::size_t pos = lines.location, limit = NSMaxRange(lines);
    // Each step starts at the previous line's end, which lies past its terminator. The empty line
    // after a final terminator has no units and isn't visited.
    while (pos < limit) {
        std::size_t end = 0, contentsEnd = 0;
        getLineStartEndContentsEnd(pos, nullptr, &end, &contentsEnd);
        if (!visit({pos, contentsEnd - pos}, {pos, end - pos})) return;
        pos = end;
    }
}
