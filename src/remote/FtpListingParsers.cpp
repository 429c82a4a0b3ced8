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

// ASCII letters and the accented Latin-1 capitals (two bytes in UTF-8,
// "\xc3\x80" to "\xc3\x9e") in lower case; other bytes as they are.
std::string lowerMonthText(std::string_view token)
{
    std::string out(token);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return out;
}

// 1-12 for a month name as ls prints it in the common locales (glibc's
// abbreviated months of English, German, French of France and of Canada,
// Spanish, Italian, Dutch, Swedish, Danish, Norwegian, Portuguese), in any
// case and with or without a closing ".", else 0.
int monthNumber(std::string_view token)
{
    struct Name {
        std::string_view text;
        int month;
    };
    static constexpr Name names[] = {
        {"jan", 1},       {"feb", 2},       {"mar", 3},       {"apr", 4},     {"may", 5},       {"jun", 6},
        {"jul", 7},       {"aug", 8},       {"sep", 9},       {"oct", 10},    {"nov", 11},      {"dec", 12},
        // German
        {"j\xc3\xa4n", 1}, {"m\xc3\xa4r", 3}, {"mrz", 3},       {"maer", 3},    {"mai", 5},       {"okt", 10},
        {"dez", 12},
        // French
        {"janv", 1},      {"f\xc3\xa9vr", 2}, {"fevr", 2},   {"f\xc3\xa9v", 2}, {"fev", 2},      {"mars", 3},
        {"avr", 4},       {"avril", 4},     {"juin", 6},      {"juil", 7},    {"jui", 7},       {"ao\xc3\xbbt", 8},
        {"aout", 8},      {"ao\xc3\xbb", 8}, {"sept", 9},      {"d\xc3\xa9""c", 12},
        // Spanish
        {"ene", 1},       {"abr", 4},       {"ago", 8},       {"set", 9},     {"dic", 12},
        // Italian
        {"gen", 1},       {"mag", 5},       {"giu", 6},       {"lug", 7},     {"ott", 10},
        // Dutch
        {"mrt", 3},       {"mei", 5},
        // Swedish, Danish
        {"maj", 5},
        // Norwegian
        {"april", 4},     {"juni", 6},      {"juli", 7},      {"des", 12},
        // Portuguese
        {"out", 10},
    };
    std::string_view text = token;
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 6)
        return 0;
    const std::string lower = lowerMonthText(text);
    for (const Name &name : names)
        if (lower == name.text)
            return name.month;
    return 0;
}

// A month given as a number, "12" or "12\xe6\x9c\x88" (CJK locales), else 0.
int numericMonth(std::string_view token)
{
    static constexpr std::string_view kMonthSign = "\xe6\x9c\x88";
    if (token.size() > kMonthSign.size() && token.substr(token.size() - kMonthSign.size()) == kMonthSign)
        token.remove_suffix(kMonthSign.size());
    auto value = token.size() <= 2 ? digits(token) : std::nullopt;
    return value && *value >= 1 && *value <= 12 ? *value : 0;
}

