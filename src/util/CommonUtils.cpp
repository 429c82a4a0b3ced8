/*
 * Builds the application's folder paths, picks free file names, moves large items out of the way
 * for deletion, converts paths to and from their container-relative form, and sorts extensions
 * into types and icons. Paths start from the platform container, and most application folders are
 * created as a side effect of asking for their path. Deletion has two stages: the calling thread
 * renames the item into the removal folder, then a background worker erases it there, so an
 * interrupted removal can be resumed from that folder. The only state kept here is the test hook,
 * which a mutex guards because callers set it and workers read it. The type tests combine fixed
 * extension lists with the lookup table in filetypes.
 */
#include "util/CommonUtils.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Uuid.h"
#include "util/FileTypes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <mutex>

namespace fs = platform::fs;
namespace path = platform::path;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowered(const std::string &s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Only ext is lowered before the comparison, so the entries in list must be written in lower case
// or they can never match.
bool isOneOf(const std::string &ext, std::initializer_list<const char *> list)
{
    if (ext.empty())
        return false;
    std::string lower = lowered(ext);
    for (const char *item : list)
        if (lower == item)
            return true;
    return false;
}

std::string trimmed(const std::string &s)
{
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(s.begin(), s.end(), isSpace);
    // The backward search yields the position just after the last non-space character. For a text
    // of spaces only, begin is s.end() and end is s.begin(), so the test below fails and the
    // answer is empty.
    auto end = std::find_if_not(s.rbegin(), s.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// The folder at path, created (with its parents) when missing. Failures are
// ignored: callers get the path either way and fail on their own use of it.
std::string ensured(const std::string &folder)
{
    if (!fs::isDirectory(folder, true))
        (void)fs::createDirectory(folder, true);
    return folder;
}

// True when path is prefix itself or lies below it (whole components only,
// so "/a/bc" is not below "/a/b").
bool isBelowOrEqual(const std::string &pathText, const std::string &prefix)
{
    if (prefix.empty())
        return false;
    std::string p = path::normalizeSlashes(prefix);
    if (pathText.size() < p.size() || pathText.compare(0, p.size(), p) != 0)
        return false;
    // The root needs its own case: with prefix "/" and path "/a", the character after the prefix
    // is 'a', not a slash, yet the path does lie below it.
    return pathText.size() == p.size() || pathText[p.size()] == '/' || p == "/";
}

} // namespace

std::string CommonUtils::getDocFolderPath()
{
    return path::normalizeSlashes(path::stringByExpandingTildeInPath(platform::Container::shared().documentsPath()));
}

std::string CommonUtils::getAppFolderPath()
{
    return path::stringByDeletingLastPathComponent(getDocFolderPath());
}

std::string CommonUtils::getCacheFolderPath()
{
    return path::normalizeSlashes(platform::Container::shared().cachesPath());
}

std::string CommonUtils::getAppDocFolderPath()
{
    return ensured(path::stringByAppendingPathComponent(getDocFolderPath(), ".myDoc"));
}

std::string CommonUtils::getDBFolderPath()
{
    // Asking for the parent through its getter creates ".myDoc" first, then "db" inside it.
    return ensured(path::stringByAppendingPathComponent(getAppDocFolderPath(), "db"));
}

std::string CommonUtils::getAppCacheFolderPath()
{
    return ensured(path::stringByAppendingPathComponent(getCacheFolderPath(), "myCache"));
}

std::string CommonUtils::getAppTempPath()
{
    std::string tmp = path::normalizeSlashes(platform::Container::shared().tmpPath());
    return ensured(path::stringByAppendingPathComponent(tmp, "Mordax Free"));
}

std::string CommonUtils::getADsPath()
{
    return ensured(path::stringByAppendingPathComponent(getAppCacheFolderPath(), "ads"));
}

// The name is tested but not reserved, and nothing is created here. It stays free only until
// something else takes it, so callers should use it promptly.
std::string CommonUtils::getUniqueFileNameFilename(const std::string &folder, const std::string &filename)
{
    std::string candidate = path::stringByAppendingPathComponent(folder, filename);
    if (!fs::existsAtPath(candidate))
        return candidate;

    std::string extension = path::pathExtension(filename);
    std::string base = path::stringByDeletingPathExtension(filename);
    bool hasExtension = !trimmed(extension).empty();
    // Puts the suffix between base and extension: with "a.txt" taken, "-2" gives "a-2.txt". An
    // extension made only of white space counts as none and is not appended.
    auto make = [&](const std::string &suffix) {
        std::string name = base + suffix;
        if (hasExtension)
            name += "." + extension;
        return path::stringByAppendingPathComponent(folder, name);
    };
    for (int n = 2; n <= 9999; ++n) {
        // The longest suffix, "-9999", takes 6 bytes with its terminator, so 16 are enough.
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%d", n);
        candidate = make(suffix);
        if (!fs::existsAtPath(candidate))
            return candidate;
    }
    // Every numbered name is taken. Callers write to the answer, so it must
    // name a free place: fall back to a fresh identifier.
    do {
        candidate = make("-" + platform::createUUIDString());
    } while (fs::existsAtPath(candidate));
    return candidate;
}

void CommonUtils::cleanAppTempDir()
{
    // The path is put together here instead of through getAppTempPath, which would create the
    // folder and make the existence test below pointless.
    std::string tmp = path::stringByAppendingPathComponent(
        path::normalizeSlashes(platform::Container::shared().tmpPath()), "Mordax Free");
    if (fs::existsAtPath(tmp)) {
        // This must come before the folder is made again: it frees the path before returning when
        // the rename succeeds, so the new folder is not the one handed to the worker.
        removeItemInBackground(tmp);
        (void)fs::createDirectory(tmp, true);
    }
}

namespace {

std::mutex gRemovalHookMutex;
std::function<void(const std::string &)> gRemovalHook;

void removeOnWorker(std::string path)
{
    // The path is captured by value because the block runs after this function has returned.
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Background), [path] {
        std::function<void(const std::string &)> hook;
        {
            std::lock_guard lock(gRemovalHookMutex);
            // The hook is copied under the lock and called outside it, so a slow hook does not
            // block other workers, and a hook that calls setRemovalHookForTesting does not
            // deadlock.
            hook = gRemovalHook;
        }
        if (hook)
            hook(path);
        // A quit stops it at its next entry; what is left is still aside,
        // and the next launch removes it.
        (void)fs::removeLeftoverItem(path);
    });
}

} // namespace

