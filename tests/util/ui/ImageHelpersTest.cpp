/*
 * Checks the image helpers by looking at the pixels they produce. Most tests draw a picture with
 * known colours, some writing it to the fixture's private folder and loading it back through
 * UIImage, then compare sizes and sample points well away from the colour edges. Sizes passed to
 * the resizing helpers are meant as the picture is shown, after its orientation is applied, and
 * the results come back upright. Bad input is reported in two ways: the resize mode and rotation
 * value throw, while the file helpers return false or null.
 */
#include "UiHelpersFixture.h"

#include "util/ui/MyImage.h"
#include "util/ui/UIImage+Resize.h"

#include "tests/support/common/TestImages.h"

#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

class ImageHelpersTest : public UiHelpersTest {
protected:
    // A w x h JPEG: left half red, right half blue, tagged with an EXIF
    // orientation (1..8), as a camera writes a turned photo.
    std::string photo(int w, int h, int exif, const std::string &name = "photo.jpg")
    {
        // The tag changes only the metadata and the pixels stay as stored, so turning the picture
        // is left to the code under test.
        auto img = testsupport::taggedTestImage(testsupport::redBlueTestImage(w, h), VIPS_META_ORIENTATION, exif);
        return testsupport::writeTestFile((home / name).string(), testsupport::encodedTestImage(img, ".jpg[Q=95]"));
    }
    // The limits are loose because JPEG is lossy and scaling blends neighbours. A pixel with fewer
    // than three channels is simply not red, and is not read past its end.
    static bool red(const std::vector<int> &p) { return p.size() >= 3 && p[0] > 200 && p[2] < 60; }
    static bool blue(const std::vector<int> &p) { return p.size() >= 3 && p[2] > 200 && p[0] < 60; }
};

TEST_F(ImageHelpersTest, APhotoTakenTurnedRightScalesUpright)
{
    // Stored 400 x 300 and tagged "right" (EXIF 6): it shows 300 x 400.
    auto image = UIImage::imageWithContentsOfFile(photo(400, 300, 6));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Right);
    // The reported size already has the orientation applied: 400 x 300 stored becomes 300 x 400,
    // while pixelWidth and pixelHeight below count real pixels.
    EXPECT_EQ(image->size(), (CGSize{300, 400}));
    auto scaled = resizedImage(image, {75, 100}, CGInterpolationQuality::High);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 75);
    EXPECT_EQ(scaled->pixelHeight(), 100);
    // The turn is now in the pixels themselves, so the result must be marked Up or it would be
    // turned a second time when shown.
    EXPECT_EQ(scaled->imageOrientation(), UIImageOrientation::Up);
    // The stored left (red) half is on top once upright.
    EXPECT_TRUE(red(scaled->pixelAt(37, 10)));
    EXPECT_TRUE(blue(scaled->pixelAt(37, 90)));
}

TEST_F(ImageHelpersTest, AnOrientationThreePhotoScaledTo100By75ComesOutUpright)
{
    // Orientation value 3 of the platform (right) is EXIF 6. A landscape
    // scene stored turned: 75 x 100 stored, 100 x 75 shown.
    auto image = UIImage::imageWithContentsOfFile(photo(75, 100, 6));
    ASSERT_TRUE(image);
    EXPECT_EQ(static_cast<int>(image->imageOrientation()), 3);
    // The target equals the size as shown, so nothing is scaled and only the turn is tested.
    // Mixing up stored and shown sides would squeeze the picture.
    auto scaled = resizedImage(image, {100, 75}, CGInterpolationQuality::Default);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), (CGSize{100, 75}));
    EXPECT_TRUE(red(scaled->pixelAt(50, 5)));
}

TEST_F(ImageHelpersTest, FitAndFillKeepProportionsAndOtherModesThrow)
{
    auto image = UIImage::imageWithPixelSize(400, 200, 0, 0, 255);
    // Mode 1 takes the smaller of the two ratios and mode 2 the larger. For 400 x 200 in 100 x 100
    // they are 0.25 and 0.5, which gives 100 x 50 and 200 x 100. Filling therefore overflows the
    // bounds and is not cropped here.
    auto fit = resizedImageWithContentModeBoundsInterpolationQuality(image, 1, {100, 100}, CGInterpolationQuality::Default);
    auto fill = resizedImageWithContentModeBoundsInterpolationQuality(image, 2, {100, 100}, CGInterpolationQuality::Default);
    ASSERT_TRUE(fit && fill);
    EXPECT_EQ(fit->size(), (CGSize{100, 50}));
    EXPECT_EQ(fill->size(), (CGSize{200, 100}));
    for (int mode : {0, 3, -1}) {
        try {
            resizedImageWithContentModeBoundsInterpolationQuality(image, mode, {100, 100}, CGInterpolationQuality::Default);
            // Reached only when the call did not throw. Any other exception type passes the
            // handler below and fails the test too.
            ADD_FAILURE() << "mode " << mode << " accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported content mode: " + std::to_string(mode));
        }
    }
}

