/*
 * Turns the bytes of a strings file into a key-to-text map in three stages: the byte-order mark
 * picks the decoding, the resulting UTF-8 is validated, and Parser walks it once from front to
 * back. Parser's methods share one position, pos_, and one message; each either moves the position
 * past what it accepted or answers false, which ends the whole parse. The position then gives the
 * line for the error, and the entries read so far are discarded.
 */
#include "util/StringsTable.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf8.h"

#include <cstdint>

namespace {

// Writes one code point as one to four bytes: a lead byte with the top bits, then six bits per
// following byte. U+20AC takes the three-byte branch and gives E2 82 AC. It does no checking, so
// callers pass joined surrogate pairs, not halves.
void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 with a byte-order mark to UTF-8; false on a broken surrogate pair
// or an odd byte count.
bool utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string &out)
{
    if (bytes.size() % 2 != 0)
        return false;
    // Reads the two bytes at i as one unit, so i + 1 must be inside the text; the even-size check
    // above ensures that.
    auto unit = [&](size_t i) -> uint32_t {
        auto b0 = uint8_t(bytes[i]), b1 = uint8_t(bytes[i + 1]);
        return bigEndian ? (uint32_t(b0) << 8 | b1) : (uint32_t(b1) << 8 | b0);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        if (isHighSurrogate(u)) {
            if (i + 2 >= bytes.size() || !isLowSurrogate(unit(i + 2)))
                return false;
            uint32_t low = unit(i + 2);
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half; the loop's own step then passes the high one.
            i += 2;
        } else if (isLowSurrogate(u)) {
            return false;
        }
        appendUtf8(out, u);
    }
    return true;
}

