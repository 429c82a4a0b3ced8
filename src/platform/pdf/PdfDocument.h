// A PDF document read through poppler-glib, its pages drawn by poppler's
// own rasteriser (through its C++ interface), which scales each embedded
// picture down row by row as it reads it: a page image costs memory in
// proportion to its own size, not to the pictures' (poppler-glib's cairo
// drawing first makes each picture whole, 3.6 GB for a 30000 x 30000 scan).
//
// Opening follows one unlocking rule: the empty password first; when that
// fails and a non-empty password is given, that password as UTF-8, cut to
// at most 125 bytes on a character boundary. Failures are errors of the
// domain "PDF": kDamaged (not a PDF, truncated, unreadable), kLocked (the
// password is missing or wrong), kPageOutOfRange. A document never keeps the
// password it was opened with.
//
// Geometry is in points with the origin at the page's top left.
//
// Threads: one document is used by one thread at a time; separate documents
// of the same file may be used on separate threads. Drawing takes a lock of
// the file's (every document opened from one path shares it), so pages of
// one file are drawn one at a time while other files draw alongside.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;
namespace poppler {
class document;
}

namespace platform::pdf {

inline constexpr const char *kErrorDomain = "PDF";
enum ErrorCode { kDamaged = 1, kLocked = 2, kPageOutOfRange = 3 };

// The longest password, in UTF-8 bytes, that the unlocking rule hands on.
inline constexpr size_t kMaxPasswordBytes = 125;
// The password cut to at most `limit` bytes without splitting a UTF-8
// sequence.
std::string truncatePasswordUtf8(const std::string &password, size_t limit = kMaxPasswordBytes);

// Where a link leads: a URI action (any scheme, as written), a page of this
// document (1-based), or something the viewer never follows (launch,
// JavaScript, another file, a destination that does not resolve).
struct LinkTarget {
    enum class Kind { None, Uri, Page };
    Kind kind = Kind::None;
    std::string uri;
    int page = 0;
    bool operator==(const LinkTarget &) const = default;
};

struct Link {
    CGRect rect; // points, top-left origin
    LinkTarget target;
};

struct OutlineEntry {
    std::string title;
    int level = 0;
    LinkTarget target; // Kind::Page when the entry leads to a page
    std::vector<OutlineEntry> children;
};

// Largest bitmap (pixels) a render makes; a bigger one is refused.
inline constexpr uint64_t kMaxRenderPixels = 100'000'000;

class PdfDocument {
public:
    // Opens and unlocks the file (any path; made absolute here). None with
    // the error when it is damaged or stays locked.
    static std::shared_ptr<PdfDocument> open(const std::string &path, const std::string &password, Error *error);
    // Whether the file is encrypted so that the empty password does not open
    // it. None when it cannot be opened at all (damaged, not a PDF).
    static std::optional<bool> needsPassword(const std::string &path);

    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    int pageCount() const;
    // Whether the page is in 1..pageCount and poppler can load it.
    bool pageLoads(int page) const;
    // The page's size in points; none for a page that does not load.
    std::optional<CGSize> pageSize(int page) const;
    // Asked once the file's drawing lock is held, before the page is drawn:
    // true drops the drawing (the work was cancelled while it waited).
    using Cancelled = std::function<bool()>;
    // The page drawn on white at `scale` pixels per point, as PNG bytes.
    std::optional<std::string> renderPNG(int page, double scale, Error *error,
                                         const Cancelled &cancelled = nullptr) const;
    // The page drawn on white so that it fits inside maxSize pixels (aspect
    // kept, never larger), as PNG bytes.
    std::optional<std::string> renderPNGFitting(int page, CGSize maxSize, Error *error,
                                                const Cancelled &cancelled = nullptr) const;
    // How many pages were drawn since the process started (any thread).
    static uint64_t renderCount();
    // Holds the drawing lock of the file at the path until the answer goes:
    // its pages wait meanwhile, other files' do not. For tests.
    static std::unique_lock<std::mutex> holdDrawingLockForTesting(const std::string &path);
    // The page's text in reading order; empty for a page that does not load.
    std::string pageText(int page) const;
    std::vector<Link> links(int page) const;
    // The link whose area holds the point (points, top-left origin); the
    // topmost when areas overlap. None when no link is there.
    std::optional<LinkTarget> linkAt(int page, CGPoint point) const;
    // The outline as a tree; empty when the document has none.
    std::vector<OutlineEntry> outline() const;

private:
    PdfDocument(PopplerDocument *doc, std::unique_ptr<poppler::document> pages, std::shared_ptr<std::mutex> drawing);
    PopplerDocument *doc_;
    // The same file, opened with the same password, for drawing pages.
    std::unique_ptr<poppler::document> pages_;
    std::shared_ptr<std::mutex> drawing_;
};

using PdfDocumentPtr = std::shared_ptr<PdfDocument>;

// The outline depth first: each entry, then its children, in order.
std::vector<OutlineEntry> flattenOutline(const std::vector<OutlineEntry> &tree);

} // namespace platform::pdf
