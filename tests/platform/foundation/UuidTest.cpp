/*
 * Checks the form of one created identifier and that a batch of them holds no repeat.
 */
#include "platform/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace {

TEST(Uuid, IsThirtySixUpperCaseHexCharactersWithDashes)
{
    std::string id = platform::createUUIDString();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 characters put the dashes here, and index 14 at the start of
        // the third group.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i]))) << id;
            EXPECT_FALSE(std::islower(static_cast<unsigned char>(id[i]))) << id;
        }
    }
    // Random (version 4) identifiers carry their version nibble.
    EXPECT_EQ(id[14], '4') << id;
}

TEST(Uuid, ManyAreAllDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i)
        seen.insert(platform::createUUIDString());
    // The set drops duplicates, so a single repeat would leave 1999.
    EXPECT_EQ(seen.size(), 2000u);
}

} // namespace
