// Makes a real folder refuse new entries, renames and removals for as long as
// the object lives, also for a test run as root: for other users by taking
// the write permission away, for root (whom permissions do not stop) by the
// file system's immutable attribute. `active()` is false when neither works
// here (a file system without the attribute); tests then skip.
#pragma once

#include <string>

namespace testsupport {

class UnwritableFolder {
public:
    explicit UnwritableFolder(std::string folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    bool active() const { return active_; }
    // Gives the folder back its writes before the object goes.
    void release();

private:
    std::string folder_;
    bool active_ = false;
    bool immutable_ = false;
};

} // namespace testsupport
