/*
 * Formats a byte count by dividing by 1024 once or twice: 1536 gives "1.50 KB".
 */
#include "browser/EntrySizeText.h"

#include <cstdio>

std::string entrySizeText(uint64_t bytes)
{
    char out[64];
    double kb = double(bytes) / 1024.0;
    if (kb > 1024.0)
        std::snprintf(out, sizeof out, "%.2f MB", kb / 1024.0);
    else
        std::snprintf(out, sizeof out, "%.2f KB", kb);
    return out;
}
