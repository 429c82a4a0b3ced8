#include "platform/photos/AssetsLibrary.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserFile.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Uuid.h"
#include "platform/uikit/CGImageSource.h"
#include "platform/uikit/UIScreen.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// The library's own calls into the file system, counted for the tests that
// show what a lookup costs.
std::atomic<uint64_t> gFileSystemCalls{0};

namespace counted {

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string &path)
{
    ++gFileSystemCalls;
    return fs::contentsOfDirectory(path);
}
bool isRegularFile(const std::string &path, bool followLinks = false)
{
    ++gFileSystemCalls;
    return fs::isRegularFile(path, followLinks);
}
bool isDirectory(const std::string &path)
{
    ++gFileSystemCalls;
    return fs::isDirectory(path);
}
OptError createDirectory(const std::string &path)
{
    ++gFileSystemCalls;
    return fs::createDirectory(path, true, 0700);
}
std::optional<fs::FileAttributes> attributesOfItem(const std::string &path)
{
    ++gFileSystemCalls;
    return fs::attributesOfItem(path);
}

} // namespace counted

// The library's folder in the container, as a path: nothing is made.
std::string libraryFolderPath()
{
    return path::stringByAppendingPathComponent(Container::shared().libraryPath(), "Photo Library");
}

std::atomic<int> gAuthorizationStatus{ALAuthorizationStatusNotDetermined};

constexpr const char *kAssetURLPrefix = "assets-library://asset/asset.";

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isUUID(const std::string &id)
{
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i])))
            return false;
    }
    return true;
}

// An asset's id: the stem of its files' names. Any one path component that
// is not hidden: no "/", no NUL, no leading ".", so no id reaches outside
// the folder it is looked up in.
bool isAssetID(const std::string &id)
{
    return !id.empty() && id.size() <= 255 && id.front() != '.' && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

// An id as a URL carries it: bytes other than letters, digits and "-_.~"
// percent-encoded, so "&", "?" or "%" in a file name cannot change the URL.
std::string encodeID(const std::string &id)
{
    return platform::url::percentEscape(id, "-_.~");
}

// The id a URL carries; none when its percent-encoding is malformed.
std::optional<std::string> decodeID(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const std::string digits = text.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[1])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(digits, nullptr, 16));
        i += 2;
    }
    return out;
}

