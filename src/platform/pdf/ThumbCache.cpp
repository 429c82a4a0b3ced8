#include "platform/pdf/ThumbCache.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Uuid.h"
#include "platform/pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace platform::pdf {

namespace paths = platform::path;

namespace {

// Memory holds at most this many images; past it, it starts again.
constexpr size_t kMemoryLimit = 256;

int whole(double v) { return v > 0 ? int(std::floor(v)) : 0; }

} // namespace

ThumbCache &ThumbCache::shared()
{
    static ThumbCache cache;
    return cache;
}

namespace {

struct RootProvider {
    std::mutex mutex;
    std::function<std::string()> provider;
};

RootProvider &rootProvider()
{
    static RootProvider shared;
    return shared;
}

} // namespace

void ThumbCache::setRootFolderProvider(std::function<std::string()> provider)
{
    std::lock_guard lock(rootProvider().mutex);
    rootProvider().provider = std::move(provider);
}

std::string ThumbCache::rootFolder()
{
    std::function<std::string()> provider;
    {
        std::lock_guard lock(rootProvider().mutex);
        provider = rootProvider().provider;
    }
    if (provider) return provider();
    return paths::stringByAppendingPathComponent(Container::shared().cachesPath(), "pdfreader");
}

std::string ThumbCache::folderForGUID(const std::string &guid)
{
    if (!isUUIDString(guid)) return {};
    const std::string root = rootFolder();
    if (root.empty()) return {};
    return paths::stringByAppendingPathComponent(root, guid);
}

std::string ThumbCache::thumbPath(const ThumbRequest &request)
{
    std::string folder = folderForGUID(request.guid);
    if (folder.empty() || request.page < 1 || whole(request.size.width) < 1 || whole(request.size.height) < 1) return {};
    return paths::stringByAppendingPathComponent(folder, std::to_string(request.page) + "-" +
                                                      std::to_string(whole(request.size.width)) + "x" +
                                                      std::to_string(whole(request.size.height)) + ".png");
}

namespace {

// Writes the PNG bytes at the path (its folder made as needed) and answers
// their image; none when they cannot be written.
std::shared_ptr<UIImage> storeThumbnail(const std::string &path, const std::string &png)
{
    if (fs::createDirectory(paths::stringByDeletingLastPathComponent(path), true, 0700)) return nullptr;
    if (fs::writeFileAtomically(path, png, 0600)) return nullptr;
    return UIImage::imageWithData(std::vector<uint8_t>(png.begin(), png.end()));
}

} // namespace

std::shared_ptr<UIImage> drawThumbnail(const ThumbRequest &request, const std::string &path,
                                       const std::function<bool()> &cancelled)
{
    if (path.empty()) return nullptr;
    auto doc = PdfDocument::open(request.path, request.password, nullptr);
    if (!doc) return nullptr;
    auto png = doc->renderPNGFitting(request.page, CGSize{double(whole(request.size.width)), double(whole(request.size.height))},
                                     nullptr, cancelled);
    if (!png) return nullptr;
    return storeThumbnail(path, *png);
}

namespace {

// The pixel size of "<page>-<width>x<height>.png" after the page's prefix.
std::optional<CGSize> boxOfThumbFile(const std::string &rest)
{
    int w = 0, h = 0;
    char tail[8] = {};
    if (std::sscanf(rest.c_str(), "%dx%d%7s", &w, &h, tail) != 3 || std::string(tail) != ".png" || w < 1 || h < 1)
        return std::nullopt;
    return CGSize{double(w), double(h)};
}

} // namespace

std::shared_ptr<UIImage> scaleThumbnail(const std::string &source, CGSize size, const std::string &path)
{
    if (path.empty()) return nullptr;
    auto large = UIImage::imageWithContentsOfFile(source);
    if (!large || large->pixelWidth() < 1 || large->pixelHeight() < 1) return nullptr;
    // Fitted as a drawing would be: aspect kept, never larger than asked.
    const double boxW = whole(size.width), boxH = whole(size.height);
    const double fit = std::min(boxW / large->pixelWidth(), boxH / large->pixelHeight());
    const int w = std::clamp(int(std::lround(large->pixelWidth() * fit)), 1, int(boxW));
    const int h = std::clamp(int(std::lround(large->pixelHeight() * fit)), 1, int(boxH));
    auto small = large->scaledToPixelSize(w, h);
    if (!small) return nullptr;
    const std::vector<uint8_t> png = small->pngData();
    if (png.empty()) return nullptr;
    return storeThumbnail(path, std::string(png.begin(), png.end()));
}

