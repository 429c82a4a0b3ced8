// Access to the Boost.Asio context that drives the main run loop. Sockets,
// timers and posted handlers created on it complete on the main thread, in
// order with the main queue's blocks.
//
// The context lives for the whole process and is never destroyed, so handlers
// posted from worker threads during shutdown are harmless.
#pragma once

#include <boost/asio/io_context.hpp>

#include "platform/dispatch/MainLoop.h"
