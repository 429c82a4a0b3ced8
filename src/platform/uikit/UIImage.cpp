// Images over libvips. Every decode first reads the header and refuses
// bitmaps above kMaxImagePixels, so a crafted file cannot make us allocate
// gigabytes.
#include "platform/uikit/UIImage.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/UserFile.h"
#include "platform/uikit/VipsLibrary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

using platform::VipsImageRef;
using platform::VipsLibrary;

struct UIImage::Bitmap {
    VipsImageRef image;
};

namespace {

std::atomic<uint64_t> gDecodes{0};
std::atomic<uint64_t> gMaxImagePixels{0}; // 0: kMaxImagePixels

// The resource images imageNamed decoded, by resources folder and name.
// Resources do not change while the process runs; the few dozen icons stay.
std::mutex gNamedMutex;
std::map<std::string, std::shared_ptr<UIImage>> gNamed;

// The image library, as it starts, sets VIPSHOME in the process environment
// when the name is missing there (setenv, replacing), and it starts on first
// use, when other threads may already read the environment: libcurl does on
// the worker threads that transfer. glibc's setenv of a name not yet there
// grows the environ array, which may move it under a concurrent getenv. So
// the name is put in place here, before main, while the process is
// single-threaded, with the library's own prefix and without replacing a
// value the user set: the library then finds it and writes nothing, and any
// later replacement of an existing name only swaps one pointer in place.
#ifndef MORDAX_VIPS_PREFIX
#define MORDAX_VIPS_PREFIX "/usr"
#endif
const bool kVipsHomeSetBeforeThreads = (setenv("VIPSHOME", MORDAX_VIPS_PREFIX, 0), true);

// The loaded library, or nullptr when it cannot be loaded: then every
// decode fails as for a file that is no image.
const VipsLibrary *vipsOrNull()
{
    return VipsLibrary::get();
}

// The loaded library, for work on a Bitmap: one exists only once it loaded.
const VipsLibrary &vips()
{
    return *VipsLibrary::get();
}

// Forgets the library's error message after a failed call.
std::nullptr_t failed()
{
    vips().vips_error_clear();
    return nullptr;
}

// The same for an encoding: no data.
std::vector<uint8_t> encodingFailed()
{
    vips().vips_error_clear();
    return {};
}

UIImageOrientation orientationFromExif(int exif)
{
    switch (exif) {
    case 2: return UIImageOrientation::UpMirrored;
    case 3: return UIImageOrientation::Down;
    case 4: return UIImageOrientation::DownMirrored;
    case 5: return UIImageOrientation::LeftMirrored;
    case 6: return UIImageOrientation::Right;
    case 7: return UIImageOrientation::RightMirrored;
    case 8: return UIImageOrientation::Left;
    default: return UIImageOrientation::Up;
    }
}

int exifFromOrientation(UIImageOrientation o)
{
    switch (o) {
    case UIImageOrientation::Up: return 1;
    case UIImageOrientation::UpMirrored: return 2;
    case UIImageOrientation::Down: return 3;
    case UIImageOrientation::DownMirrored: return 4;
    case UIImageOrientation::LeftMirrored: return 5;
    case UIImageOrientation::Right: return 6;
    case UIImageOrientation::RightMirrored: return 7;
    case UIImageOrientation::Left: return 8;
    }
    return 1;
}

bool isTurned(UIImageOrientation o)
{
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right || o == UIImageOrientation::LeftMirrored ||
           o == UIImageOrientation::RightMirrored;
}

int exifOf(VipsImage *image)
{
    if (vips().vips_image_get_typeof(image, VIPS_META_ORIENTATION) == 0) return 1;
    int value = 1;
    if (vips().vips_image_get_int(image, VIPS_META_ORIENTATION, &value) != 0) {
        vips().vips_error_clear();
        return 1;
    }
    return value;
}

int widthOf(const VipsImageRef &image) { return vips().vips_image_get_width(image.get()); }
int heightOf(const VipsImageRef &image) { return vips().vips_image_get_height(image.get()); }
bool hasAlphaOf(const VipsImageRef &image) { return vips().vips_image_hasalpha(image.get()); }

bool tooLarge(int width, int height)
{
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > UIImage::maxImagePixels();
}

bool tooLarge(const VipsImageRef &image) { return tooLarge(widthOf(image), heightOf(image)); }

// The image rendered into memory of its own (the same image when it is
// already there); empty on failure.
VipsImageRef inMemory(const VipsImageRef &image)
{
    return VipsImageRef(vips().vips_image_copy_memory(image.get()));
}


// How many pixels a TIFF's decoder holds at once: the image's width times
// the rows of one strip (the whole height when the file names none) or of
// one row of tiles. None when the first directory of a classic TIFF cannot
// be read.
std::optional<uint64_t> tiffPixelsHeld(const platform::fs::UserFile &file)
{
    uint64_t at = 0;
    auto read = [&](unsigned char *to, size_t length) {
        const long n = file.readAt(at, reinterpret_cast<char *>(to), length);
        at += n > 0 ? uint64_t(n) : 0;
        return n == long(length);
    };
    unsigned char header[8];
    if (!read(header, sizeof header)) return std::nullopt;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M')) return std::nullopt;
    auto number = [little](const unsigned char *p, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(p[little ? i : bytes - 1 - i]) << (8 * (little ? i : bytes - 1 - i));
        return v;
    };
    if (number(header + 2, 2) != 42) return std::nullopt; // BigTIFF and others: not read
    at = number(header + 4, 4);
    unsigned char count[2];
    if (!read(count, 2)) return std::nullopt;
    uint64_t width = 0, height = 0, rowsPerStrip = 0, tileLength = 0;
    for (uint32_t i = 0, n = number(count, 2); i < n; ++i) {
        unsigned char entry[12];
        if (!read(entry, sizeof entry)) return std::nullopt;
        const uint32_t tag = number(entry, 2), type = number(entry + 2, 2);
        if (number(entry + 4, 4) != 1 || (type != 3 && type != 4)) continue; // one SHORT or LONG only
        const uint64_t value = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
        if (tag == 256) width = value;
        else if (tag == 257) height = value;
        else if (tag == 278) rowsPerStrip = value;
        else if (tag == 323) tileLength = value;
    }
    if (width == 0 || height == 0) return std::nullopt;
    const uint64_t rows = tileLength ? tileLength : rowsPerStrip ? std::min(rowsPerStrip, height) : height;
    return width * rows;
}

// How much of a file's start picks its loader.
constexpr size_t kSniffBytes = 4096;

// The loader of an opened file, picked from its first bytes (one bounded
// read), or empty when they are no image the library reads. The library's
// own pick by path tries every loader it has on the file, and some read a
// file that is none of theirs to its end (a zero-filled ".jpg" of gigabytes
// for minutes): the pick is made on the sample, and the loader so named
// reads the file.
std::string fileLoaderOf(const platform::fs::UserFile &file)
{
    char head[kSniffBytes];
    const long read = file.readAt(0, head, sizeof head);
    if (read <= 0) return {};
    const std::string_view start(head, size_t(read));
    // A file shorter than a signature's place holds no such signature.
    auto at = [&](size_t offset, std::string_view magic) {
        return offset <= start.size() && start.substr(offset, magic.size()) == magic;
    };
    // The formats pictures come in, by their signatures. A TIFF's own check
    // needs its directory, which may lie at the file's end.
    if (at(0, "\xFF\xD8\xFF")) return "jpegload";
    if (at(0, "\x89PNG\r\n\x1A\n")) return "pngload";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "gifload";
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) return "tiffload";
    if (at(0, "RIFF") && at(8, "WEBP")) return "webpload";
    if (at(4, "ftyp"))
        for (const char *brand : {"heic", "heix", "hevc", "hevx", "mif1", "msf1", "avif"})
            if (at(8, brand)) return "heifload";
    // Anything else as the library's own checks judge the sample.
    const char *loader = vips().vips_foreign_find_load_buffer(head, size_t(read));
    if (!loader) {
        vips().vips_error_clear();
        return {};
    }
    // The buffer loader's twin that reads files: "...MagickBuffer" then
    // "...MagickFile".
    std::string name = loader;
    const std::string buffer = "Buffer";
    if (name.size() <= buffer.size() || name.compare(name.size() - buffer.size(), buffer.size(), buffer) != 0) return {};
    name.replace(name.size() - buffer.size(), buffer.size(), "File");
    return name;
}

