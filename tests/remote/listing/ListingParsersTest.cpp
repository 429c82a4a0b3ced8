// The listing line parsers, with lines captured from real servers: pyftpdlib
// (Unix LIST and its IIS-style listing), proftpd's MLSD, OpenSSH's SFTP long
// names as libcurl writes them, and vsftpd-style lines with numeric owners.
#include "remote/FtpListingParsers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <limits>
#include <optional>
#include <string>

using namespace ftplisting;

namespace {

// 2026-12-14 12:00:00 UTC, the "now" of every case below.
constexpr std::time_t kNow = 1797249600;

// Turns a UTC calendar time into Unix seconds. timegm ignores the TZ variable, which matters
// because the Windows tests below change it; mktime would shift the expected values. struct tm
// counts years from 1900 and months from 0, hence the two subtractions.
double unixUTC(int y, int mo, int d, int h, int mi, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<double>(timegm(&tm));
}

// One listing line and what it must give. The label becomes part of the test's name, so it may
// hold only letters, digits and underscores and must be unique within its suite.
struct UnixCase {
    const char *label;
    std::string line;
    UnixEntryKind kind;
    std::string name;
    uint64_t size;
    double unixTime;
    std::string target = {};
};

// Holds no state; it exists so that several sets of lines can run through the same test body.
class UnixLineTest : public ::testing::TestWithParam<UnixCase> {};

TEST_P(UnixLineTest, ReadsNameKindSizeDateAndTarget)
{
    const UnixCase &c = GetParam();
    // The current time is passed in, so a line without a year gives the same result on any day the
    // test runs.
    auto entry = parseUnixListLine(c.line, kNow);
    // An ASSERT here and for the date below, because the following lines dereference them.
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(entry->kind, c.kind);
    EXPECT_EQ(entry->nameBytes, c.name);
    EXPECT_EQ(entry->size, c.size);
    ASSERT_TRUE(entry->date);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*entry->date), c.unixTime);
    EXPECT_EQ(entry->targetBytes, c.target);
}