bool isExtension(const std::string &ext)
{
    if (ext.empty() || ext.size() > 8)
        return false;
    for (char c : ext)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string utiForExtension(const std::string &extension)
{
    const std::string ext = lower(extension);
    if (ext == "jpg" || ext == "jpeg")
        return "public.jpeg";
    if (ext == "png")
        return "public.png";
    if (ext == "gif")
        return "com.compuserve.gif";
    if (ext == "tif" || ext == "tiff")
        return "public.tiff";
    if (ext == "webp")
        return "org.webmproject.webp";
    if (ext == "bmp")
        return "com.microsoft.bmp";
    if (ext == "mov")
        return "com.apple.quicktime-movie";
    if (ext == "mp4")
        return "public.mpeg-4";
    if (ext == "m4v")
        return "com.apple.m4v-video";
    if (ext == "dng")
        return "com.adobe.raw-image";
    if (ext == "cr2" || ext == "nef" || ext == "arw")
        return "public.camera-raw-image";
    return "public.data";
}

bool isVideoExtension(const std::string &extension)
{
    const std::string ext = lower(extension);
    return ext == "mov" || ext == "mp4" || ext == "m4v";
}

// Whether the library shows a file of this extension as a photo or a movie
// (ordinary and raw images, movies).
bool isMediaExtension(const std::string &extension)
{
    return utiForExtension(extension) != "public.data";
}

// Which sibling is an asset's default representation: an ordinary image or
// a movie first, a raw image after, anything else last.
int representationRank(const std::string &file)
{
    const std::string uti = utiForExtension(path::pathExtension(file));
    if (uti == "public.data")
        return 2;
    if (uti.find("raw-image") != std::string::npos)
        return 1;
    return 0;
}

std::mutex gVideoFactsMutex;
ALAssetsLibrary::VideoFactsProvider &videoFactsProvider()
{
    static ALAssetsLibrary::VideoFactsProvider provider;
    return provider;
}
ALAssetsLibrary::VideoFrameProvider &videoFrameProvider()
{
    static ALAssetsLibrary::VideoFrameProvider provider;
    return provider;
}

// The longer side, in pixels, of a full-screen image: the screen's.
int fullScreenPixels()
{
    const CGRect bounds = UIScreen::mainScreen().bounds();
    const double scale = UIScreen::mainScreen().scale();
    return static_cast<int>(std::max(bounds.size.width, bounds.size.height) * scale);
}

// A file's URL: its stem and extension as they are spelled, and the album
// (the sub-folder) it lies in, so that one URL names one file.
std::string assetURLOfFile(const std::string &file)
{
    const std::string folder = path::stringByDeletingLastPathComponent(file);
    const std::string album =
        folder == libraryFolderPath() ? std::string() : path::lastPathComponent(folder);
    return ALAssetsLibrary::assetURLForIDExtension(path::stringByDeletingPathExtension(path::lastPathComponent(file)),
                                                  path::pathExtension(file), album);
}

// The image format of the bytes, as a file extension; none when unknown.
std::optional<std::string> imageExtensionOfBytes(const std::string &bytes)
{
    auto starts = [&](std::string_view magic, size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
    };
    if (starts("\xFF\xD8\xFF"))
        return "JPG";
    if (starts("\x89PNG\r\n\x1A\n"))
        return "PNG";
    if (starts("GIF87a") || starts("GIF89a"))
        return "GIF";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return "TIFF";
    if (starts("RIFF") && starts("WEBP", 8))
        return "WEBP";
    if (starts("BM"))
        return "BMP";
    return std::nullopt;
}

void onGlobalQueue(dispatch::Block block)
{
    dispatch::async(dispatch::global(dispatch::Priority::Default), std::move(block));
}

} // namespace

// --- Representation ---

ALAssetRepresentation::ALAssetRepresentation(std::string url, std::string uti, std::string file)
    : url_(std::move(url)), uti_(std::move(uti)), file_(std::move(file))
{
}

std::string ALAssetRepresentation::filename() const
{
    return path::lastPathComponent(file_);
}

const fs::UserFile *ALAssetRepresentation::opened() const
{
    std::lock_guard lock(openMutex_);
    if (!openTried_) {
        openTried_ = true;
        // Opened as every reader of a user's file opens it: a pipe or a
        // device under a photo's name is refused instead of holding an
        // upload for good.
        opened_ = fs::UserFile::open(file_);
    }
    return opened_.get();
}

int64_t ALAssetRepresentation::size() const
{
    const fs::UserFile *in = opened();
    return in ? static_cast<int64_t>(in->size()) : 0;
}

size_t ALAssetRepresentation::getBytesFromOffsetLengthError(uint8_t *buffer, int64_t offset, size_t length,
                                                            Error *error) const
{
    const fs::UserFile *in = offset < 0 ? nullptr : opened();
    const long got = in ? in->readAt(static_cast<uint64_t>(offset), reinterpret_cast<char *>(buffer), length) : -1;
    if (got < 0) {
        if (error)
            *error = makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryDataUnavailableError,
                               "The asset's data is not available");
        return 0;
    }
    return static_cast<size_t>(got);
}

UIImagePtr ALAssetRepresentation::fullScreenImage() const
{
    if (isVideoExtension(path::pathExtension(file_)))
        return ALAssetsLibrary::videoFrameForFile(file_, fullScreenPixels());
    return UIImage::thumbnailFromFile(file_, fullScreenPixels());
}

// --- Asset ---

ALAsset::ALAsset(std::string url, std::string file) : url_(std::move(url)), files_{std::move(file)} {}

