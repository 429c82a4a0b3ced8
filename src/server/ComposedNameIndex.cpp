#include "server/ComposedNameIndex.h"

#include "server/FtpPathResolver.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The composed form of a name that is not its own, else nothing: most
// names are ASCII, which is its own composed form.
std::optional<std::string> otherComposedForm(const std::string &name)
{
    if (isAscii(name))
        return std::nullopt;
    std::string form = FtpPathResolver::composed(name);
    if (form == name)
        return std::nullopt;
    return form;
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ComposedNameIndex::ComposedNameIndex() { inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

ComposedNameIndex::~ComposedNameIndex()
{
    if (inotify_ >= 0)
        ::close(inotify_);
}

void ComposedNameIndex::addName(Folder &folder, const std::string &name)
{
    if (auto form = otherComposedForm(name))
        folder.names[*form].insert(name);
}

void ComposedNameIndex::removeName(Folder &folder, const std::string &name)
{
    auto form = otherComposedForm(name);
    if (!form)
        return;
    auto it = folder.names.find(*form);
    if (it == folder.names.end())
        return;
    it->second.erase(name);
    if (it->second.empty())
        folder.names.erase(it);
}

void ComposedNameIndex::recheckName(const Key &key, Folder &folder, const std::string &name)
{
    if (!otherComposedForm(name) || !folder.current)
        return; // a name that is its own composed form is never indexed
    // The folder by the path it was last looked in; when that path leads
    // elsewhere now, the folder is read again when next looked in.
    struct stat st{};
    if (::stat(folder.path.c_str(), &st) != 0 || st.st_dev != key.first || st.st_ino != key.second) {
        folder.current = false;
        return;
    }
    const std::string path = (folder.path == "/" ? std::string() : folder.path) + "/" + name;
    if (::lstat(path.c_str(), &st) == 0)
        addName(folder, name);
    else
        removeName(folder, name);
}

bool ComposedNameIndex::readNames(int fd, Folder &folder)
{
    int own = ::dup(fd);
    if (own < 0)
        return false;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    ::rewinddir(dir);
    folder.names.clear();
    while (dirent *d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name != "." && name != "..")
            addName(folder, std::string(name));
    }
    ::closedir(dir);
    return true;
}

void ComposedNameIndex::forget(std::map<Key, Folder>::iterator it)
{
    if (it->second.watch >= 0) {
        byWatch_.erase(it->second.watch);
        ::inotify_rm_watch(inotify_, it->second.watch);
    }
    folders_.erase(it);
}

void ComposedNameIndex::makeRoom()
{
    while (folders_.size() >= kMaxFolders) {
        auto oldest = folders_.begin();
        for (auto it = folders_.begin(); it != folders_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        forget(oldest);
    }
}

void ComposedNameIndex::applyEvents()
{
    if (inotify_ < 0)
        return;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // EAGAIN: nothing more waits
        for (char *at = buffer; at < buffer + n;) {
            auto *event = reinterpret_cast<struct inotify_event *>(at);
            at += sizeof(struct inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: every folder is read again when next
                // looked in.
                for (auto &entry : folders_)
                    entry.second.current = false;
                continue;
            }
            auto watched = byWatch_.find(event->wd);
            if (watched == byWatch_.end())
                continue; // a folder already forgotten
            auto it = folders_.find(watched->second);
            if (event->mask & IN_IGNORED) {
                // The folder is gone (or its file system): its watch is.
                byWatch_.erase(watched);
                if (it != folders_.end()) {
                    it->second.watch = -1;
                    folders_.erase(it);
                }
                continue;
            }
            if (it == folders_.end() || event->len == 0)
                continue;
            // Whatever the event, the name is looked at again: the four
            // events of two names swapped in one step (or of a chain of
            // renames) read in order would leave a name that exists out.
            recheckName(it->first, it->second, std::string(event->name)); // NUL-padded
            it->second.changedByEvent = true;
        }
    }
}

std::optional<std::string> ComposedNameIndex::find(const std::string &folderPath, const std::string &wanted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    applyEvents();
    int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const Key key{st.st_dev, st.st_ino};
    auto it = folders_.find(key);
    if (it != folders_.end() && it->second.current && !it->second.changedByEvent &&
        !(sameTime(it->second.mtime, st.st_mtim) && sameTime(it->second.ctime, st.st_ctim)))
        it->second.current = false; // changed, and no event said how
    if (it == folders_.end() && inotify_ >= 0) {
        makeRoom();
        // The watch goes on the folder just opened, whatever its path
        // leads to now.
        const std::string opened = "/proc/self/fd/" + std::to_string(fd);
        int watch = ::inotify_add_watch(inotify_, opened.c_str(), kWatchedEvents);
        if (watch < 0 && errno == ENOENT) // no /proc: by its path, which the times check backs
            watch = ::inotify_add_watch(inotify_, folderPath.c_str(), kWatchedEvents);
        // (A watch already in use would be another record's: this folder
        // is then read for this lookup only.)
        if (watch >= 0 && !byWatch_.count(watch)) {
            it = folders_.emplace(key, Folder{}).first;
            it->second.watch = watch;
            byWatch_[watch] = key;
        }
    }
    Folder once;
    Folder &folder = it != folders_.end() ? it->second : once;
    if (!folder.current) {
        // Read after the watch is set: an event for a change made while it
        // is read is applied on top, which gives the same names whether the
        // read saw the change or not.
        if (!readNames(fd, folder)) {
            ::close(fd);
            return std::nullopt;
        }
        folder.current = it != folders_.end();
    }
    ::close(fd);
    folder.changedByEvent = false;
    folder.path = folderPath;
    folder.mtime = st.st_mtim;
    folder.ctime = st.st_ctim;
    folder.lastUse = ++uses_;
    auto found = folder.names.find(wanted);
    if (found == folder.names.end() || found->second.empty())
        return std::nullopt;
    return *found->second.begin();
}
