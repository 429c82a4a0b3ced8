// TickedPaths: the rows ticked in a browser's edit mode, kept as their
// entries' paths in the order they were ticked. Ticking, unticking, the
// "is it ticked" test and a rename cost the same whatever the number of
// ticks, so Select All, Delete and Copy/Move on a folder of 100,000 files
// stay linear in the rows.
//
// Threads: owned by one browser and used on the main thread only; jobs
// take copies of the ordered paths.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class TickedPaths {
public:
    bool empty() const { return order_.empty(); }
    size_t size() const { return order_.size(); }
    bool contains(const std::string &path) const { return index_.count(path) != 0; }
    // Appends a path not ticked yet; answers false when it was ticked already.
    bool add(const std::string &path);
    // Unticks a path; answers false when it was not ticked.
    bool remove(const std::string &path);
    // A ticked path renamed keeps its place in the ticking order.
    void rename(const std::string &from, const std::string &to);
    // Keeps only the paths for which keep answers true, in ticking order.
    void keepOnly(const std::function<bool(const std::string &)> &keep);
    void clear();
    // The ticked paths in ticking order.
    std::vector<std::string> paths() const { return {order_.begin(), order_.end()}; }
    const std::list<std::string> &ordered() const { return order_; }

private:
    std::list<std::string> order_;
    std::unordered_map<std::string, std::list<std::string>::iterator> index_;
};
