// Dates as text in the styles of the platform's date formatter (medium date,
// short time, ...), by ICU, for the current locale (or a given one) and the
// local time zone (or a given one). ICU 72 and later put U+202F (narrow
// no-break space) before "AM"/"PM" in English.
//
// One thread at a time per formatter.
#pragma once

#include "platform/foundation/Date.h"

#include <memory>
#include <string>

namespace platform {

class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter &) = delete;
    DateFormatter &operator=(const DateFormatter &) = delete;

    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    Style dateStyle() const { return dateStyle_; }
    Style timeStyle() const { return timeStyle_; }
    // Empty: the current locale identifier when formatting.
    void setLocaleIdentifier(std::string identifier);
    // Empty: the process's local time zone ("UTC", "Europe/Berlin", ...).
    void setTimeZone(std::string identifier);

    // The date as text; empty when both styles are None.
    std::string stringFromDate(Date date);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Style dateStyle_ = Style::None;
    Style timeStyle_ = Style::None;
    std::string locale_;
    std::string timeZone_;
};

} // namespace platform
