// The shipped theme names, and their test-name form, for parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace themetest {

inline auto themeNames()
{
    return ::testing::Values("Default", "Midnight", "Mac Classic", "Slush", "Blackboard", "IDLE", "Sunburst", "LAZY",
                             "Twilight", "Dawn");
}

inline std::string testName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n = info.param;
    std::replace(n.begin(), n.end(), ' ', '_');
    return n;
}

} // namespace themetest
