#include "remote/FtpListingParsers.h"

#include "util/NSString+Vantrel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

namespace ftplisting {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(char c)
{
    return isBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A fixed-width decimal field; nothing unless every character is a digit.
std::optional<int> digits(std::string_view s)
{
    if (!allDigits(s))
        return std::nullopt;
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

using nsstring::isEqualToStringIgnoreCase;

// 1-12 for an English month abbreviation (any case), else 0.
int monthNumber(std::string_view token)
{
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() != 3)
        return 0;
    for (size_t i = 0; i < months.size(); ++i)
        if (isEqualToStringIgnoreCase(token, months[i]))
            return static_cast<int>(i) + 1;
    return 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

bool validDate(int year, int month, int day, int hour, int minute, int second)
{
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 &&
           minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

// Seconds since the Unix epoch of a UTC civil time (no time zone involved,
// so no locking and no dependence on TZ).
int64_t unixTimeUTC(int year, int month, int day, int hour, int minute, int second)
{
    // Days from civil (proleptic Gregorian), after H. Hinnant.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int utcYearOf(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

// "HH:MM" or "HH:MM:SS".
bool parseClock(std::string_view s, int &hour, int &minute, int &second)
{
    second = 0;
    if (s.size() != 5 && s.size() != 8)
        return false;
    auto h = digits(s.substr(0, 2)), m = digits(s.substr(3, 2));
    if (s[2] != ':' || !h || !m)
        return false;
    if (s.size() == 8) {
        auto sec = digits(s.substr(6, 2));
        if (s[5] != ':' || !sec)
            return false;
        second = *sec;
    }
    hour = *h;
    minute = *m;
    return true;
}

struct Token {
    size_t begin;
    size_t end;
};

std::vector<Token> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        size_t b = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        tokens.push_back({b, i});
    }
    return tokens;
}

bool looksLikeMode(std::string_view token)
{
    if (token.size() < 10)
        return false;
    if (std::string_view("-dlbcpsDn").find(token[0]) == std::string_view::npos)
        return false;
    for (size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStTlL-").find(token[i]) == std::string_view::npos)
            return false;
    return true;
}

// The date starting at tokens[i]; on success `last` is the index of the
// date's last token.
std::optional<platform::Date> unixDateAt(std::string_view line, const std::vector<Token> &tokens, size_t i,
                                         std::time_t now, size_t &last)
{
    auto tok = [&](size_t k) { return line.substr(tokens[k].begin, tokens[k].end - tokens[k].begin); };
    int hour = 0, minute = 0, second = 0;

    // ISO form: "2024-01-02 03:04".
    if (i + 1 < tokens.size()) {
        std::string_view d = tok(i);
        if (d.size() == 10 && d[4] == '-' && d[7] == '-') {
            auto y = digits(d.substr(0, 4)), mo = digits(d.substr(5, 2)), da = digits(d.substr(8, 2));
            if (y && mo && da && parseClock(tok(i + 1), hour, minute, second) &&
                validDate(*y, *mo, *da, hour, minute, second)) {
                last = i + 1;
                return platform::dateFromUnixTime(
                    static_cast<double>(unixTimeUTC(*y, *mo, *da, hour, minute, second)));
            }
        }
    }

    // Classic form: "Jan  2 03:04" or "Jan  2  2024".
    if (i + 2 >= tokens.size())
        return std::nullopt;
    const int month = monthNumber(tok(i));
    std::string_view dayText = tok(i + 1);
    if (!month || dayText.size() > 2)
        return std::nullopt;
    auto day = digits(dayText);
    if (!day)
        return std::nullopt;
    std::string_view third = tok(i + 2);
    int year = 0;
    if (third.size() == 4 && allDigits(third)) {
        year = *digits(third);
    } else if (parseClock(third, hour, minute, second)) {
        // A time of day means the last six months: the year that puts the
        // date no later than a day after now (time zones differ).
        year = utcYearOf(now);
        if (validDate(year, month, *day, hour, minute, second) &&
            unixTimeUTC(year, month, *day, hour, minute, second) > static_cast<int64_t>(now) + 86400)
            --year;
        // 29 February of a year that has none: the year before that.
        if (!validDate(year, month, *day, hour, minute, second) && month == 2 && *day == 29)
            year -= (year % 4 == 0 ? 4 : year % 4);
    } else {
        return std::nullopt;
    }
    if (!validDate(year, month, *day, hour, minute, second))
        return std::nullopt;
    last = i + 2;
    return platform::dateFromUnixTime(static_cast<double>(unixTimeUTC(year, month, *day, hour, minute, second)));
}

// Byte offset of the n-th code point of UTF-8 text (size() when the text is
// shorter). Bytes that are not UTF-8 count as one character each.
size_t offsetOfCharacter(std::string_view s, size_t n)
{
    size_t i = 0;
    while (n > 0 && i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        size_t k = 1;
        while (k < len && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80)
            ++k;
        i += k;
        --n;
    }
    return std::min(i, s.size());
}

size_t characterCount(std::string_view s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i = offsetOfCharacter(s.substr(i), 1) + i)
        ++n;
    return n;
}

} // namespace

bool isUsableEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > start)
                lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// --- MLSD ---

std::optional<MlsdLine> splitMlsdLine(std::string_view line)
{
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    MlsdLine out;
    out.name = std::string(line.substr(space + 1));
    std::string_view facts = line.substr(0, space);
    size_t start = 0;
    while (start <= facts.size()) {
        size_t semi = facts.find(';', start);
        std::string_view piece = facts.substr(start, semi == std::string_view::npos ? std::string_view::npos
                                                                                      : semi - start);
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos)
            out.facts.emplace_back(std::string(trimmed(piece.substr(0, eq))),
                                   std::string(trimmed(piece.substr(eq + 1))));
        if (semi == std::string_view::npos)
            break;
        start = semi + 1;
    }
    return out;
}

