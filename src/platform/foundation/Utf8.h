// UTF-8 validation. Pure function, any thread.
#pragma once

#include <string_view>

namespace platform {

// True when the bytes are well-formed UTF-8: no stray continuation bytes,
// no truncated sequences, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool isValidUTF8(std::string_view bytes);

} // namespace platform
