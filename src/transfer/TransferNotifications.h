// The refresh notification of remote folders: posted by the transfer engines
// and the transfer task when files have arrived in, or left, remote folders,
// so that a remote browser showing one of them lists it again.
//
// Name: kLazyRefreshFolderNotification. Object: none. User info: one key,
// kLazyRefreshFolderPathsKey, whose value (a std::any) holds a
// LazyRefreshFolderPaths: the folders' `path` texts (full URL text, with or
// without a trailing "/"), in order.
#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kLazyRefreshFolderNotification = "LAZY_REFRESH_FOLDER_NOTIFICATION";
inline constexpr const char *kLazyRefreshFolderPathsKey = "LAZY_REFRESH_FOLDER_PATHS_KEY";

// The type held under kLazyRefreshFolderPathsKey.
using LazyRefreshFolderPaths = std::vector<std::string>;

// Posts the notification with these paths on the default notification
// centre, on the main thread: at once (observers run before it returns) when
// called on the main thread, otherwise queued to the main queue.
void postLazyRefreshFolderNotification(LazyRefreshFolderPaths paths);

// The paths of a received notification; empty when the user info holds none
// (or holds a value of another type).
LazyRefreshFolderPaths lazyRefreshFolderPathsOfNotification(const platform::Notification &notification);

// The move notification of remote items: posted when a file or folder was
// renamed or moved on its server (the remote browser's Rename, a queued
// Move), so that a viewer pane showing it, or a file inside it, follows it.
//
// Name: kRemoteItemMovedNotification. Object: none. User info: one key,
// kRemoteItemMovedKey, whose value (a std::any) holds a RemoteItemMove.
inline constexpr const char *kRemoteItemMovedNotification = "REMOTE_ITEM_MOVED_NOTIFICATION";
inline constexpr const char *kRemoteItemMovedKey = "REMOTE_ITEM_MOVED_KEY";

struct RemoteItemMove {
    std::string serverID;
    // The item's `path` texts before and after, without a trailing "/".
    std::string from;
    std::string to;
};

// Posts the notification on the default notification centre, on the main
// thread, as postLazyRefreshFolderNotification does. Trailing "/" of the
// paths are dropped.
void postRemoteItemMovedNotification(RemoteItemMove move);

// The move a received notification carries; none when it holds none.
std::optional<RemoteItemMove> remoteItemMoveOfNotification(const platform::Notification &notification);