// A line with a time of day gets its year from kNow: "Dec 14 07:39" is 2026, while "Dec 20 10:00",
// six days ahead, is 2025. A line with a year has no time and means midnight UTC. One space after
// the date is the separator and the rest is the name, so "07:39   spaced  " gives "  spaced  ".
// For the device the number right before the date, 3, is taken as the size.
INSTANTIATE_TEST_SUITE_P(
    CapturedLines, UnixLineTest,
    ::testing::Values(
        // pyftpdlib LIST.
        UnixCase{"pyftpdlib_recent", "-rw-r--r--   1 root     root            1 Dec 14 07:39 .profile\r",
                 UnixEntryKind::File, ".profile", 1, unixUTC(2026, 12, 14, 7, 39)},
        UnixCase{"pyftpdlib_old_with_space", "-rw-r--r--   1 root     root            5 Jan 02  2024 a b.txt",
                 UnixEntryKind::File, "a b.txt", 5, unixUTC(2024, 1, 2, 0, 0)},
        UnixCase{"pyftpdlib_link_to_folder", "lrwxrwxrwx   1 root     root            3 Dec 14 07:39 dirlink -> sub",
                 UnixEntryKind::Link, "dirlink", 3, unixUTC(2026, 12, 14, 7, 39), "sub"},
        UnixCase{"pyftpdlib_link_with_spaces",
                 "lrwxrwxrwx   1 root     root            7 Dec 14 07:39 link.mp3 -> a b.txt", UnixEntryKind::Link,
                 "link.mp3", 7, unixUTC(2026, 12, 14, 7, 39), "a b.txt"},
        UnixCase{"pyftpdlib_folder", "drwxr-xr-x   2 root     root         4096 Dec 14 07:39 sub",
                 UnixEntryKind::Folder, "sub", 4096, unixUTC(2026, 12, 14, 7, 39)},
        // OpenSSH long names (libcurl adds " -> target" for links).
        UnixCase{"sshd_file", "-rw-r--r--    1 mordaxtest mordaxtest        5 Jan  2 03:04 a b.txt",
                 UnixEntryKind::File, "a b.txt", 5, unixUTC(2026, 1, 2, 3, 4)},
        UnixCase{"sshd_old", "-rw-r--r--    1 mordaxtest mordaxtest   123456 Jan  2  2024 report.pdf",
                 UnixEntryKind::File, "report.pdf", 123456, unixUTC(2024, 1, 2, 0, 0)},
        UnixCase{"sshd_link", "lrwxrwxrwx    1 mordaxtest mordaxtest        9 Dec  1 10:00 song.mp3 -> music/a.mp3",
                 UnixEntryKind::Link, "song.mp3", 9, unixUTC(2026, 12, 1, 10, 0), "music/a.mp3"},
        // vsftpd: numeric owners, "Jan 02  2024".
        UnixCase{"vsftpd_numeric_owner", "drwxr-xr-x    2 0        0            4096 Jan 02  2024 folder",
                 UnixEntryKind::Folder, "folder", 4096, unixUTC(2024, 1, 2, 0, 0)},
        UnixCase{"vsftpd_big_file", "-rw-r--r--    1 1000     1000     5368709120 Feb 29  2024 disk.img",
                 UnixEntryKind::File, "disk.img", 5368709120ULL, unixUTC(2024, 2, 29, 0, 0)},
        // Servers without a group column, and device files.
        UnixCase{"no_group", "-rw-r--r--   1 ftp           42 Mar  3 14:15 notes.txt", UnixEntryKind::File,
                 "notes.txt", 42, unixUTC(2026, 3, 3, 14, 15)},
        UnixCase{"device", "crw-rw-rw-   1 root     root       1,   3 Dec 14 07:39 null", UnixEntryKind::Other,
                 "null", 3, unixUTC(2026, 12, 14, 7, 39)},
        // Names with leading, inner and trailing spaces keep them; ";" and "="
        // are plain characters.
        UnixCase{"leading_and_trailing_spaces", "-rw-r--r--   1 u g 1 Dec 14 07:39   spaced  ", UnixEntryKind::File,
                 "  spaced  ", 1, unixUTC(2026, 12, 14, 7, 39)},
        UnixCase{"name_like_a_date", "-rw-r--r--   1 u g 2 Dec 14 07:39 Jan 1 2020", UnixEntryKind::File,
                 "Jan 1 2020", 2, unixUTC(2026, 12, 14, 7, 39)},
        // A time of day in the future is last year's; a day ahead is this
        // year's (servers list in their own zones).
        UnixCase{"future_means_last_year", "-rw-r--r-- 1 u g 10 Dec 20 10:00 x", UnixEntryKind::File, "x", 10,
                 unixUTC(2025, 12, 20, 10, 0)},
        UnixCase{"one_day_ahead_is_this_year", "-rw-r--r-- 1 u g 10 Dec 15 10:00 x", UnixEntryKind::File, "x", 10,
                 unixUTC(2026, 12, 15, 10, 0)},
        // ls --time-style=long-iso.
        UnixCase{"iso_date", "-rw-r--r-- 1 user group 77 2024-01-02 03:04 iso.txt", UnixEntryKind::File, "iso.txt",
                 77, unixUTC(2024, 1, 2, 3, 4)},
        // Latin 1 bytes stay bytes here; the client decodes them.
        UnixCase{"latin1_bytes", "-rw-r--r--   1 root     root            1 Dec 14 07:39 caf\xe9.txt",
                 UnixEntryKind::File, "caf\xe9.txt", 1, unixUTC(2026, 12, 14, 7, 39)}),
    [](const auto &info) { return std::string(info.param.label); });

