// Small text tests and conversions of the platform string type, as free
// functions over UTF-8 text. These `isEmpty` and `contains` are the ones in
// force for every caller (NSString+Vantrel.h includes this header instead of
// defining its own).
//
// Stateless; any thread. stringByAppendingRandomStringOfRandomLength draws
// from the C library's rand(), which is not thread-safe against srand().
#pragma once

#include "platform/foundation/Date.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nsstring {

// True when self, with white space and line breaks removed from both ends,
// is empty (so a text of only spaces is empty).
bool isEmpty(std::string_view self);

// self without white space and line breaks at either end.
std::string trimmedString(std::string_view self);

// The non-overlapping occurrences of text in self, counted from the left
// ("aaaa" holds "aa" twice). An empty text occurs 0 times.
std::size_t occurrencesOfString(std::string_view self, std::string_view text);

// self with its first "%@" replaced by value (localized texts carry one
// such placeholder); self unchanged when it holds none. The value is not
// searched again, so a "%@" inside it stays as it is.
std::string replacingFirstPlaceholder(std::string_view self, std::string_view value);

// self followed by rand() % 32 characters, each the entry rand() % 64 of the
// alphabet: tab, space, 0-9, A-Z, a-z. For variety, not secrecy.
std::string stringByAppendingRandomStringOfRandomLength(std::string_view self);
// The 64 characters the suffix is drawn from, in that order.
std::string_view randomSuffixAlphabet();

// self read as a date "MM-dd-yyyy" at midnight in the default time zone;
// nothing when the whole text does not match that form or names no real
// day ("02-30-2013").
std::optional<platform::Date> date(std::string_view self);

// True when text occurs in self, comparing bytes exactly (case matters). An
// empty text is never found.
bool contains(std::string_view self, std::string_view text);

// The number in decimal with "," between groups of three digits
// (1000000 -> "1,000,000"). A number below 1000, negative ones included, is
// written plainly.
std::string commasForNumber(int64_t number);

} // namespace nsstring
