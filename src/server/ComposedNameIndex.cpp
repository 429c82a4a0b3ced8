#include "server/ComposedNameIndex.h"

#include "server/FtpPathResolver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace {

std::atomic<bool> gForgoWatches{false};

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

// The ASCII characters that some other character decomposes to alone
// (KELVIN SIGN to "K", GREEK QUESTION MARK to ";", ...): an ASCII name
// without any of them is no name's composed form but its own.
const std::set<char> &asciiWithOtherForms()
{
    static const std::set<char> found = [] {
        std::set<char> chars;
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status) || !nfd) {
            for (int c = 1; c < 0x80; ++c)
                chars.insert(char(c)); // unknown: every name may have another form
            return chars;
        }
        for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
            icu::UnicodeString decomposition;
            if (!nfd->getDecomposition(c, decomposition))
                continue;
            bool ascii = true;
            for (int32_t i = 0; i < decomposition.length() && ascii; ++i)
                ascii = decomposition.charAt(i) < 0x80;
            for (int32_t i = 0; i < decomposition.length() && ascii; ++i)
                chars.insert(char(decomposition.charAt(i)));
        }
        return chars;
    }();
    return found;
}

// The decomposed form (NFD) of a composed name; the name itself when it
// cannot be had.
std::string decomposedForm(const std::string &name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd)
        return name;
    icu::UnicodeString result = nfd->normalize(icu::UnicodeString::fromUTF8(name), status);
    if (U_FAILURE(status))
        return name;
    std::string out;
    result.toUTF8String(out);
    return out;
}

// False when name cannot have the decomposed form wantedNfd: a name keeps
// every ASCII character it has, in order, when decomposed (they are never
// moved), so they must all be found in order among those of wantedNfd. Most
// names of a folder fail this without being normalised.
bool mayDecomposeTo(std::string_view name, std::string_view wantedNfd)
{
    std::size_t at = 0;
    for (unsigned char c : name) {
        if (c >= 0x80)
            continue;
        while (at < wantedNfd.size() && (unsigned char)wantedNfd[at] != c)
            ++at;
        if (at == wantedNfd.size())
            return false;
        ++at;
    }
    return true;
}

double seconds(const struct timespec &t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

// True when a change made to the folder after now would move its times: its
// last change lies further back than a tick of its file system's clock. A
// clock of whole seconds (no fraction in either time) may tick every two.
bool isSettled(const struct stat &st, const struct timespec &now)
{
    const bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
    const double tick = fine ? 0.1 : 2.0;
    return std::max(seconds(st.st_mtim), seconds(st.st_ctim)) + tick < seconds(now);
}

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ComposedNameIndex::ComposedNameIndex() { retryInotify(); }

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

void ComposedNameIndex::retryInotify()
{
    if (inotify_ >= 0 || gForgoWatches.load())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextInotifyTry_)
        return;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        nextInotifyTry_ = now + kWatchRetry;
}

void ComposedNameIndex::tryToWatch(const Key &key, Folder &folder, int fd, const std::string &folderPath)
{
    if (inotify_ < 0 || gForgoWatches.load())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < folder.nextWatchTry)
        return;
    // The watch goes on the folder just opened, whatever its path leads
    // to now.
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    int watch = ::inotify_add_watch(inotify_, opened.c_str(), kWatchedEvents);
    if (watch < 0 && errno == ENOENT) // no /proc: by its path, which the times check backs
        watch = ::inotify_add_watch(inotify_, folderPath.c_str(), kWatchedEvents);
    // A watch already in use is another record's (a folder gone whose
    // inode came back): this one goes on by its times for now.
    if (watch < 0 || byWatch_.count(watch)) {
        folder.nextWatchTry = now + kWatchRetry; // the user's watches may all be taken
        return;
    }
    folder.watch = watch;
    byWatch_[watch] = key;
    folder.current = false; // read again now that the watch is set
}

std::optional<std::string> ComposedNameIndex::scanFor(int fd, const std::string &wanted)
{
    int own = ::dup(fd);
    DIR *dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return std::nullopt;
    }
    ::rewinddir(dir);
    const std::string wantedNfd = decomposedForm(wanted);
    std::optional<std::string> found;
    while (dirent *d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (isAscii(name) || !mayDecomposeTo(name, wantedNfd) || (found && name >= *found))
            continue;
        std::string candidate(name);
        if (otherComposedForm(candidate) == wanted)
            found = std::move(candidate);
    }
    ::closedir(dir);
    return found;
}

bool ComposedNameIndex::mayBeStoredOtherwise(const std::string &wanted)
{
    if (!isAscii(wanted))
        return true;
    const auto &chars = asciiWithOtherForms();
    return std::any_of(wanted.begin(), wanted.end(), [&](char c) { return chars.count(c) > 0; });
}

std::optional<std::string> ComposedNameIndex::find(const std::string &folderPath, const std::string &wanted)
{
    // Most names a client sends are ASCII, which no entry stored in another
    // form composes to: no folder is read or watched for them.
    if (!mayBeStoredOtherwise(wanted))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    retryInotify();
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
    const bool seen = it != folders_.end();
    const bool timesMoved =
        seen && !(sameTime(it->second.mtime, st.st_mtim) && sameTime(it->second.ctime, st.st_ctim));
    if (seen && it->second.current && !it->second.changedByEvent && timesMoved)
        it->second.current = false; // changed, and no event said how
    if (!seen) {
        makeRoom();
        it = folders_.emplace(key, Folder{}).first;
    }
    Folder &folder = it->second;
    if (folder.watch < 0)
        tryToWatch(key, folder, fd, folderPath);
    std::optional<std::string> result;
    // Without a watch only the times tell a change, and a change in the
    // same tick of the file system's clock as the one before moves neither:
    // an index is made only of a folder whose times lie well in the past.
    // It costs many times a look through the folder, so it is made once the
    // folder has stayed as it was over a few lookups: a folder that every
    // upload changes is only looked through.
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = isSettled(st, now);
    folder.quietLookups = seen && !timesMoved ? folder.quietLookups + 1 : 0;
    if (!folder.current && folder.watch < 0 && (!settled || folder.quietLookups < kQuietLookupsBeforeIndex)) {
        // The folder is looked through for the one name wanted, without an
        // index of it.
        folder.names.clear();
        result = scanFor(fd, wanted);
    } else {
        if (!folder.current) {
            // Read after the watch is set: an event for a change made while
            // it is read is applied on top, which gives the same names
            // whether the read saw the change or not.
            if (!readNames(fd, folder)) {
                ::close(fd);
                return std::nullopt;
            }
            folder.current = true;
        }
        auto found = folder.names.find(wanted);
        if (found != folder.names.end() && !found->second.empty())
            result = *found->second.begin();
    }
    ::close(fd);
    folder.changedByEvent = false;
    folder.path = folderPath;
    folder.mtime = st.st_mtim;
    folder.ctime = st.st_ctim;
    folder.lastUse = ++uses_;
    return result;
}

void ComposedNameIndex::forgoWatchesForTesting() { gForgoWatches.store(true); }
