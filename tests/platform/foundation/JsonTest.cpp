/*
 * Checks that platform::parseJSON hands back a value for well-formed text and an empty result, not
 * an exception, for broken text.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, ParsesValidDocuments)
{
    auto value = platform::parseJSON(R"({"name":"Grüße","items":[1,2.5,true,null]})");
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["name"], "Grüße");
    ASSERT_TRUE((*value)["items"].is_array());
    EXPECT_EQ((*value)["items"].size(), 4u);
    EXPECT_EQ((*value)["items"][1].get<double>(), 2.5);
}

TEST(Json, RefusesBadInputWithoutThrowing)
{
    // The last entry is a quoted string whose bytes are not UTF-8.
    for (const char *bad : {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1} trailing", "\"\xFF\xFE\""})
        EXPECT_FALSE(platform::parseJSON(bad)) << bad;
}

} // namespace
