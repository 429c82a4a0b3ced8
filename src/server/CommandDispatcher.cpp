/*
 * Builds the directory text an FTP server sends to its clients, moves finished uploads into place
 * and converts UTC timestamps. A listing starts in entriesInFolder, which reads one folder, drops
 * what clients must not see and returns names with their stat data; the formatters then only turn
 * those records into lines, so a filter added there reaches the long listing and the facts listing
 * alike. Local time appears only in the long listing, while the facts lines use UTC. An upload is
 * renamed onto its target, and copied through a second staging file only when the two lie on
 * different file systems.
 */
#include "server/CommandDispatcher.h"

#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {

const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A uid without a passwd record, or whose record does not fit the buffer, is shown as its number,
// so 501 becomes "501". That fallback is cached too, which spares a folder full of such files a
// repeated lookup.
std::string ownerName(uid_t uid, std::map<uid_t, std::string> &cache)
{
    auto it = cache.find(uid);
    if (it != cache.end())
        return it->second;
    std::string name = std::to_string(uid);
    struct passwd pw{}, *found = nullptr;
    std::vector<char> buffer(16384);
    // pw_name points into the local buffer, so it has to be copied into the string before the
    // function returns.
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        name = found->pw_name;
    cache[uid] = name;
    return name;
}

// Works as ownerName does, with the group database and a cache of its own, because a uid and a gid
// may share a number and mean different names.
std::string groupName(gid_t gid, std::map<gid_t, std::string> &cache)
{
    auto it = cache.find(gid);
    if (it != cache.end())
        return it->second;
    std::string name = std::to_string(gid);
    struct group gr{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
        name = found->gr_name;
    cache[gid] = name;
    return name;
}

// "MMM dd HH:mm" in the local time zone when the year is the current one,
// else "MMM dd yyyy"; month names always English.
std::string listingDate(std::time_t t, std::time_t now)
{
    // Both times are broken down in local time, so the year comparison follows the local calendar.
    // A file of 5 March at 14:07 reads "Mar 05 14:07" during that year and, if the year was 2019,
    // "Mar 05 2019" afterwards.
    struct tm tmT{}, tmNow{};
    ::localtime_r(&t, &tmT);
    ::localtime_r(&now, &tmNow);
    char text[32];
    if (tmT.tm_year == tmNow.tm_year)
        std::snprintf(text, sizeof text, "%s %02d %02d:%02d", kMonths[tmT.tm_mon], tmT.tm_mday, tmT.tm_hour,
                      tmT.tm_min);
    else
        std::snprintf(text, sizeof text, "%s %02d %04d", kMonths[tmT.tm_mon], tmT.tm_mday, tmT.tm_year + 1900);
    return text;
}

platform::Error posixError(int code, const std::string &what)
{
    return platform::makeError("NSPOSIXErrorDomain", code, what + ": " + std::strerror(code));
}

// Copies source to target through a file beside the target under a staging
// name (which listings skip and the next start removes, should the process
// end mid-copy), so the target is either the old file or the whole new one.
// The copy is of the source as it was opened, exactly its size then: a
// source cut short meanwhile fails the copy (EIO) and leaves the target as
// it was.
platform::OptError copyInto(const std::string &source, const std::string &target)
{
    platform::Error refused;
    auto in = platform::fs::UserFile::open(source, &refused);
    if (!in)
        return posixError(refused.code, "open");
    // Splits the target so that the staging file lands in the same folder: "/a/b.txt" gives "/a"
    // and "b.txt", "/b.txt" gives "/" and "b.txt", and a bare "b.txt" gives "." and "b.txt".
    auto slash = target.rfind('/');
    std::string folder = target.substr(0, slash == std::string::npos ? 0 : slash);
    if (folder.empty())
        folder = slash == std::string::npos ? "." : "/";
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    platform::Error error;
    auto staged = platform::fs::StagedFile::create(folder, name, 0644, &error);
    if (!staged)
        return posixError(error.code, "create");
    staged->setPermissions(0644);
    // A failed copy leaves the staging file to its destructor, which
    // removes it.
    if (!platform::fs::copyOpenedFileBytes(*in, staged->descriptor())) {
        // errno may be 0 when the copy stopped without a failing system call; EIO then keeps the
        // result from being an error with code 0.
        const int cause = errno ? errno : EIO;
        return posixError(cause, "copy");
    }
    in.reset();
    // The source is unlinked only after the commit succeeded, so a failure up to here leaves the
    // uploaded data where it was.
    if (auto failed = staged->commit(true))
        return posixError(failed->code, "copy");
    ::unlink(source.c_str());
    return std::nullopt;
}

} // namespace

