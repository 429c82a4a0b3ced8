// JSON values (nlohmann::json) and a parser that never throws. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace platform {

using Json = nlohmann::json;

// nullopt for malformed or empty input, or invalid UTF-8 in a string.
std::optional<Json> parseJSON(std::string_view bytes);

} // namespace platform
