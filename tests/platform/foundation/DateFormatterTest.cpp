/*
 * Formats one fixed moment under several styles, locales and time zones and compares the exact
 * text. Each test reuses one formatter, so a setter has to take effect even after text has been
 * made.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Locale.h"

#include <gtest/gtest.h>

namespace {

// 2020-01-02 15:04:06 UTC.
const platform::Date kWhen = platform::dateFromUnixTime(1577977446);

TEST(DateFormatter, MediumDateShortTimeInTheLocaleAndZone)
{
    platform::DateFormatter f;
    f.setDateStyle(platform::DateFormatter::Style::Medium);
    f.setTimeStyle(platform::DateFormatter::Style::Short);
    f.setTimeZone("UTC");
    f.setLocaleIdentifier("en_US");
    // The space before PM is U+202F, a narrow no-break space; an ordinary one would not match.
    EXPECT_EQ(f.stringFromDate(kWhen), "Jan 2, 2020, 3:04\u202FPM");
    f.setLocaleIdentifier("de_DE");
    EXPECT_EQ(f.stringFromDate(kWhen), "02.01.2020, 15:04");
    f.setTimeZone("Asia/Tokyo");
    // Tokyo is nine hours ahead of UTC: 15:04 becomes 00:04 on the next day.
    EXPECT_EQ(f.stringFromDate(kWhen), "03.01.2020, 00:04");
}

TEST(DateFormatter, FollowsTheCurrentLocaleAndStyles)
{
    platform::DateFormatter f;
    f.setTimeZone("UTC");
    EXPECT_EQ(f.stringFromDate(kWhen), "");
    f.setDateStyle(platform::DateFormatter::Style::Medium);
    // No locale was set on the formatter, so it follows the current one, even when that changes
    // between calls.
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("en_US"));
    EXPECT_EQ(f.stringFromDate(kWhen), "Jan 2, 2020");
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("sv_SE"));
    EXPECT_EQ(f.stringFromDate(kWhen), "2 jan. 2020");
    // Lifts the override, which is shared and would otherwise reach later tests.
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::nullopt);
    f.setDateStyle(platform::DateFormatter::Style::None);
    f.setTimeStyle(platform::DateFormatter::Style::Short);
    f.setLocaleIdentifier("en_US");
    EXPECT_EQ(f.stringFromDate(kWhen), "3:04\u202FPM");
}

} // namespace
