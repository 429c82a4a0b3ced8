// Image sources read the count and the properties of encoded images without
// decoding them: the size and the metadata the file carries.
#include "UIKitFixture.h"

#include "platform/uikit/CGImageSource.h"

#include <vips/vips8>

namespace {

using platform::CGImageSource;

// An sRGB image of w x h pixels.
vips::VImage plainImage(int w, int h)
{
    UIImage::imageWithPixelSize(1, 1, 0, 0, 0); // starts libvips
    return vips::VImage::black(w, h)
        .new_from_image(std::vector<double>{40, 120, 200})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string encoded(const vips::VImage &image, const char *suffix)
{
    void *buffer = nullptr;
    size_t size = 0;
    image.write_to_buffer(suffix, &buffer, &size);
    std::string bytes(static_cast<const char *>(buffer), size);
    g_free(buffer);
    return bytes;
}

class ImageSourceTest : public UIKitTest {};

TEST_F(ImageSourceTest, AJpegsPropertiesCarryItsSizeAndOrientation)
{
    auto image = plainImage(30, 20);
    image.set(VIPS_META_ORIENTATION, 6);
    auto source = CGImageSource::createWithData(encoded(image, ".jpg"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 1u);
    auto properties = source->copyPropertiesAtIndex(0);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->at("PixelWidth"), "30");
    EXPECT_EQ(properties->at("PixelHeight"), "20");
    ASSERT_TRUE(properties->count(VIPS_META_ORIENTATION));
    EXPECT_EQ(properties->at(VIPS_META_ORIENTATION), "6");
    // Past the last image there is nothing.
    EXPECT_FALSE(source->copyPropertiesAtIndex(1));
}

TEST_F(ImageSourceTest, EveryPageOfAMultiPageImageHasItsProperties)
{
    // Two pages of 16 x 10 stacked in one TIFF.
    auto tall = plainImage(16, 20);
    tall.set("page-height", 10);
    auto source = CGImageSource::createWithData(encoded(tall, ".tif"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 2u);
    for (size_t page : {0u, 1u}) {
        auto properties = source->copyPropertiesAtIndex(page);
        ASSERT_TRUE(properties) << page;
        EXPECT_EQ(properties->at("PixelWidth"), "16");
        EXPECT_EQ(properties->at("PixelHeight"), "10");
    }
    EXPECT_FALSE(source->copyPropertiesAtIndex(2));
}

TEST_F(ImageSourceTest, BytesThatAreNoImageMakeNoSource)
{
    for (const std::string &bytes : {std::string(), std::string("no image at all"), std::string("\x89PNG\r\n\x1a\n", 8)})
        EXPECT_FALSE(CGImageSource::createWithData(bytes)) << bytes.size();
}

} // namespace
