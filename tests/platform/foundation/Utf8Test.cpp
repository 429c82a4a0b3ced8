#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

TEST(HexDigits, ValueOfEveryDigitAndNothingElse)
{
    struct Case {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1},
                 {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1}};
    for (const auto &c : cases)
        EXPECT_EQ(platform::hexDigitValue(c.c), c.value) << int(static_cast<unsigned char>(c.c));
}
