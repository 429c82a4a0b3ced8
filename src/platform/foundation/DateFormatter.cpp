/*
 * Turns a date into UTF-8 text through an ICU formatter that is opened when first needed and kept
 * for later calls. The setters store a value and drop that formatter, so the next stringFromDate
 * opens one with the new settings. Formatting goes from reference-date seconds to milliseconds, to
 * UTF-16, to UTF-8; an ICU failure on the way gives an empty string.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Locale.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

namespace platform {

namespace {

UDateFormatStyle icuStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::Short: return UDAT_SHORT;
    case DateFormatter::Style::Medium: return UDAT_MEDIUM;
    case DateFormatter::Style::Long: return UDAT_LONG;
    case DateFormatter::Style::Full: return UDAT_FULL;
    case DateFormatter::Style::None: break;
    }
    return UDAT_NONE;
}

} // namespace

// Owns the ICU handle: replacing impl_ closes the old one, and a null format means none is open.
struct DateFormatter::Impl {
    UDateFormat *format = nullptr;
    std::string locale; // what `format` was made for
    ~Impl()
    {
        if (format)
            udat_close(format);
    }
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateStyle(Style style)
{
    dateStyle_ = style;
    impl_ = std::make_unique<Impl>();
}

void DateFormatter::setTimeStyle(Style style)
{
    timeStyle_ = style;
    impl_ = std::make_unique<Impl>();
}

void DateFormatter::setLocaleIdentifier(std::string identifier)
{
    locale_ = std::move(identifier);
    impl_ = std::make_unique<Impl>();
}

void DateFormatter::setTimeZone(std::string identifier)
{
    timeZone_ = std::move(identifier);
    impl_ = std::make_unique<Impl>();
}

std::string DateFormatter::stringFromDate(Date date)
{
    if (dateStyle_ == Style::None && timeStyle_ == Style::None)
        return {};
    std::string locale = locale_.empty() ? Locale::currentLocaleIdentifier() : locale_;
    // With no locale set, the current one is looked up on each call, so a change of it also
    // reopens the formatter.
    if (!impl_->format || impl_->locale != locale) {
        impl_ = std::make_unique<Impl>();
        std::u16string zone;
        zone.resize(timeZone_.size());
        for (size_t i = 0; i < timeZone_.size(); i++)
            zone[i] = char16_t(static_cast<unsigned char>(timeZone_[i]));
        UErrorCode status = U_ZERO_ERROR;
        impl_->format = udat_open(icuStyle(timeStyle_), icuStyle(dateStyle_), locale.c_str(),
                                  timeZone_.empty() ? nullptr : zone.data(), timeZone_.empty() ? -1 : int32_t(zone.size()),
                                  nullptr, -1, &status);
        if (U_FAILURE(status) || !impl_->format) {
            impl_ = std::make_unique<Impl>();
            return {};
        }
        impl_->locale = locale;
    }
    // ICU counts milliseconds from the Unix epoch: date 0 becomes 978307200000.
    UDate when = unixTimeFromDate(date) * 1000.0;
    std::u16string out(64, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(impl_->format, when, out.data(), int32_t(out.size()), nullptr, &status);
    // The overflowing call still answers the full length, so one retry with that much room is
    // enough.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(size_t(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        length = udat_format(impl_->format, when, out.data(), int32_t(out.size()), nullptr, &status);
    }
    if (U_FAILURE(status))
        return {};
    // A UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two), so 20
    // units get 61 bytes.
    std::string utf8(size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8.data(), int32_t(utf8.size()), &written, out.data(), length, &status);
    if (U_FAILURE(status))
        return {};
    utf8.resize(size_t(written));
    return utf8;
}

} // namespace platform
