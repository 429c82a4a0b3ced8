// Reads the transfer queue's SQLite file the way a user's tool would: with
// its own read-only connection, beside the program that writes it.
#pragma once

#include <string>

namespace testsupport {

// The stored rows of a transfer type (1 upload, 2 download, 3 copy, 4 move),
// whatever their state; -1 when the file cannot be read.
int storedQueueRows(const std::string &database, int transmissionType);

} // namespace testsupport
