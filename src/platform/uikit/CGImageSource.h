// Image sources: encoded image bytes read without decoding their pixels,
// for their image count and the properties of each image (size and the
// metadata the file carries: orientation, EXIF fields, colour profile
// presence). Read through libvips.
//
// Properties are text values under the decoder's field names, plus
// "PixelWidth" and "PixelHeight". Threads: any.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {

using ImageProperties = std::map<std::string, std::string>;

class CGImageSource {
public:
    // A source over the bytes, or none when they are no image a decoder
    // recognises.
    static std::shared_ptr<CGImageSource> createWithData(std::string bytes);
    // The number of images (pages, frames) in the bytes.
    size_t count() const { return count_; }
    // The properties of the image at the index; none past the last image
    // or when its header cannot be read.
    std::optional<ImageProperties> copyPropertiesAtIndex(size_t index) const;

private:
    CGImageSource(std::string bytes, size_t count) : bytes_(std::move(bytes)), count_(count) {}
    std::string bytes_;
    size_t count_;
};

} // namespace platform
