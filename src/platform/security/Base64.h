// Standard base64 (with padding) for the keychain's file and the secret
// digests. Internal to the security library. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::security_detail {

std::string encodeBase64(std::string_view bytes);
// Strict: only the canonical encoding of some bytes is accepted (no
// whitespace, no missing or extra padding, no stray bits).
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace platform::security_detail
