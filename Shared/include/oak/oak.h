#ifndef OAK_OAK_H
#define OAK_OAK_H

// The engine's shared helpers in one include.
#include <oak/debug.h>
#include <oak/debug/OakWatchLeaks.h>
#include <oak/callbacks.h>
#include <oak/no_string.h>
#include <oak/uuid.h>

#endif /* end of include guard: OAK_OAK_H */
