/*
 * Checks dates held as seconds since 2001-01-01 00:00:00 UTC against the Unix scale, which starts
 * 978307200 seconds earlier. Text goes in through parse or the string constructor and comes out
 * through to_string, while value and unix_time expose the number in between. Numbers are compared
 * exactly, without a tolerance.
 */
#include <plist/date.h>
#include <oak/no_string.h>
#include <gtest/gtest.h>

TEST(OakDate, ParsesTextWithZoneOffset)
{
	// The three 2012-06-30 rows name one instant: 14:05 at +0200, 12:05 at UTC and 07:05 at -0500
	// each give 1341057900.
	struct { char const* text; double unixTime; } const cases[] = {
		{ "2001-01-01 00:00:00 +0000", 978307200.0 },
		{ "2012-06-30 14:05:00 +0200", 1341057900.0 },
		{ "2012-06-30 12:05:00 +0000", 1341057900.0 },
		{ "2012-06-30 07:05:00 -0500", 1341057900.0 },
		{ "2012-01-01 00:00:00 +0100", 1325372400.0 },
		{ "1970-01-01 00:00:00 +0000", 0.0 },
		{ "2000-02-29 23:59:59 +0000", 951868799.0 },
		{ "1969-12-31 23:59:59 +0000", -1.0 },
	};
	for(auto const& c : cases)
	{
		oak::date_t date;
		ASSERT_TRUE(oak::date_t::parse(c.text, date)) << c.text;
		EXPECT_EQ(date.unix_time(), c.unixTime) << c.text;
		EXPECT_EQ(oak::date_t(c.text).value(), c.unixTime - 978307200.0) << c.text;
	}
}

TEST(OakDate, BadTextGivesZeroWithAMessage)
{
	testing::internal::CaptureStderr();
	oak::date_t const bad(std::string("yesterday"));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** error parsing date: ‘yesterday’\n");
	EXPECT_EQ(bad.value(), 0.0);

	testing::internal::CaptureStderr();
	// Braces are needed here: with parentheses the line would declare a function.
	oak::date_t const none{ std::string(no_string) };
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(none.value(), 0.0);

	// Starts at 5, so the zero below shows that a failed parse overwrites its target.
	oak::date_t silent(5);
	EXPECT_FALSE(oak::date_t::parse("2012-13-45 99:99:99 +0000", silent));
	EXPECT_EQ(silent.value(), 0.0);
}

TEST(OakDate, FormatsInUTC)
{
	oak::date_t const date(362750700.75); // 2012-06-30 12:05:00.75 UTC
	EXPECT_EQ(date.to_string(), "2012-06-30 12:05:00 +0000");
	EXPECT_EQ(date.to_string("%F %T %Z"), "2012-06-30 12:05:00 UTC");
	EXPECT_EQ(date.to_string("%Y%m%d"), "20120630");
	EXPECT_EQ(oak::date_t().to_string(), "2001-01-01 00:00:00 +0000");
	// Fractions round down, not towards zero: -0.5 belongs to the second before the epoch.
	EXPECT_EQ(oak::date_t(-0.5).to_string(), "2000-12-31 23:59:59 +0000");

	// The text form parses back to the same whole second.
	EXPECT_EQ(oak::date_t(date.to_string()).value(), 362750700.0);
}

TEST(OakDate, UnixConversions)
{
	EXPECT_EQ(oak::date_t::from_unix(978307200.0).value(), 0.0);
	EXPECT_EQ(oak::date_t(10).unix_time(), 978307210.0);
	EXPECT_LT(oak::date_t(1), oak::date_t(2));
	EXPECT_EQ(oak::date_t(1), oak::date_t(1));
	EXPECT_NE(oak::date_t(1), oak::date_t(2));
}
