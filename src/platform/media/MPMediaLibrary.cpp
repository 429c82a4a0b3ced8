#include "platform/media/MPMediaLibrary.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/media/MediaDecoder.h"

#include <algorithm>
#include <filesystem>

std::string MPMediaLibrary::libraryFolder()
{
    const std::string folder =
        platform::path::stringByAppendingPathComponent(platform::Container::shared().libraryPath(), "Music Library");
    (void)platform::fs::createDirectory(folder, true, 0700);
    return folder;
}

uint64_t MPMediaLibrary::persistentIDForRelativePath(const std::string &relativePath)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : relativePath) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash == 0 ? 1 : hash;
}

std::vector<MPMediaItemPtr> MPMediaLibrary::items()
{
    namespace stdfs = std::filesystem;
    const stdfs::path root = libraryFolder();
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::skip_permission_denied, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::sort(files.begin(), files.end());
    std::vector<MPMediaItemPtr> items;
    for (const auto &relative : files) {
        std::string file = (root / relative).string();
        platform::media::MediaInfo info;
        platform::Error error;
        if (!platform::media::probeMedia(file, &info, &error) || !info.hasAudio || info.hasVideo)
            continue;
        auto item = std::make_shared<MPMediaItem>();
        item->persistentID = persistentIDForRelativePath(relative);
        item->title = info.title.empty() ? stdfs::path(relative).stem().string() : info.title;
        item->artist = info.artist;
        item->artwork = std::move(info.artwork);
        item->playbackDuration = info.duration;
        item->assetURL = file;
        item->relativePath = relative;
        items.push_back(std::move(item));
    }
    return items;
}

MPMediaItemPtr MPMediaLibrary::itemForPersistentID(uint64_t persistentID)
{
    for (auto &item : items())
        if (item->persistentID == persistentID)
            return item;
    return nullptr;
}

std::shared_ptr<MPMediaPickerController> MPMediaPickerController::create()
{
    return std::shared_ptr<MPMediaPickerController>(new MPMediaPickerController());
}

void MPMediaPickerController::loadView()
{
    UIViewController::loadView();
    listed_ = MPMediaLibrary::items();
}

bool MPMediaPickerController::pickItemsForTesting(const std::vector<uint64_t> &persistentIDs)
{
    view(); // the list is read with the view
    std::vector<MPMediaItemPtr> picked;
    for (uint64_t id : persistentIDs) {
        auto it = std::find_if(listed_.begin(), listed_.end(), [id](const MPMediaItemPtr &item) { return item->persistentID == id; });
        if (it != listed_.end())
            picked.push_back(*it);
        if (!allowsMultiple_ && !picked.empty())
            break;
    }
    if (picked.empty())
        return false;
    if (auto delegate = delegate_.lock())
        delegate->mediaPickerDidPickMediaItems(*this, picked);
    return true;
}

void MPMediaPickerController::cancelForTesting()
{
    if (auto delegate = delegate_.lock())
        delegate->mediaPickerDidCancel(*this);
}
