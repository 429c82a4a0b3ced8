// Headers that nearly every test file includes, compiled once for all test
// executables: under the sanitizers, parsing GoogleTest, the standard library
// and these few headers of ours took about 40 % of a test file's compile
// time. Only widely used, rarely edited headers belong here: an edit to one
// of them recompiles every test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "util/CommonUtils.h"