TEST_F(ImageHelpersTest, ThumbnailFillsAndCropsAroundTheCentre)
{
    // Red left half, blue right half, 400 x 200: a 100 x 100 thumbnail is
    // the middle square, half red and half blue.
    auto image = UIImage::imageWithContentsOfFile(photo(400, 200, 1));
    // Filling scales 400 x 200 by 0.5 to 200 x 100, and the crop takes 50 columns off each side.
    // The colour edge at column 100 lands at column 50, so columns 10 and 90 lie on either side of
    // it.
    auto thumb = thumbnailImageInterpolationQuality(image, {100, 100}, CGInterpolationQuality::Medium);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 100);
    EXPECT_EQ(thumb->pixelHeight(), 100);
    EXPECT_TRUE(red(thumb->pixelAt(10, 50)));
    EXPECT_TRUE(blue(thumb->pixelAt(90, 50)));
    // The shorter form takes one side length and makes a square of it.
    auto square = thumbnailImage(image, 64);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->size(), (CGSize{64, 64}));
}

TEST_F(ImageHelpersTest, ALandscapeImageInAnUndrawableFormatStillResizes)
{
    // 16-bit grey: no 8-bit RGB surface matches it, so drawing goes through
    // the RGB fallback.
    auto grey = testsupport::plainTestImage(300, 100, {40000}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16);
    auto path = testsupport::writeTestFile((home / "grey16.png").string(), testsupport::encodedTestImage(grey, ".png"));
    auto image = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    auto scaled = resizedImage(image, {150, 50}, CGInterpolationQuality::Default);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 150);
    EXPECT_EQ(scaled->bands(), 3);
    auto p = scaled->pixelAt(75, 25);
    // Grey has equal red, green and blue. The level 40000 of 65535 is about 156 of 255, so the
    // limit of 100 tells it from a black or undrawn surface.
    EXPECT_EQ(p[0], p[1]);
    EXPECT_GT(p[0], 100);
}

TEST_F(ImageHelpersTest, OrientationTransforms)
{
    const double pi = std::numbers::pi;
    auto base = UIImage::imageWithPixelSize(4, 2, 0, 0, 0);
    // The transform works from this size and not from the 4 x 2 image, which only carries the
    // orientation.
    CGSize s{40, 20};
    struct Case {
        int orientation;
        CGPoint origin; // where (0, 0) lands
        CGPoint unitX;  // where (1, 0) lands
    };
    // Two points fix both the shift and the direction of the x axis. In case 3, (0, 0) lands on
    // (0, 20) and (1, 0) on (0, 19), so the x axis runs towards smaller y.
    const Case cases[] = {
        {0, {0, 0}, {1, 0}},    {1, {40, 20}, {39, 20}}, {2, {40, 0}, {40, 1}},  {3, {0, 20}, {0, 19}},
        {4, {40, 0}, {39, 0}},  {5, {0, 20}, {1, 20}},   {6, {40, 20}, {40, 19}}, {7, {0, 0}, {0, 1}},
    };
    for (const auto &c : cases) {
        auto image = UIImage::imageWithImageScaleOrientation(*base, 1, static_cast<UIImageOrientation>(c.orientation));
        auto t = transformForOrientation(image, s);
        auto o = CGPointApplyAffineTransform({0, 0}, t);
        auto x = CGPointApplyAffineTransform({1, 0}, t);
        // A small tolerance is needed because sines and cosines of quarter turns are not exact in
        // floating point.
        EXPECT_NEAR(o.x, c.origin.x, 1e-9) << c.orientation;
        EXPECT_NEAR(o.y, c.origin.y, 1e-9) << c.orientation;
        EXPECT_NEAR(x.x, c.unitX.x, 1e-9) << c.orientation;
        EXPECT_NEAR(x.y, c.unitX.y, 1e-9) << c.orientation;
    }
    (void)pi;
}

TEST_F(ImageHelpersTest, RotateTurnsTheBitmapAndRejectsUnknownValues)
{
    auto image = UIImage::imageWithContentsOfFile(photo(80, 40, 1));
    // The value 0 hands back the same image object, not a copy.
    EXPECT_EQ(rotate(image, 0), image);
    auto down = rotate(image, 1);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->pixelWidth(), 80);
    // A half turn keeps the size and swaps the ends, so the blue right half is now on the left.
    EXPECT_TRUE(blue(down->pixelAt(5, 20)));
    auto left = rotate(image, 2);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->pixelWidth(), 40);
    EXPECT_EQ(left->pixelHeight(), 80);
    // The orientations run from 0 to 7, so 8 is the first value outside them.
    EXPECT_THROW(rotate(image, 8), std::invalid_argument);
}