std::string ThumbCache::largerImageOf(const ThumbRequest &request, const std::string &path) const
{
    const std::string prefix =
        paths::stringByAppendingPathComponent(folderForGUID(request.guid), std::to_string(request.page) + "-");
    const double w = whole(request.size.width), h = whole(request.size.height);
    std::string best;
    double bestArea = 0;
    auto consider = [&](const std::string &file) {
        auto box = boxOfThumbFile(file.substr(prefix.size()));
        if (!box || file == path || box->width < w || box->height < h) return;
        const double area = box->width * box->height;
        if (best.empty() || area < bestArea) {
            best = file;
            bestArea = area;
        }
    };
    // Both maps are ordered by file: a page's images lie together.
    for (auto it = memory_.lower_bound(prefix); it != memory_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        consider(it->first);
    for (auto it = drawing_.lower_bound(prefix); it != drawing_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it)
        consider(it->first);
    return best;
}

struct ThumbCache::DocumentWork {
    dispatch::QueuePtr queue;
    // Raised by each cancel: drawings asked before it are dropped.
    std::atomic<uint64_t> generation{0};
};

std::shared_ptr<UIImage> ThumbCache::thumbRequest(const ThumbRequest &request, Delivery deliver)
{
    std::string path = thumbPath(request);
    if (path.empty()) {
        if (deliver) dispatch::async(dispatch::main(), [deliver] { deliver(nullptr); });
        return nullptr;
    }
    if (auto it = memory_.find(path); it != memory_.end()) return it->second;
    if (fs::isRegularFile(path)) {
        if (auto image = UIImage::imageWithContentsOfFile(path)) {
            if (memory_.size() >= kMemoryLimit) memory_.clear();
            memory_[path] = image;
            return image;
        }
    }
    if (auto it = drawing_.find(path); it != drawing_.end()) {
        // Drawn once for everyone who asks meanwhile.
        if (deliver) it->second.waiters.push_back(deliver);
        return nullptr;
    }
    auto work = workFor(request.guid);
    const uint64_t token = ++nextToken_;
    const uint64_t generation = work->generation.load();
    Drawing &entry = drawing_[path];
    entry.token = token;
    entry.guid = request.guid;
    if (deliver) entry.waiters.push_back(deliver);
    ++pending_;
    // A larger image of the page, held or on its way, is scaled down rather
    // than the page drawn again (the page view's and the page bar's images
    // of one page cost one drawing). One on its way is written before this
    // runs: the document's drawings run in order.
    const std::string larger = largerImageOf(request, path);
    dispatch::async(work->queue, [request, path, larger, work, generation, token] {
        auto cancelled = [work, generation] { return work->generation.load() != generation; };
        std::shared_ptr<UIImage> image;
        if (!cancelled()) {
            if (!larger.empty()) image = scaleThumbnail(larger, request.size, path);
            // The larger one did not come (its page did not draw, or its
            // file went): drawn after all.
            if (!image) image = drawThumbnail(request, path, cancelled);
        }
        dispatch::async(dispatch::main(), [image, path, token] {
            auto &self = ThumbCache::shared();
            --self.pending_;
            auto it = self.drawing_.find(path);
            // A cancelled drawing's askers were dropped (and a new drawing
            // of the page may be queued under the same file).
            if (it == self.drawing_.end() || it->second.token != token) return;
            std::vector<Delivery> waiters = std::move(it->second.waiters);
            self.drawing_.erase(it);
            if (image) {
                if (self.memory_.size() >= kMemoryLimit) self.memory_.clear();
                self.memory_[path] = image;
            }
            for (const auto &waiter : waiters) waiter(image);
        });
    });
    return nullptr;
}

std::shared_ptr<ThumbCache::DocumentWork> ThumbCache::workFor(const std::string &guid)
{
    auto &work = work_[guid];
    if (!work) {
        work = std::make_shared<DocumentWork>();
        work->queue = dispatch::createSerial("PDF page images " + guid);
    }
    return work;
}

void ThumbCache::cancelRequestsWithGUID(const std::string &guid)
{
    auto it = work_.find(guid);
    if (it == work_.end()) return;
    ++it->second->generation;
    for (auto d = drawing_.begin(); d != drawing_.end();)
        d = d->second.guid == guid ? drawing_.erase(d) : std::next(d);
}

void ThumbCache::touchThumbCacheWithGUID(const std::string &guid)
{
    std::string folder = folderForGUID(guid);
    if (folder.empty()) return;
    if (fs::createDirectory(folder, true, 0700)) return;
    fs::setModificationDate(folder, dateNow());
}

void ThumbCache::removeThumbCacheWithGUID(const std::string &guid)
{
    std::string folder = folderForGUID(guid);
    if (folder.empty()) return;
    for (auto it = memory_.begin(); it != memory_.end();)
        it = it->first.rfind(folder + "/", 0) == 0 ? memory_.erase(it) : std::next(it);
    fs::removeItem(folder);
}

void ThumbCache::clearMemory() { memory_.clear(); }

} // namespace platform::pdf
