// Byte-level text checks: UTF-8 validation and hexadecimal digits. Pure
// functions, any thread.
#pragma once

#include <string_view>

namespace platform {

// True when the bytes are well-formed UTF-8: no stray continuation bytes,
// no truncated sequences, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// The value of one hexadecimal digit (0-9, a-f, A-F), else -1.
int hexDigitValue(char c);

} // namespace platform
