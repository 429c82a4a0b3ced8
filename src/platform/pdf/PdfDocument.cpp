#include "platform/pdf/PdfDocument.h"

#include "platform/foundation/UserFile.h"
#include "platform/uikit/UIImage.h"

#include <cairo.h>
#include <glib.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

// fontconfig (through poppler's and cairo's font look-ups) keeps caches for
// the life of the process and never frees them; the leak checker of the
// sanitizer builds is told so, for every program that uses this library.
extern "C" __attribute__((weak, used)) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace platform::pdf {

namespace {

std::atomic<uint64_t> gRenders{0};

// libjpeg reads the most memory one decoder may hold from JPEGMEM, and
// refuses an image that needs more ("backing store not supported"). A
// progressive JPEG's decoder holds every coefficient of the whole picture
// (2 bytes per component and pixel) however small the page image asked of
// it: 2.7 GB for a 30000 x 30000 scan in a PDF. The ceiling is what the
// largest picture shown as an image (kMaxImagePixels, four components)
// needs, so every picture the image viewer decodes still decodes, and a
// PDF's bigger one is left out of its page image instead of taking the
// memory. It is set before main, as the image library's VIPSHOME is (see
// UIImage.cpp), and a value the user set stays.
const bool kJpegMemorySetBeforeThreads =
    (setenv("JPEGMEM", (std::to_string(kMaxImagePixels * 4 * 2 / 1'000'000 + 64) + "M").c_str(), 0), true);

// The drawing lock of each file, by its absolute path, while a document of
// it is open. A poppler document is not safe to draw from two threads at
// once, and every document of one file draws the same pages: they take
// turns. Documents of other files draw alongside (poppler's font cache,
// shared by all documents, guards itself; cairo locks each FreeType face
// while it uses it), so a slow page of one file never holds up another's.
std::shared_ptr<std::mutex> drawingLockOfFile(const std::string &path)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    std::error_code ec;
    std::string key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
    if (key.empty()) key = path;
    std::lock_guard lock(registryMutex);
    if (auto held = registry[key].lock()) return held;
    // Locks of files no document holds any more go.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto made = std::make_shared<std::mutex>();
    registry[key] = made;
    return made;
}

Error pdfError(int code, std::string message) { return makeError(kErrorDomain, code, std::move(message)); }

// A poppler page that is released when it goes out of scope.
struct PageRef {
    PopplerPage *page = nullptr;
    PageRef(PopplerDocument *doc, int number)
    {
        if (number >= 1 && number <= poppler_document_get_n_pages(doc)) page = poppler_document_get_page(doc, number - 1);
    }
    ~PageRef()
    {
        if (page) g_object_unref(page);
    }
    PageRef(const PageRef &) = delete;
    PageRef &operator=(const PageRef &) = delete;
    explicit operator bool() const { return page != nullptr; }
};

// A user's file opened for poppler, which opens paths only: the file the
// user-file opener took and checked (a regular file, never a pipe poppler
// would wait on or a device it would read without end), and the URI of that
// opened file's own path for poppler. The user's name for it is never
// handed on: it may lead elsewhere by now. The file stays open while poppler
// opens the URI; poppler keeps a descriptor of its own after that.
struct OpenedFile {
    std::unique_ptr<fs::UserFile> file;
    std::string uri;
};

std::optional<OpenedFile> openForPoppler(const std::string &path)
{
    OpenedFile opened{fs::UserFile::open(path), {}};
    if (!opened.file) return std::nullopt;
    gchar *uri = g_filename_to_uri(opened.file->descriptorPath().c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    opened.uri = uri;
    g_free(uri);
    return opened;
}

// Opens with one password; the GError's code when it fails (-1: no URI).
PopplerDocument *openWith(const std::string &uri, const char *password, int *code)
{
    GError *err = nullptr;
    PopplerDocument *doc = poppler_document_new_from_file(uri.c_str(), password, &err);
    if (!doc) {
        *code = err ? err->code : POPPLER_ERROR_DAMAGED;
        if (err && err->domain != POPPLER_ERROR) *code = POPPLER_ERROR_DAMAGED;
    }
    if (err) g_error_free(err);
    return doc;
}

// Opens the file for drawing with the password that opened it through
// poppler-glib, which tries a password as Latin-1 first and then as the
// UTF-8 it was given: both are tried here. None when it stays locked or
// does not open.
std::unique_ptr<poppler::document> openForDrawing(const std::string &path, const std::string &password)
{
    // poppler's C++ interface prints its parser's complaints on standard
    // error unless told otherwise; damaged files are reported as errors.
    static const bool quiet = (poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr), true);
    (void)quiet;
    std::unique_ptr<poppler::document> pages(poppler::document::load_from_file(path, password, password));
    if (pages && pages->is_locked()) {
        gchar *latin1 = g_convert(password.data(), static_cast<gssize>(password.size()), "ISO-8859-1", "UTF-8",
                                  nullptr, nullptr, nullptr);
        if (latin1) {
            const std::string converted = latin1;
            std::fill(latin1, latin1 + converted.size(), '\0');
            g_free(latin1);
            pages->unlock(converted, converted);
        }
    }
    if (!pages || pages->is_locked()) return nullptr;
    return pages;
}

int resolveDestPage(PopplerDocument *doc, PopplerDest *dest)
{
    if (!dest) return 0;
    if (dest->type == POPPLER_DEST_NAMED) {
        PopplerDest *found = dest->named_dest ? poppler_document_find_dest(doc, dest->named_dest) : nullptr;
        int page = found ? found->page_num : 0;
        if (found) poppler_dest_free(found);
        return page;
    }
    return dest->page_num;
}

LinkTarget targetOf(PopplerDocument *doc, PopplerAction *action)
{
    LinkTarget t;
    if (!action) return t;
    switch (action->type) {
    case POPPLER_ACTION_URI:
        if (action->uri.uri) {
            t.kind = LinkTarget::Kind::Uri;
            t.uri = action->uri.uri;
        }
        break;
    case POPPLER_ACTION_GOTO_DEST: {
        int page = resolveDestPage(doc, action->goto_dest.dest);
        if (page >= 1 && page <= poppler_document_get_n_pages(doc)) {
            t.kind = LinkTarget::Kind::Page;
            t.page = page;
        }
        break;
    }
    default: // launch, JavaScript, another file, named actions: never followed
        break;
    }
    return t;
}

cairo_status_t appendBytes(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void collectOutline(PopplerDocument *doc, PopplerIndexIter *iter, int level, std::vector<OutlineEntry> &out)
{
    do {
        PopplerAction *action = poppler_index_iter_get_action(iter);
        OutlineEntry entry;
        entry.level = level;
        if (action) {
            if (action->any.title) entry.title = action->any.title;
            entry.target = targetOf(doc, action);
            poppler_action_free(action);
        }
        if (PopplerIndexIter *child = poppler_index_iter_get_child(iter)) {
            // A hostile file can nest outlines without end; poppler refuses
            // cycles, and a depth this deep is no outline a person reads.
            if (level < 64) collectOutline(doc, child, level + 1, entry.children);
            poppler_index_iter_free(child);
        }
        out.push_back(std::move(entry));
    } while (poppler_index_iter_next(iter));
}

} // namespace

std::string truncatePasswordUtf8(const std::string &password, size_t limit)
{
    if (password.size() <= limit) return password;
    size_t cut = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // sequence that would be split, and drop that whole sequence.
    while (cut > 0 && (static_cast<unsigned char>(password[cut]) & 0xC0) == 0x80) --cut;
    return password.substr(0, cut);
}

std::shared_ptr<PdfDocument> PdfDocument::open(const std::string &path, const std::string &password, Error *error)
{
    const auto opened = openForPoppler(path);
    if (!opened) {
        if (error) *error = pdfError(kDamaged, "The file could not be found.");
        return nullptr;
    }
    const std::string &uri = opened->uri;
    const std::string drawn = opened->file->descriptorPath();
    int code = 0;
    PopplerDocument *doc = openWith(uri, "", &code);
    std::unique_ptr<poppler::document> pages;
    if (doc) {
        pages = openForDrawing(drawn, "");
    } else if (code == POPPLER_ERROR_ENCRYPTED && !password.empty()) {
        std::string cut = truncatePasswordUtf8(password);
        doc = openWith(uri, cut.c_str(), &code);
        if (doc) pages = openForDrawing(drawn, cut);
        // The copy is wiped before its memory goes back.
        std::fill(cut.begin(), cut.end(), '\0');
    }
    if (doc && !pages) {
        // Both read the same opened file with the same parser and password;
        // it was written over in place between the two openings.
        g_object_unref(doc);
        doc = nullptr;
        code = POPPLER_ERROR_DAMAGED;
    }
    if (!doc) {
        if (error) {
            if (code == POPPLER_ERROR_ENCRYPTED)
                *error = pdfError(kLocked, "The document is locked: the password is missing or wrong.");
            else if (code == POPPLER_ERROR_OPEN_FILE)
                *error = pdfError(kDamaged, "The file could not be opened.");
            else
                *error = pdfError(kDamaged, "The file is damaged or is not a PDF document.");
        }
        return nullptr;
    }
    return std::shared_ptr<PdfDocument>(new PdfDocument(doc, std::move(pages), drawingLockOfFile(path)));
}

PdfDocument::PdfDocument(PopplerDocument *doc, std::unique_ptr<poppler::document> pages,
                         std::shared_ptr<std::mutex> drawing)
    : doc_(doc), pages_(std::move(pages)), drawing_(std::move(drawing))
{
}

std::optional<bool> PdfDocument::needsPassword(const std::string &path)
{
    const auto opened = openForPoppler(path);
    if (!opened) return std::nullopt;
    int code = 0;
    PopplerDocument *doc = openWith(opened->uri, "", &code);
    if (doc) {
        g_object_unref(doc);
        return false;
    }
    if (code == POPPLER_ERROR_ENCRYPTED) return true;
    return std::nullopt;
}

PdfDocument::~PdfDocument() { g_object_unref(doc_); }

int PdfDocument::pageCount() const { return poppler_document_get_n_pages(doc_); }

bool PdfDocument::pageLoads(int page) const { return bool(PageRef(doc_, page)); }

std::optional<CGSize> PdfDocument::pageSize(int page) const
{
    PageRef p(doc_, page);
    if (!p) return std::nullopt;
    double w = 0, h = 0;
    poppler_page_get_size(p.page, &w, &h);
    return CGSize{w, h};
}

uint64_t PdfDocument::renderCount() { return gRenders.load(); }

std::unique_lock<std::mutex> PdfDocument::holdDrawingLockForTesting(const std::string &path)
{
    // The lock object stays alive while held: a document opened meanwhile
    // finds the same one.
    static std::mutex keptMutex;
    static std::vector<std::shared_ptr<std::mutex>> kept;
    auto lock = drawingLockOfFile(path);
    {
        std::lock_guard guard(keptMutex);
        kept.push_back(lock);
    }
    return std::unique_lock<std::mutex>(*lock);
}

std::optional<std::string> PdfDocument::renderPNG(int page, double scale, Error *error, const Cancelled &cancelled) const
{
    PageRef p(doc_, page);
    if (!p) {
        if (error)
            *error = page < 1 || page > pageCount() ? pdfError(kPageOutOfRange, "The page does not exist.")
                                                    : pdfError(kDamaged, "The page is damaged and cannot be shown.");
        return std::nullopt;
    }
    double w = 0, h = 0;
    poppler_page_get_size(p.page, &w, &h);
    double pw = std::ceil(w * scale), ph = std::ceil(h * scale);
    if (!(scale > 0) || pw < 1 || ph < 1 || pw > 32767 || ph > 32767 || pw * ph > double(kMaxRenderPixels)) {
        if (error) *error = pdfError(kPageOutOfRange, "The page is too large to draw at this size.");
        return std::nullopt;
    }
    std::unique_lock drawing(*drawing_);
    if (cancelled && cancelled()) {
        if (error) *error = pdfError(kDamaged, "The drawing was cancelled.");
        return std::nullopt;
    }
    poppler::image drawn;
    {
        ++gRenders;
        std::unique_ptr<poppler::page> shown(pages_->create_page(page - 1));
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xffffffff);
        if (shown)
            drawn = renderer.render_page(shown.get(), 72 * scale, 72 * scale, 0, 0, int(pw), int(ph));
    }
    drawing.unlock();
    std::string png;
    cairo_status_t status = CAIRO_STATUS_INVALID_SIZE;
    if (drawn.is_valid() && drawn.format() == poppler::image::format_argb32 && drawn.width() == int(pw) &&
        drawn.height() == int(ph)) {
        cairo_surface_t *surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(drawn.data()), CAIRO_FORMAT_ARGB32,
                                                drawn.width(), drawn.height(), drawn.bytes_per_row());
        status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
        cairo_surface_destroy(surface);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = pdfError(kDamaged, "The page could not be drawn.");
        return std::nullopt;
    }
    return png;
}