ALAsset::ALAsset(std::vector<std::string> files) : files_(std::move(files))
{
    url_ = files_.empty() ? std::string() : assetURLOfFile(files_.front());
}

std::optional<Date> ALAsset::date() const
{
    if (files_.empty())
        return std::nullopt;
    auto attributes = fs::attributesOfItem(files_.front());
    if (!attributes)
        return std::nullopt;
    return attributes->modificationDate;
}

bool ALAsset::isVideo() const
{
    return !files_.empty() && isVideoExtension(path::pathExtension(files_.front()));
}

std::string ALAsset::type() const
{
    return isVideo() ? ALAssetTypeVideo : ALAssetTypePhoto;
}

namespace {

// What was made from a file already, by file, with the size and date the
// file had: an album shown again (a reload, a turn of the device) takes it
// from here instead of decoding or probing each file again; a file replaced
// under the same name (another size or date) is read anew. Bounded: the
// oldest made go first. Any thread.
template <typename Value, std::size_t Capacity>
class KeptPerFile {
public:
    std::optional<Value> find(const std::string &file, const fs::FileAttributes &facts)
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(file);
        if (it == entries_.end() || it->second.size != facts.size || it->second.date != facts.modificationDate)
            return std::nullopt;
        return it->second.value;
    }
    void keep(const std::string &file, const fs::FileAttributes &facts, Value value)
    {
        std::lock_guard lock(mutex_);
        if (!entries_.count(file)) order_.push_back(file);
        entries_[file] = {facts.size, facts.modificationDate, std::move(value)};
        while (order_.size() > Capacity) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
        order_.clear();
    }

private:
    struct Entry {
        uint64_t size = 0;
        Date date = 0;
        Value value;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::deque<std::string> order_;
};

// Square thumbnails: 150 x 150 RGB each, about 40 MB at most.
using ThumbnailCache = KeptPerFile<UIImagePtr, 600>;
ThumbnailCache &thumbnailCache()
{
    static ThumbnailCache cache;
    return cache;
}

// Videos' lengths (none for a movie that does not tell): a few bytes each.
using DurationCache = KeptPerFile<std::optional<double>, 20000>;
DurationCache &durationCache()
{
    static DurationCache cache;
    return cache;
}

} // namespace

std::optional<double> ALAsset::duration() const
{
    if (!isVideo())
        return std::nullopt;
    const auto facts = fs::attributesOfItem(files_.front());
    if (facts)
        if (auto kept = durationCache().find(files_.front(), *facts))
            return *kept;
    const auto length = ALAssetsLibrary::videoFactsForFile(files_.front()).duration;
    if (facts)
        durationCache().keep(files_.front(), *facts, length);
    return length;
}

bool ALAsset::cachedDuration(std::optional<double> *length) const
{
    if (!isVideo()) {
        *length = std::nullopt;
        return true;
    }
    const auto facts = fs::attributesOfItem(files_.front());
    const auto kept = facts ? durationCache().find(files_.front(), *facts) : std::nullopt;
    if (kept)
        *length = *kept;
    return kept.has_value();
}

UIImagePtr ALAsset::thumbnail() const
{
    if (files_.empty())
        return nullptr;
    const auto facts = fs::attributesOfItem(files_.front());
    if (facts)
        if (auto kept = thumbnailCache().find(files_.front(), *facts))
            return *kept;
    auto made = makeThumbnail();
    if (made && facts)
        thumbnailCache().keep(files_.front(), *facts, made);
    return made;
}

UIImagePtr ALAsset::cachedThumbnail() const
{
    if (files_.empty())
        return nullptr;
    const auto facts = fs::attributesOfItem(files_.front());
    return facts ? thumbnailCache().find(files_.front(), *facts).value_or(nullptr) : nullptr;
}

