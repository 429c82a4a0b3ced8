// In-process notifications, delivered synchronously on the posting thread.
//
// An observer is a callback registered for one notification name (an empty
// name observes every notification), optionally tied to an owner held
// weakly: once the owner is gone the observer is skipped and dropped, so a
// screen that forgot to remove itself is never called after destruction.
//
// Thread-safe. Observers may add or remove observers (themselves included)
// and post further notifications from inside a callback: delivery runs over
// a snapshot taken when the post starts, and an observer removed during a
// delivery is not called afterwards. Callbacks run without the centre's
// lock held.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using NotificationUserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::any object;            // the sender or a value it passes; may be empty
    NotificationUserInfo userInfo;
};

using NotificationCallback = std::function<void(const Notification &)>;

// Identifies one registration; 0 is never a valid token.
using ObserverToken = uint64_t;

class NotificationCenter {
public:
    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Registers a callback that lives as long as the owner does (or until
    // removed). An owner that is already gone registers nothing (answers 0).
    ObserverToken addObserver(std::weak_ptr<const void> owner, std::string name, NotificationCallback callback);

    // Registers a callback with no owner; it lives until removed.
    ObserverToken addObserver(std::string name, NotificationCallback callback);

    // Removes one registration; unknown tokens are ignored.
    void removeObserver(ObserverToken token);

    // Removes every registration whose owner is this object.
    void removeObserversForOwner(const std::shared_ptr<const void> &owner);

    void postNotification(const Notification &notification);
    void postNotification(std::string name, std::any object = {}, NotificationUserInfo userInfo = {});

    // Number of live registrations (dead owners are dropped first).
    size_t observerCount();

private:
    struct Entry {
        ObserverToken token;
        bool hasOwner;
        std::weak_ptr<const void> owner;
        std::string name;
        std::shared_ptr<NotificationCallback> callback;
    };

    bool isRegistered(ObserverToken token);

    std::mutex mutex_;
    std::vector<Entry> entries_;
    ObserverToken nextToken_ = 1;
};

} // namespace platform