std::optional<platform::Date> parseMlsdTime(std::string_view value)
{
    if (value.size() < 14)
        return std::nullopt;
    auto y = digits(value.substr(0, 4)), mo = digits(value.substr(4, 2)), d = digits(value.substr(6, 2)),
         h = digits(value.substr(8, 2)), mi = digits(value.substr(10, 2)), s = digits(value.substr(12, 2));
    if (!y || !mo || !d || !h || !mi || !s || !validDate(*y, *mo, *d, *h, *mi, *s))
        return std::nullopt;
    double fraction = 0;
    std::string_view rest = value.substr(14);
    if (!rest.empty()) {
        if (rest[0] != '.' || !allDigits(rest.substr(1)))
            return std::nullopt;
        double scale = 0.1;
        for (char c : rest.substr(1)) {
            fraction += (c - '0') * scale;
            scale /= 10;
        }
    }
    return platform::dateFromUnixTime(static_cast<double>(unixTimeUTC(*y, *mo, *d, *h, *mi, *s)) + fraction);
}

uint64_t leadingNumber(std::string_view text)
{
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::numeric_limits<uint64_t>::max();
        v = v * 10 + digit;
    }
    return v;
}

// --- Unix ---

std::optional<UnixListLine> parseUnixListLine(std::string_view line, std::time_t now)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const std::vector<Token> tokens = tokenize(line);
    if (tokens.size() < 4)
        return std::nullopt;
    auto tok = [&](size_t k) { return line.substr(tokens[k].begin, tokens[k].end - tokens[k].begin); };
    std::string_view mode = tok(0);
    if (!looksLikeMode(mode))
        return std::nullopt;

    // The size is the number right before the date; owner and group in
    // between vary (names, numbers, or missing), so look for the date.
    for (size_t i = 2; i < tokens.size(); ++i) {
        if (!allDigits(tok(i - 1)))
            continue;
        size_t last = 0;
        auto date = unixDateAt(line, tokens, i, now, last);
        if (!date)
            continue;
        // One space separates the date from the name; anything after it,
        // spaces included, is the name.
        const size_t nameStart = tokens[last].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        UnixListLine out;
        out.date = date;
        out.size = leadingNumber(tok(i - 1));
        switch (mode[0]) {
        case 'd':
        case 'D':
            out.kind = UnixEntryKind::Folder;
            break;
        case '-':
            out.kind = UnixEntryKind::File;
            break;
        case 'l':
            out.kind = UnixEntryKind::Link;
            break;
        default:
            out.kind = UnixEntryKind::Other;
        }
        std::string_view name = line.substr(nameStart);
        if (out.kind == UnixEntryKind::Link) {
            if (size_t arrow = name.find(" -> "); arrow != std::string_view::npos) {
                out.targetBytes = std::string(name.substr(arrow + 4));
                name = name.substr(0, arrow);
            }
        }
        out.nameBytes = std::string(name);
        return out;
    }
    return std::nullopt;
}