std::string CommonUtils::getRemovalFolderPath()
{
    return path::stringByAppendingPathComponent(platform::Container::shared().libraryPath(), "Removal");
}

void CommonUtils::removeItemInBackground(const std::string &item)
{
    const std::string removal = getRemovalFolderPath();
    (void)fs::createDirectory(removal, true, 0700);
    // A fresh identifier as the name keeps items with the same name, such as temporary folders
    // cleaned twice in a row, from colliding in the removal folder.
    std::string aside = path::stringByAppendingPathComponent(removal, platform::createUUIDString());
    // Within one file system a rename changes directory entries only, so its cost does not grow
    // with the size of the folder's contents.
    if (::rename(item.c_str(), aside.c_str()) != 0) {
        // Not movable there (another disk, a mount point): removed where it
        // is, before anything new can be put there.
        if (errno != ENOENT)
            (void)fs::removeItem(item);
        // No worker is queued on this path, since any removal has already been done on the calling
        // thread.
        return;
    }
    removeOnWorker(std::move(aside));
}

// Meant for startup, before this process sets items aside: an entry still waiting for its worker
// would be listed here and queued a second time. A folder that cannot be listed counts as empty.
void CommonUtils::removeLeftoverRemovals()
{
    const std::string removal = getRemovalFolderPath();
    for (const std::string &name : fs::contentsOfDirectory(removal).value_or(std::vector<std::string>{}))
        removeOnWorker(path::stringByAppendingPathComponent(removal, name));
}

void CommonUtils::setRemovalHookForTesting(std::function<void(const std::string &path)> hook)
{
    // A removal that has already copied the previous hook still runs that one.
    std::lock_guard lock(gRemovalHookMutex);
    gRemovalHook = std::move(hook);
}

std::string CommonUtils::getRelativeFilePath(const std::string &filePath)
{
    // The container's own path is removed as a prefix. Cutting at the first
    // occurrence of the container folder's name would break for a file whose
    // name contains that name.
    std::string app = path::normalizeSlashes(getAppFolderPath());
    // With container "/c/App", "/c/App/Documents/a.txt" becomes "/Documents/a.txt", the container
    // itself becomes "/", and "/c/App2/x" is returned unchanged. A container of "/" is excluded
    // because cutting one character would strip the leading slash.
    if (app.empty() || app == "/" || !isBelowOrEqual(filePath, app))
        return filePath;
    std::string rest = filePath.substr(app.size());
    return rest.empty() ? "/" : rest;
}

