// The layout manager's line fragments against a plain reference walk: one
// character at a time, a paragraph split off at each terminator first, every
// width summed from the line's start. The layout manager does the same work
// in one pass over the units with shortcuts; whatever it does, its lines,
// fragment rectangles and used rectangle must be these.
#include "RefusingLayoutDelegate.h"

#include "platform/uikit/NSLayoutManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct RefLine {
    NSRange glyphs;
    CGRect fragment;
};

struct RefLayout {
    std::vector<RefLine> lines;
    CGRect used{};
};

struct Setting {
    CGFloat width;
    double pointSize;
    std::vector<CGRect> exclusions;
    bool refuseBeforeAsterisk;
};

bool isTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isBlankUnit(char16_t c) { return c == u' ' || c == u'\t'; }

// Closes a line when the next unit would not fit. Rows are all the same height, so the number of
// lines closed so far gives both the y of the current line and the exclusions beside it.
RefLayout referenceLayout(const std::u16string &text, const Setting &s)
{
    const CGFloat glyph = NSLayoutManager::kAdvanceFactor * s.pointSize;
    const CGFloat lh = s.pointSize * 1.2;
    const CGFloat padding = 5;
    // An exclusion counts only if it reaches the left edge and overlaps the row, and the widest
    // wins. With font 11 rows are 13.2 high, so one from y 30 to 90 narrows rows 2 (26.4 to 39.6)
    // to 6 (79.2 to 92.4); mere contact at an edge does not count.
    auto inset = [&](std::size_t line) {
        CGFloat y = line * lh, out = 0;
        for (auto &r : s.exclusions)
            if (r.origin.x <= 0 && CGRectGetMinY(r) < y + lh && CGRectGetMaxY(r) > y) out = std::max(out, CGRectGetMaxX(r));
        return out;
    };
    auto advance = [&](char16_t c, CGFloat x) -> CGFloat {
        // A tab's width depends on where it stands: it goes to the next stop after x, a whole stop
        // further when x is already on one. A tab that moves to another line must therefore be
        // measured again.
        if (c == u'\t') return (std::floor(x / NSLayoutManager::kTabStop) + 1) * NSLayoutManager::kTabStop - x;
        // The second half of a surrogate pair adds nothing, so the pair counts as one glyph,
        // through its first half.
        if (isTerminator(c) || (c >= 0xDC00 && c <= 0xDFFF)) return 0;
        return glyph;
    };
    auto widthOf = [&](std::size_t from, std::size_t to) {
        CGFloat x = 0;
        for (std::size_t m = from; m < to; ++m) x += advance(text[m], x);
        return x;
    };
    auto allowed = [&](std::size_t k) { return !s.refuseBeforeAsterisk || text[k] != u'*'; };

    RefLayout out;
    CGFloat right = 0;
    auto addLine = [&](std::size_t start, std::size_t end, CGFloat lineWidth) {
        const std::size_t index = out.lines.size();
        const CGFloat in = inset(index);
        out.lines.push_back({{start, end - start}, CGRectMake(in, index * lh, std::max<CGFloat>(0, s.width - in), lh)});
        // The line's width includes blanks that hang past the edge, so the used width can exceed
        // the container's.
        right = std::max(right, in + padding + lineWidth + padding);
    };

    // The paragraphs first: each up to and including its terminator.
    std::vector<std::pair<std::size_t, std::size_t>> paragraphs;
    for (std::size_t start = 0, i = 0; i < text.size(); ++i) {
        if (!isTerminator(text[i])) {
            if (i + 1 == text.size()) paragraphs.push_back({start, text.size()});
            continue;
        }
        // CR LF is one terminator; split in two it would give an empty line between. Setting i to
        // end - 1 below lets the loop's increment land on the next paragraph.
        std::size_t end = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? i + 2 : i + 1;
        paragraphs.push_back({start, end});
        start = end;
        i = end - 1;
    }
    for (auto [start, end] : paragraphs) {
        std::size_t lineStart = start;
        CGFloat x = 0;
        for (std::size_t i = start; i < end; ++i) {
            CGFloat a = advance(text[i], x);
            // Taken anew for each unit, since closing a line moves on to a row that may have
            // another inset. With width 100, font 10 and no inset, 90 points remain, enough for 15
            // glyphs of 6.
            const CGFloat usable = s.width - inset(out.lines.size()) - 2 * padding;
            // Units of no width never break a line, which keeps terminators and second surrogate
            // halves with what they follow; blanks hang past the edge. The test against lineStart
            // gives a line at least one unit before it can break, so the walk moves on even at
            // width 12, where only 2 points are usable.
            if (a > 0 && x + a > usable && i > lineStart && !isBlankUnit(text[i])) {
                // The last allowed word start of the line, else here.
                std::size_t at = i;
                // The search starts at i, as the unit that does not fit may itself begin a word,
                // and stops short of lineStart, where a break would leave an empty line. If no
                // word start is allowed, the line breaks between characters at i.
                for (std::size_t k = i; k > lineStart; --k) {
                    if (isBlankUnit(text[k - 1]) && !isBlankUnit(text[k]) && allowed(k)) {
                        at = k;
                        break;
                    }
                }
                addLine(lineStart, at, widthOf(lineStart, at));
                lineStart = at;
                // The units from the break up to i go down to the new line, and their width is
                // summed anew from its start. There is one break per unit: a carried part too wide
                // for a narrower row waits for the next unit that can break.
                x = widthOf(at, i);
                a = advance(text[i], x);
            }
            x += a;
        }
        addLine(lineStart, end, x);
    }
    // A text that is empty or ends in a terminator has one more line, of no units, at its end.
    // Testing for empty first keeps back() off an empty string.
    if (text.empty() || isTerminator(text.back())) addLine(text.size(), text.size(), 0);
    out.used = CGRectMake(0, 0, static_cast<float>(right), out.lines.size() * lh);
    return out;
}