std::vector<UnixListLine> parseUnixListing(std::string_view bytes, std::time_t now)
{
    std::vector<UnixListLine> entries;
    for (std::string_view line : splitLines(bytes))
        if (auto entry = parseUnixListLine(line, now))
            entries.push_back(std::move(*entry));
    return entries;
}

// --- Windows ---

std::optional<platform::Date> parseDosDate(std::string_view text, std::time_t now)
{
    // MM-dd-yy  hh:mmAM
    if (text.size() < 17)
        return std::nullopt;
    text = text.substr(0, 17);
    auto mo = digits(text.substr(0, 2)), d = digits(text.substr(3, 2)), yy = digits(text.substr(6, 2)),
         h = digits(text.substr(10, 2)), mi = digits(text.substr(13, 2));
    if (!mo || !d || !yy || !h || !mi || text[2] != '-' || text[5] != '-' || text.substr(8, 2) != "  " ||
        text[12] != ':')
        return std::nullopt;
    std::string_view ampm = text.substr(15, 2);
    const bool am = isEqualToStringIgnoreCase(ampm, "AM"), pm = isEqualToStringIgnoreCase(ampm, "PM");
    if ((!am && !pm) || *h < 1 || *h > 12)
        return std::nullopt;
    const int hour = (*h % 12) + (pm ? 12 : 0);

    std::tm nowTm{};
    localtime_r(&now, &nowTm);
    // The century that puts the date at or after the same moment 80 years
    // ago.
    const int start = nowTm.tm_year + 1900 - 80;
    int year = start - start % 100 + *yy;
    auto before = [&](int y) {
        if (y != start)
            return y < start;
        const int a[] = {*mo, *d, hour, *mi};
        const int b[] = {nowTm.tm_mon + 1, nowTm.tm_mday, nowTm.tm_hour, nowTm.tm_min};
        return std::lexicographical_compare(std::begin(a), std::end(a), std::begin(b), std::end(b));
    };
    if (before(year))
        year += 100;
    if (!validDate(year, *mo, *d, hour, *mi, 0))
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = *mo - 1;
    tm.tm_mday = *d;
    tm.tm_hour = hour;
    tm.tm_min = *mi;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return platform::dateFromUnixTime(static_cast<double>(t));
}

bool isDosFormat(const std::vector<std::string> &lines, std::time_t now)
{
    for (const auto &line : lines) {
        if (characterCount(line) > 17)
            return parseDosDate(line.substr(0, offsetOfCharacter(line, 17)), now).has_value();
    }
    return false;
}

std::optional<DosListLine> parseDosListLine(std::string_view line, std::time_t now)
{
    if (characterCount(line) <= 39)
        return std::nullopt;
    const size_t c17 = offsetOfCharacter(line, 17);
    const size_t c18 = offsetOfCharacter(line, 18);
    const size_t c39 = offsetOfCharacter(line, 39);
    DosListLine out;
    out.date = parseDosDate(line.substr(0, c17), now);
    std::string_view column = trimmed(line.substr(c18, c39 - c18));
    if (column == "<DIR>")
        out.isDir = true;
    else
        out.size = leadingNumber(column);
    out.name = std::string(line.substr(c39));
    return out;
}

} // namespace ftplisting