UIImagePtr ALAsset::makeThumbnail() const
{
    UIImagePtr image = isVideo() ? ALAssetsLibrary::videoFrameForFile(files_.front(), 4 * kALAssetThumbnailPixels)
                                 : UIImage::thumbnailFromFile(files_.front(), 4 * kALAssetThumbnailPixels);
    if (!image)
        return nullptr;
    // Fill the square, then crop it around the centre.
    auto upright = image->upright();
    if (!upright)
        return nullptr;
    const double w = upright->pixelWidth(), h = upright->pixelHeight();
    if (w <= 0 || h <= 0)
        return nullptr;
    const double factor = kALAssetThumbnailPixels / std::min(w, h);
    const int sw = std::max(kALAssetThumbnailPixels, static_cast<int>(w * factor + 0.5));
    const int sh = std::max(kALAssetThumbnailPixels, static_cast<int>(h * factor + 0.5));
    auto scaled = upright->scaledToPixelSize(sw, sh);
    if (!scaled)
        return nullptr;
    return scaled->croppedToPixelRect(CGRectMake((sw - kALAssetThumbnailPixels) / 2, (sh - kALAssetThumbnailPixels) / 2,
                                                 kALAssetThumbnailPixels, kALAssetThumbnailPixels));
}

std::vector<std::string> ALAsset::representationUTIs() const
{
    std::vector<std::string> utis;
    for (const std::string &file : files_)
        utis.push_back(utiForExtension(path::pathExtension(file)));
    return utis;
}

ALAssetRepresentationPtr ALAsset::representationForUTI(const std::string &uti) const
{
    for (const std::string &file : files_)
        if (utiForExtension(path::pathExtension(file)) == uti)
            return std::make_shared<ALAssetRepresentation>(assetURLOfFile(file), uti, file);
    return nullptr;
}

std::vector<ALAssetRepresentationPtr> ALAsset::representations() const
{
    std::vector<ALAssetRepresentationPtr> out;
    for (const std::string &file : files_)
        out.push_back(std::make_shared<ALAssetRepresentation>(assetURLOfFile(file),
                                                              utiForExtension(path::pathExtension(file)), file));
    return out;
}

ALAssetRepresentationPtr ALAsset::defaultRepresentation() const
{
    if (files_.empty())
        return nullptr;
    return std::make_shared<ALAssetRepresentation>(url_, utiForExtension(path::pathExtension(files_.front())),
                                                   files_.front());
}

void ALAssetsGroup::enumerateAssetsUsingBlock(
    const std::function<void(const ALAssetPtr &asset, size_t index, bool *stop)> &block) const
{
    bool stop = false;
    for (size_t i = 0; i < assets_.size() && !stop; ++i)
        block(assets_[i], i, &stop);
}

UIImagePtr ALAssetsGroup::posterImage() const
{
    return assets_.empty() ? nullptr : assets_.back()->thumbnail();
}

// --- Library ---

namespace {

std::mutex gMadeFolderMutex;
// The library folder made last (another container's is made anew).
std::string gMadeFolder;

} // namespace

std::string ALAssetsLibrary::libraryFolder()
{
    const std::string folder = libraryFolderPath();
    std::lock_guard lock(gMadeFolderMutex);
    if (folder != gMadeFolder) {
        (void)counted::createDirectory(folder);
        gMadeFolder = folder;
    }
    return folder;
}

std::string ALAssetsLibrary::madeLibraryFolder()
{
    // Writers make it again: it may have been removed since it was made.
    const std::string folder = libraryFolder();
    (void)counted::createDirectory(folder);
    return folder;
}

uint64_t ALAssetsLibrary::fileSystemCallsForTesting()
{
    return gFileSystemCalls.load();
}

void ALAssetsLibrary::setAccessAllowed(bool allowed)
{
    setAuthorizationStatus(allowed ? ALAuthorizationStatusAuthorized : ALAuthorizationStatusDenied);
}

bool ALAssetsLibrary::accessAllowed()
{
    const ALAuthorizationStatus status = authorizationStatus();
    return status != ALAuthorizationStatusRestricted && status != ALAuthorizationStatusDenied;
}

