// Text helpers of the platform string type, as free functions over UTF-8
// text: prefix and suffix tests, trimming, case-insensitive equality, a
// regular-expression test, and the path and URL handling the FTP client uses
// to build and take apart URL texts. The path helpers here never normalise:
// "//" after a scheme ("ftp://host/a") survives every one of them.
//
// `isEmpty` and `contains` come from NSString+UtilityExtensions.h (included
// here), whose definitions every caller gets: `isEmpty` trims first.
//
// Stateless; any thread.
#pragma once

#include "util/NSString+UtilityExtensions.h"

#include <optional>
#include <string>
#include <string_view>

namespace nsstring {

// self without leading and trailing white space and line breaks (the Unicode
// space separators, tab, line feed, vertical tab, form feed, carriage
// return, U+0085, U+2028 and U+2029).
std::string trim(std::string_view self);

// self begins (ends) with text. A missing text answers false, and so does
// an empty one, as the platform's prefix and anchored searches do.
bool startsWith(std::string_view self, std::optional<std::string_view> text);
bool startsWithIgnoreCase(std::string_view self, std::optional<std::string_view> text);
bool endsWith(std::string_view self, std::optional<std::string_view> text);
bool endsWithIgnoreCase(std::string_view self, std::optional<std::string_view> text);

// self equals text without regard to case (Unicode simple case folding).
bool isEqualToStringIgnoreCase(std::string_view self, std::string_view text);

// text occurs in self without regard to case (Unicode simple case folding);
// an empty text is never found, as with the platform's range search.
bool containsIgnoreCase(std::string_view self, std::string_view text);

// The same search for one text in many: the text is folded once. Any thread;
// one object may be shared, it holds no state that a search changes.
class CaseInsensitiveFinder {
public:
    explicit CaseInsensitiveFinder(std::string_view text);
    bool foundIn(std::string_view self) const;
    // True when every text this finder finds something in is one the
    // earlier finder finds something in too (its folded text holds the
    // earlier one's), so that its hits can be sought among the earlier hits.
    bool narrows(const CaseInsensitiveFinder &earlier) const;

private:
    std::u32string needle_;
    bool asciiNeedle_ = true; // every folded character below 0x80
};

// True when the regular expression compiles (with "." also matching line
// breaks) and matches somewhere in self; false when it does not compile.
bool matchPattern(std::string_view self, std::string_view pattern);

// The text before the last "/", with no normalisation ("ftp://h/a/b.txt" ->
// "ftp://h/a"; "ftp://h/" -> "ftp://h"). A text without any "/" answers "".
std::string stringByDeletingLastPathComponentDirectly(std::string_view self);

// The component without its leading "/" characters (removed one by one
// while it is longer than one character), joined to self: directly when
// self ends with "/", else with one "/" between. No normalisation.
std::string stringByAppendingPathComponentDirectly(std::string_view self, std::string_view component);

// The text after the last "://"; self when it has none.
std::string stringByDeletingProtocolSymbol(std::string_view self);

// self as UTF-8 bytes, each written as "%" and two upper-case hexadecimal
// digits, except ASCII letters, digits and - _ . ~ * / : @ which stay.
std::string stringByEscapingForURL(std::string_view self);

// The path part of a URL text: after the scheme, from the first "/" to the
// end, without a final "/" unless the path is "/" alone; nothing when no
// "/" follows the scheme.
std::optional<std::string> relativePath(std::string_view self);

// The application's own temporary folder joined with "<prefix>-<new UUID>".
// Never the shared system folder. Nothing is created.
std::string pathForTemporaryFileWithPrefix(std::string_view prefix);

} // namespace nsstring
