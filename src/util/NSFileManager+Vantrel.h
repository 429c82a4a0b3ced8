// File-manager helper: the directory test the upload uses to refuse folders.
// Stateless; any thread.
#pragma once

#include <string>

namespace nsfilemanager {

// True when the item's attributes can be read without following a final
// symbolic link and it is a folder: a link to a folder answers false, and so
// does a missing path.
bool isDirectory(const std::string &path);

} // namespace nsfilemanager
