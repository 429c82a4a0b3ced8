#include "platform/photos/AssetsLibrary.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Uuid.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>

namespace platform {

namespace {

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
    return "public.data";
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

int64_t ALAssetRepresentation::size() const
{
    return static_cast<int64_t>(fs::fileSize(file_).value_or(0));
}

size_t ALAssetRepresentation::getBytesFromOffsetLengthError(uint8_t *buffer, int64_t offset, size_t length,
                                                            Error *error) const
{
    std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(file_.c_str(), "rb"), &std::fclose);
    if (!in || offset < 0 || fseeko(in.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        if (error)
            *error = makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryDataUnavailableError,
                               "The asset's data is not available");
        return 0;
    }
    return std::fread(buffer, 1, length, in.get());
}

// --- Asset ---

ALAsset::ALAsset(std::string url, std::string file) : url_(std::move(url)), file_(std::move(file)) {}

std::optional<Date> ALAsset::date() const
{
    auto attributes = fs::attributesOfItem(file_);
    if (!attributes)
        return std::nullopt;
    return attributes->modificationDate;
}

std::vector<std::string> ALAsset::representationUTIs() const
{
    return {utiForExtension(path::pathExtension(file_))};
}

ALAssetRepresentationPtr ALAsset::representationForUTI(const std::string &uti) const
{
    if (uti != utiForExtension(path::pathExtension(file_)))
        return nullptr;
    return std::make_shared<ALAssetRepresentation>(url_, uti, file_);
}

ALAssetRepresentationPtr ALAsset::defaultRepresentation() const
{
    return representationForUTI(utiForExtension(path::pathExtension(file_)));
}

void ALAssetsGroup::enumerateAssetsUsingBlock(
    const std::function<void(const ALAssetPtr &asset, size_t index, bool *stop)> &block) const
{
    bool stop = false;
    for (size_t i = 0; i < assets_.size() && !stop; ++i)
        block(assets_[i], i, &stop);
}

// --- Library ---

std::string ALAssetsLibrary::libraryFolder()
{
    const std::string folder = path::stringByAppendingPathComponent(Container::shared().libraryPath(), "Photo Library");
    (void)fs::createDirectory(folder, true, 0700);
    return folder;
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

Error ALAssetsLibrary::accessDeniedError()
{
    return makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryAccessUserDeniedError,
                     "The user has denied the application access to their media");
}

std::string ALAssetsLibrary::assetURLForIDExtension(const std::string &id, const std::string &extension)
{
    const std::string ext = upper(extension);
    return kAssetURLPrefix + ext + "?id=" + upper(id) + "&ext=" + ext;
}

std::optional<std::string> ALAssetsLibrary::fileForAssetURL(const std::string &url)
{
    const std::string prefix = kAssetURLPrefix;
    if (url.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const size_t idAt = url.find("?id=", prefix.size());
    const size_t extAt = idAt == std::string::npos ? std::string::npos : url.find("&ext=", idAt);
    if (extAt == std::string::npos)
        return std::nullopt;
    const std::string id = url.substr(idAt + 4, extAt - idAt - 4);
    const std::string ext = url.substr(extAt + 5);
    if (!isUUID(id) || !isExtension(ext) || upper(url.substr(prefix.size(), idAt - prefix.size())) != upper(ext))
        return std::nullopt;
    const std::string file = libraryFolder() + "/" + upper(id) + "." + upper(ext);
    if (!fs::isRegularFile(file))
        return std::nullopt;
    return file;
}

std::vector<ALAssetPtr> ALAssetsLibrary::savedAssets()
{
    std::vector<ALAssetPtr> assets;
    const std::string folder = libraryFolder();
    for (const std::string &name : fs::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
        const std::string id = path::stringByDeletingPathExtension(name);
        const std::string ext = path::pathExtension(name);
        if (!isUUID(id) || !isExtension(ext))
            continue;
        assets.push_back(std::make_shared<ALAsset>(assetURLForIDExtension(id, ext), folder + "/" + name));
    }
    return assets;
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
        if (auto file = fileForAssetURL(url))
            asset = std::make_shared<ALAsset>(url, *file);
        if (result)
            result(asset);
    });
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
        // The saved photos are the one group there is; no photo stream.
        if (types & ALAssetsGroupSavedPhotos)
            block(std::make_shared<ALAssetsGroup>(savedAssets()), &stop);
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
    const std::string file = libraryFolder() + "/" + id + "." + upper(extension);
    if (auto error = fs::writeFileAtomically(file, bytes, 0600)) {
        completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                           "Write failed: " + error->localizedDescription));
        return;
    }
    completion(assetURLForIDExtension(id, extension), std::nullopt);
}

void ALAssetsLibrary::writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(
    const std::string &bytes, const std::map<std::string, std::string> &, WriteCompletionBlock completion) const
{
    auto self = *this;
    onGlobalQueue([self, bytes, completion = std::move(completion)] {
        auto extension = imageExtensionOfBytes(bytes);
        if (!extension) {
            completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                               "The data is not an image"));
            return;
        }
        self.saveBytes(bytes, *extension, completion);
    });
}

bool ALAssetsLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string &filePath) const
{
    const std::string ext = lower(path::pathExtension(filePath));
    return (ext == "mov" || ext == "mp4" || ext == "m4v") && fs::isRegularFile(filePath, true);
}

void ALAssetsLibrary::writeVideoAtPathToSavedPhotosAlbumCompletionBlock(const std::string &filePath,
                                                                        WriteCompletionBlock completion) const
{
    auto self = *this;
    onGlobalQueue([self, filePath, completion = std::move(completion)] {
        if (!self.videoAtPathIsCompatibleWithSavedPhotosAlbum(filePath)) {
            completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                               "The movie cannot be saved to the photo library"));
            return;
        }
        if (!accessAllowed()) {
            completion(std::nullopt, accessDeniedError());
            return;
        }
        const std::string id = upper(createUUIDString());
        const std::string extension = path::pathExtension(filePath);
        const std::string file = libraryFolder() + "/" + id + "." + upper(extension);
        if (auto error = fs::copyItem(filePath, file)) {
            completion(std::nullopt, makeError(kALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError,
                                               "Write failed: " + error->localizedDescription));
            return;
        }
        completion(assetURLForIDExtension(id, extension), std::nullopt);
    });
}

} // namespace platform
