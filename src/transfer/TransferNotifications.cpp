/*
 * Packs typed values into the user info of two notifications and unpacks them for observers. The
 * post functions run a local helper directly on the main thread, or move the value into a block
 * for the main queue. The readers look up the same key and cast to the same type, so a changed
 * payload type must change on both sides.
 */
#include "transfer/TransferNotifications.h"

#include "platform/dispatch/Dispatch.h"

#include <any>

namespace {

void post(LazyRefreshFolderPaths paths)
{
    platform::NotificationUserInfo userInfo;
    userInfo[kLazyRefreshFolderPathsKey] = std::move(paths);
    platform::NotificationCenter::defaultCenter().postNotification(kLazyRefreshFolderNotification, {},
                                                                   std::move(userInfo));
}

std::string movedPathText(std::string path)
{
    // The size test keeps a lone "/" and guards back() against empty text: "/a/b//" becomes
    // "/a/b", "//" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void postMove(RemoteItemMove move)
{
    platform::NotificationUserInfo userInfo;
    userInfo[kRemoteItemMovedKey] = std::move(move);
    platform::NotificationCenter::defaultCenter().postNotification(kRemoteItemMovedNotification, {},
                                                                   std::move(userInfo));
}

} // namespace

void postLazyRefreshFolderNotification(LazyRefreshFolderPaths paths)
{
    if (platform::dispatch::isMainThread()) {
        post(std::move(paths));
        return;
    }
    // Without mutable the captured paths would be const, and the move would silently copy them.
    platform::dispatch::async(platform::dispatch::main(), [paths = std::move(paths)]() mutable { post(std::move(paths)); });
}

LazyRefreshFolderPaths lazyRefreshFolderPathsOfNotification(const platform::Notification &notification)
{
    auto it = notification.userInfo.find(kLazyRefreshFolderPathsKey);
    if (it == notification.userInfo.end())
        return {};
    // The pointer form of any_cast gives null for another type, where the value form would throw.
    if (const auto *paths = std::any_cast<LazyRefreshFolderPaths>(&it->second))
        return *paths;
    return {};
}

void postRemoteItemMovedNotification(RemoteItemMove move)
{
    // Trimmed before the thread test, so both routes post the same text.
    move.from = movedPathText(std::move(move.from));
    move.to = movedPathText(std::move(move.to));
    if (platform::dispatch::isMainThread()) {
        postMove(std::move(move));
        return;
    }
    platform::dispatch::async(platform::dispatch::main(), [move = std::move(move)]() mutable { postMove(std::move(move)); });
}

std::optional<RemoteItemMove> remoteItemMoveOfNotification(const platform::Notification &notification)
{
    auto it = notification.userInfo.find(kRemoteItemMovedKey);
    if (it == notification.userInfo.end())
        return std::nullopt;
    if (const auto *move = std::any_cast<RemoteItemMove>(&it->second))
        return *move;
    return std::nullopt;
}
