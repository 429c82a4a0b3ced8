/*
 * Builds new images from existing ones by cropping, scaling, turning upright and framing, and
 * writes images out as JPEG. The thumbnail path chains the helpers: the content-mode function
 * picks a ratio, resizedImage redraws at that size, and croppedImage cuts out the centre. A null
 * image gives a null result or false, except that transformForOrientation answers the identity.
 * Callers must check results, because a conversion that fails along the way also ends in null.
 */
#include "util/ui/UIImage+Resize.h"

#include "platform/foundation/Url.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

// Turns a colour component of 0 to 1 into a byte. The clamp comes before the cast so that a
// component outside the range sticks at 0 or 255 instead of wrapping; 0.478 becomes 121.89 and
// rounds to 122.
uint8_t channel(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

} // namespace

UIImagePtr croppedImage(const UIImagePtr &image, CGRect bounds)
{
    return image ? image->croppedToPixelRect(bounds) : nullptr;
}

UIImagePtr resizedImage(const UIImagePtr &image, CGSize newSize, CGInterpolationQuality)
{
    if (!image) return nullptr;
    // CGRectIntegral rounds the far edges outward, so a fractional size grows to whole pixels:
    // 133.3 x 100 becomes 134 x 100.
    CGRect target = CGRectIntegral(CGRectMake(0, 0, newSize.width, newSize.height));
    int w = static_cast<int>(target.size.width), h = static_cast<int>(target.size.height);
    if (w <= 0 || h <= 0) return nullptr;
    // Drawing goes into an 8-bit RGB surface, so sources whose own format
    // cannot be drawn into (16-bit, grey, CMYK) still resize.
    auto rgb = image->asRGB8();
    if (!rgb) return nullptr;
    // The orientation is put back on the RGB copy and then drawn into the pixels before scaling.
    // The order matters: w and h describe the upright picture, so scaling a sideways bitmap first
    // would apply them to the wrong sides.
    auto up = UIImage::imageWithImageScaleOrientation(*rgb, 1, image->imageOrientation())->upright();
    if (!up) return nullptr;
    return up->scaledToPixelSize(w, h);
}

UIImagePtr resizedImageWithContentModeBoundsInterpolationQuality(const UIImagePtr &image, int contentMode, CGSize bounds,
                                                                 CGInterpolationQuality quality)
{
    // This test comes before the mode check, so a null image answers null even with an unsupported
    // mode.
    if (!image) return nullptr;
    CGSize size = image->size();
    double horizontal = bounds.width / size.width;
    double vertical = bounds.height / size.height;
    double ratio;
    // The smaller ratio keeps the whole image inside the bounds, the larger one covers them. A 400
    // x 200 image in 100 x 100 bounds has ratios 0.25 and 0.5: fit gives 100 x 50, fill gives 200
    // x 100.
    if (contentMode == kImageContentModeScaleAspectFit)
        ratio = std::min(horizontal, vertical);
    else if (contentMode == kImageContentModeScaleAspectFill)
        ratio = std::max(horizontal, vertical);
    else
        throw std::invalid_argument("Unsupported content mode: " + std::to_string(contentMode));
    return resizedImage(image, {size.width * ratio, size.height * ratio}, quality);
}

UIImagePtr thumbnailImageInterpolationQuality(const UIImagePtr &image, CGSize size, CGInterpolationQuality quality)
{
    auto scaled = resizedImageWithContentModeBoundsInterpolationQuality(image, kImageContentModeScaleAspectFill, size, quality);
    if (!scaled) return nullptr;
    CGSize s = scaled->size();
    // Half of the overhang is cut from each side, rounded so that the crop starts on a whole
    // pixel. A 200 x 100 result for a 100 x 100 thumbnail is cropped from x 50, y 0.
    CGRect crop = CGRectMake(std::round((s.width - size.width) / 2), std::round((s.height - size.height) / 2), size.width,
                             size.height);
    return croppedImage(scaled, crop);
}

UIImagePtr thumbnailImage(const UIImagePtr &image, int side)
{
    return thumbnailImageInterpolationQuality(image, {double(side), double(side)}, CGInterpolationQuality::None);
}