// The image of an opened file through its loader (fileLoaderOf), the
// header only until the pixels are asked for; empty when none reads it.
// failOnError: a file cut short is refused rather than shown with blank
// rows.
VipsImageRef openWithLoader(const platform::fs::UserFile &file, const std::string &loader, bool failOnError)
{
    if (loader.empty()) return {};
    VipsImage *out = nullptr;
    const std::string path = file.descriptorPath();
    const int status = failOnError ? vips().vips_call(loader.c_str(), path.c_str(), &out, "fail", TRUE, nullptr)
                                   : vips().vips_call(loader.c_str(), path.c_str(), &out, nullptr);
    if (status != 0 || !out) {
        if (out) (vips().g_object_unref)(out);
        vips().vips_error_clear();
        return {};
    }
    return VipsImageRef(out);
}

// Whether the file's loader can decode the image while it reads it, row by
// row, shrinking as it goes, without holding the whole image: so that even
// an image above the bound becomes a thumbnail without its full bitmap ever
// being in memory. A baseline JPEG (shrunk by up to 8 in its DCT; at most
// 65535 pixels a side, which an eighth brings below the cap), a WebP (at any
// scale), a PNG without interlace, and a TIFF whose strips (or rows of
// tiles) are small qualify. A progressive (multi-scan) JPEG does not: its
// decoder keeps the coefficients of the whole image until the last scan,
// 2.7 GB for 30000 x 30000 pixels, however small the picture asked of it;
// nor does an interlaced PNG, whose passes need the whole image, nor a TIFF
// stored as one strip; nor other formats, decoded whole (GIF).
bool shrinksOnLoad(const platform::fs::UserFile &file, const std::string &name, const VipsImageRef &header)
{
    if (name == "webpload") return true;
    if (name == "tiffload") {
        auto held = tiffPixelsHeld(file);
        // One strip (or row of tiles) holds at most an eighth of what the
        // bound lets a whole picture hold.
        return held && *held <= UIImage::maxImagePixels() / 8;
    }
    if (name != "jpegload" && name != "pngload") return false;
    for (const char *field : {"jpeg-multiscan", "interlaced"}) {
        int multiscan = 0;
        if (vips().vips_image_get_typeof(header.get(), field) != 0 &&
            vips().vips_image_get_int(header.get(), field, &multiscan) == 0 && multiscan)
            return false;
        vips().vips_error_clear();
    }
    return true;
}

