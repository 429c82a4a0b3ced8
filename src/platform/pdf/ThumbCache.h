// Page thumbnails of PDF documents, kept as PNG files in a folder the
// application names (setRootFolderProvider; "<caches>/pdfreader" until it
// does): "<root>/<guid>/<page>-<width>x<height>.png", one folder per
// document identifier.
//
// The identifier comes from a state file beside the PDF, which is outside
// input: only a UUID in its 36-character form names a folder; anything else
// gets no folder, so nothing is ever written or removed elsewhere. Files are
// written atomically; an image is never larger than the size asked.
//
// Threads: ask, touch, cancel and remove on the main thread. Each
// document's drawings run one at a time, in order, on a serial queue of
// that document's (so a slow document holds up only its own pages), each
// with its own copy of the document; the image comes back on the main
// queue. A page asked again while its drawing waits or runs is drawn once,
// for every asker; a page asked at a smaller size while a larger image of
// it is held or on its way is not drawn again, but scaled down from that
// image.
#pragma once

#include "platform/uikit/Geometry.h"
#include "platform/uikit/UIImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

namespace platform::pdf {

struct ThumbRequest {
    std::string path;
    std::string password; // kept in memory for the drawing only
    std::string guid;
    int page = 0;
    CGSize size{}; // points; the image fits inside, aspect kept
};

class ThumbCache {
public:
    using Delivery = std::function<void(std::shared_ptr<UIImage> image)>;

    static ThumbCache &shared();

    // The folder holding every document's folder, asked of the provider
    // each time (it may follow a container that changes). An empty function
    // restores "pdfreader" in the caches folder. Any thread.
    static void setRootFolderProvider(std::function<std::string()> provider);
    static std::string rootFolder();
    // The folder of a document identifier; empty for one that is not a UUID.
    static std::string folderForGUID(const std::string &guid);
    // The file of one thumbnail; empty when the request names no folder.
    static std::string thumbPath(const ThumbRequest &request);

    // The image when the cache holds it (memory or file). Otherwise none,
    // and the page is drawn in the background, stored, and handed to
    // `deliver` on the main queue (none when it cannot be drawn: a damaged
    // page gets no thumbnail).
    std::shared_ptr<UIImage> thumbRequest(const ThumbRequest &request, Delivery deliver);
    // Drops the document's drawings that wait (their askers hear nothing);
    // one running ends as it can (poppler cannot be stopped mid-page). The
    // viewer sends it when it closes.
    void cancelRequestsWithGUID(const std::string &guid);
    // Marks the document's folder as used now (its modification time).
    void touchThumbCacheWithGUID(const std::string &guid);
    // Removes the document's thumbnails.
    void removeThumbCacheWithGUID(const std::string &guid);
    // Forgets the images held in memory (the files stay).
    void clearMemory();
    // Drawings started and not yet handed back (tests wait for 0).
    int pendingCount() const { return pending_; }

private:
    struct Drawing {
        uint64_t token = 0;
        std::string guid;
        std::vector<Delivery> waiters;
    };
    struct DocumentWork;
    std::shared_ptr<DocumentWork> workFor(const std::string &guid);
    // The file of the smallest image of the same page, held or being drawn,
    // that covers the size asked; empty when there is none.
    std::string largerImageOf(const ThumbRequest &request, const std::string &path) const;

    std::map<std::string, std::shared_ptr<UIImage>> memory_;
    // Drawings queued or running, by thumbnail file.
    std::map<std::string, Drawing> drawing_;
    std::map<std::string, std::shared_ptr<DocumentWork>> work_;
    uint64_t nextToken_ = 0;
    int pending_ = 0;
};

// Draws one thumbnail and stores it at `target` (any thread); the image or
// none (also when `cancelled` answers true once the document's drawing
// lock is held).
std::shared_ptr<UIImage> drawThumbnail(const ThumbRequest &request, const std::string &target,
                                       const std::function<bool()> &cancelled = nullptr);
// Makes one thumbnail by scaling down a larger one of the same page (the
// PNG file `source`) to fit `size`, and stores it at `target` (any thread);
// the image, or none when the source cannot be read.
std::shared_ptr<UIImage> scaleThumbnail(const std::string &source, CGSize size, const std::string &target);

} // namespace platform::pdf