std::optional<std::string> PdfDocument::renderPNGFitting(int page, CGSize maxSize, Error *error,
                                                      const Cancelled &cancelled) const
{
    auto size = pageSize(page);
    if (!size || size->width <= 0 || size->height <= 0) return renderPNG(page, 1, error, cancelled); // reports why
    double scale = std::min(maxSize.width / size->width, maxSize.height / size->height);
    // Rounding up in renderPNG must never pass the limit.
    scale = std::min(std::floor(size->width * scale) / size->width, std::floor(size->height * scale) / size->height);
    return renderPNG(page, scale, error, cancelled);
}

std::string PdfDocument::pageText(int page) const
{
    PageRef p(doc_, page);
    if (!p) return {};
    char *text = poppler_page_get_text(p.page);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::vector<Link> PdfDocument::links(int page) const
{
    std::vector<Link> out;
    PageRef p(doc_, page);
    if (!p) return out;
    double w = 0, h = 0;
    poppler_page_get_size(p.page, &w, &h);
    GList *mapping = poppler_page_get_link_mapping(p.page);
    for (GList *l = mapping; l; l = l->next) {
        auto *m = static_cast<PopplerLinkMapping *>(l->data);
        Link link;
        double x1 = std::min(m->area.x1, m->area.x2), x2 = std::max(m->area.x1, m->area.x2);
        double y1 = std::min(m->area.y1, m->area.y2), y2 = std::max(m->area.y1, m->area.y2);
        // Areas are in points with the origin at the bottom left.
        link.rect = CGRectMake(x1, h - y2, x2 - x1, y2 - y1);
        link.target = targetOf(doc_, m->action);
        out.push_back(std::move(link));
    }
    poppler_page_free_link_mapping(mapping);
    return out;
}

std::optional<LinkTarget> PdfDocument::linkAt(int page, CGPoint point) const
{
    auto all = links(page);
    // poppler lists links in the page's order; the last drawn is on top.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (CGRectContainsPoint(it->rect, point)) return it->target;
    return std::nullopt;
}

std::vector<OutlineEntry> PdfDocument::outline() const
{
    std::vector<OutlineEntry> out;
    PopplerIndexIter *iter = poppler_index_iter_new(doc_);
    if (!iter) return out;
    collectOutline(doc_, iter, 0, out);
    poppler_index_iter_free(iter);
    return out;
}

std::vector<OutlineEntry> flattenOutline(const std::vector<OutlineEntry> &tree)
{
    std::vector<OutlineEntry> out;
    std::function<void(const std::vector<OutlineEntry> &)> walk = [&](const std::vector<OutlineEntry> &level) {
        for (const auto &e : level) {
            OutlineEntry flat = e;
            flat.children.clear();
            out.push_back(std::move(flat));
            walk(e.children);
        }
    };
    walk(tree);
    return out;
}

} // namespace platform::pdf
