// The photo library in place of the platform's: the saved photos and videos
// are files in "Library/Photo Library" of the container, named "<id>.<ext>".
// The library saves under an upper-case UUID; any image or movie file put
// there ("IMG_1.jpg", "beach.jpg") is an asset too, its name's stem its id
// (spelled as in the name: "beach" and "Beach" are two photos; hidden files
// are skipped). Sibling files of one folder with the same id are one
// asset's representations (a JPEG and its DNG: one asset, two
// representations). Each representation is reached by its URL,
// "assets-library://asset/asset.<EXT>?id=<id>&ext=<ext>[&album=<album>]"
// (id, extension and album spelled as on disk, id and album
// percent-encoded; no album for the saved photos), so one URL names one
// file: the same name in two albums is two photos. That URL also finds the
// whole asset; the asset's own URL is its default representation's (an
// ordinary image before a raw one, then by extension).
//
// Groups: the files directly in the folder are the saved photos ("Camera
// Roll"); every sub-folder (but a staging one, FileManager.h) is an album
// named after the folder, holding the assets of its files. Assets are listed
// oldest name first. A movie or image being saved is written under a staging
// name and takes its asset name only when whole.
//
// A movie is taken into the library only when the media layer opens it and
// finds a video stream: an empty file, a cut-off movie or a text named
// ".mov" is refused.
//
// Facts of an asset: its type (video for mov, mp4 and m4v), date (the default
// file's modification date), duration, thumbnail and full-screen image.
// Images are decoded with libvips. A video's length and first frame come
// from the two providers the media layer installs (setVideoFactsProvider,
// setVideoFrameProvider), each only when that fact is asked for; the frame
// then takes the photos' libvips path at the photos' sizes. Without a
// provider, or when the movie does not decode, a video has no duration or
// no image, and stays an asset all the same.
//
// Asset URLs come from outside (queue rows, other screens): a URL whose id is
// not one path component (a "/", a NUL, a leading ".") or whose extension
// is not alphanumeric names no asset, so no URL can reach a file outside
// the library folder.
//
// The library has no shared photo stream: enumerating groups of that type
// finds none. Access can be refused, as the platform's privacy setting does
// (setAuthorizationStatus, setAccessAllowed); reads and writes then fail with a refusal error.
//
// Threads: any. Result, failure, enumeration and completion blocks run on
// the default-priority global queue, never on the caller's stack.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserFile.h"
#include "platform/uikit/UIImage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char *kALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
enum ALAssetsLibraryErrorCode : int {
    ALAssetsLibraryWriteFailedError = -3300,
    ALAssetsLibraryDataUnavailableError = -3310,
    ALAssetsLibraryAccessUserDeniedError = -3311,
};

// The application's permission to use the library, as the platform's
// privacy setting reports it.
enum ALAuthorizationStatus : int {
    ALAuthorizationStatusNotDetermined = 0,
    ALAuthorizationStatusRestricted = 1,
    ALAuthorizationStatusDenied = 2,
    ALAuthorizationStatusAuthorized = 3,
};

// Group types (bit mask).
enum ALAssetsGroupType : uint32_t {
    ALAssetsGroupAlbum = 2,
    ALAssetsGroupSavedPhotos = 16,
    ALAssetsGroupPhotoStream = 32,
    ALAssetsGroupAll = 0xFFFFFFFF,
};

// Values of an asset's type property.
inline constexpr const char *ALAssetTypePhoto = "ALAssetTypePhoto";
inline constexpr const char *ALAssetTypeVideo = "ALAssetTypeVideo";

// The side, in pixels, of an asset's square thumbnail.
inline constexpr int kALAssetThumbnailPixels = 150;

// What the media layer reads from a movie file's headers: whether its
// demuxer opens it and finds a video stream, and its length in seconds,
// missing when the file cannot be read or does not tell.
struct ALVideoFacts {
    std::optional<double> duration;
    bool hasVideo = false;
};

class ALAssetRepresentation {
public:
    ALAssetRepresentation(std::string url, std::string uti, std::string file);
    const std::string &url() const { return url_; }
    const std::string &UTI() const { return uti_; }
    std::string filename() const;
    // The size of the file as it was opened (0 when it cannot be opened).
    int64_t size() const;
    // Copies up to length bytes from offset into buffer; answers how many
    // (0 at the end, or on failure with the error set). The file is opened
    // at the first size() or read and every read comes from that opened
    // file, never the name again: a photo renamed over or replaced while
    // it is read leaves the old one whole in what is read, and one that
    // shrinks under the reader fails the read.
    size_t getBytesFromOffsetLengthError(uint8_t *buffer, int64_t offset, size_t length, Error *error) const;
    // The image scaled to fit the device's screen in pixels (a video's first
    // frame, decoded now); none when it cannot be decoded.
    UIImagePtr fullScreenImage() const;
    // The file the representation reads (for the stand-in's own decoders).
    const std::string &filePath() const { return file_; }

private:
    // The file opened once for every read of this representation (none
    // when it cannot be opened).
    const fs::UserFile *opened() const;