// ls in other locales: month names of German, French, Spanish, Italian,
// Dutch and Swedish (UTF-8, with or without a closing "."), the day before
// the month, and months as numbers.
INSTANTIATE_TEST_SUITE_P(
    Locales, UnixLineTest,
    ::testing::Values(
        UnixCase{"german_dez", "-rw-r--r--   1 ftp ftp   14 Dez 16 07:54 note.txt", UnixEntryKind::File, "note.txt",
                 14, unixUTC(2025, 12, 16, 7, 54)},
        UnixCase{"german_maer", "-rw-r--r--   1 ftp ftp   15 M\xc3\xa4r 16  2026 m\xc3\xa4rz.txt", UnixEntryKind::File,
                 "m\xc3\xa4rz.txt", 15, unixUTC(2026, 3, 16, 0, 0)},
        UnixCase{"german_okt_day_first", "drwxr-xr-x   2 ftp ftp 4096 3. Okt 10:00 Ordner", UnixEntryKind::Folder,
                 "Ordner", 4096, unixUTC(2026, 10, 3, 10, 0)},
        UnixCase{"french_dec", "-rw-r--r--   1 ftp ftp   16 d\xc3\xa9""c.  1 09:30 r\xc3\xa9sum\xc3\xa9.txt",
                 UnixEntryKind::File, "r\xc3\xa9sum\xc3\xa9.txt", 16, unixUTC(2026, 12, 1, 9, 30)},
        UnixCase{"french_fevr_year", "-rw-r--r--   1 ftp ftp   17 f\xc3\xa9vr. 29  2024 bis.txt", UnixEntryKind::File,
                 "bis.txt", 17, unixUTC(2024, 2, 29, 0, 0)},
        UnixCase{"french_aout_day_first", "-rw-r--r--   1 ftp ftp   18 12 ao\xc3\xbbt  2025 ete.txt",
                 UnixEntryKind::File, "ete.txt", 18, unixUTC(2025, 8, 12, 0, 0)},
        UnixCase{"spanish_ene", "-rw-r--r--   1 ftp ftp   19 ene  5  2025 enero.txt", UnixEntryKind::File,
                 "enero.txt", 19, unixUTC(2025, 1, 5, 0, 0)},
        UnixCase{"italian_gen_upper", "-rw-r--r--   1 ftp ftp   20 GEN  5 08:00 a.txt", UnixEntryKind::File, "a.txt",
                 20, unixUTC(2026, 1, 5, 8, 0)},
        UnixCase{"dutch_mrt", "-rw-r--r--   1 ftp ftp   21 mrt  7  2025 b.txt", UnixEntryKind::File, "b.txt", 21,
                 unixUTC(2025, 3, 7, 0, 0)},
        UnixCase{"swedish_maj", "-rw-r--r--   1 ftp ftp   22 maj 17  2025 c.txt", UnixEntryKind::File, "c.txt", 22,
                 unixUTC(2025, 5, 17, 0, 0)},
        UnixCase{"numeric_month", "-rw-r--r--   1 1000 1000   23 12 16 07:54 d.txt", UnixEntryKind::File, "d.txt",
                 23, unixUTC(2025, 12, 16, 7, 54)},
        UnixCase{"numeric_month_small_size", "-rw-r--r--   1 1000 1000 5 3 4  2024 e.txt", UnixEntryKind::File,
                 "e.txt", 5, unixUTC(2024, 3, 4, 0, 0)},
        UnixCase{"cjk_month", "-rw-r--r--   1 ftp ftp   24 12\xe6\x9c\x88 16 07:54 f.txt", UnixEntryKind::File,
                 "f.txt", 24, unixUTC(2025, 12, 16, 7, 54)}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(UnixListing, SkipsTotalAndLinesThatAreNoEntries)
{
    // Eight lines, of which two are entries. The others are the total, an empty line, plain text,
    // an unknown month, a day that does not exist, and a line that stops after the date without a
    // name.
    const std::string listing = "total 12\r\n"
                                "-rw-r--r--   1 root     root            5 Jan 02  2024 a b.txt\r\n"
                                "\r\n"
                                "this is not a listing line\r\n"
                                "drwxr-xr-x   2 root     root         4096 Dec 14 07:39 sub\r\n"
                                "-rw-r--r--   1 root     root            5 Foo 02  2024 bad-month\r\n"
                                "-rw-r--r--   1 root     root            5 Jan 32  2024 bad-day\r\n"
                                "-rw-r--r--   1 root     root            5 Jan 02  2024\r\n";
    // Lines that cannot be read are dropped without any sign to the caller, and the entries keep
    // the order of the listing.
    auto entries = parseUnixListing(listing, kNow);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].nameBytes, "a b.txt");
    EXPECT_EQ(entries[1].nameBytes, "sub");
    EXPECT_EQ(entries[1].kind, UnixEntryKind::Folder);
}

TEST(UnixListing, LeapDayShownWithTimeFallsInALeapYear)
{
    // 2026 has no 29 February: the line can only be from 2024.
    auto entry = parseUnixListLine("-rw-r--r-- 1 u g 1 Feb 29 10:00 leap", kNow);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->date);
    // Going back one year, as for other dates in the future, would not do: 2025 has no such day
    // either, and normalising it would give 1 March.
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*entry->date), unixUTC(2024, 2, 29, 10, 0));
}

TEST(UnixListing, SizeThatOverflowsSaturates)
{
    // The number is far above the largest 64-bit value, about 1.8e19. Letting it wrap around would
    // report some unrelated, possibly small size.
    auto entry = parseUnixListLine("-rw-r--r-- 1 u g 99999999999999999999999 Dec 14 07:39 huge", kNow);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, std::numeric_limits<uint64_t>::max());
}

// --- MLSD ---