// A text stack laid out in one piece; the text was typed in pieces at
// random places, so the storage's gap lies inside it.
struct Laid {
    std::shared_ptr<NSTextStorage> storage = std::make_shared<NSTextStorage>();
    std::shared_ptr<NSLayoutManager> lm = std::make_shared<NSLayoutManager>();
    std::shared_ptr<NSTextContainer> container;
    std::shared_ptr<RefusingDelegate> delegate = std::make_shared<RefusingDelegate>();

    Laid(const std::vector<std::pair<std::size_t, std::u16string>> &typing, const Setting &s)
        : container(std::make_shared<NSTextContainer>(CGSizeMake(s.width, 1e7)))
    {
        delegate->storage = storage;
        lm->addTextContainer(container);
        storage->addLayoutManager(lm);
        for (auto &[at, piece] : typing)
            storage->replaceCharactersInRange({std::min(at, storage->length()), 0}, std::u16string_view(piece));
        // Font, exclusions and delegate come after the typing, and the layout is then dropped, so
        // what is compared was made with the final settings and not pieced together by the edits.
        lm->setFont(UIFont::systemFontOfSize(s.pointSize));
        container->setExclusionPaths(s.exclusions);
        if (s.refuseBeforeAsterisk) lm->setDelegate(delegate);
        lm->invalidateLayout();
    }
    std::vector<RefLine> lines() const
    {
        std::vector<RefLine> out;
        lm->enumerateLineFragmentsForGlyphRange({0, storage->length()}, [&](CGRect fragment, CGRect, NSRange g) {
            out.push_back({g, fragment});
            return true;
        });
        return out;
    }
};

// Words of varied length, blanks, every terminator, surrogate pairs, and
// asterisks where a refusing delegate says no.
std::vector<std::pair<std::size_t, std::u16string>> randomTyping(std::mt19937 &rng, std::size_t pieces)
{
    // Pieces can land at any unit, so an insertion may part a CR LF or a surrogate pair, and a
    // lone CR may meet an LF and become one terminator with it.
    const std::u16string parts[] = {u"a",      u"word ",  u"longerword ", u" ",     u"  ",     u"\t",
                                    u"\n",     u"\r",     u"\r\n",        u"\u2028", u"\u0085", u"\u2029",
                                    u"*star ", u"x*y ",   u"\U0001F600",   u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                    u"ab cd ef gh ij kl mn op qr st uv wx yz "};
    std::vector<std::pair<std::size_t, std::u16string>> typing;
    std::size_t length = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::u16string &part = parts[rng() % std::size(parts)];
        // Mostly at the end, sometimes anywhere (which moves the gap there).
        std::size_t at = rng() % 3 ? length : rng() % (length + 1);
        typing.push_back({at, part});
        length += part.size();
    }
    return typing;
}

std::u16string textOf(const std::vector<std::pair<std::size_t, std::u16string>> &typing)
{
    std::u16string text;
    for (auto &[at, piece] : typing) text.insert(std::min(at, text.size()), piece);
    return text;
}

