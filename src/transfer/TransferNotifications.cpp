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

} // namespace

void postLazyRefreshFolderNotification(LazyRefreshFolderPaths paths)
{
    if (platform::dispatch::isMainThread()) {
        post(std::move(paths));
        return;
    }
    platform::dispatch::async(platform::dispatch::main(), [paths = std::move(paths)]() mutable { post(std::move(paths)); });
}

LazyRefreshFolderPaths lazyRefreshFolderPathsOfNotification(const platform::Notification &notification)
{
    auto it = notification.userInfo.find(kLazyRefreshFolderPathsKey);
    if (it == notification.userInfo.end())
        return {};
    if (const auto *paths = std::any_cast<LazyRefreshFolderPaths>(&it->second))
        return *paths;
    return {};
}
