// Images over libvips. Every decode first reads the header and refuses
// bitmaps above kMaxImagePixels, so a crafted file cannot make us allocate
// gigabytes.
#include "platform/uikit/UIImage.h"

#include "platform/foundation/Container.h"

#include <vips/vips8>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

struct UIImage::Bitmap {
    vips::VImage image;
};

namespace {

std::atomic<uint64_t> gDecodes{0};

// The resource images imageNamed decoded, by resources folder and name.
// Resources do not change while the process runs; the few dozen icons stay.
std::mutex gNamedMutex;
std::map<std::string, std::shared_ptr<UIImage>> gNamed;

void ensureVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VIPS_INIT("mordax");
        // Each image is decoded once and kept by its UIImage; the operation
        // cache would only hold memory.
        vips_cache_set_max(0);
    });
}

// The image library writes the process environment once as it starts
// (g_setenv), and glibc's environment must not be written while another
// thread reads it: libcurl reads it on the worker threads that transfer.
// Starting the library while the process is still single-threaded, before
// main, keeps the two apart.
const bool kVipsStartedBeforeThreads = (ensureVips(), true);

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

int exifOf(const vips::VImage &image)
{
    if (vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION) == 0) return 1;
    int value = 1;
    if (vips_image_get_int(image.get_image(), VIPS_META_ORIENTATION, &value) != 0) return 1;
    return value;
}

bool tooLarge(const vips::VImage &image)
{
    return static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height()) > kMaxImagePixels;
}

// Whether the file's loader can decode the image straight at a reduced size
// (JPEG by a factor of up to 8 in its DCT, WebP at any scale), so that even
// an image above kMaxImagePixels becomes a thumbnail without its full
// bitmap ever being in memory: a JPEG is at most 65535 pixels a side, which
// an eighth brings below the cap.
bool shrinksOnLoad(const std::string &path)
{
    const char *loader = vips_foreign_find_load(path.c_str());
    if (!loader) {
        vips_error_clear();
        return false;
    }
    const std::string name = loader;
    return name.rfind("VipsForeignLoadJpeg", 0) == 0 || name.rfind("VipsForeignLoadWebp", 0) == 0;
}

// Decodes fully into memory so later reads never touch the source again.
std::shared_ptr<UIImage> finish(vips::VImage image, double scale, std::string name)
{
    int exif = exifOf(image);
    image = image.copy_memory();
    auto bitmap = std::make_shared<UIImage::Bitmap>(UIImage::Bitmap{image});
    return std::make_shared<UIImage>(bitmap, scale, orientationFromExif(exif), std::move(name));
}

std::shared_ptr<UIImage> withPixels(const UIImage &from, vips::VImage pixels, UIImageOrientation orientation)
{
    auto bitmap = std::make_shared<UIImage::Bitmap>(UIImage::Bitmap{pixels});
    return std::make_shared<UIImage>(bitmap, from.scale(), orientation, from.name());
}

} // namespace