void expectSameLayout(const Laid &laid, const RefLayout &ref, const std::string &what)
{
    auto lines = laid.lines();
    // The counts must agree before the loop, which indexes both lists by one i. A failed ASSERT
    // leaves only this function, so the caller goes on with its next case.
    ASSERT_EQ(lines.size(), ref.lines.size()) << what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].glyphs, ref.lines[i].glyphs) << what << ", line " << i;
        ASSERT_EQ(lines[i].fragment, ref.lines[i].fragment) << what << ", line " << i;
    }
    EXPECT_EQ(laid.lm->usedRectForTextContainer(), ref.used) << what;
}

TEST(TextLayoutReference, FragmentsMatchAPlainWalkForEveryWidthFontAndDelegate)
{
    const std::vector<Setting> settings = {
        {100, 10, {}, false},
        {100, 10, {}, true},
        {237, 13, {}, false}, // 7.8-point glyphs: sums that round
        {237, 13, {}, true},
        {320, 14, {CGRectMake(0, 0, 40, 1e7)}, false},
        {180, 11, {CGRectMake(0, 30, 50, 60), CGRectMake(0, 200, 25, 13)}, true},
        {12, 10, {}, false},   // narrower than one glyph
        {16, 10, {}, true},    // one glyph a line
        {5000, 17, {}, false}, // nothing wraps
    };
    std::mt19937 rng(2026);
    for (std::size_t round = 0; round < 12; ++round) {
        auto typing = randomTyping(rng, 20 + round * 25);
        const std::u16string text = textOf(typing);
        for (std::size_t k = 0; k < settings.size(); ++k) {
            Laid laid(typing, settings[k]);
            ASSERT_EQ(laid.storage->string(), text);
            expectSameLayout(laid, referenceLayout(text, settings[k]),
                             "round " + std::to_string(round) + ", setting " + std::to_string(k));
        }
    }
}

TEST(TextLayoutReference, EdgeTextsMatchAPlainWalk)
{
    const std::vector<std::u16string> texts = {
        u"",
        u"\n",
        u"\r\n",
        u"\r\r\n\n",
        u"a",
        u"abc\r",
        u"   ",
        u"\t\t\t\t\t\t\t\t\t\t\t\tx",
        u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt",
        u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
        u"ends with blanks                                ",
    };
    const Setting settings[] = {{100, 10, {}, false}, {100, 10, {}, true}, {237, 13, {CGRectMake(0, 0, 30, 20)}, false}};
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (std::size_t k = 0; k < std::size(settings); ++k) {
            // Typed in one piece and in two, the second half first (the
            // gap then lies in the middle).
            const std::size_t half = texts[t].size() / 2;
            // For the text CR LF the halves are the two units, so the second typing puts the CR
            // before an LF already there and joins them.
            for (auto typing : {std::vector<std::pair<std::size_t, std::u16string>>{{0, texts[t]}},
                                std::vector<std::pair<std::size_t, std::u16string>>{{0, texts[t].substr(half)},
                                                                                    {0, texts[t].substr(0, half)}}}) {
                Laid laid(typing, settings[k]);
                expectSameLayout(laid, referenceLayout(texts[t], settings[k]),
                                 "text " + std::to_string(t) + ", setting " + std::to_string(k));
            }
        }
    }
}

// Thousands of paragraphs: the layout's records are kept in several blocks,
// and edits after it change records taken over from them.
TEST(TextLayoutReference, ALongTextMatchesAPlainWalkBeforeAndAfterEdits)
{
    std::mt19937 rng(7);
    auto typing = randomTyping(rng, 12000);
    const Setting setting{150, 12, {}, false};
    Laid laid(typing, setting);
    std::u16string text = textOf(typing);
    expectSameLayout(laid, referenceLayout(text, setting), "whole text");
    for (int step = 0; step < 40; ++step) {
        const std::size_t at = rng() % (text.size() + 1);
        const std::size_t n = std::min<std::size_t>(rng() % 30, text.size() - at);
        // The steps take turns: CR LF typed, words typed, and nothing typed, which is a plain
        // deletion of up to 29 units.
        const std::u16string piece = step % 3 == 0 ? u"\r\n" : step % 3 == 1 ? u"new words here " : u"";
        laid.storage->replaceCharactersInRange({at, n}, std::u16string_view(piece));
        text.replace(at, n, piece);
        // There is no invalidateLayout here, unlike in the constructor of Laid, so the manager's
        // own update after the edit is what meets the reference, which is built afresh each time.
        expectSameLayout(laid, referenceLayout(text, setting), "after edit " + std::to_string(step));
    }
}

} // namespace