ALAuthorizationStatus ALAssetsLibrary::authorizationStatus()
{
    return static_cast<ALAuthorizationStatus>(gAuthorizationStatus.load());
}

void ALAssetsLibrary::setAuthorizationStatus(ALAuthorizationStatus status)
{
    gAuthorizationStatus.store(status);
}

Error ALAssetsLibrary::writeFailedError(const Error &cause)
{
    // The cause's domain and code stay, so whoever reads the error knows a
    // full disk as such, as for any other write of the application.
    return makeError(cause.domain, cause.code, "Write failed: " + cause.localizedDescription);
}

Error ALAssetsLibrary::accessDeniedError()
{
    return makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryAccessUserDeniedError,
                     "The user has denied the application access to their media");
}

std::string ALAssetsLibrary::assetURLForIDExtension(const std::string &id, const std::string &extension,
                                                  const std::string &album)
{
    std::string url = kAssetURLPrefix + upper(extension) + "?id=" + encodeID(id) + "&ext=" + extension;
    if (!album.empty())
        url += "&album=" + encodeID(album);
    return url;
}

std::optional<std::string> ALAssetsLibrary::fileForAssetURL(const std::string &url)
{
    const std::string prefix = kAssetURLPrefix;
    if (url.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const size_t queryAt = url.find('?', prefix.size());
    if (queryAt == std::string::npos)
        return std::nullopt;
    // Each of id, ext and album at most once; nothing else.
    std::map<std::string, std::string> fields;
    size_t at = queryAt + 1;
    while (at <= url.size()) {
        size_t end = url.find('&', at);
        if (end == std::string::npos)
            end = url.size();
        const std::string field = url.substr(at, end - at);
        const size_t equals = field.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string key = field.substr(0, equals);
        if ((key != "id" && key != "ext" && key != "album") || fields.count(key))
            return std::nullopt;
        fields[key] = field.substr(equals + 1);
        at = end + 1;
    }
    const std::string id = decodeID(fields["id"]).value_or("");
    const std::string ext = fields["ext"];
    if (!isAssetID(id) || !isExtension(ext) || upper(url.substr(prefix.size(), queryAt - prefix.size())) != upper(ext))
        return std::nullopt;
    // The album is one folder of the library (the saved photos without one);
    // the file is the one of exactly that name in it.
    std::string folder = libraryFolderPath();
    if (fields.count("album")) {
        const std::string album = decodeID(fields["album"]).value_or("");
        if (!isAssetID(album) || fs::isStagingName(album) || !counted::isDirectory(folder + "/" + album))
            return std::nullopt;
        folder += "/" + album;
    }
    const std::string file = folder + "/" + id + "." + ext;
    if (!counted::isRegularFile(file))
        return std::nullopt;
    return file;
}

std::vector<ALAssetPtr> ALAssetsLibrary::assetsInFolder(const std::string &folder)
{
    // By id as spelled; listed in the order of ids without regard to case.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> byID;
    for (const std::string &name : counted::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
        // Any photo or movie file: its name's stem is its id. A file named
        // by a UUID (as the library saves) is an asset whatever its type.
        const std::string id = path::stringByDeletingPathExtension(name);
        const std::string ext = path::pathExtension(name);
        const std::string file = folder + "/" + name;
        if (!isAssetID(id) || !isExtension(ext) || fs::isStagingName(name) || !(isUUID(id) || isMediaExtension(ext)) ||
            !counted::isRegularFile(file))
            continue;
        byID[{upper(id), id}].push_back(file);
    }
    std::vector<ALAssetPtr> assets;
    for (auto &[id, files] : byID) {
        std::stable_sort(files.begin(), files.end(), [](const std::string &a, const std::string &b) {
            const int ra = representationRank(a), rb = representationRank(b);
            return ra != rb ? ra < rb : a < b;
        });
        assets.push_back(std::make_shared<ALAsset>(std::move(files)));
    }
    return assets;
}

std::vector<ALAssetPtr> ALAssetsLibrary::savedAssets()
{
    return assetsInFolder(libraryFolder());
}

std::optional<std::string> ALAssetsLibrary::albumFolder(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    const std::string folder = madeLibraryFolder() + "/" + name;
    (void)counted::createDirectory(folder);
    if (!counted::isDirectory(folder))
        return std::nullopt;
    return folder;
}

void ALAssetsLibrary::setVideoFactsProvider(VideoFactsProvider provider)
{
    {
        std::lock_guard lock(gVideoFactsMutex);
        videoFactsProvider() = std::move(provider);
    }
    // Another reader: no length the last one read stays.
    durationCache().clear();
}

ALVideoFacts ALAssetsLibrary::videoFactsForFile(const std::string &filePath)
{
    VideoFactsProvider provider;
    {
        std::lock_guard lock(gVideoFactsMutex);
        provider = videoFactsProvider();
    }
    return provider ? provider(filePath) : ALVideoFacts{};
}

void ALAssetsLibrary::setVideoFrameProvider(VideoFrameProvider provider)
{
    {
        std::lock_guard lock(gVideoFactsMutex);
        videoFrameProvider() = std::move(provider);
    }
    // Frames from another decoder: no thumbnail made by the last one stays.
    thumbnailCache().clear();
}

UIImagePtr ALAssetsLibrary::videoFrameForFile(const std::string &filePath, int maxPixels)
{
    VideoFrameProvider provider;
    {
        std::lock_guard lock(gVideoFactsMutex);
        provider = videoFrameProvider();
    }
    return provider && maxPixels > 0 ? provider(filePath, maxPixels) : nullptr;
}

void ALAssetsLibrary::assetForURLResultBlockFailureBlock(const std::string &url, ResultBlock result,
                                                         FailureBlock failure) const
{
    onGlobalQueue([url, result = std::move(result), failure = std::move(failure)] {
        if (!accessAllowed()) {
            if (failure)
                failure(accessDeniedError());
            return;
        }
        ALAssetPtr asset;
        // The asset holds every sibling of the file the URL names.
        if (auto file = fileForAssetURL(url))
            asset = assetOfFile(*file);
        if (result)
            result(asset);
    });
}

namespace {

// The assets of a library folder by file, as the folder was listed, kept
// while the folder stays as it was then (the same folder, no entry added,
// removed or renamed since: its change times stand). A folder modified less
// than a second before it was listed is listed again at the next lookup: a
// change in the same tick of the clock as the listing would leave its
// modification time as it was. A few folders are kept, the last used
// first.
class FolderIndex {
public:
    ALAssetPtr assetOfFile(const std::string &file)
    {
        const std::string folder = path::stringByDeletingLastPathComponent(file);
        const auto facts = counted::attributesOfItem(folder);
        if (!facts || !facts->isDirectory)
            return nullptr;
        {
            std::lock_guard lock(mutex_);
            for (auto it = folders_.begin(); it != folders_.end(); ++it) {
                if (it->folder != folder)
                    continue;
                if (it->trusted && sameFolder(it->facts, *facts)) {
                    auto found = it->assets->find(file);
                    // The file the URL names is there (the caller saw it):
                    // a listing without it is out of date.
                    if (found != it->assets->end()) {
                        folders_.splice(folders_.begin(), folders_, it);
                        return found->second;
                    }
                }
                folders_.erase(it);
                break;
            }
        }
        const Date listedAt = Date(::time(nullptr));
        auto assets = std::make_shared<std::map<std::string, ALAssetPtr>>();
        for (const ALAssetPtr &asset : ALAssetsLibrary::assetsInFolder(folder))
            for (const ALAssetRepresentationPtr &representation : asset->representations())
                (*assets)[representation->filePath()] = asset;
        ALAssetPtr asset;
        if (auto found = assets->find(file); found != assets->end())
            asset = found->second;
        std::lock_guard lock(mutex_);
        std::erase_if(folders_, [&](const Listing &listing) { return listing.folder == folder; });
        folders_.push_front({folder, *facts, facts->modificationDate < listedAt - 1, std::move(assets)});
        if (folders_.size() > kFolders)
            folders_.pop_back();
        return asset;
    }

private:
    static constexpr size_t kFolders = 4;
    struct Listing {
        std::string folder;
        fs::FileAttributes facts;
        bool trusted = false;
        std::shared_ptr<const std::map<std::string, ALAssetPtr>> assets;
    };
    static bool sameFolder(const fs::FileAttributes &a, const fs::FileAttributes &b)
    {
        return a.device == b.device && a.inode == b.inode && a.modificationDate == b.modificationDate &&
               a.creationDate == b.creationDate;
    }

    std::mutex mutex_;
    std::list<Listing> folders_;
};

FolderIndex &folderIndex()
{
    static FolderIndex index;
    return index;
}

} // namespace

ALAssetPtr ALAssetsLibrary::assetOfFile(const std::string &file)
{
    return folderIndex().assetOfFile(file);
}

void ALAssetsLibrary::enumerateGroupsWithTypesUsingBlockFailureBlock(uint32_t types, GroupsBlock block,
                                                                     FailureBlock failure) const
{
    onGlobalQueue([types, block = std::move(block), failure = std::move(failure)] {
        if (!accessAllowed()) {
            if (failure)
                failure(accessDeniedError());
            return;
        }
        bool stop = false;
        // The saved photos, then the albums by folder name; no photo stream.
        if (types & ALAssetsGroupSavedPhotos)
            block(std::make_shared<ALAssetsGroup>(savedAssets()), &stop);
        if (types & ALAssetsGroupAlbum) {
            const std::string folder = libraryFolder();
            auto names = counted::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
            std::sort(names.begin(), names.end());
            for (const std::string &name : names) {
                if (stop)
                    break;
                if (!fs::isStagingName(name) && fs::isDirectory(folder + "/" + name))
                    block(std::make_shared<ALAssetsGroup>(assetsInFolder(folder + "/" + name), name, ALAssetsGroupAlbum),
                          &stop);
            }
        }
        if (!stop)
            block(nullptr, &stop);
    });
}

void ALAssetsLibrary::saveBytes(const std::string &bytes, const std::string &extension,
                                WriteCompletionBlock completion) const
{
    if (!accessAllowed()) {
        completion(std::nullopt, accessDeniedError());
        return;
    }
    const std::string id = upper(createUUIDString());
    const std::string file = madeLibraryFolder() + "/" + id + "." + upper(extension);
    if (auto error = fs::writeFileAtomically(file, bytes, 0600)) {
        completion(std::nullopt, writeFailedError(*error));
        return;
    }
    completion(assetURLOfFile(file), std::nullopt);
}

namespace {

// The header of an image file as the library checks it: its format and
// properties from its first bytes, or none.
struct ImageHeader {
    std::string extension;
    ImageProperties properties;
};

std::optional<ImageHeader> imageHeaderOfBytes(const std::string &bytes)
{
    auto extension = imageExtensionOfBytes(bytes);
    auto source = extension ? CGImageSource::createWithData(bytes) : nullptr;
    auto properties = source ? source->copyPropertiesAtIndex(0) : std::nullopt;
    if (!properties || std::atoi((*properties)["PixelWidth"].c_str()) <= 0 ||
        std::atoi((*properties)["PixelHeight"].c_str()) <= 0)
        return std::nullopt;
    return ImageHeader{*extension, *properties};
}

std::optional<ImageHeader> imageHeaderOfFile(const fs::UserFile &file)
{
    if (file.size() == 0 || file.size() > ALAssetsLibrary::kMaxImageFileBytes)
        return std::nullopt;
    // Formats keep what the library reads of them near their start; a
    // bounded prefix holds it without reading a large file whole.
    constexpr uint64_t kHeaderBytes = uint64_t(64) << 20;
    std::string bytes(std::size_t(std::min(file.size(), kHeaderBytes)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const long n = file.readAt(got, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return imageHeaderOfBytes(bytes);
}

} // namespace

void ALAssetsLibrary::writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(
    const std::string &bytes, const std::map<std::string, std::string> &, WriteCompletionBlock completion) const
{
    auto self = *this;
    onGlobalQueue([self, bytes, completion = std::move(completion)] {
        // The header is read, never the pixels: a 100-megapixel photo is
        // taken as readily as a small one.
        auto header = imageHeaderOfBytes(bytes);
        if (!header) {
            completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                               "The data is not an image"));
            return;
        }
        self.saveBytes(bytes, header->extension, completion);
    });
}

bool ALAssetsLibrary::takesImageFile(const fs::UserFile &file) { return imageHeaderOfFile(file).has_value(); }

void ALAssetsLibrary::writeImageFileToSavedPhotosAlbumCompletionBlock(std::shared_ptr<const fs::UserFile> file,
                                                                     WriteCompletionBlock completion) const
{
    onGlobalQueue([file = std::move(file), completion = std::move(completion)] {
        auto header = file ? imageHeaderOfFile(*file) : std::nullopt;
        if (!header) {
            completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                               file && file->size() > kMaxImageFileBytes
                                                   ? "The picture is larger than the photo library takes"
                                                   : "The data is not an image"));
            return;
        }
        if (!accessAllowed()) {
            completion(std::nullopt, accessDeniedError());
            return;
        }
        const std::string target = libraryFolder() + "/" + upper(createUUIDString()) + "." + header->extension;
        if (auto error = fs::copyUserFileContents(*file, target)) {
            completion(std::nullopt, writeFailedError(*error));
            return;
        }
        completion(assetURLOfFile(target), std::nullopt);
    });
}