UIImage::UIImage(std::shared_ptr<Bitmap> bitmap, double scale, UIImageOrientation orientation, std::string name)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1), orientation_(orientation), name_(std::move(name))
{
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string &path)
{
    ensureVips();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
    try {
        auto image = vips::VImage::new_from_file(path.c_str(), vips::VImage::option()->set("fail", true));
        if (tooLarge(image)) return nullptr;
        ++gDecodes;
        double scale = path.find("@2x.") != std::string::npos ? 2 : 1;
        return finish(image, scale, path);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::vector<uint8_t> &data, double scale)
{
    ensureVips();
    if (data.empty()) return nullptr;
    try {
        auto image = vips::VImage::new_from_buffer(data.data(), data.size(), "", vips::VImage::option()->set("fail", true));
        if (tooLarge(image)) return nullptr;
        ++gDecodes;
        return finish(image, scale, "");
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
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

std::shared_ptr<UIImage> UIImage::imageWithPixelSize(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    ensureVips();
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels)
        return nullptr;
    auto image = vips::VImage::black(width, height)
                     .new_from_image(std::vector<double>{double(r), double(g), double(b), double(a)})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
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

int UIImage::pixelWidth() const { return bitmap_->image.width(); }
int UIImage::pixelHeight() const { return bitmap_->image.height(); }
int UIImage::bands() const { return bitmap_->image.bands(); }
bool UIImage::hasAlpha() const { return bitmap_->image.has_alpha(); }

std::vector<int> UIImage::pixelAt(int x, int y) const
{
    std::vector<int> out;
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return out;
    auto values = bitmap_->image.getpoint(x, y);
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
    try {
        auto part = bitmap_->image.extract_area(int(x0), int(y0), int(x1 - x0), int(y1 - y0)).copy_memory();
        return withPixels(*this, part, UIImageOrientation::Up);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::scaledToPixelSize(int width, int height) const
{
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels)
        return nullptr;
    try {
        auto &src = bitmap_->image;
        double hs = double(width) / src.width(), vs = double(height) / src.height();
        auto out = src.resize(hs, vips::VImage::option()->set("vscale", vs));
        // Rounding inside resize can leave a pixel more or less; settle it.
        if (out.width() != width || out.height() != height) {
            out = out.embed(0, 0, std::max(width, out.width()), std::max(height, out.height()),
                            vips::VImage::option()->set("extend", VIPS_EXTEND_COPY))
                      .extract_area(0, 0, width, height);
        }
        return withPixels(*this, out.copy_memory(), UIImageOrientation::Up);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::upright() const
{
    try {
        auto tagged = bitmap_->image.copy();
        tagged.set(VIPS_META_ORIENTATION, exifFromOrientation(orientation_));
        auto turned = tagged.autorot().copy_memory();
        return withPixels(*this, turned, UIImageOrientation::Up);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::withAlpha() const
{
    if (hasAlpha()) return withPixels(*this, bitmap_->image, orientation_);
    try {
        auto img = bitmap_->image;
        if (img.bands() < 3) img = img.colourspace(VIPS_INTERPRETATION_sRGB);
        auto out = img.bandjoin_const({255}).copy_memory();
        return withPixels(*this, out, orientation_);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

namespace {

vips::VImage rgb8(vips::VImage img)
{
    if (img.interpretation() != VIPS_INTERPRETATION_sRGB || img.format() != VIPS_FORMAT_UCHAR ||
        (img.bands() != 3 && img.bands() != 4))
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    if (img.format() != VIPS_FORMAT_UCHAR) img = img.cast(VIPS_FORMAT_UCHAR);
    return img;
}

vips::VImage rgba8(vips::VImage img)
{
    img = rgb8(img);
    if (!img.has_alpha()) img = img.bandjoin_const({255});
    return img;
}

} // namespace

std::shared_ptr<UIImage> UIImage::asRGB8() const
{
    try {
        return withPixels(*this, rgb8(bitmap_->image).copy_memory(), orientation_);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::byFillingPixelRect(CGRect rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
{
    try {
        auto img = rgba8(bitmap_->image).copy_memory();
        CGRect clip = CGRectIntegral(rect);
        int x = std::max(0, int(clip.origin.x)), y = std::max(0, int(clip.origin.y));
        int w = std::min(img.width(), int(CGRectGetMaxX(clip))) - x;
        int h = std::min(img.height(), int(CGRectGetMaxY(clip))) - y;
        if (w > 0 && h > 0) img.draw_rect({double(r), double(g), double(b), double(a)}, x, y, w, h,
                                          vips::VImage::option()->set("fill", true));
        return withPixels(*this, img, orientation_);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::byDrawingImageAt(const UIImage &other, CGPoint origin) const
{
    try {
        auto base = rgba8(bitmap_->image);
        auto top = rgba8(other.bitmap_->image);
        auto out = base.composite2(top, VIPS_BLEND_MODE_OVER,
                                   vips::VImage::option()->set("x", int(std::lround(origin.x)))->set("y", int(std::lround(origin.y))))
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy_memory();
        return withPixels(*this, out, orientation_);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::thumbnailFromFile(const std::string &path, int maxPixels)
{
    ensureVips();
    std::error_code ec;
    if (maxPixels <= 0 || path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
    try {
        auto header = vips::VImage::new_from_file(path.c_str());
        if (tooLarge(header)) {
            if (!shrinksOnLoad(path)) return nullptr;
            // The thumbnail itself stays within the bound too.
            const double longer = std::max(header.width(), header.height());
            const double scale = std::min(1.0, maxPixels / longer);
            if (header.width() * scale * header.height() * scale > double(kMaxImagePixels)) return nullptr;
        }
        ++gDecodes;
        auto thumb = vips::VImage::thumbnail(path.c_str(), maxPixels,
                                             vips::VImage::option()->set("height", maxPixels)->set("size", VIPS_SIZE_DOWN))
                         .copy_memory();
        auto bitmap = std::make_shared<UIImage::Bitmap>(UIImage::Bitmap{thumb});
        return std::make_shared<UIImage>(bitmap, 1, UIImageOrientation::Up, path);
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::shared_ptr<UIImage> UIImage::thumbnailFromRGBPixels(const std::vector<uint8_t> &rgb, int width, int height,
                                                         int maxPixels, std::string name)
{
    ensureVips();
    if (maxPixels <= 0 || width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxImagePixels ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return nullptr;
    try {
        // The pixels are only borrowed: the thumbnail is made in memory of
        // its own before they go.
        auto pixels = vips::VImage::new_from_memory(const_cast<uint8_t *>(rgb.data()), rgb.size(), width, height, 3,
                                                    VIPS_FORMAT_UCHAR)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        auto thumb = pixels.thumbnail_image(maxPixels,
                                            vips::VImage::option()->set("height", maxPixels)->set("size", VIPS_SIZE_DOWN))
                         .copy_memory();
        auto bitmap = std::make_shared<UIImage::Bitmap>(UIImage::Bitmap{thumb});
        return std::make_shared<UIImage>(bitmap, 1, UIImageOrientation::Up, std::move(name));
    } catch (const vips::VError &) {
        vips_error_clear();
        return nullptr;
    }
}

std::vector<uint8_t> UIImage::jpegData(double quality) const
{
    try {
        auto img = bitmap_->image;
        if (img.has_alpha()) img = img.flatten();
        if (img.format() != VIPS_FORMAT_UCHAR) img = img.cast(VIPS_FORMAT_UCHAR);
        img = img.copy();
        img.set(VIPS_META_ORIENTATION, exifFromOrientation(orientation_));
        int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
        void *buf = nullptr;
        size_t len = 0;
        img.write_to_buffer(".jpg", &buf, &len, vips::VImage::option()->set("Q", q));
        std::vector<uint8_t> out(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + len);
        g_free(buf);
        return out;
    } catch (const vips::VError &) {
        vips_error_clear();
        return {};
    }
}

std::vector<uint8_t> UIImage::pngData() const
{
    try {
        void *buf = nullptr;
        size_t len = 0;
        bitmap_->image.write_to_buffer(".png", &buf, &len);
        std::vector<uint8_t> out(static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + len);
        g_free(buf);
        return out;
    } catch (const vips::VError &) {
        vips_error_clear();
        return {};
    }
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
    ensureVips();
    try {
        auto image = vips::VImage::new_from_file(path.c_str());
        info.width = image.width();
        info.height = image.height();
        info.orientation = orientationFromExif(exifOf(image));
        if (tooLarge(image)) {
            error = platform::makeError("UIImage", 2, "The image is larger than " + std::to_string(kMaxImagePixels) + " pixels.");
            return false;
        }
        error.reset();
        return true;
    } catch (const vips::VError &e) {
        vips_error_clear();
        error = platform::makeError("UIImage", 1, "Not a readable image: " + path);
        return false;
    }
}
