/*
 * Reads image headers through libvips and turns them into a page count and text properties.
 * createWithData opens page 0 to prove the bytes are an image and to learn the page count, then
 * keeps the bytes. copyPropertiesAtIndex opens the requested page afresh from those bytes on each
 * call, so no libvips image is kept between calls. Both go through openPage.
 */
#include "platform/uikit/CGImageSource.h"

#include "platform/uikit/VipsLibrary.h"

namespace platform {

namespace {

// The header of one page of the bytes; the pixels are not decoded. Empty
// when the bytes are no image or the image library cannot be loaded.
VipsImageRef openPage(const std::string &bytes, size_t page)
{
    const VipsLibrary *vips = VipsLibrary::get();
    if (bytes.empty() || !vips)
        return {};
    // Loading a header never reads pixels; a missing loader is an error.
    const char *loader = vips->vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) {
        vips->vips_error_clear();
        return {};
    }
    VipsImageRef image;
    // Page 0 is opened without the "page" option, because loaders for single-image formats do not
    // have it and libvips rejects unknown options.
    if (page == 0)
        image = VipsImageRef(vips->vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    else
        image = VipsImageRef(
            vips->vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "page", static_cast<int>(page), nullptr));
    if (!image)
        vips->vips_error_clear();
    return image;
}

} // namespace

std::shared_ptr<CGImageSource> CGImageSource::createWithData(std::string bytes)
{
    VipsImageRef first = openPage(bytes, 0);
    if (!first)
        return nullptr;
    const VipsLibrary &vips = *VipsLibrary::get();
    int pages = 1;
    // A type of 0 means the field is absent. The count then stays 1, as it does for a stored 0 or
    // -3, so the cast to size_t cannot wrap.
    if (vips.vips_image_get_typeof(first.get(), "n-pages") != 0) {
        int n = 1;
        if (vips.vips_image_get_int(first.get(), "n-pages", &n) == 0 && n > 1)
            pages = n;
        else
            vips.vips_error_clear();
    }
    return std::shared_ptr<CGImageSource>(new CGImageSource(std::move(bytes), static_cast<size_t>(pages)));
}

std::optional<ImageProperties> CGImageSource::copyPropertiesAtIndex(size_t index) const
{
    if (index >= count_)
        return std::nullopt;
    VipsImageRef image = openPage(bytes_, index);
    if (!image)
        return std::nullopt;
    const VipsLibrary &vips = *VipsLibrary::get();
    ImageProperties properties;
    properties["PixelWidth"] = std::to_string(vips.vips_image_get_width(image.get()));
    properties["PixelHeight"] = std::to_string(vips.vips_image_get_height(image.get()));
    if (gchar **fields = vips.vips_image_get_fields(image.get())) {
        for (gchar **field = fields; *field; ++field) {
            char *text = nullptr;
            // libvips allocates text for each field, so it is copied into the map and then freed.
            // A field that gives no text is skipped without losing the rest.
            if (vips.vips_image_get_as_string(image.get(), *field, &text) == 0 && text) {
                properties[*field] = text;
                vips.g_free(text);
            } else {
                vips.vips_error_clear();
            }
        }
        vips.g_strfreev(fields);
    }
    return properties;
}

} // namespace platform