// An image over pixels already in memory.
std::shared_ptr<UIImage> imageOf(VipsImageRef pixels, double scale, UIImageOrientation orientation, std::string name)
{
    auto bitmap = std::make_shared<UIImage::Bitmap>(UIImage::Bitmap{std::move(pixels)});
    return std::make_shared<UIImage>(bitmap, scale, orientation, std::move(name));
}

// An image over the pixels rendered into memory, so later reads never touch
// the source again; none on failure.
std::shared_ptr<UIImage> imageInMemory(const VipsImageRef &pixels, double scale, UIImageOrientation orientation,
                                       std::string name)
{
    VipsImageRef rendered = inMemory(pixels);
    if (!rendered) return failed();
    return imageOf(std::move(rendered), scale, orientation, std::move(name));
}

// A decoded file or buffer, turned as its EXIF orientation says.
std::shared_ptr<UIImage> finish(const VipsImageRef &image, double scale, std::string name)
{
    return imageInMemory(image, scale, orientationFromExif(exifOf(image.get())), std::move(name));
}

std::shared_ptr<UIImage> withPixels(const UIImage &from, VipsImageRef pixels, UIImageOrientation orientation)
{
    return imageOf(std::move(pixels), from.scale(), orientation, from.name());
}

std::shared_ptr<UIImage> withPixelsInMemory(const UIImage &from, const VipsImageRef &pixels,
                                            UIImageOrientation orientation)
{
    return imageInMemory(pixels, from.scale(), orientation, from.name());
}