TEST(MlsdLine, FactsRunToTheFirstSpaceAndTheNameIsTheRest)
{
    // factCount is the number of name=value pairs before the first space. That one space is
    // dropped and any further ones belong to the name, so "size=3;   leading" gives "  leading".
    // After the space, ";" and "=" have no meaning: "type=file; x; type=dir" has one fact and the
    // name "x; type=dir".
    struct Case {
        std::string line;
        std::string name;
        size_t factCount;
    } cases[] = {
        // proftpd
        {"modify=20240102030405;perm=adfr;size=5;type=file;unique=FD01U2C3;UNIX.group=1000;UNIX.mode=0644;"
         "UNIX.owner=1000; a b.txt",
         "a b.txt", 8},
        // pyftpdlib
        {"modify=20261214073937;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga720f4; sub", "sub", 5},
        // Names that splitting the whole line at ";" would mangle.
        {"type=file;size=3; a=b;c.txt", "a=b;c.txt", 2},
        {"type=file;size=3;   leading", "  leading", 2},
        {"type=file;size=3; trailing  ", "trailing  ", 2},
        {"type=file; x; type=dir", "x; type=dir", 1},
        // No facts at all.
        {" bare", "bare", 0},
    };
    for (const auto &c : cases) {
        auto parsed = splitMlsdLine(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->name, c.name) << c.line;
        EXPECT_EQ(parsed->facts.size(), c.factCount) << c.line;
    }
    // Without a space there is no border between facts and name, so the line is refused rather
    // than guessed at.
    EXPECT_FALSE(splitMlsdLine("type=file;size=3;no-space"));
}

TEST(MlsdLine, FactValueKeepsLaterEqualsAndFactsWithoutOneAreLeftOut)
{
    // A fact is split at its first "=", so "type=OS.unix=slink:/x" has the value
    // "OS.unix=slink:/x". "novalue" is dropped, which leaves three of the four facts. Case is kept
    // and "Type" and "type" stay separate entries in the order sent, so a reader of the facts must
    // allow for both.
    auto parsed = splitMlsdLine("Type=DIR;type=OS.unix=slink:/x;novalue;size=12; n");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->facts.size(), 3u);
    EXPECT_EQ(parsed->facts[0], std::make_pair(std::string("Type"), std::string("DIR")));
    EXPECT_EQ(parsed->facts[1], std::make_pair(std::string("type"), std::string("OS.unix=slink:/x")));
    EXPECT_EQ(parsed->facts[2], std::make_pair(std::string("size"), std::string("12")));
}

TEST(MlsdTime, ReadsFourteenDigitsAsUTC)
{
    auto t = parseMlsdTime("20240102030405");
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*t), unixUTC(2024, 1, 2, 3, 4, 5));
    // Digits after the dot are a fraction of a second: ".250" adds 0.25, which a double holds
    // exactly.
    auto fraction = parseMlsdTime("20240102030405.250");
    ASSERT_TRUE(fraction);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*fraction), unixUTC(2024, 1, 2, 3, 4, 5) + 0.25);
    // These are an empty text, 13 digits, month 13, 30 February, a letter among the digits and a
    // dot without digits after it. 30 February needs a check of its own, because timegm would
    // quietly turn it into 1 March.
    for (const char *bad : {"", "2024010203040", "20241302030405", "20240230030405", "2024010203040x", "20240102030405.x"})
        EXPECT_FALSE(parseMlsdTime(bad)) << bad;
}

TEST(LeadingNumber, DigitsUntilTheFirstOtherCharacter)
{
    EXPECT_EQ(leadingNumber("5368709120"), 5368709120ULL);
    EXPECT_EQ(leadingNumber("12abc"), 12u);
    // No digits at the start gives 0, so the result alone does not tell a missing number from a
    // real zero.
    EXPECT_EQ(leadingNumber("abc"), 0u);
    EXPECT_EQ(leadingNumber(""), 0u);
    EXPECT_EQ(leadingNumber("18446744073709551615"), std::numeric_limits<uint64_t>::max());
    // One more than the largest value stays at the largest value instead of wrapping to 0. The
    // caller cannot tell it from the line above.
    EXPECT_EQ(leadingNumber("18446744073709551616"), std::numeric_limits<uint64_t>::max());
}

// --- Names ---

