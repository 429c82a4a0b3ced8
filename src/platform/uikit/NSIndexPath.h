// A row's place in a table: section and row. A value type; any thread.
#pragma once

#include <compare>
#include <ostream>

struct NSIndexPath {
    int section = 0;
    int row = 0;

    static NSIndexPath indexPathForRowInSection(int row, int section) { return {section, row}; }

    auto operator<=>(const NSIndexPath &) const = default;
    bool operator==(const NSIndexPath &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const NSIndexPath &p) { return o << p.section << "." << p.row; }
