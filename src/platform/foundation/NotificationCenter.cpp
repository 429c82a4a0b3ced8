/*
 * Keeps a list of registered callbacks and calls those that match a posted name, in the order they
 * were registered. A post copies the matching entries under the lock, releases it, then checks
 * each token again just before its call. The one mutex guards both the list and the token counter.
 * It is not recursive, so no method may call another locking method while holding it.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::weak_ptr<const void> owner, std::string name,
                                              NotificationCallback callback)
{
    if (owner.expired() || !callback)
        return 0;
    std::lock_guard lock(mutex_);
    ObserverToken token = nextToken_++;
    entries_.push_back(Entry{token, true, std::move(owner), std::move(name),
                             std::make_shared<NotificationCallback>(std::move(callback))});
    return token;
}

ObserverToken NotificationCenter::addObserver(std::string name, NotificationCallback callback)
{
    if (!callback)
        return 0;
    std::lock_guard lock(mutex_);
    ObserverToken token = nextToken_++;
    // The false flag is what tells this entry from one whose owner has died: an empty weak_ptr
    // also reports expired(), and the clean-up passes would otherwise drop it.
    entries_.push_back(Entry{token, false, {}, std::move(name),
                             std::make_shared<NotificationCallback>(std::move(callback))});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::removeObserversForOwner(const std::shared_ptr<const void> &owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&owner](const Entry &e) {
        // Neither ordering before the other means both share one control block, so identity is
        // compared without locking the weak pointer. The hasOwner test keeps ownerless entries
        // from matching when an empty owner is passed.
        return e.hasOwner && !e.owner.owner_before(owner) && !owner.owner_before(e.owner);
    });
}

bool NotificationCenter::isRegistered(ObserverToken token)
{
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::postNotification(const Notification &notification)
{
    struct Target {
        ObserverToken token;
        bool hasOwner;
        std::weak_ptr<const void> owner;
        // Shared with the entry, so a callback that removes its own registration is not destroyed
        // while it runs.
        std::shared_ptr<NotificationCallback> callback;
    };
    std::vector<Target> targets;
    {
        std::lock_guard lock(mutex_);
        // Observers whose owner has gone are dropped here, before anyone
        // could call them.
        std::erase_if(entries_, [](const Entry &e) { return e.hasOwner && e.owner.expired(); });
        for (const auto &e : entries_) {
            if (e.name.empty() || e.name == notification.name)
                targets.push_back(Target{e.token, e.hasOwner, e.owner, e.callback});
        }
    }
    for (const auto &target : targets) {
        // Removed by an earlier observer of this same post: skip it.
        if (!isRegistered(target.token))
            continue;
        if (target.hasOwner) {
            // Hold the owner for the length of the call so it cannot vanish
            // while its callback runs.
            auto owner = target.owner.lock();
            // The owner may have died since the snapshot, for instance released by an earlier
            // callback in this loop. removeObserver takes the lock itself, which works because
            // none is held here.
            if (!owner) {
                removeObserver(target.token);
                continue;
            }
            (*target.callback)(notification);
        } else {
            (*target.callback)(notification);
        }
    }
}

void NotificationCenter::postNotification(std::string name, std::any object, NotificationUserInfo userInfo)
{
    postNotification(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

size_t NotificationCenter::observerCount()
{
    std::lock_guard lock(mutex_);
    // Makes this query modify the list. One owner with three registrations counts as three.
    std::erase_if(entries_, [](const Entry &e) { return e.hasOwner && e.owner.expired(); });
    return entries_.size();
}

} // namespace platform