TEST(EntryNames, OnlyNamesThatAreOneComponentAreUsable)
{
    // Names are checked as bytes: spaces at either end and a Latin 1 byte that is not valid UTF-8
    // are accepted, and "..." is an ordinary name, unlike "." and "..".
    for (const char *good : {"a", "a b", " lead", "trail ", "a=b;c.txt", "...", ".profile", "caf\xe9"})
        EXPECT_TRUE(isUsableEntryName(good)) << good;
    // With a slash a name would be a path, and "../x" would lead out of the folder. The list holds
    // std::string because the last case contains a NUL byte, which needs its explicit length.
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                            std::string("/"), std::string("../x"), std::string("a\0b", 3)})
        EXPECT_FALSE(isUsableEntryName(bad)) << bad;
}

TEST(SplitLines, BreaksAtCarriageReturnsAndLineFeedsAndDropsEmptyLines)
{
    // "\r\n" leaves an empty piece between its two characters, and dropping empty pieces makes it
    // count as one break. A lone "\r" breaks a line too, so this text gives four lines.
    auto lines = splitLines("a\r\nb\n\nc\rd");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "b");
    EXPECT_EQ(lines[2], "c");
    EXPECT_EQ(lines[3], "d");
}

// --- Month names as ls prints them: glibc's abbreviated months ---

// The abbreviated month names (abmon) of each locale whose listings the
// parser reads, as glibc's locale data gives them.
struct LocaleMonths {
    const char *locale;
    // Twelve names from January on, so the name of month m is at index m - 1.
    std::vector<std::string> months;
};