TEST_F(ImageHelpersTest, SaveWritesJpegUnderAnyNameAndReportsFailure)
{
    auto image = UIImage::imageWithPixelSize(20, 10, 0, 128, 0);
    auto path = (home / "thumb.png").string();
    // A file URL and a plain path are both accepted; the other calls below pass plain paths or an
    // https address.
    EXPECT_TRUE(saveToFile(image, "file://" + path));
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[2] = {};
    in.read(reinterpret_cast<char *>(magic), 2);
    EXPECT_EQ(magic[0], 0xFF); // JPEG data under a PNG name
    EXPECT_EQ(magic[1], 0xD8);
    // No file with the .partial suffix may stay beside the target once the save has succeeded.
    EXPECT_FALSE(fs::exists(path + ".partial"));

    // Missing folders are not created. This, a null image and an https address all end in false
    // without an exception.
    EXPECT_FALSE(saveToFile(image, (home / "no" / "such" / "folder" / "x.jpg").string()));
    EXPECT_FALSE(saveToFile(nullptr, path));
    EXPECT_FALSE(saveToFile(image, "https://example.org/x.jpg"));
}

TEST_F(ImageHelpersTest, ThumbnailsFromFilesAreSmallUprightOrNothing)
{
    auto path = photo(800, 600, 6);
    auto thumb = resizeImageFromFileWithMaxSize(path, 480);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 360); // upright: 600 x 800 shrunk to 480 high
    EXPECT_EQ(thumb->pixelHeight(), 480);
    EXPECT_TRUE(red(thumb->pixelAt(180, 20)));
    // A picture already within the limit keeps its size and is not enlarged. It gets its own name
    // so that it does not overwrite photo.jpg, which the last check still needs.
    auto small = resizeImageFromFileWithMaxSize(photo(100, 50, 1, "small.jpg"), 480);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 100);
    EXPECT_EQ(resizeImageFromFileWithMaxSize((home / "missing.jpg").string(), 480), nullptr);
    std::ofstream((home / "bad.jpg").string()) << "not a picture";
    EXPECT_EQ(resizeImageFromFileWithMaxSize((home / "bad.jpg").string(), 480), nullptr);
    // The file is the good one from above, so the null result comes from the size of 0 alone.
    EXPECT_EQ(resizeImageFromFileWithMaxSize(path, 0), nullptr);
}

TEST_F(ImageHelpersTest, FramingUsesTheBorderColour)
{
    auto image = UIImage::imageWithPixelSize(100, 100, 0, 0, 255);
    // The borders lie inside the 50 x 50 result. Pixels 0 and 1 are transparent, 2 to 4 are
    // coloured and the picture starts at 5, so the samples at 0, 3 and 25 hit one zone each.
    auto framed = cropImageWithSizeWithTransparentBorderSizeWithColorBorderSizeWithBorderColor(
        image, {50, 50}, 2, 3, UIColor::redColor());
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->pixelWidth(), 50);
    EXPECT_EQ(framed->pixelAt(0, 0)[3], 0);                               // transparent band
    EXPECT_EQ(framed->pixelAt(3, 25), (std::vector<int>{255, 0, 0, 255})); // coloured band
    EXPECT_EQ(framed->pixelAt(25, 25), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(blueColorForIOS7(), UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1));
}

TEST_F(ImageHelpersTest, ResourceImagesPreferTheOldVariantOnlyOnOldSystems)
{
    auto resources = home / "resources";
    fs::create_directories(resources);
    UIImage::imageWithPixelSize(3, 3, 255, 0, 0)->pngData();
    // The red level marks which file was loaded. PNG keeps it exactly, so the checks below can
    // compare for equality.
    auto write = [&](const std::string &name, uint8_t r) {
        auto data = UIImage::imageWithPixelSize(3, 3, r, 0, 0)->pngData();
        std::ofstream(resources / name, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                               static_cast<std::streamsize>(data.size()));
    };
    write("home_bar.png", 10);
    write("ios6.home_bar.png", 200);
    write("only_new.png", 50);
    platform::Container::shared().setResourcesPath(resources.string());

    UIDevice::currentDevice().setSystemVersion("7.1");
    EXPECT_EQ(MyImage::imageNamed("home_bar.png")->pixelAt(1, 1)[0], 10);
    UIDevice::currentDevice().setSystemVersion("6.1");
    // The same name now gives the ios6. file, so a cache keyed by the bare name alone would return
    // the wrong picture.
    EXPECT_EQ(MyImage::imageNamed("home_bar.png")->pixelAt(1, 1)[0], 200);
    // Without an ios6. file the old system falls back to the plain one, and a name with neither
    // gives null.
    EXPECT_EQ(MyImage::imageNamed("only_new.png")->pixelAt(1, 1)[0], 50);
    EXPECT_EQ(MyImage::imageNamed("absent.png"), nullptr);
}

} // namespace