CGAffineTransform transformForOrientation(const UIImagePtr &image, CGSize newSize)
{
    CGAffineTransform t = CGAffineTransformIdentity;
    if (!image) return t;
    double w = newSize.width, h = newSize.height;
    const double pi = std::numbers::pi;
    // First step: the turn. A rotation about the origin moves the picture out of the target area,
    // and the translation brings it back. For Down at 100 x 50, the point (100, 50) rotates to
    // (-100, -50) and is then shifted to (0, 0).
    switch (image->imageOrientation()) {
    case UIImageOrientation::Down:
    case UIImageOrientation::DownMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, h), pi);
        break;
    case UIImageOrientation::Left:
    case UIImageOrientation::LeftMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, 0), pi / 2);
        break;
    case UIImageOrientation::Right:
    case UIImageOrientation::RightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, h), -pi / 2);
        break;
    default: break;
    }
    // Second step: the flip for mirrored orientations, which maps x to width - x. It acts on
    // points before the turn above, so for the sideways cases the width to flip across is the
    // target's height h.
    switch (image->imageOrientation()) {
    case UIImageOrientation::UpMirrored:
    case UIImageOrientation::DownMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1);
        break;
    case UIImageOrientation::LeftMirrored:
    case UIImageOrientation::RightMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, h, 0), -1, 1);
        break;
    default: break;
    }
    return t;
}

UIImagePtr rotate(const UIImagePtr &image, int orientation)
{
    // The range is checked before the image, so a bad value throws even for a null image. It also
    // guards the cast to UIImageOrientation below.
    if (orientation < 0 || orientation > 7) throw std::invalid_argument("Unsupported orientation: " + std::to_string(orientation));
    if (!image || orientation == 0) return image;
    // Tagging sets the orientation to the given value in place of the image's own; upright() then
    // does the redrawing.
    auto tagged = UIImage::imageWithImageScaleOrientation(*image, image->scale(), static_cast<UIImageOrientation>(orientation));
    return tagged->upright();
}

bool saveToFile(const UIImagePtr &image, const std::string &fileUrlOrPath)
{
    if (!image) return false;
    std::string path = fileUrlOrPath;
    // Only text that starts with "file:" is decoded as a URL; anything else is used as a path
    // unchanged.
    if (fileUrlOrPath.rfind("file:", 0) == 0) {
        auto decoded = platform::url::pathFromFileURL(fileUrlOrPath);
        if (!decoded) return false;
        path = *decoded;
    }
    if (path.empty()) return false;
    auto data = image->jpegData(1.0);
    if (data.empty()) return false;
    // Written next to the target and renamed over it, so a failed write
    // never leaves a truncated image under the name, and failure is reported.
    std::string temp = path + ".partial";
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        // Pushes buffered bytes out now, so that a late write error shows in the stream state
        // while the temporary file can still be removed.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    // When the rename fails, the temporary file is removed so that no ".partial" file stays
    // behind.
    if (ec) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

UIImagePtr resizeImageFromFileWithMaxSize(const std::string &path, int32_t maxSize)
{
    return UIImage::thumbnailFromFile(path, maxSize);
}

UIImagePtr cropImageWithSizeWithTransparentBorderSizeWithColorBorderSizeWithBorderColor(const UIImagePtr &image, CGSize size,
                                                                                       double transparentBorder,
                                                                                       double colorBorder,
                                                                                       const UIColor &borderColor)
{
    if (!image) return nullptr;
    // Negative band widths count as zero; otherwise the insets below would grow the rectangles
    // beyond the canvas.
    double t = std::max(0.0, transparentBorder), c = std::max(0.0, colorBorder);
    auto withAlpha = image->withAlpha();
    if (!withAlpha) return nullptr;
    // The crop starts at the top-left corner of the stored bitmap, not at its centre.
    auto cropped = withAlpha->croppedToPixelRect(CGRectMake(0, 0, size.width, size.height));
    int w = static_cast<int>(std::lround(size.width)), h = static_cast<int>(std::lround(size.height));
    auto canvas = UIImage::imageWithPixelSize(w, h, 0, 0, 0, 0);
    if (!canvas || !cropped) return nullptr;
    // Fills everything inside the transparent band with the border colour; the image drawn later
    // covers the middle and leaves only the coloured band. With size 60 x 60, t 1 and c 2, the
    // fill is 58 x 58 at (1, 1) and the image 54 x 54 at (3, 3).
    canvas = canvas->byFillingPixelRect(CGRectInset(CGRectMake(0, 0, w, h), t, t), channel(borderColor.red),
                                        channel(borderColor.green), channel(borderColor.blue), channel(borderColor.alpha));
    if (!canvas) return nullptr;
    CGRect inner = CGRectInset(CGRectMake(0, 0, w, h), t + c, t + c);
    // Bands that leave less than one pixel for the image give the canvas without it.
    if (inner.size.width < 1 || inner.size.height < 1) return canvas;
    // The cropped image is shrunk into the inner area, so the bands do not hide its edges.
    auto fitted = cropped->scaledToPixelSize(static_cast<int>(inner.size.width), static_cast<int>(inner.size.height));
    return fitted ? canvas->byDrawingImageAt(*fitted, inner.origin) : canvas;
}

UIColor blueColorForIOS7() { return UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1); }