    std::string url_;
    std::string uti_;
    std::string file_;
    mutable std::mutex openMutex_;
    mutable bool openTried_ = false;
    mutable std::unique_ptr<fs::UserFile> opened_;
};
using ALAssetRepresentationPtr = std::shared_ptr<ALAssetRepresentation>;

class ALAsset {
public:
    // One file: an asset with one representation.
    ALAsset(std::string url, std::string file);
    // Sibling files of one id, the default one first (never empty).
    explicit ALAsset(std::vector<std::string> files);
    const std::string &url() const { return url_; }
    // The asset's date (its default file's modification date).
    std::optional<Date> date() const;
    // ALAssetTypeVideo or ALAssetTypePhoto.
    std::string type() const;
    bool isVideo() const;
    // A video's length in seconds; none for a photo or an unreadable movie.
    // Read from the movie's headers once per file and kept (while the file
    // keeps its size and date), so showing an album again reads nothing.
    std::optional<double> duration() const;
    // True when the length is known without opening the movie (a photo's
    // always is: none; a video's once read), with it in *length; false
    // otherwise, and nothing read. For screens, which must not open movies
    // on the main thread.
    bool cachedDuration(std::optional<double> *length) const;
    // A square thumbnail of kALAssetThumbnailPixels (filled and cropped
    // around the centre; of a video, its first frame); none when the image
    // cannot be decoded. Made once per file and kept (while the file keeps
    // its size and date), so showing an album again decodes nothing.
    UIImagePtr thumbnail() const;
    // The thumbnail when it was made already; none (and nothing decoded)
    // otherwise. For screens, which must not decode on the main thread.
    UIImagePtr cachedThumbnail() const;
    // Type identifiers of its representations, in the asset's order. Two
    // siblings can share one (a JPG and a JPEG, a "jpg" and a "JPG"): the
    // type then finds the first of them only.
    std::vector<std::string> representationUTIs() const;
    ALAssetRepresentationPtr representationForUTI(const std::string &uti) const;
    // Every representation once, one per sibling file, in the asset's order.
    std::vector<ALAssetRepresentationPtr> representations() const;
    ALAssetRepresentationPtr defaultRepresentation() const;

private:
    UIImagePtr makeThumbnail() const;

    std::string url_;
    std::vector<std::string> files_;
};
using ALAssetPtr = std::shared_ptr<ALAsset>;

class ALAssetsGroup {
public:
    explicit ALAssetsGroup(std::vector<ALAssetPtr> assets, std::string name = "Camera Roll",
                           uint32_t type = ALAssetsGroupSavedPhotos)
        : assets_(std::move(assets)), name_(std::move(name)), type_(type)
    {
    }
    // Calls block for each asset in order until it sets *stop.
    void enumerateAssetsUsingBlock(const std::function<void(const ALAssetPtr &asset, size_t index, bool *stop)> &block) const;
    // The name property: "Camera Roll" for the saved photos, else the album's
    // folder name.
    const std::string &name() const { return name_; }
    uint32_t type() const { return type_; }
    size_t numberOfAssets() const { return assets_.size(); }
    // The thumbnail of the newest (last) asset; none for an empty group.
    UIImagePtr posterImage() const;
    // The newest asset, whose thumbnail is the poster; none when empty.
    ALAssetPtr posterAsset() const { return assets_.empty() ? nullptr : assets_.back(); }

private:
    std::vector<ALAssetPtr> assets_;
    std::string name_;
    uint32_t type_;
};
using ALAssetsGroupPtr = std::shared_ptr<ALAssetsGroup>;

class ALAssetsLibrary {
public:
    using ResultBlock = std::function<void(const ALAssetPtr &asset)>;
    using FailureBlock = std::function<void(const Error &error)>;
    // Called with each group, then once with none at the end (unless a
    // call set *stop).
    using GroupsBlock = std::function<void(const ALAssetsGroupPtr &group, bool *stop)>;
    using WriteCompletionBlock = std::function<void(const std::optional<std::string> &assetURL, const OptError &error)>;

    ALAssetsLibrary() = default;

    // The asset of the URL (none when no asset has it), or the failure
    // when access is refused.
    void assetForURLResultBlockFailureBlock(const std::string &url, ResultBlock result, FailureBlock failure) const;
    void enumerateGroupsWithTypesUsingBlockFailureBlock(uint32_t types, GroupsBlock block, FailureBlock failure) const;

