#include "platform/foundation/Json.h"

namespace platform {

std::optional<Json> parseJSON(std::string_view bytes)
{
    // allow_exceptions=false answers a "discarded" value instead of throwing
    // on malformed input, including invalid UTF-8 inside strings.
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace platform