// A day of the month, "7", "07", "7." or "7\xe6\x97\xa5".
std::optional<int> dayNumber(std::string_view token)
{
    static constexpr std::string_view kDaySign = "\xe6\x97\xa5";
    if (!token.empty() && token.back() == '.')
        token.remove_suffix(1);
    else if (token.size() > kDaySign.size() && token.substr(token.size() - kDaySign.size()) == kDaySign)
        token.remove_suffix(kDaySign.size());
    if (token.empty() || token.size() > 2)
        return std::nullopt;
    return digits(token);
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
                                         std::time_t now, bool numericMonths, size_t &last)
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

    // Classic form: "Jan  2 03:04" or "Jan  2  2024"; in some locales the
    // day comes first ("2. Jan 03:04"), and the month may be a number
    // (only where numericMonths says: owner and group may be numbers too).
    if (i + 2 >= tokens.size())
        return std::nullopt;
    int month = 0;
    std::optional<int> day;
    auto monthOf = [&](std::string_view t) { return numericMonths ? numericMonth(t) : monthNumber(t); };
    if ((month = monthOf(tok(i))) != 0) {
        day = dayNumber(tok(i + 1));
    } else if ((month = monthOf(tok(i + 1))) != 0 && !numericMonths) {
        day = dayNumber(tok(i));
    }
    if (!month || !day)
        return std::nullopt;
    std::string_view third = tok(i + 2);
    static constexpr std::string_view kYearSign = "\xe5\xb9\xb4";
    if (third.size() == 4 + kYearSign.size() && third.substr(4) == kYearSign)
        third = third.substr(0, 4);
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
    // between vary (names, numbers, or missing), so look for the date: one
    // with a month name first, then one with the month as a number.
    size_t dateAt = 0, last = 0;
    std::optional<platform::Date> date;
    for (int pass = 0; pass < 2 && !date; ++pass) {
        for (size_t i = 2; i < tokens.size() && !date; ++i) {
            if (allDigits(tok(i - 1)) && (date = unixDateAt(line, tokens, i, now, pass == 1, last)))
                dateAt = i;
        }
    }
    if (date) {
        const size_t i = dateAt;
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

std::vector<UnixListLine> parseUnixListing(std::string_view bytes, std::time_t now, std::vector<std::string> *unread)
{
    std::vector<UnixListLine> entries;
    for (std::string_view line : splitLines(bytes)) {
        if (auto entry = parseUnixListLine(line, now))
            entries.push_back(std::move(*entry));
        else if (unread && looksLikeUnixEntry(line))
            unread->emplace_back(line);
    }
    return entries;
}

bool looksLikeUnixEntry(std::string_view line)
{
    const std::vector<Token> tokens = tokenize(line);
    return !tokens.empty() && looksLikeMode(line.substr(tokens[0].begin, tokens[0].end - tokens[0].begin));
}

bool looksLikeDosEntry(std::string_view line)
{
    const size_t dateLength = line.size() >= 10 && allDigits(line.substr(6, 4)) ? 10 : 8;
    return line.size() > dateLength && digits(line.substr(0, 2)) && digits(line.substr(3, 2)) &&
           digits(line.substr(6, dateLength - 6)) && line[2] == '-' && line[5] == '-' && isBlank(line[dateLength]);
}

// --- Windows ---

namespace {

// The Windows date at the start of text: "MM-dd-yy" or "MM-dd-yyyy", two or
// more spaces, "hh:mm" followed by "AM" or "PM" (12-hour clock, with or
// without a space before it) or by nothing (24-hour clock). On success
// `end` is the byte offset just after it.
std::optional<platform::Date> readDosDate(std::string_view text, std::time_t now, size_t &end)
{
    const bool fourDigitYear = text.size() >= 10 && text[2] == '-' && text[5] == '-' && allDigits(text.substr(6, 4));
    const size_t dateLength = fourDigitYear ? 10 : 8;
    if (text.size() < dateLength + 7)
        return std::nullopt;
    auto mo = digits(text.substr(0, 2)), d = digits(text.substr(3, 2)), y = digits(text.substr(6, dateLength - 6));
    if (!mo || !d || !y || text[2] != '-' || text[5] != '-')
        return std::nullopt;
    size_t i = dateLength;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < dateLength + 2 || i + 5 > text.size())
        return std::nullopt;
    auto h = digits(text.substr(i, 2)), mi = digits(text.substr(i + 3, 2));
    if (!h || !mi || text[i + 2] != ':')
        return std::nullopt;
    i += 5;
    // AM or PM, right after the minutes or after one space.
    size_t at = i < text.size() && text[i] == ' ' ? i + 1 : i;
    std::string_view ampm = text.substr(std::min(at, text.size()), 2);
    const bool am = ampm.size() == 2 && isEqualToStringIgnoreCase(ampm, "AM");
    const bool pm = ampm.size() == 2 && isEqualToStringIgnoreCase(ampm, "PM");
    int hour = *h;
    if (am || pm) {
        if (*h < 1 || *h > 12)
            return std::nullopt;
        hour = (*h % 12) + (pm ? 12 : 0);
        i = at + 2;
    } else if (*h > 23) {
        return std::nullopt;
    }
    // The date ends at a space or the end of the text.
    if (i < text.size() && !isBlank(text[i]))
        return std::nullopt;

    std::tm nowTm{};
    localtime_r(&now, &nowTm);
    int year = *y;
    if (!fourDigitYear) {
        // The century that puts the date at or after the same moment 80
        // years ago.
        const int start = nowTm.tm_year + 1900 - 80;
        year = start - start % 100 + *y;
        auto before = [&](int yy) {
            if (yy != start)
                return yy < start;
            const int a[] = {*mo, *d, hour, *mi};
            const int b[] = {nowTm.tm_mon + 1, nowTm.tm_mday, nowTm.tm_hour, nowTm.tm_min};
            return std::lexicographical_compare(std::begin(a), std::end(a), std::begin(b), std::end(b));
        };
        if (before(year))
            year += 100;
    }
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
    end = i;
    return platform::dateFromUnixTime(static_cast<double>(t));
}

// A size column: digits, possibly grouped by "," or "." ("1,234,567").
std::optional<uint64_t> dosSize(std::string_view token)
{
    std::string plain;
    for (size_t k = 0; k < token.size(); ++k) {
        const char c = token[k];
        if (c >= '0' && c <= '9')
            plain += c;
        else if ((c != ',' && c != '.') || k == 0 || k + 1 == token.size())
            return std::nullopt;
    }
    if (plain.empty())
        return std::nullopt;
    return leadingNumber(plain);
}

} // namespace

