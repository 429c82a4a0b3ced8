// Byte-level text helpers: UTF-8 validation, conversion to and from UTF-16
// units, and hexadecimal digits. Pure
// functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when the bytes are well-formed UTF-8: no stray continuation bytes,
// no truncated sequences, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// The value of one hexadecimal digit (0-9, a-f, A-F), else -1.
int hexDigitValue(char c);

// Appends one code point (at most U+10FFFF) as UTF-8.
void appendUTF8(std::string &out, char32_t c);

// UTF-16 units of UTF-8 text, as the platform's strings hold them: every
// malformed byte becomes U+FFFD, so any bytes convert.
std::u16string utf16FromUTF8(std::string_view bytes);
// UTF-8 text of UTF-16 units; a lone surrogate becomes U+FFFD.
std::string utf8FromUTF16(std::u16string_view units);

} // namespace platform
