// Conversions between the platform string (UTF-8 text here) and plain
// strings of 8-, 16- and 32-bit units. Wide characters are 32-bit on this
// system and read as UTF-32, 16-bit units as UTF-16 and 32-bit units as
// UTF-32, all in the machine's little-endian order.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nsstring {

// A string from 8-bit units read as UTF-8 up to the first zero unit;
// nothing for a null pointer or bytes that are not UTF-8.
std::optional<std::string> stringWithstring(const char *units);
// Strings from wide, 16-bit and 32-bit units; nothing when the units are not
// valid UTF-32 / UTF-16 (a lone surrogate, a value past U+10FFFF).
std::optional<std::string> stringWithwstring(std::wstring_view units);
std::optional<std::string> stringWithu16string(std::u16string_view units);
std::optional<std::string> stringWithu32string(std::u32string_view units);

// The text as UTF-8 units (the text itself).
std::string getstring(std::string_view self);
// The text as wide, 16-bit and 32-bit units; empty when the text is not
// valid UTF-8 and so cannot be encoded.
std::wstring getwstring(std::string_view self);
std::u16string getu16string(std::string_view self);
std::u32string getu32string(std::string_view self);

} // namespace nsstring
