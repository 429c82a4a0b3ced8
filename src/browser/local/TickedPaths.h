// The rows ticked in the local browser's edit mode, kept as their entries'
// paths in the order they were ticked (a rename keeps a tick's place).
#pragma once

#include "util/TickedSet.h"

#include <string>

using TickedPaths = TickedSet<std::string>;
