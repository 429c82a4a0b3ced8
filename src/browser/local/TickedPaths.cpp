/*
 * Keeps paths in tick order in order_, while index_ maps each path to its position there, so
 * lookups need no walk. Both must change together.
 */
#include "browser/local/TickedPaths.h"

bool TickedPaths::add(const std::string &path)
{
    if (contains(path))
        return false;
    index_.emplace(path, order_.insert(order_.end(), path));
    return true;
}

bool TickedPaths::remove(const std::string &path)
{
    auto it = index_.find(path);
    if (it == index_.end())
        return false;
    // The position is read from the index entry, so that entry goes last.
    order_.erase(it->second);
    index_.erase(it);
    return true;
}

void TickedPaths::rename(const std::string &from, const std::string &to)
{
    auto it = index_.find(from);
    if (it == index_.end() || from == to)
        return;
    if (contains(to)) {
        // Both ticked: the item keeps the earlier place only once.
        remove(from);
        return;
    }
    // The list slot is overwritten in place: renaming b to d in a, b, c gives a, d, c.
    auto place = it->second;
    index_.erase(it);
    *place = to;
    index_.emplace(to, place);
}

void TickedPaths::keepOnly(const std::function<bool(const std::string &)> &keep)
{
    for (auto it = order_.begin(); it != order_.end();) {
        if (keep(*it)) {
            ++it;
            continue;
        }
        // The key is read from the list element, so it must be used before that element is erased.
        index_.erase(*it);
        it = order_.erase(it);
    }
}

void TickedPaths::clear()
{
    order_.clear();
    index_.clear();
}