bool ALAssetsLibrary::takesVideoFile(const fs::UserFile &file, const std::string &name)
{
    const std::string ext = lower(path::pathExtension(name));
    if (!(ext == "mov" || ext == "mp4" || ext == "m4v"))
        return false;
    // Its name does not make a file a movie: the demuxer must open it and
    // find a picture stream in it. It reads the opened file, whatever the
    // name holds by now.
    return videoFactsForFile(file.descriptorPath()).hasVideo;
}

bool ALAssetsLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string &filePath) const
{
    auto file = fs::UserFile::open(filePath);
    return file && takesVideoFile(*file, filePath);
}

void ALAssetsLibrary::writeVideoFileToSavedPhotosAlbumCompletionBlock(std::shared_ptr<const fs::UserFile> file,
                                                                      const std::string &name,
                                                                      WriteCompletionBlock completion) const
{
    onGlobalQueue([file = std::move(file), name, completion = std::move(completion)] {
        if (!file || !takesVideoFile(*file, name)) {
            completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                               "The movie cannot be saved to the photo library"));
            return;
        }
        if (!accessAllowed()) {
            completion(std::nullopt, accessDeniedError());
            return;
        }
        const std::string id = upper(createUUIDString());
        const std::string target = madeLibraryFolder() + "/" + id + "." + upper(path::pathExtension(name));
        // The bytes of the file that was checked, as large as it was when
        // opened: a file put in its name's place meanwhile is not copied.
        if (auto error = fs::copyUserFileContents(*file, target)) {
            completion(std::nullopt, writeFailedError(*error));
            return;
        }
        completion(assetURLOfFile(target), std::nullopt);
    });
}

void ALAssetsLibrary::writeVideoAtPathToSavedPhotosAlbumCompletionBlock(const std::string &filePath,
                                                                        WriteCompletionBlock completion) const
{
    auto self = *this;
    onGlobalQueue([self, filePath, completion = std::move(completion)] {
        // Opened once, here: the check and the copy read the same file.
        self.writeVideoFileToSavedPhotosAlbumCompletionBlock(fs::UserFile::open(filePath), filePath, completion);
    });
}

} // namespace platform
