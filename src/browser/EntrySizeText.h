// The size of a file as the file lists show it: KiB with two decimals up to
// 1024 KiB ("1024.00 KB" for exactly 1 MiB), MiB above ("1.00 MB").
#pragma once

#include <cstdint>
#include <string>

std::string entrySizeText(uint64_t bytes);