    // Saves image bytes as a new asset when their header reads as an image
    // (its size from the header; the pixels are not decoded, so an image of
    // any size is taken). metadata is kept with nothing read from it (the
    // stand-in stores the bytes as given).
    void writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(const std::string &bytes,
                                                                 const std::map<std::string, std::string> &metadata,
                                                                 WriteCompletionBlock completion) const;
    // The largest image file the library takes: a larger one is refused
    // before a byte of it is read (a picture file of gigabytes is no
    // photo; copied whole it would fill the disk).
    static constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 30;
    // Whether the library takes the opened file as an image: no larger than
    // kMaxImageFileBytes, and its header, read from its first bytes (at most
    // 64 MB, the pixels never decoded), reads as an image of a positive
    // size. Reads the file: call it off the main thread.
    static bool takesImageFile(const fs::UserFile &file);
    // Saves an opened image file as a new asset, its bytes copied by
    // streaming (never held whole in memory); one the library does not take
    // (takesImageFile) fails with ALAssetsLibraryWriteFailedError. Every
    // write that fails in the file system (a full disk, a file cut short
    // while it is copied) fails with that cause's domain and code.
    void writeImageFileToSavedPhotosAlbumCompletionBlock(std::shared_ptr<const fs::UserFile> file,
                                                         WriteCompletionBlock completion) const;
    // Whether the library takes the opened file as a movie: name (the
    // file's name or path) has a movie type the library keeps (mov, mp4,
    // m4v), and the media layer opens the file and finds a video stream in
    // it (the facts provider); without a provider no movie is taken. Reads
    // the file's headers: call it off the main thread.
    static bool takesVideoFile(const fs::UserFile &file, const std::string &name);
    // The same for the regular file at path (links followed), opened for
    // the check.
    bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string &path) const;
    // Copies an opened movie into the library as a new asset, named with
    // name's extension: the file is checked (takesVideoFile) and copied
    // from what was opened, as large as it was then, never through its name
    // again. One the library does not take fails with
    // ALAssetsLibraryWriteFailedError; a write that fails in the file system
    // (a full disk, a file cut short while it is copied) fails with that
    // cause's domain and code.
    void writeVideoFileToSavedPhotosAlbumCompletionBlock(std::shared_ptr<const fs::UserFile> file,
                                                         const std::string &name,
                                                         WriteCompletionBlock completion) const;
    // The same for the file at path, opened once for both the check and the
    // copy; a file that cannot be opened is not taken.
    void writeVideoAtPathToSavedPhotosAlbumCompletionBlock(const std::string &path,
                                                           WriteCompletionBlock completion) const;

    // --- The stand-in's own settings ---

    // The folder that holds the saved assets (created on first use).
    static std::string libraryFolder();
    // The calls into the file system the library has made so far (tests
    // show with it what a lookup costs).
    static uint64_t fileSystemCallsForTesting();
    // The privacy setting. Restricted and denied refuse every read and write;
    // not determined (the start) and authorised allow them (the stand-in
    // has no prompt: the first use is granted).
    static ALAuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(ALAuthorizationStatus status);
    // Authorised (true) or denied (false).
    static void setAccessAllowed(bool allowed);
    // False while the status is restricted or denied.
    static bool accessAllowed();
    // Every asset of the saved photos, oldest name first.
    static std::vector<ALAssetPtr> savedAssets();
    // The assets of one folder of the library: image and movie files (and
    // any file named by a UUID) "<id>.<ext>", siblings grouped by id (as
    // spelled), ordered by id.
    static std::vector<ALAssetPtr> assetsInFolder(const std::string &folder);
    // The folder of an album (created on demand); the name is one path
    // component, no "." or "..".
    static std::optional<std::string> albumFolder(const std::string &name);

    // Where video facts come from (the media layer installs it at start);
    // an empty function removes it. Any thread.
    using VideoFactsProvider = std::function<ALVideoFacts(const std::string &path)>;
    static void setVideoFactsProvider(VideoFactsProvider provider);
    static ALVideoFacts videoFactsForFile(const std::string &path);
    // Where a video's first frame comes from: the frame of the movie file,
    // scaled down so that its longer side is at most maxPixels (never up),
    // or none when it does not decode. An empty function removes it. Any
    // thread.
    using VideoFrameProvider = std::function<UIImagePtr(const std::string &path, int maxPixels)>;
    static void setVideoFrameProvider(VideoFrameProvider provider);
    static UIImagePtr videoFrameForFile(const std::string &path, int maxPixels);
    // The asset URL of an id and extension in an album (none: the saved
    // photos), spelled as the file's name is.
    static std::string assetURLForIDExtension(const std::string &id, const std::string &extension,
                                              const std::string &album = std::string());

private:
    // The library file an asset URL names, when it names one safely.
    static std::optional<std::string> fileForAssetURL(const std::string &url);
    // The asset a library file belongs to, from an index of its folder kept
    // while the folder does not change: a lookup costs the same in an album
    // of ten photos and in one of ten thousand.
    static ALAssetPtr assetOfFile(const std::string &file);
    // The library folder, made again when it was removed (for writes).
    static std::string madeLibraryFolder();
    static Error accessDeniedError();
    // A write that failed in the file system: its cause's domain and code
    // (a full disk is ENOSPC), its words after "Write failed: ".
    static Error writeFailedError(const Error &cause);
    void saveBytes(const std::string &bytes, const std::string &extension, WriteCompletionBlock completion) const;
};
using ALAssetsLibraryPtr = std::shared_ptr<ALAssetsLibrary>;

} // namespace platform