// Checks that the text is strict UTF-8. The parser copies bytes from 0x80 up without looking at
// them, so this has to pass before it runs.
bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = uint8_t(s[i]);
        // The lead byte's top bits give the sequence length. Zero marks a byte that cannot start a
        // sequence, such as a stray continuation byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) {
            auto cc = uint8_t(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point allowed for each length, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, which is below the 0x80 that two bytes must reach.
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Characters a key or value may contain without quotes. The slash is among them, so a//b is read
// as one string; comments are recognised only between tokens.
bool isUnquotedChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// A one-pass reader over text it does not own: the viewed characters must outlive it. The position
// only moves forward and never passes the end of the text.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parse(StringsTable::Entries &entries)
    {
        for (;;) {
            if (!skipSpaceAndComments())
                return false;
            // The end of the text is accepted only here, between entries, so an empty or
            // comment-only file gives an empty table.
            if (atEnd())
                return true;
            std::string key, value;
            if (!parseString(key))
                return false;
            if (!skipSpaceAndComments())
                return false;
            if (peek() == ';') {
                // "key"; stands for "key" = "key";
                ++pos_;
                // As with a full entry, a key that occurs again replaces the earlier text.
                entries[key] = key;
                continue;
            }
            // At the end of the text peek answers a null character, so a cut-off entry fails here
            // with the same message as a wrong character.
            if (peek() != '=')
                return fail("expected \"=\" after a key");
            ++pos_;
            if (!skipSpaceAndComments() || !parseString(value) || !skipSpaceAndComments())
                return false;
            if (peek() != ';')
                return fail("expected \";\" after a value");
            ++pos_;
            entries[key] = std::move(value);
        }
    }

    const std::string &message() const { return message_; }
    // Counts the newlines before the position, so it costs time only when an error is reported.
    // With one newline passed, the answer is 2.
    int line() const
    {
        int line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
            if (text_[i] == '\n')
                ++line;
        return line;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    bool fail(std::string message)
    {
        // The first message is kept, being the one closest to the cause.
        if (message_.empty())
            message_ = std::move(message);
        return false;
    }

    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                // The compare calls below clamp to the characters left, so a lone slash at the
                // very end matches neither comment form and is left for parseString.
                ++pos_;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                while (!atEnd() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment");
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Appends to out, so the caller passes an empty string. An unquoted string has at least one
    // character; a quoted one may be empty.
    bool parseString(std::string &out)
    {
        if (atEnd())
            return fail("unexpected end of text");
        if (peek() == '"')
            return parseQuoted(out);
        if (!isUnquotedChar(peek()))
            return fail(std::string("unexpected character '") + peek() + "'");
        while (!atEnd() && isUnquotedChar(peek()))
            out += text_[pos_++];
        return true;
    }

    // Raw line breaks inside the quotes are kept as text. With the closing quote absent, reading
    // runs to the end of the text, and the error names that line.
    bool parseQuoted(std::string &out)
    {
        ++pos_; // opening quote
        while (!atEnd()) {
            char c = text_[pos_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (atEnd())
                break;
            char e = text_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '\\': out += '\\'; break;
            case 'U':
            case 'u': {
                uint32_t unit = 0;
                if (!readHex4(unit))
                    return fail("bad \\U escape");
                if (isHighSurrogate(unit)) {
                    uint32_t low = 0;
                    // A high half must be followed at once by a second escape holding the low
                    // half; the two are joined into one code point as in utf16ToUtf8.
                    if (text_.compare(pos_, 2, "\\U") != 0 && text_.compare(pos_, 2, "\\u") != 0)
                        return fail("unpaired surrogate in \\U escape");
                    pos_ += 2;
                    if (!readHex4(low) || !isLowSurrogate(low))
                        return fail("unpaired surrogate in \\U escape");
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (isLowSurrogate(unit)) {
                    return fail("unpaired surrogate in \\U escape");
                }
                appendUtf8(out, unit);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Up to three octal digits.
                    uint32_t v = uint32_t(e - '0');
                    // Stops early at a character that is not an octal digit. \101 gives 1*64 + 0*8
                    // + 1 = 65, the letter A, and \0 alone gives a null character.
                    for (int k = 0; k < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++k)
                        v = v * 8 + uint32_t(text_[pos_++] - '0');
                    appendUtf8(out, v);
                } else {
                    // An unknown escape stands for the character itself.
                    out += e;
                }
            }
        }
        return fail("unterminated string");
    }

    // Reads exactly four hex digits. The position moves only on success, so a failure is reported
    // at the escape itself.
    bool readHex4(uint32_t &value)
    {
        if (pos_ + 4 > text_.size())
            return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            int h = platform::hexDigitValue(text_[pos_ + size_t(k)]);
            if (h < 0)
                return false;
            value = value * 16 + uint32_t(h);
        }
        pos_ += 4;
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string message_;
};

platform::Error parseError(const std::string &message)
{
    return platform::makeError("StringsTable", 1, message);
}

} // namespace

std::optional<StringsTable> StringsTable::parse(std::string_view bytes, platform::Error *error)
{
    // Holds the converted text. The view below and the parser point into it, so it must stay alive
    // and unchanged until parsing is over.
    std::string converted;
    std::string_view text = bytes;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        if (!utf16ToUtf8(bytes.substr(2), false, converted)) {
            if (error)
                *error = parseError("malformed UTF-16 text");
            return std::nullopt;
        }
        text = converted;
    } else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
        if (!utf16ToUtf8(bytes.substr(2), true, converted)) {
            if (error)
                *error = parseError("malformed UTF-16 text");
            return std::nullopt;
        }
        text = converted;
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        // Drops the mark, which the parser would otherwise refuse as an unexpected character
        // before the first key.
        text = bytes.substr(3);
    }
    if (!isValidUtf8(text)) {
        if (error)
            *error = parseError("the text is not valid UTF-8");
        return std::nullopt;
    }
    Parser parser(text);
    Entries entries;
    if (!parser.parse(entries)) {
        // The parser is asked for its line only after it has failed, while its position still
        // marks the spot.
        if (error)
            *error = parseError("line " + std::to_string(parser.line()) + ": " + parser.message());
        return std::nullopt;
    }
    return StringsTable(std::move(entries));
}

std::optional<StringsTable> StringsTable::load(const std::string &path, platform::Error *error)
{
    // A read failure is reported through the same error pointer, so callers handle missing and
    // malformed files alike.
    auto bytes = platform::fs::readFile(path, error);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes, error);
}

std::optional<std::string> StringsTable::lookup(const std::string &key) const
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}