// Reverses getRelativeFilePath for paths inside the container. The container folder is put in
// front unconditionally, so a path that function returned whole must not be passed here.
std::string CommonUtils::getFullFilePath(const std::string &relativePath)
{
    return path::stringByAppendingPathComponent(getAppFolderPath(), relativePath);
}

std::string CommonUtils::generateUUID()
{
    return platform::createUUIDString();
}

bool CommonUtils::isICloudPath(const std::string &pathText)
{
    auto container = getCloudURL();
    return container && isBelowOrEqual(pathText, *container);
}

bool CommonUtils::isPDF(const std::string &ext)
{
    return filetypes::conformsTo(ext, filetypes::PDF);
}

bool CommonUtils::isImage(const std::string &ext)
{
    return filetypes::conformsTo(ext, filetypes::Image);
}

bool CommonUtils::isMovie(const std::string &ext)
{
    return lowered(ext) != "mkv" && filetypes::conformsTo(ext, filetypes::Movie);
}

bool CommonUtils::isAudio(const std::string &ext)
{
    return filetypes::conformsTo(ext, filetypes::Audio);
}

bool CommonUtils::isText(const std::string &ext)
{
    // The fixed list is tried first, so these extensions count as text whatever the type table
    // says about them.
    if (isOneOf(ext, {"txt", "json", "css", "asp", "aspx", "vbs", "xml", "dtd"}))
        return true;
    return filetypes::conformsTo(ext, filetypes::PlainText | filetypes::UTF8PlainText | filetypes::SourceCode);
}

bool CommonUtils::isTextForWebView(const std::string &ext)
{
    return filetypes::conformsTo(ext, filetypes::PlainText | filetypes::Text);
}

bool CommonUtils::isHTML(const std::string &ext)
{
    return filetypes::conformsTo(ext, filetypes::HTML | filetypes::WebArchive);
}

bool CommonUtils::isWord(const std::string &ext) { return isOneOf(ext, {"doc", "docx"}); }
bool CommonUtils::isExcel(const std::string &ext) { return isOneOf(ext, {"xls", "xlsx", "csv"}); }
bool CommonUtils::isPPT(const std::string &ext) { return isOneOf(ext, {"ppt", "pptx", "ppsx"}); }
bool CommonUtils::isKeynote(const std::string &ext) { return isOneOf(ext, {"key", "keynote"}); }
bool CommonUtils::isNumbers(const std::string &ext) { return isOneOf(ext, {"numbers"}); }
bool CommonUtils::isPages(const std::string &ext) { return isOneOf(ext, {"pages"}); }
bool CommonUtils::isZip(const std::string &ext) { return isOneOf(ext, {"zip"}); }

bool CommonUtils::isIOSSupportedMovie(const std::string &ext)
{
    return isOneOf(ext, {"mov", "mp4", "3pg", "mpv", "m4v"});
}

bool CommonUtils::isSupportedFile(const std::string &ext)
{
    if (ext.empty())
        return false;
    return isPDF(ext) || isImage(ext) || isMovie(ext) || isAudio(ext) || isText(ext) || isWord(ext) ||
           isExcel(ext) || isPPT(ext) || isKeynote(ext) || isNumbers(ext) || isPages(ext) ||
           isTextForWebView(ext) || isHTML(ext);
}

// The first match wins, so the order matters: an extension accepted by both isText and isHTML
// never reaches "html.png". isTextForWebView is not asked, so an extension that only it accepts is
// supported by isSupportedFile but gets "unknown.png".
std::string CommonUtils::iconFileName(const std::string &ext)
{
    if (isPDF(ext)) return "pdf.png";
    if (isImage(ext)) return "photos.png";
    if (isMovie(ext)) return "video.png";
    if (isAudio(ext)) return "music.png";
    if (isText(ext)) return "txt.png";
    if (isWord(ext)) return "word.png";
    if (isExcel(ext)) return "excel.png";
    if (isPPT(ext)) return "ppt.png";
    if (isKeynote(ext)) return "keynote.png";
    if (isNumbers(ext)) return "numbers.png";
    if (isPages(ext)) return "pages.png";
    if (isZip(ext)) return "zip.png";
    if (isHTML(ext)) return "html.png";
    return "unknown.png";
}

std::string CommonUtils::iconImageFromServerInfo(const ServerInfoPtr &info)
{
    // The && binds tighter than the ?:, so a null info selects the local icon before protocolType
    // is called.
    return info && info->protocolType() == ServerProtocolFTP ? "ftp.png" : "local_iphone.png";
}

std::optional<std::string> CommonUtils::mimeTypeForPath(const std::string &filePath)
{
    return filetypes::mimeType(path::pathExtension(filePath));
}