// The bytes of an encoding the library wrote, its buffer given back.
std::vector<uint8_t> takeEncoding(void *buffer, size_t length)
{
    std::vector<uint8_t> out(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + length);
    vips().g_free(buffer);
    return out;
}

} // namespace

UIImage::UIImage(std::shared_ptr<Bitmap> bitmap, double scale, UIImageOrientation orientation, std::string name)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1), orientation_(orientation), name_(std::move(name))
{
}

// libvips opens paths only. It is given the path of the file the user-file
// opener took and checked (a regular file, never a device or a pipe it would
// read forever), not the user's name for it: that name may lead elsewhere by
// now, and libvips reads a name ending in "[...]" as the file before the
// bracket, opened with load options.
std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string &path)
{
    const auto file = path.empty() ? nullptr : platform::fs::UserFile::open(path);
    if (!file || !vipsOrNull()) return nullptr;
    VipsImageRef image = openWithLoader(*file, fileLoaderOf(*file), true);
    if (!image) return failed();
    if (tooLarge(image)) return nullptr;
    ++gDecodes;
    double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
    return finish(image, scale, path);
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::vector<uint8_t> &data, double scale)
{
    if (data.empty() || !vipsOrNull()) return nullptr;
    VipsImageRef image(vips().vips_image_new_from_buffer(data.data(), data.size(), "", "fail", TRUE, nullptr));
    if (!image) return failed();
    if (tooLarge(image)) return nullptr;
    ++gDecodes;
    return finish(image, scale, "");
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string &name)
{
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') return nullptr;
    namespace fs = std::filesystem;
    fs::path root = platform::Container::shared().resourcesPath();
    const std::string key = root.string() + '\n' + name;
    {
        std::lock_guard lock(gNamedMutex);
        if (auto it = gNamed.find(key); it != gNamed.end()) return it->second;
    }
    fs::path stem = fs::path(name).replace_extension();
    std::string ext = fs::path(name).extension().string();
    if (ext.empty()) ext = ".png";
    for (const char *folder : {"", "images"}) {
        fs::path base = folder[0] ? root / folder : root;
        for (auto candidate : {base / name, base / (stem.string() + ext), base / (stem.string() + "@2x" + ext)}) {
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) {
                auto image = imageWithContentsOfFile(candidate.string());
                if (image) {
                    image->name_ = name;
                    std::lock_guard lock(gNamedMutex);
                    gNamed.emplace(key, image);
                }
                return image;
            }
        }
    }
    return nullptr;
}

uint64_t UIImage::decodeCount() { return gDecodes.load(); }

uint64_t UIImage::maxImagePixels()
{
    const uint64_t set = gMaxImagePixels.load();
    return set ? set : kMaxImagePixels;
}

void UIImage::setMaxImagePixelsForTesting(uint64_t pixels) { gMaxImagePixels.store(pixels); }

