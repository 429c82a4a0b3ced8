// Error values shared by every layer: a domain, a code and a readable message.
// "No error" is an empty OptError.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace platform {

struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    bool operator==(const Error &) const = default;
};

using OptError = std::optional<Error>;

inline Error makeError(std::string domain, int code, std::string description)
{
    return Error{std::move(domain), code, std::move(description)};
}

inline std::ostream &operator<<(std::ostream &out, const Error &e)
{
    return out << e.domain << " " << e.code << ": " << e.localizedDescription;
}

} // namespace platform
