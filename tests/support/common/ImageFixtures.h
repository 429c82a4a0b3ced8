// Image files for tests, made by the real `vips` tool: noise JPEGs of a
// given size, and broken ones (scrambled after the header, cut short,
// empty) that a decoder must refuse or survive.
#pragma once

#include <string>

namespace testsupport {

// A JPEG of width × height pixels of noise; false when vips failed.
bool makeJpeg(const std::string &path, int width, int height);

enum class BrokenImage { Scrambled, Cut, Empty };
// A broken JPEG: a real one scrambled past its first four bytes, the first
// third of a real one, or an empty file.
bool makeBrokenJpeg(const std::string &path, BrokenImage kind);

} // namespace testsupport