// The table is built on the first call and shared after that. It shows why a parser cannot go by
// the first three letters: fr_CA writes July as "jui", which is also how fr_FR's June, "juin",
// begins.
const std::vector<LocaleMonths> &glibcMonths()
{
    static const std::vector<LocaleMonths> table = {
        {"en_US", {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
        {"de_DE", {"Jan", "Feb", "M\xc3\xa4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"}},
        {"de_AT", {"J\xc3\xa4n", "Feb", "M\xc3\xa4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"}},
        {"fr_FR", {"janv.", "f\xc3\xa9vr.", "mars", "avril", "mai", "juin", "juil.", "ao\xc3\xbbt", "sept.", "oct.",
                   "nov.", "d\xc3\xa9" "c."}},
        {"fr_CA", {"jan", "f\xc3\xa9v", "mar", "avr", "mai", "jun", "jui", "ao\xc3\xbb", "sep", "oct", "nov",
                   "d\xc3\xa9" "c"}},
        {"es_ES", {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"}},
        {"it_IT", {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"}},
        {"nl_NL", {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
        {"sv_SE", {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
        {"da_DK", {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
        {"nb_NO", {"jan.", "feb.", "mars", "april", "mai", "juni", "juli", "aug.", "sep.", "okt.", "nov.", "des."}},
        {"pt_PT", {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"}},
        {"pt_BR", {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"}},
    };
    return table;
}

TEST(UnixMonthNames, EveryMonthOfEveryLocaleIsRead)
{
    for (const auto &[locale, months] : glibcMonths()) {
        // Stops on a row of the wrong length before the loop below indexes it.
        ASSERT_EQ(months.size(), 12u) << locale;
        for (int month = 1; month <= 12; ++month) {
            // For fr_FR and month 3 the date reads "mars 16  2025", which must give midnight UTC
            // on 16 March 2025.
            const std::string line =
                "-rw-r--r-- 1 ftp ftp 14 " + months[size_t(month - 1)] + " 16  2025 note.txt";
            auto entry = parseUnixListLine(line, kNow);
            if (!entry || !entry->date) {
                // Records the failure and goes on, so that one run names each month that is not
                // read. The continue keeps the empty entry from being dereferenced below.
                ADD_FAILURE() << "unread: " << locale << ": " << line;
                continue;
            }
            EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*entry->date), unixUTC(2025, month, 16, 0, 0))
                << locale << ": " << line;
        }
    }
}

// The locale source files of glibc ("abmon" in LC_TIME, characters written
// as <Uxxxx>, other locales' sections taken in by "copy"), when the system
// has them: the table above must say what they say.
std::optional<std::vector<std::string>> abmonFromLocaleSource(const std::string &locale, int depth = 0)
{
    std::ifstream in("/usr/share/i18n/locales/" + locale);
    // The depth limit ends a chain of "copy" lines, even one that leads back to itself. Depths 0
    // to 4 are read, so at most five files are opened.
    if (!in || depth > 4)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line breaks on both sides make the match a line of its own, so "END LC_TIME" is not
    // taken for the start.
    const auto begin = text.find("\nLC_TIME\n");
    const auto end = text.find("\nEND LC_TIME", begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos)
        return std::nullopt;
    std::string section = text.substr(begin, end - begin);
    // Continuation lines end in "/".
    for (size_t at; (at = section.find("/\n")) != std::string::npos;)
        section.erase(at, 2);
    std::istringstream lines(section);
    std::optional<std::string> copied;
    for (std::string line; std::getline(lines, line);) {
        // The name is only remembered here. The loop goes on, because an abmon line in the section
        // itself takes precedence over the copied one.
        if (line.rfind("copy ", 0) == 0) {
            const auto q1 = line.find('"'), q2 = line.rfind('"');
            // With a single quote mark on the line both searches find the same position, and the
            // comparison rejects it.
            if (q1 != std::string::npos && q2 > q1)
                copied = line.substr(q1 + 1, q2 - q1 - 1);
        }
        // The keyword must be followed by a space or a tab, so a longer keyword with the same
        // beginning is passed over. The length test comes first because it makes line[5] valid.
        if (line.rfind("abmon", 0) != 0 || line.size() < 6 || (line[5] != ' ' && line[5] != '\t'))
            continue;
        std::vector<std::string> months;
        std::string current;
        bool inside = false;
        // Starts right after the five letters of the keyword. Each quote mark switches between
        // inside and outside a name, and what stands between the names is ignored.
        for (size_t i = 5; i < line.size(); ++i) {
            if (line[i] == '"') {
                // A closing quote stores the finished name; an opening one only clears the buffer
                // and switches to inside.
                if (inside)
                    months.push_back(current);
                current.clear();
                inside = !inside;
            } else if (inside && line.compare(i, 2, "<U") == 0) {
                const auto close = line.find('>', i);
                // Reads the hex digits between "<U" and ">": "<U00E9>" gives 0xE9.
                const unsigned long cp = std::stoul(line.substr(i + 2, close - i - 2), nullptr, 16);
                // UTF-8 of the code point.
                if (cp < 0x80) {
                    current += char(cp);
                } else if (cp < 0x800) {
                    // Two bytes, five bits and six bits: 0xE9 becomes 0xC3 and 0xA9, the form the
                    // table uses for "é".
                    current += char(0xC0 | (cp >> 6));
                    current += char(0x80 | (cp & 0x3F));
                } else {
                    // Three bytes hold four, six and six bits, which covers code points up to
                    // U+FFFF.
                    current += char(0xE0 | (cp >> 12));
                    current += char(0x80 | ((cp >> 6) & 0x3F));
                    current += char(0x80 | (cp & 0x3F));
                }
                // Moves to the ">", and the loop's own step then passes it.
                i = close;
            } else if (inside) {
                current += line[i];
            }
        }
        return months;
    }
    // Reached when the section has no abmon line. The names then come from the copied locale, or
    // there are none if nothing was copied.
    return copied ? abmonFromLocaleSource(*copied, depth + 1) : std::nullopt;
}

TEST(UnixMonthNames, TheTableIsGlibcsOwn)
{
    // Counts the locales that were really compared. A missing source file skips just that locale,
    // but if none could be read, the test reports itself as skipped instead of passing without
    // having checked anything.
    int compared = 0;
    for (const auto &[locale, months] : glibcMonths()) {
        auto source = abmonFromLocaleSource(locale);
        if (!source)
            continue;
        // Compares bytes, so the closing dots, upper and lower case and the UTF-8 form must agree
        // as well.
        EXPECT_EQ(*source, months) << locale;
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "glibc's locale sources (/usr/share/i18n/locales) are not installed";
}

// --- Windows (IIS) lines, read in the device's time zone ---

class DosLineTest : public ::testing::Test {
protected:
    // Changes the time zone of the whole process, so the old value is saved first and put back in
    // TearDown.
    void SetUp() override
    {
        if (const char *tz = std::getenv("TZ"))
            savedTZ_ = tz;
        // Five hours behind UTC, no daylight saving: local times are
        // distinguishable from UTC.
        setenv("TZ", "EST5", 1);
        // Makes the C library read TZ again; without it, conversions to local time may go on using
        // the previous zone.
        tzset();
    }
    // Restores the zone for the tests that follow. A variable that was not set is removed again,
    // since an empty TZ does not mean the same as none.
    void TearDown() override
    {
        if (savedTZ_)
            setenv("TZ", savedTZ_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Empty when TZ was not set before the test.
    std::optional<std::string> savedTZ_;
};

// A Windows listing line and the entry it must give.
struct DosCase {
    std::string line;
    bool isDir;
    uint64_t size;
    std::string name;
    // The expected time in UTC, five hours later than the local time in the line.
    double unixTime;
};

// A shared check for the Windows cases. A failed ASSERT leaves this function only, so the caller's
// loop still goes on to its remaining cases.
void expectDosEntry(const DosCase &c)
{
    auto entry = parseDosListLine(c.line, kNow);
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(entry->isDir, c.isDir) << c.line;
    EXPECT_EQ(entry->size, c.size) << c.line;
    EXPECT_EQ(entry->name, c.name) << c.line;
    ASSERT_TRUE(entry->date) << c.line;
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*entry->date), c.unixTime) << c.line;
}

TEST_F(DosLineTest, CapturedPyftpdlibLines)
{
    // The line's time is local, so 07:39PM on 14 December, 19:39, is 00:39 UTC on the 15th.
    // 12:05AM is five past midnight and 12:05PM five past noon. With now in 2026, "46" is 2046,
    // exactly 20 years ahead, but "47" would be 21 and becomes 1947. In this layout the name
    // starts at a fixed column, so a further space before it is part of the name.
    const DosCase cases[] = {
        {"01-02-24  03:04AM                    5 a b.txt", false, 5, "a b.txt", unixUTC(2024, 1, 2, 8, 4)},
        {"12-14-26  07:39PM <DIR>                sub", true, 0, "sub", unixUTC(2026, 12, 15, 0, 39)},
        {"12-14-26  12:05AM                    1 .profile", false, 1, ".profile", unixUTC(2026, 12, 14, 5, 5)},
        {"12-14-26  12:05PM                    1  inner  and trailing  ", false, 1, " inner  and trailing  ",
         unixUTC(2026, 12, 14, 17, 5)},
        // Two-digit years: within 80 years before now and 20 after.
        {"06-30-99  11:59PM           4294967296 old.iso", false, 4294967296ULL, "old.iso",
         unixUTC(1999, 7, 1, 4, 59)},
        {"01-01-46  01:00AM                   12 far", false, 12, "far", unixUTC(2046, 1, 1, 6, 0)},
        {"01-01-47  01:00AM                   12 past", false, 12, "past", unixUTC(1947, 1, 1, 6, 0)},
        // Unicode in the name: positions count characters.
        {"01-02-24  03:04AM                    7 caf\xc3\xa9 \xe2\x82\xac.txt", false, 7,
         "caf\xc3\xa9 \xe2\x82\xac.txt", unixUTC(2024, 1, 2, 8, 4)},
    };
    for (const auto &c : cases)
        expectDosEntry(c);
}

// Windows listings of other servers, read by their columns: proftpd's
// "ListStyle Windows" (24-hour clock), IIS with four-digit years, a space
// before AM/PM, grouped sizes.
TEST_F(DosLineTest, OtherLayoutsAreReadByTheirColumns)
{
    // Here the columns are found from the text of the line. The clock runs to 23:59 when AM/PM is
    // missing, the commas in "1,234,567" are dropped, and the last row is read although it is only
    // 19 characters long. Its 23:59 local time falls on the next day in UTC.
    const DosCase cases[] = {
        {"12-16-26  07:54                   14 note.txt", false, 14, "note.txt", unixUTC(2026, 12, 16, 12, 54)},
        {"12-16-26  19:54       <DIR>          sub folder", true, 0, "sub folder", unixUTC(2026, 12, 17, 0, 54)},
        {"12-16-2026  07:26PM                 2048 Report.txt", false, 2048, "Report.txt",
         unixUTC(2026, 12, 17, 0, 26)},
        {"12-16-2026  07:26PM       <DIR>          docs", true, 0, "docs", unixUTC(2026, 12, 17, 0, 26)},
        {"01-02-2024  03:04 AM             1,234,567 big.bin", false, 1234567, "big.bin", unixUTC(2024, 1, 2, 8, 4)},
        {"01-02-24  23:59 5 x", false, 5, "x", unixUTC(2024, 1, 3, 4, 59)},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = {c.line};
        // Each layout must also be recognised from a single line, since this decides whether a
        // listing is read as Windows lines at all.
        EXPECT_TRUE(isDosFormat(lines, kNow)) << c.line;
        expectDosEntry(c);
    }
    // Hour 24 does not exist on the 24-hour clock, hour 13 does not go with PM, and a year has two
    // or four digits, not three.
    for (const char *bad : {"01-02-24  24:00", "01-02-2024  13:00PM", "01-02-202  03:04"})
        EXPECT_FALSE(parseDosDate(bad, kNow)) << bad;
}

// A name that begins with a space keeps it in every layout: it starts one
// space after the size column (or where a file's name would start, after
// "<DIR>"), so " lead.txt" and "lead.txt" stay two files.
TEST_F(DosLineTest, LeadingSpacesBelongToTheName)
{
    // After a size one space is the separator and further ones belong to the name. After "<DIR>"
    // ten spaces belong to the layout, so the twelve before "two lead" leave two for the name. The
    // pair " lead.txt" and "lead.txt" differs by that one space alone.
    const DosCase cases[] = {
        // proftpd "ListStyle Windows": 24-hour clock, two-digit year.
        {"12-17-26  02:33                   21  lead.txt", false, 21, " lead.txt", unixUTC(2026, 12, 17, 7, 33)},
        {"12-17-26  02:33                   21 lead.txt", false, 21, "lead.txt", unixUTC(2026, 12, 17, 7, 33)},
        {"12-17-26  02:33       <DIR>            two lead", true, 0, "  two lead", unixUTC(2026, 12, 17, 7, 33)},
        // IIS with four-digit years.
        {"12-16-2026  07:26PM                   21  lead.txt", false, 21, " lead.txt", unixUTC(2026, 12, 17, 0, 26)},
        {"12-16-2026  07:26PM       <DIR>           lead dir ", true, 0, " lead dir ",
         unixUTC(2026, 12, 17, 0, 26)},
        // A size wider than its column: the name still begins one space on.
        {"01-02-2024  03:04 AM             1,234,567   big.bin", false, 1234567, "  big.bin",
         unixUTC(2024, 1, 2, 8, 4)},
    };
    for (const auto &c : cases)
        expectDosEntry(c);
}

TEST_F(DosLineTest, ShortLinesAreSkippedAndBadDatesLeaveNoTimestamp)
{
    // The line fills the 39 characters before the name column and has nothing in it. One character
    // more is already a complete entry, named "x".
    const std::string exactly39 = "01-02-24  03:04AM                    5 ";
    ASSERT_EQ(exactly39.size(), 39u);
    EXPECT_FALSE(parseDosListLine(exactly39, kNow));
    auto oneMore = parseDosListLine(exactly39 + "x", kNow);
    ASSERT_TRUE(oneMore);
    EXPECT_EQ(oneMore->name, "x");

    // Month 13 costs the entry its date but not its place in the listing. Unix lines behave
    // differently: there an unreadable date drops the whole line.
    auto badDate = parseDosListLine("13-02-24  03:04AM                    5 x", kNow);
    ASSERT_TRUE(badDate);
    EXPECT_FALSE(badDate->date);
    // A size column without digits counts as 0, and without "<DIR>" the entry is a file.
    auto noDigits = parseDosListLine("01-02-24  03:04AM                 none x", kNow);
    ASSERT_TRUE(noDigits);
    EXPECT_FALSE(noDigits->isDir);
    EXPECT_EQ(noDigits->size, 0u);
}

TEST_F(DosLineTest, DateParserIsStrict)
{
    // Each text departs from the accepted form in one place: one space instead of two between date
    // and time, hour 13 or 00 on a 12-hour clock, "XM", slashes, 30 February, a dash in the time,
    // and a month of one digit.
    for (const char *bad : {"01-02-24 03:04AM x", "01-02-24  13:04AM", "01-02-24  00:04AM", "01-02-24  03:04XM",
                            "01/02/24  03:04AM", "02-30-24  03:04AM", "01-02-24  03-04AM", "1-02-24  03:04AM "})
        EXPECT_FALSE(parseDosDate(bad, kNow)) << bad;
    // Strictness does not extend to case: "am" is read like "AM".
    EXPECT_TRUE(parseDosDate("01-02-24  03:04am", kNow));
}

TEST_F(DosLineTest, FormatIsDecidedByTheFirstLineLongerThanSeventeenCharacters)
{
    // "short" is too short to decide anything and is passed over, so the second line settles the
    // format.
    EXPECT_TRUE(isDosFormat({"short", "01-02-24  03:04AM <DIR>                sub"}, kNow));
    // The Unix line is the first one long enough, and its answer stands even though a Windows line
    // follows.
    EXPECT_FALSE(isDosFormat({"short", "-rw-r--r--   1 root     root            5 Jan 02  2024 a b.txt",
                              "01-02-24  03:04AM <DIR>                sub"},
                             kNow));
    EXPECT_FALSE(isDosFormat({"01-02-24  03:04AM"}, kNow)); // exactly 17
    // With no line to decide by, the answer is false, so an empty listing is not taken for a
    // Windows one.
    EXPECT_FALSE(isDosFormat({}, kNow));
}

} // namespace
