#include "platform/uikit/CGImageSource.h"

#include "platform/uikit/UIImage.h"

#include <vips/vips.h>

namespace platform {

namespace {

// The header of one page of the bytes; the pixels are not decoded.
VipsImage *openPage(const std::string &bytes, size_t page)
{
    if (bytes.empty())
        return nullptr;
    // Loading a header never reads pixels; a missing loader is an error.
    const char *loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) {
        vips_error_clear();
        return nullptr;
    }
    VipsImage *image = nullptr;
    if (page == 0)
        image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    else
        image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "page", static_cast<int>(page), nullptr);
    if (!image)
        vips_error_clear();
    return image;
}

} // namespace

std::shared_ptr<CGImageSource> CGImageSource::createWithData(std::string bytes)
{
    // The image library is started by the image code before any thread.
    UIImage::imageWithPixelSize(1, 1, 0, 0, 0);
    VipsImage *first = openPage(bytes, 0);
    if (!first)
        return nullptr;
    int pages = 1;
    if (vips_image_get_typeof(first, "n-pages") != 0) {
        int n = 1;
        if (vips_image_get_int(first, "n-pages", &n) == 0 && n > 1)
            pages = n;
    }
    g_object_unref(first);
    return std::shared_ptr<CGImageSource>(new CGImageSource(std::move(bytes), static_cast<size_t>(pages)));
}

std::optional<ImageProperties> CGImageSource::copyPropertiesAtIndex(size_t index) const
{
    if (index >= count_)
        return std::nullopt;
    VipsImage *image = openPage(bytes_, index);
    if (!image)
        return std::nullopt;
    ImageProperties properties;
    properties["PixelWidth"] = std::to_string(vips_image_get_width(image));
    properties["PixelHeight"] = std::to_string(vips_image_get_height(image));
    if (gchar **fields = vips_image_get_fields(image)) {
        for (gchar **field = fields; *field; ++field) {
            char *text = nullptr;
            if (vips_image_get_as_string(image, *field, &text) == 0 && text) {
                properties[*field] = text;
                g_free(text);
            } else {
                vips_error_clear();
            }
        }
        g_strfreev(fields);
    }
    g_object_unref(image);
    return properties;
}

} // namespace platform