// A folder that cannot be opened gives an empty list, the same as an empty folder. Entries come in
// the order readdir delivers them, unsorted. An empty pattern lists everything that passes the
// other filters.
std::vector<CommandDispatcher::ListingEntry> CommandDispatcher::entriesInFolder(const FtpPathResolver &resolver,
                                                                             const std::string &folder,
                                                                             const std::string &pattern)
{
    std::vector<ListingEntry> entries;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    const std::string wanted = FtpPathResolver::composed(pattern);
    std::string prefix = folder == "/" ? "/" : folder + "/";
    while (dirent *d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == ".." || resolver.isHiddenEntry(folder, name) || platform::fs::isStagingName(name))
            continue;
        // A CR or LF would end the listing line inside the name and make
        // its rest read as an entry that does not exist.
        if (name.find_first_of("\r\n") != std::string::npos)
            continue;
        // Listed, and matched, in composed form, each name on its own: a
        // name that is no valid UTF-8 goes out as it is stored, and changes
        // nothing for the others.
        std::string listed = FtpPathResolver::composed(name);
        // FNM_PERIOD makes a leading dot match only a literal dot: "*" leaves out ".profile",
        // while ".*" finds it.
        if (!wanted.empty() && ::fnmatch(wanted.c_str(), listed.c_str(), FNM_PERIOD) != 0)
            continue;
        // The path uses the name as stored, not the composed form, since the file system is asked
        // about exactly this entry.
        std::string path = prefix + name;
        ListingEntry entry{std::move(listed), {}};
        if (::lstat(path.c_str(), &entry.st) != 0)
            continue;
        // A link is listed only when its target exists and lies inside the resolver's area. The
        // second stat replaces the link's own data with the target's, so a link to a folder is
        // shown as a folder under the link's name.
        if (S_ISLNK(entry.st.st_mode)) {
            auto real = platform::fs::existingRealPath(path);
            if (!real || !resolver.isInside(*real) || ::stat(path.c_str(), &entry.st) != 0)
                continue;
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

// Looks for the characters that open a pattern in fnmatch; a lone "]" does not count.
bool CommandDispatcher::holdsWildcard(const std::string &text)
{
    return text.find_first_of("*?[") != std::string::npos;
}

// The permission text is fixed by kind, rwxr-xr-x for folders and rw-r--r-- for the rest, and does
// not reflect the real mode bits. The total line carries the number of entries, not disk blocks.
std::string CommandDispatcher::longListing(const std::vector<ListingEntry> &entries, const std::string &prefix,
                                           std::time_t now)
{
    std::string text = "total " + std::to_string(entries.size()) + "\r\n";
    const std::string listedPrefix = FtpPathResolver::composed(prefix);
    std::map<uid_t, std::string> users;
    std::map<gid_t, std::string> groups;
    for (const auto &e : entries) {
        bool isDir = S_ISDIR(e.st.st_mode);
        char head[128];
        std::snprintf(head, sizeof head, "%s%s %5i %12s %12s %10llu ", isDir ? "d" : "-",
                      isDir ? "rwxr-xr-x" : "rw-r--r--", 0, ownerName(e.st.st_uid, users).c_str(),
                      groupName(e.st.st_gid, groups).c_str(), (unsigned long long)e.st.st_size);
        // Prefix and name are appended to the string instead of being formatted into head, so a
        // long name is not cut at the buffer's 128 bytes.
        text += head;
        text += listingDate(e.st.st_mtime, now);
        text += ' ';
        text += listedPrefix;
        text += e.name;
        text += '\n';
    }
    return text;
}

std::string CommandDispatcher::nameListing(const std::vector<ListingEntry> &entries, const std::string &prefix)
{
    std::string text;
    const std::string listedPrefix = FtpPathResolver::composed(prefix);
    for (const auto &e : entries) {
        text += listedPrefix;
        text += e.name;
        text += "\r\n";
    }
    return text;
}

std::string CommandDispatcher::contentInFolder(const FtpPathResolver &resolver, const std::string &folder,
                                               std::time_t now)
{
    return longListing(entriesInFolder(resolver, folder), {}, now);
}

std::string CommandDispatcher::contentInFolderForMSLD(const FtpPathResolver &resolver, const std::string &folder)
{
    struct stat own{};
    ::stat(folder.c_str(), &own);
    std::string modify = utcTimestamp(own.st_mtime);
    std::string text = "type=cdir;modify=" + modify + "; .\n";
    text += "type=pdir;modify=" + modify + "; ..\n";
    for (const auto &e : entriesInFolder(resolver, folder)) {
        if (S_ISDIR(e.st.st_mode))
            text += "type=dir;modify=" + utcTimestamp(e.st.st_mtime) + "; " + e.name + "\n";
        else
            text += "type=file;size=" + std::to_string((unsigned long long)e.st.st_size) +
                    ";modify=" + utcTimestamp(e.st.st_mtime) + "; " + e.name + "\n";
    }
    return text;
}

// The structure starts zeroed, so a path that stat cannot read is described as a file of size 0
// dated 19700101000000. Only files carry a size fact.
std::string CommandDispatcher::factsForItem(const std::string &realPath, const std::string &displayName)
{
    struct stat st{};
    ::stat(realPath.c_str(), &st);
    if (S_ISDIR(st.st_mode))
        return "type=dir;modify=" + utcTimestamp(st.st_mtime) + "; " + displayName;
    return "type=file;size=" + std::to_string((unsigned long long)st.st_size) + ";modify=" +
           utcTimestamp(st.st_mtime) + "; " + displayName;
}

// On success the staging file is gone from its old place; when an error is returned before or
// during the move, it is still there.
platform::OptError CommandDispatcher::saveUploadedFile(const std::string &stagingFile, const std::string &target)
{
    struct stat st{};
    if (::lstat(stagingFile.c_str(), &st) != 0)
        return posixError(errno, "staging file");
    struct stat existing{};
    // lstat does not follow links, so only a real folder is refused here; a link to a folder
    // passes, and the rename replaces the link itself.
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return posixError(EISDIR, "target");
    if (::rename(stagingFile.c_str(), target.c_str()) == 0)
        return std::nullopt;
    // EXDEV means the two paths are on different file systems, where rename cannot work; any other
    // cause would hit a copy as well or hide a real problem, so it is returned.
    if (errno != EXDEV)
        return posixError(errno, "move");
    return copyInto(stagingFile, target);
}

std::string CommandDispatcher::utcTimestamp(std::time_t t)
{
    struct tm tmT{};
    ::gmtime_r(&t, &tmT);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tmT.tm_year + 1900, tmT.tm_mon + 1, tmT.tm_mday,
                  tmT.tm_hour, tmT.tm_min, tmT.tm_sec);
    return text;
}

// Accepts exactly 14 digits, optionally followed by a dot and at least one digit. The fraction is
// checked but dropped, so "20240305140709.250" gives the same time as "20240305140709".
std::optional<std::time_t> CommandDispatcher::parseUtcTimestamp(const std::string &text)
{
    std::size_t digits = 14;
    if (text.size() < digits)
        return std::nullopt;
    for (std::size_t i = 0; i < digits; ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    if (text.size() > digits) {
        if (text[digits] != '.' || text.size() == digits + 1)
            return std::nullopt;
        for (std::size_t i = digits + 1; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
    }
    // The digit check above guarantees that stoi gets only digits and cannot throw.
    auto num = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    struct tm tmT{};
    tmT.tm_year = num(0, 4) - 1900;
    tmT.tm_mon = num(4, 2) - 1;
    tmT.tm_mday = num(6, 2);
    tmT.tm_hour = num(8, 2);
    tmT.tm_min = num(10, 2);
    tmT.tm_sec = num(12, 2);
    // timegm rewrites its argument, so it works on a copy and the parsed fields stay for the
    // comparison. "20240230120000" comes back as 1 March, the month differs, and the text is
    // refused; a seconds value of 60 is refused the same way.
    struct tm check = tmT;
    std::time_t t = ::timegm(&check);
    // timegm normalises out-of-range fields; a valid time comes back unchanged.
    if (check.tm_year != tmT.tm_year || check.tm_mon != tmT.tm_mon || check.tm_mday != tmT.tm_mday ||
        check.tm_hour != tmT.tm_hour || check.tm_min != tmT.tm_min || check.tm_sec != tmT.tm_sec)
        return std::nullopt;
    return t;
}
