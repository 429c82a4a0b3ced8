// Images: decoded bitmaps with a scale and an orientation, read from files,
// data or the resources folder, and written as JPEG or PNG. Decoding,
// scaling, cropping and encoding go through libvips.
//
// An image refuses to decode a bitmap larger than kMaxImagePixels pixels
// (the header is read first), so a hostile file cannot exhaust memory;
// thumbnails of larger JPEG and WebP files are decoded at a reduced size.
//
// Ownership: images are immutable and shared (std::shared_ptr<UIImage>).
// Any thread: every operation makes a new image.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The eight orientations of a bitmap, in the platform's numbering.
enum class UIImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// Images larger than this many pixels are refused, but for thumbnails that
// their loader decodes at a reduced size without holding the whole image
// (UIImage::thumbnailFromFile: a baseline JPEG, a WebP). The bound in force
// is UIImage::maxImagePixels().
inline constexpr uint64_t kMaxImagePixels = 100'000'000;

class UIImage {
public:
    struct Bitmap; // the decoded pixels (libvips image), private to the implementation

    // A decoded image from a file (JPEG, PNG, GIF, TIFF, WebP where libvips
    // reads them); none when it cannot be read, decoded, or is too large.
    // The file's EXIF orientation is kept as imageOrientation(); the pixels
    // stay as stored.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string &path);
    static std::shared_ptr<UIImage> imageWithData(const std::vector<uint8_t> &data, double scale = 1);
    // An image of the resources folder: "<resources>/<name>", else with
    // ".png", else the "@2x" variant (scale 2), also below "images/". None
    // when no such file exists. Decoded once per name and kept: later calls
    // answer the same image.
    static std::shared_ptr<UIImage> imageNamed(const std::string &name);
    // How many images were decoded from files or data since the process
    // started (any thread): what a screen's drawing cost in decodes.
    static uint64_t decodeCount();
    // The pixel bound in force: kMaxImagePixels unless a test set another
    // (0 restores it). Any thread.
    static uint64_t maxImagePixels();
    static void setMaxImagePixelsForTesting(uint64_t pixels);
    // A bitmap of the size in pixels (8-bit sRGB with alpha), every pixel the
    // given RGBA value.
    static std::shared_ptr<UIImage> imageWithPixelSize(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                                                       uint8_t a = 255);
    // The same pixels with another scale and orientation.
    static std::shared_ptr<UIImage> imageWithImageScaleOrientation(const UIImage &image, double scale,
                                                                  UIImageOrientation orientation);

    // Size in points: pixel size divided by the scale, swapped for the four
    // turned orientations (Left, Right and their mirrors).
    CGSize size() const;
    double scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // The stored bitmap, as it is in memory (not turned).
    int pixelWidth() const;
    int pixelHeight() const;
    int bands() const;
    bool hasAlpha() const;
    // The name given to imageNamed, or the file path, for the console.
    const std::string &name() const { return name_; }

    // RGBA (0-255) of the stored pixel at (x, y); alpha 255 when the bitmap
    // has none.
    std::vector<int> pixelAt(int x, int y) const;

    // --- Operations on the pixels (new images, orientation Up unless said).
    // The part inside a rectangle of stored-pixel coordinates, clipped to the
    // bitmap; none when nothing is left.
    std::shared_ptr<UIImage> croppedToPixelRect(CGRect rect) const;
    // The stored bitmap resampled to the size in pixels.
    std::shared_ptr<UIImage> scaledToPixelSize(int width, int height) const;
    // The stored bitmap turned upright by its orientation (Up: a copy).
    std::shared_ptr<UIImage> upright() const;
    // The bitmap with an alpha channel added (opaque) when it has none.
    std::shared_ptr<UIImage> withAlpha() const;
    // A copy with the rectangle (stored-pixel coordinates) filled with the
    // colour; the copy has an alpha channel.
    std::shared_ptr<UIImage> byFillingPixelRect(CGRect rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;
    // A copy with another image's stored pixels laid over it at a point,
    // blended by the other's alpha; the copy has an alpha channel.
    std::shared_ptr<UIImage> byDrawingImageAt(const UIImage &other, CGPoint origin) const;
    // A copy in 8-bit sRGB (with alpha when this has one): what any bitmap
    // can be drawn into.
    std::shared_ptr<UIImage> asRGB8() const;
    // Decodes a file into a thumbnail whose longer side is at most maxPixels
    // (never larger than the image), turned upright by its EXIF orientation,
    // shrinking while decoding. A file above the bound is taken too when its
    // loader reads it row by row, shrinking as it goes, so its full bitmap is
    // never made: a baseline JPEG, a WebP, a PNG without interlace, a TIFF
    // in small strips or tiles. A progressive JPEG is not (its decoder holds
    // every coefficient of the whole image, some 3 bytes a pixel, whatever
    // the size asked), nor an interlaced PNG or a TIFF of one strip. None
    // when unreadable, or too large in a format that must be decoded whole.
    static std::shared_ptr<UIImage> thumbnailFromFile(const std::string &path, int maxPixels);
    // The same from decoded 8-bit RGB pixels (height rows of width * 3
    // bytes, e.g. a video's picture); name is kept for the console. None when
    // the pixels do not make an image of that size or it is too large.
    static std::shared_ptr<UIImage> thumbnailFromRGBPixels(const std::vector<uint8_t> &rgb, int width, int height,
                                                          int maxPixels, std::string name);

    // --- Encoding. Empty data when encoding fails.
    std::vector<uint8_t> jpegData(double quality) const;
    std::vector<uint8_t> pngData() const;

    // For the implementation.
    UIImage(std::shared_ptr<Bitmap> bitmap, double scale, UIImageOrientation orientation, std::string name);
    const std::shared_ptr<Bitmap> &bitmap() const { return bitmap_; }

private:
    std::shared_ptr<Bitmap> bitmap_;
    double scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientation::Up;
    std::string name_;
};

using UIImagePtr = std::shared_ptr<UIImage>;

// JPEG data of the image at quality 0..1; empty when encoding fails.
std::vector<uint8_t> UIImageJPEGRepresentation(const UIImagePtr &image, double quality);
std::vector<uint8_t> UIImagePNGRepresentation(const UIImagePtr &image);

// Reads the header only: the stored pixel size and EXIF orientation of an
// image file, or an error when it is not an image or is too large.
struct ImageFileInfo {
    int width = 0;
    int height = 0;
    UIImageOrientation orientation = UIImageOrientation::Up;
};
bool readImageFileInfo(const std::string &path, ImageFileInfo &info, platform::OptError &error);
