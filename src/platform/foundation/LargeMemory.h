// Room for large in-memory data (a long text, its layout).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Asks for the room to be backed by huge pages where the system offers them
// on request: filling a hundred megabytes page by page costs more in page
// faults than the work that fills them. Only the whole huge pages inside the
// room are advised, so a small room is left as it is. A hint: nothing changes
// when the system declines.
inline void adviseHugePages(const void *data, std::size_t bytes)
{
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

} // namespace platform
