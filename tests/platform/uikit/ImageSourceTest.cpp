// Image sources read the count and the properties of encoded images without
// decoding them: the size and the metadata the file carries.
#include "UIKitFixture.h"

#include "platform/uikit/CGImageSource.h"
#include "tests/support/common/TestImages.h"

namespace {

using platform::CGImageSource;
using testsupport::encodedTestImage;
using testsupport::taggedTestImage;

// An sRGB image of w x h pixels.
platform::VipsImageRef plainImage(int w, int h)
{
    return testsupport::plainTestImage(w, h, {40, 120, 200});
}

class ImageSourceTest : public UIKitTest {};

TEST_F(ImageSourceTest, AJpegsPropertiesCarryItsSizeAndOrientation)
{
    auto image = taggedTestImage(plainImage(30, 20), VIPS_META_ORIENTATION, 6);
    auto source = CGImageSource::createWithData(encodedTestImage(image, ".jpg"));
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
    auto tall = taggedTestImage(plainImage(16, 20), "page-height", 10);
    auto source = CGImageSource::createWithData(encodedTestImage(tall, ".tif"));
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
