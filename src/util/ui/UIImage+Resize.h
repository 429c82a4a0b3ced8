// Image helpers: crop, scale, turn upright, write as JPEG, and thumbnails
// decoded straight from files. Free functions over UIImage; any thread (each
// makes a new image).
#pragma once

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"

#include <string>

// Scaling modes of resizedImageWithContentModeBoundsInterpolationQuality.
inline constexpr int kImageContentModeScaleAspectFit = 1;
inline constexpr int kImageContentModeScaleAspectFill = 2;

// Interpolation qualities are accepted and passed along; like the original
// drawing, no operation uses them.
enum class CGInterpolationQuality { Default = 0, None = 1, Low = 2, Medium = 4, High = 3 };

// The part of the stored bitmap inside the rectangle (pixel coordinates).
UIImagePtr croppedImage(const UIImagePtr &image, CGRect bounds);
// Scaled to fill the size, then cropped to it around the centre.
UIImagePtr thumbnailImageInterpolationQuality(const UIImagePtr &image, CGSize size, CGInterpolationQuality quality);
// The same for a square of the given side, with quality None (1).
UIImagePtr thumbnailImage(const UIImagePtr &image, int side);
// Scaled to fit (mode 1) or fill (mode 2) the bounds, keeping proportions.
// Any other mode throws std::invalid_argument("Unsupported content mode: N").
UIImagePtr resizedImageWithContentModeBoundsInterpolationQuality(const UIImagePtr &image, int contentMode,
                                                                 CGSize bounds, CGInterpolationQuality quality);
// Redrawn upright at the size (made integral), in 8-bit RGB whatever the
// source's own pixel format.
UIImagePtr resizedImage(const UIImagePtr &image, CGSize newSize, CGInterpolationQuality quality);
// The drawing transform that puts an image of this orientation upright at
// the size.
CGAffineTransform transformForOrientation(const UIImagePtr &image, CGSize newSize);
// A copy redrawn for an orientation value 0..7 (0 answers the image
// itself); a value above 7 throws std::invalid_argument.
UIImagePtr rotate(const UIImagePtr &image, int orientation);
// Writes the image as JPEG to a file URL or path (whatever its name says).
// True only when the whole file was written.
bool saveToFile(const UIImagePtr &image, const std::string &fileUrlOrPath);
// A thumbnail decoded from a file, its longer side at most maxSize pixels,
// with the file's orientation applied; none when the file cannot be read or
// decoded, or maxSize is not positive.
UIImagePtr resizeImageFromFileWithMaxSize(const std::string &path, int32_t maxSize);
// The image cropped to the size and framed: a transparent band t, then a
// band c of the border colour, then the image.
UIImagePtr cropImageWithSizeWithTransparentBorderSizeWithColorBorderSizeWithBorderColor(const UIImagePtr &image, CGSize size,
                                                                                       double transparentBorder,
                                                                                       double colorBorder,
                                                                                       const UIColor &borderColor);
// red 0, green 0.478, blue 1, alpha 1.
UIColor blueColorForIOS7();