std::shared_ptr<UIImage> UIImage::imageWithPixelSize(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (width <= 0 || height <= 0 || tooLarge(width, height) || !vipsOrNull()) return nullptr;
    VipsImageRef black, filled, cast, image;
    const double pixel[] = {double(r), double(g), double(b), double(a)};
    if (vips().vips_black(black.out(), width, height, nullptr) != 0) return failed();
    filled = VipsImageRef(vips().vips_image_new_from_image(black.get(), pixel, 4));
    if (!filled || vips().vips_cast(filled.get(), cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0 ||
        vips().vips_copy(cast.get(), image.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return failed();
    return finish(image, 1, "");
}

std::shared_ptr<UIImage> UIImage::imageWithImageScaleOrientation(const UIImage &image, double scale,
                                                                UIImageOrientation orientation)
{
    return std::make_shared<UIImage>(image.bitmap_, scale, orientation, image.name_);
}

CGSize UIImage::size() const
{
    double w = pixelWidth() / scale_, h = pixelHeight() / scale_;
    return isTurned(orientation_) ? CGSize{h, w} : CGSize{w, h};
}

int UIImage::pixelWidth() const { return widthOf(bitmap_->image); }
int UIImage::pixelHeight() const { return heightOf(bitmap_->image); }
int UIImage::bands() const { return vips().vips_image_get_bands(bitmap_->image.get()); }
bool UIImage::hasAlpha() const { return hasAlphaOf(bitmap_->image); }

std::vector<int> UIImage::pixelAt(int x, int y) const
{
    std::vector<int> out;
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return out;
    double *vector = nullptr;
    int count = 0;
    if (vips().vips_getpoint(bitmap_->image.get(), &vector, &count, x, y, nullptr) != 0 || count < 1) {
        vips().g_free(vector);
        vips().vips_error_clear();
        return out;
    }
    const std::vector<double> values(vector, vector + count);
    vips().g_free(vector);
    if (values.size() <= 2) {
        int grey = static_cast<int>(std::lround(values[0]));
        out = {grey, grey, grey, values.size() == 2 ? static_cast<int>(std::lround(values[1])) : 255};
        return out;
    }
    for (std::size_t i = 0; i < 3; ++i) out.push_back(static_cast<int>(std::lround(values[i])));
    out.push_back(values.size() >= 4 ? static_cast<int>(std::lround(values[3])) : 255);
    return out;
}

std::shared_ptr<UIImage> UIImage::croppedToPixelRect(CGRect rect) const
{
    double x0 = std::max(0.0, std::floor(rect.origin.x)), y0 = std::max(0.0, std::floor(rect.origin.y));
    double x1 = std::min<double>(pixelWidth(), std::ceil(CGRectGetMaxX(rect)));
    double y1 = std::min<double>(pixelHeight(), std::ceil(CGRectGetMaxY(rect)));
    if (x1 - x0 < 1 || y1 - y0 < 1) return nullptr;
    VipsImageRef part;
    if (vips().vips_extract_area(bitmap_->image.get(), part.out(), int(x0), int(y0), int(x1 - x0), int(y1 - y0),
                                 nullptr) != 0)
        return failed();
    return withPixelsInMemory(*this, part, UIImageOrientation::Up);
}

std::shared_ptr<UIImage> UIImage::scaledToPixelSize(int width, int height) const
{
    if (width <= 0 || height <= 0 || tooLarge(width, height)) return nullptr;
    const VipsImageRef &src = bitmap_->image;
    double hs = double(width) / widthOf(src), vs = double(height) / heightOf(src);
    VipsImageRef out;
    if (vips().vips_resize(src.get(), out.out(), hs, "vscale", vs, nullptr) != 0) return failed();
    // Rounding inside resize can leave a pixel more or less; settle it.
    if (widthOf(out) != width || heightOf(out) != height) {
        VipsImageRef embedded, settled;
        if (vips().vips_embed(out.get(), embedded.out(), 0, 0, std::max(width, widthOf(out)),
                              std::max(height, heightOf(out)), "extend", VIPS_EXTEND_COPY, nullptr) != 0 ||
            vips().vips_extract_area(embedded.get(), settled.out(), 0, 0, width, height, nullptr) != 0)
            return failed();
        out = std::move(settled);
    }
    return withPixelsInMemory(*this, out, UIImageOrientation::Up);
}

std::shared_ptr<UIImage> UIImage::upright() const
{
    VipsImageRef tagged, turned;
    if (vips().vips_copy(bitmap_->image.get(), tagged.out(), nullptr) != 0) return failed();
    vips().vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, exifFromOrientation(orientation_));
    if (vips().vips_autorot(tagged.get(), turned.out(), nullptr) != 0) return failed();
    return withPixelsInMemory(*this, turned, UIImageOrientation::Up);
}

std::shared_ptr<UIImage> UIImage::withAlpha() const
{
    if (hasAlpha()) return withPixels(*this, bitmap_->image, orientation_);
    VipsImageRef img = bitmap_->image;
    if (vips().vips_image_get_bands(img.get()) < 3) {
        VipsImageRef coloured;
        if (vips().vips_colourspace(img.get(), coloured.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
            return failed();
        img = std::move(coloured);
    }
    VipsImageRef out;
    if (vips().vips_bandjoin_const1(img.get(), out.out(), 255, nullptr) != 0) return failed();
    return withPixelsInMemory(*this, out, orientation_);
}

namespace {

// The image in 8-bit sRGB; empty on failure.
VipsImageRef rgb8(VipsImageRef img)
{
    const VipsLibrary &v = vips();
    const int bands = v.vips_image_get_bands(img.get());
    if (v.vips_image_get_interpretation(img.get()) != VIPS_INTERPRETATION_sRGB ||
        v.vips_image_get_format(img.get()) != VIPS_FORMAT_UCHAR || (bands != 3 && bands != 4)) {
        VipsImageRef coloured;
        if (v.vips_colourspace(img.get(), coloured.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return {};
        img = std::move(coloured);
    }
    if (v.vips_image_get_format(img.get()) != VIPS_FORMAT_UCHAR) {
        VipsImageRef cast;
        if (v.vips_cast(img.get(), cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return {};
        img = std::move(cast);
    }
    return img;
}

// The same with an alpha channel; empty on failure.
VipsImageRef rgba8(const VipsImageRef &from)
{
    VipsImageRef img = rgb8(from);
    if (img && !hasAlphaOf(img)) {
        VipsImageRef joined;
        if (vips().vips_bandjoin_const1(img.get(), joined.out(), 255, nullptr) != 0) return {};
        img = std::move(joined);
    }
    return img;
}

} // namespace

std::shared_ptr<UIImage> UIImage::asRGB8() const
{
    VipsImageRef img = rgb8(bitmap_->image);
    if (!img) return failed();
    return withPixelsInMemory(*this, img, orientation_);
}

std::shared_ptr<UIImage> UIImage::byFillingPixelRect(CGRect rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
{
    VipsImageRef rgba = rgba8(bitmap_->image);
    if (!rgba) return failed();
    // Drawing writes into its image: into pixels of its own, never into the
    // bitmap this image shares (which is what rgba8 answers when it already
    // has that layout, and copying it into memory would answer again).
    VipsImageRef view, img;
    if (vips().vips_copy(rgba.get(), view.out(), nullptr) != 0) return failed();
    img = inMemory(view);
    if (!img) return failed();
    CGRect clip = CGRectIntegral(rect);
    int x = std::max(0, int(clip.origin.x)), y = std::max(0, int(clip.origin.y));
    int w = std::min(widthOf(img), int(CGRectGetMaxX(clip))) - x;
    int h = std::min(heightOf(img), int(CGRectGetMaxY(clip))) - y;
    double ink[] = {double(r), double(g), double(b), double(a)};
    if (w > 0 && h > 0 && vips().vips_draw_rect(img.get(), ink, 4, x, y, w, h, "fill", TRUE, nullptr) != 0)
        return failed();
    return withPixels(*this, std::move(img), orientation_);
}

std::shared_ptr<UIImage> UIImage::byDrawingImageAt(const UIImage &other, CGPoint origin) const
{
    VipsImageRef base = rgba8(bitmap_->image);
    VipsImageRef top = rgba8(other.bitmap_->image);
    if (!base || !top) return failed();
    VipsImageRef composed, cast;
    if (vips().vips_composite2(base.get(), top.get(), composed.out(), VIPS_BLEND_MODE_OVER, "x",
                               int(std::lround(origin.x)), "y", int(std::lround(origin.y)), nullptr) != 0 ||
        vips().vips_cast(composed.get(), cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0)
        return failed();
    return withPixelsInMemory(*this, cast, orientation_);
}

std::shared_ptr<UIImage> UIImage::thumbnailFromFile(const std::string &path, int maxPixels)
{
    const auto file = maxPixels <= 0 || path.empty() ? nullptr : platform::fs::UserFile::open(path);
    if (!file || !vipsOrNull()) return nullptr;
    // The thumbnail's own read finds the same loader by the file's start,
    // which the pick here has seen to be an image's.
    const std::string loader = fileLoaderOf(*file);
    VipsImageRef header = openWithLoader(*file, loader, false);
    if (!header) return failed();
    if (tooLarge(header)) {
        if (!shrinksOnLoad(*file, loader, header)) return nullptr;
        // The thumbnail itself stays within the bound too.
        const double longer = std::max(widthOf(header), heightOf(header));
        const double scale = std::min(1.0, maxPixels / longer);
        if (widthOf(header) * scale * heightOf(header) * scale > double(UIImage::maxImagePixels())) return nullptr;
    }
    ++gDecodes;
    VipsImageRef thumb;
    // A file cut short is refused, not shown with its missing rows blank.
    if (vips().vips_thumbnail(file->descriptorPath().c_str(), thumb.out(), maxPixels, "height", maxPixels, "size", VIPS_SIZE_DOWN,
                              "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr) != 0)
        return failed();
    return imageInMemory(thumb, 1, UIImageOrientation::Up, path);
}

std::shared_ptr<UIImage> UIImage::thumbnailFromRGBPixels(const std::vector<uint8_t> &rgb, int width, int height,
                                                         int maxPixels, std::string name)
{
    if (maxPixels <= 0 || width <= 0 || height <= 0 || tooLarge(width, height) ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3 || !vipsOrNull())
        return nullptr;
    // The pixels are only borrowed: the thumbnail is made in memory of its
    // own before they go.
    VipsImageRef borrowed(vips().vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    if (!borrowed) return failed();
    VipsImageRef pixels, thumb;
    if (vips().vips_copy(borrowed.get(), pixels.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0 ||
        vips().vips_thumbnail_image(pixels.get(), thumb.out(), maxPixels, "height", maxPixels, "size", VIPS_SIZE_DOWN,
                                    nullptr) != 0)
        return failed();
    return imageInMemory(thumb, 1, UIImageOrientation::Up, std::move(name));
}

std::vector<uint8_t> UIImage::jpegData(double quality) const
{
    const VipsLibrary &v = vips();
    VipsImageRef img = bitmap_->image;
    if (hasAlphaOf(img)) {
        VipsImageRef flat;
        if (v.vips_flatten(img.get(), flat.out(), nullptr) != 0) return encodingFailed();
        img = std::move(flat);
    }
    if (v.vips_image_get_format(img.get()) != VIPS_FORMAT_UCHAR) {
        VipsImageRef cast;
        if (v.vips_cast(img.get(), cast.out(), VIPS_FORMAT_UCHAR, nullptr) != 0) return encodingFailed();
        img = std::move(cast);
    }
    VipsImageRef tagged;
    if (v.vips_copy(img.get(), tagged.out(), nullptr) != 0) return encodingFailed();
    v.vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, exifFromOrientation(orientation_));
    int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    void *buf = nullptr;
    size_t len = 0;
    if (v.vips_image_write_to_buffer(tagged.get(), ".jpg", &buf, &len, "Q", q, nullptr) != 0) return encodingFailed();
    return takeEncoding(buf, len);
}

std::vector<uint8_t> UIImage::pngData() const
{
    void *buf = nullptr;
    size_t len = 0;
    if (vips().vips_image_write_to_buffer(bitmap_->image.get(), ".png", &buf, &len, nullptr) != 0)
        return encodingFailed();
    return takeEncoding(buf, len);
}

std::vector<uint8_t> UIImageJPEGRepresentation(const UIImagePtr &image, double quality)
{
    return image ? image->jpegData(quality) : std::vector<uint8_t>{};
}

std::vector<uint8_t> UIImagePNGRepresentation(const UIImagePtr &image)
{
    return image ? image->pngData() : std::vector<uint8_t>{};
}

bool readImageFileInfo(const std::string &path, ImageFileInfo &info, platform::OptError &error)
{
    VipsImageRef image;
    const auto file = platform::fs::UserFile::open(path);
    if (file && vipsOrNull())
        image = openWithLoader(*file, fileLoaderOf(*file), false);
    if (!image) {
        error = platform::makeError("UIImage", 1, "Not a readable image: " + path);
        return false;
    }
    info.width = widthOf(image);
    info.height = heightOf(image);
    info.orientation = orientationFromExif(exifOf(image.get()));
    if (tooLarge(image)) {
        error = platform::makeError("UIImage", 2,
                                    "The image is larger than " + std::to_string(UIImage::maxImagePixels()) + " pixels.");
        return false;
    }
    error.reset();
    return true;
}
