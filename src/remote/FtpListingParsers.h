// The line parsers of remote folder listings: MLSD lines (facts, a space,
// the name), Unix "ls -l" lines (LIST over FTP, and the lines libcurl writes
// for an SFTP folder) and the fixed columns of Windows (IIS) LIST replies.
//
// This is where a server's listing enters the client, so every name a server
// sends is checked here once: isUsableEntryName() says whether a name can
// stand as one path component, and the FTP client drops every entry whose
// name fails it.
//
// Pure functions without state: any thread. Times come back as platform
// dates; the parsers that need "now" (a Unix date shown with a time of day
// has no year; a two-digit Windows year needs a century) take it as an
// argument so that tests can fix it.
#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ftplisting {

// True when name can be one path component: not empty, not "." or "..",
// and without "/" or NUL. A server that sends anything else could make a
// later path (a cache path, a delete, a rename) name another file.
bool isUsableEntryName(std::string_view name);

// Lines of a reply, split at every carriage return or line feed; empty
// lines are left out.
std::vector<std::string_view> splitLines(std::string_view text);

// --- MLSD ---

// One MLSD line: "fact=value;fact=value; name". The facts run up to the
// first space and the name is everything after it, unchanged (a name may
// hold ";", "=" and leading or trailing spaces).
struct MlsdLine {
    // Facts in order, key and value each trimmed; a fact without "=" is
    // left out. The value is everything after the fact's first "=".
    std::vector<std::pair<std::string, std::string>> facts;
    std::string name;
};
// Nothing for a line without a space (it has no name).
std::optional<MlsdLine> splitMlsdLine(std::string_view line);

// The "modify" fact: "YYYYMMDDHHMMSS" with optional ".sss", read as UTC.
std::optional<platform::Date> parseMlsdTime(std::string_view value);

// The leading decimal digits of text as a 64-bit number; 0 when there are
// none, the largest value when they overflow.
uint64_t leadingNumber(std::string_view text);

// --- Unix "ls -l" lines ---

enum class UnixEntryKind { Folder, File, Link, Other };

struct UnixListLine {
    std::string nameBytes;   // as the server sent it (server charset)
    UnixEntryKind kind = UnixEntryKind::Other;
    uint64_t size = 0;
    std::optional<platform::Date> date;
    std::string targetBytes; // a link's target, when the line names one
};

// One line in the ls -l form: a mode such as "drwxr-xr-x" (its first
// character gives the kind), link count, owner and group (either may be a
// number or missing), the size, the date ("Jan  2 03:04", "Jan 02  2024" or
// "2024-01-02 03:04"; the month's name in the common locales, "Mär",
// "déc.", "Okt", or a number "3" / "3月"; the day before
// or after the month), one space, and the name, which keeps inner, leading
// and trailing spaces. A link's name is followed by " -> " and its target.
// Dates are read as UTC (the servers this client meets list in UTC); a date
// shown with a time of day lies in the year that puts it at most a day after
// now. Nothing for a line that is not an entry ("total 12", empty lines,
// anything else).
std::optional<UnixListLine> parseUnixListLine(std::string_view line, std::time_t now);

// Every entry line of a listing, in order. With unread, the lines that
// look like entries (they start with a mode) but cannot be read are added
// to it, so that nobody takes the listing for the whole folder.
std::vector<UnixListLine> parseUnixListing(std::string_view bytes, std::time_t now,
                                           std::vector<std::string> *unread = nullptr);

// True when a line starts like an entry of the ls -l form (a mode) or of
// the Windows form (a date "MM-dd-yy" or "MM-dd-yyyy" and a space).
bool looksLikeUnixEntry(std::string_view line);
bool looksLikeDosEntry(std::string_view line);

// --- Windows (IIS) LIST lines ---

// The date of a Windows line, "MM-dd-yy" or "MM-dd-yyyy", two or more
// spaces, then "hh:mm" with AM or PM (12-hour clock) or without (24-hour
// clock), in the device's time zone; a two-digit year lies within the 80
// years before and 20 years after now. Nothing unless text is that date.
std::optional<platform::Date> parseDosDate(std::string_view text, std::time_t now);

// True when the first line longer than 17 characters starts with such a
// date followed by more text.
bool isDosFormat(const std::vector<std::string> &lines, std::time_t now);

struct DosListLine {
    std::optional<platform::Date> date;
    bool isDir = false;
    uint64_t size = 0;
    std::string name;
};

// A line read by its columns: the date, "<DIR>" or the size (digits, maybe
// grouped by "," or "."), then the name, which begins one space after the
// column (22 characters after the date's end in the layouts of IIS, proftpd
// and pyftpdlib; one space after a size that overflows it) and keeps every
// space, leading and trailing ones included. A line whose date or column
// cannot be read but that is longer than 39 characters falls back to IIS's
// fixed columns (characters, not bytes): the date in 0-16, the column in
// 18-38, the name from 39. Nothing for other lines.
std::optional<DosListLine> parseDosListLine(std::string_view line, std::time_t now);

} // namespace ftplisting