std::optional<platform::Date> parseDosDate(std::string_view text, std::time_t now)
{
    size_t end = 0;
    auto date = readDosDate(text, now, end);
    if (!date || !trimmed(text.substr(end)).empty())
        return std::nullopt;
    return date;
}

bool isDosFormat(const std::vector<std::string> &lines, std::time_t now)
{
    for (const auto &line : lines) {
        if (characterCount(line) > 17) {
            size_t end = 0;
            return readDosDate(line, now, end).has_value() && end < line.size();
        }
    }
    return false;
}

std::optional<DosListLine> parseDosListLine(std::string_view line, std::time_t now)
{
    const size_t count = characterCount(line);
    const size_t c17 = offsetOfCharacter(line, 17);
    const size_t c18 = offsetOfCharacter(line, 18);
    const size_t c39 = offsetOfCharacter(line, 39);
    DosListLine out;
    size_t dateEnd = 0;
    out.date = readDosDate(line, now, dateEnd);
    if (out.date) {
        // Read by its columns: "<DIR>" or the size, then the name.
        size_t b = dateEnd;
        while (b < line.size() && isBlank(line[b]))
            ++b;
        size_t e = b;
        while (e < line.size() && !isBlank(line[e]))
            ++e;
        const std::string_view column = line.substr(b, e - b);
        const auto size = dosSize(column);
        if (column == "<DIR>" || size) {
            out.isDir = column == "<DIR>";
            out.size = out.isDir ? 0 : *size;
            // The column ends 21 characters after the date in every layout
            // met (IIS with either year, proftpd's 24-hour clock,
            // pyftpdlib) and the name begins one space after it: a size
            // is set flush right in the column, "<DIR>" flush left with
            // blanks up to the name. A size wider than the column pushes
            // the name along. Every character from there on, spaces at
            // either end included, is the name's: " a" and "a" are two
            // files, and a name read short would make a delete or a
            // download act on the other one.
            const size_t nameColumn = dateEnd + 22;
            size_t nameStart = std::min(e + 1, line.size());
            if (out.isDir && line.size() > nameColumn && e < nameColumn &&
                std::all_of(line.begin() + static_cast<std::ptrdiff_t>(e),
                            line.begin() + static_cast<std::ptrdiff_t>(nameColumn), isBlank))
                nameStart = nameColumn;
            out.name = std::string(line.substr(nameStart));
            if (out.name.empty())
                return std::nullopt;
            return out;
        }
    }
    // The fixed columns of IIS: the date in characters 0-16, "<DIR>" or the
    // size in characters 18-38, the name from character 39 on.
    if (count <= 39)
        return std::nullopt;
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
