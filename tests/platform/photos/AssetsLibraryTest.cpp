// The photo library stand-in: saved images and movies come back by their
// asset URLs byte for byte; URLs that are not the library's own form, or
// that try to leave its folder, name no asset; refused access fails.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/common/ScopedContainer.h"

#include "tests/support/common/TempDir.h"
#include "tests/support/common/UserFileCases.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace platform;

namespace {

// Holds one asynchronous reply. It is shared by pointer, so a callback that arrives after the wait
// has given up still writes to live memory. The mutex covers every field, and done is set last, so
// a test that sees it true also sees the result.
struct Answer {
    std::mutex mutex;
    bool done = false;
    ALAssetPtr asset;
    OptError error;
    // Filled only by save(); a lookup through assetFor() leaves it empty.
    std::optional<std::string> url;
};

// Turns the callback lookup into a blocking call: either callback sets done, and the loop below
// waits for it. When neither comes, the expectation fails but the answer is still returned, with
// no asset and no error, which looks the same as a URL that names nothing.
std::shared_ptr<Answer> assetFor(const ALAssetsLibrary &library, const std::string &url)
{
    auto answer = std::make_shared<Answer>();
    library.assetForURLResultBlockFailureBlock(
        url,
        [answer](const ALAssetPtr &asset) {
            std::lock_guard lock(answer->mutex);
            // May be null: a URL that names nothing is answered here, not through the failure
            // block.
            answer->asset = asset;
            answer->done = true;
        },
        [answer](const Error &error) {
            std::lock_guard lock(answer->mutex);
            answer->error = error;
            answer->done = true;
        });
    // Runs the main loop instead of blocking the thread, so that a callback queued on it can
    // arrive.
    EXPECT_TRUE(MainLoop::runUntil(
        [&] {
            std::lock_guard lock(answer->mutex);
            return answer->done;
        },
        10));
    return answer;
}

// Reads in pieces of at most 1000 bytes, so offsets other than zero are used too: 5004 bytes take
// five full pieces and one of 4.
std::string readAll(const ALAssetRepresentation &representation)
{
    std::string bytes(static_cast<size_t>(representation.size()), '\0');
    size_t offset = 0;
    while (offset < bytes.size()) {
        // The minimum keeps the last piece inside the buffer. No error is asked for, so a failed
        // read shows only as a short result.
        const size_t got = representation.getBytesFromOffsetLengthError(
            reinterpret_cast<uint8_t *>(bytes.data()) + offset, static_cast<int64_t>(offset),
            std::min<size_t>(1000, bytes.size() - offset), nullptr);
        // Without this stop a failed read would leave offset unchanged and the loop would never
        // end.
        if (got == 0)
            break;
        offset += got;
    }
    // Cuts off the unread zero bytes, so a short read also differs in length from what was
    // expected.
    return bytes.substr(0, offset);
}

class AssetsLibraryTest : public ::testing::Test {
protected:
    // Encodes a real picture, because saving refuses bytes whose image header does not read.
    static std::string jpeg()
    {
        const auto bytes = UIImage::imageWithPixelSize(30, 20, 200, 100, 0)->jpegData(0.8);
        return std::string(bytes.begin(), bytes.end());
    }
    // Saves and waits as assetFor() does. A refused save gives an empty result; the error is
    // recorded in the answer but not passed on.
    std::optional<std::string> save(const std::string &bytes)
    {
        auto answer = std::make_shared<Answer>();
        library.writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(
            bytes, {}, [answer](const std::optional<std::string> &url, const OptError &error) {
                std::lock_guard lock(answer->mutex);
                answer->url = url;
                answer->error = error;
                answer->done = true;
            });
        EXPECT_TRUE(MainLoop::runUntil(
            [&] {
                std::lock_guard lock(answer->mutex);
                return answer->done;
            },
            10));
        return answer->url;
    }

    // Declared before library, so it is set up first and torn down last.
    testsupport::ScopedContainer container;
    ALAssetsLibrary library;
};

TEST_F(AssetsLibraryTest, SavedImageComesBackByItsURL)
{
    const auto encoded = UIImage::imageWithPixelSize(50, 40, 10, 20, 30)->pngData();
    const std::string png(encoded.begin(), encoded.end());
    auto url = save(png);
    ASSERT_TRUE(url);
    // rfind with position 0 can match only at the start, so this is a prefix test; the id after it
    // is not fixed.
    EXPECT_EQ(url->rfind("assets-library://asset/asset.PNG?id=", 0), 0u) << *url;

    auto answer = assetFor(library, *url);
    ASSERT_TRUE(answer->asset);
    EXPECT_EQ(answer->asset->url(), *url);
    auto representation = answer->asset->defaultRepresentation();
    ASSERT_TRUE(representation);
    EXPECT_EQ(representation->url(), *url);
    EXPECT_EQ(representation->UTI(), "public.png");
    // The stored file must be the very bytes given, not a picture decoded and encoded again.
    EXPECT_EQ(readAll(*representation), png);
    EXPECT_EQ(ALAssetsLibrary::savedAssets().size(), 1u);
}

// A pipe or a device link under a photo's name gives no bytes and an error
// at once: a reader never waits on a pipe nor reads a device without end.
TEST_F(AssetsLibraryTest, ARepresentationReadsOnlyARegularFile)
{
    testsupport::TempDir dir;
    const std::string pipe = dir.file("IMG_8.jpg");
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = dir.file("IMG_9.jpg");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string &file : {pipe, zero}) {
        SCOPED_TRACE(file);
        // Built straight from a path, so no saved asset stands behind the URL.
        ALAssetRepresentation representation("assets-library://x", "public.jpeg", file);
        uint8_t buffer[64];
        Error error;
        EXPECT_EQ(representation.getBytesFromOffsetLengthError(buffer, 0, sizeof buffer, &error), 0u);
        EXPECT_EQ(error.code, ALAssetsLibraryDataUnavailableError);
    }
}

// A representation reads the file it opened at its first use, whatever
// happens to the name meanwhile: a photo renamed over by another (as an
// editor or a sync tool saves) is read whole in its old version, never a
// mix of the two; one cut short under the reader fails at the cut instead
// of ending there.
TEST_F(AssetsLibraryTest, ARepresentationReadsTheFileItOpenedWhateverHappensToItsName)
{
    testsupport::TempDir dir;
    // The two versions differ in fill and in length, 5004 against 7004 bytes, so any mix of them
    // would show.
    const std::string before = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(5000, 'o');
    const std::string after = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(7000, 'n');
    const std::string photo = dir.write("IMG_1.jpg", before);
    {
        // Must be set up before the first use of the representation, since that use opens the file
        // and sets off the swap.
        testsupport::SwapAfterOpen swap(photo, dir.write("edited.jpg", after));
        ALAssetRepresentation representation("assets-library://x", "public.jpeg", photo);
        EXPECT_EQ(readAll(representation), before);
        // Proves that the swap took place; without it the read could pass on an untouched file.
        EXPECT_TRUE(swap.swapped());
    }
    // The name now leads to the new version, so the old bytes above came from the file already
    // open.
    EXPECT_EQ(platform::fs::readFile(photo).value_or(""), after);
    {
        testsupport::CutShortAfterOpen cut(photo, 2500);
        ALAssetRepresentation representation("assets-library://x", "public.jpeg", photo);
        // This first use opens the file and sets off the cut to 2500 bytes, yet the size stays the
        // 7004 seen at opening.
        EXPECT_EQ(representation.size(), int64_t(after.size()));
        ASSERT_TRUE(cut.cut());
        uint8_t buffer[1000];
        // Bytes 1000 to 1999 lie before the cut at 2500, so the whole piece comes back.
        EXPECT_EQ(representation.getBytesFromOffsetLengthError(buffer, 1000, sizeof buffer, nullptr), sizeof buffer);
        Error error;
        // Bytes 2000 to 2999 cross the cut. The 500 that remain are not handed over as a short
        // read; the call gives none and an error.
        EXPECT_EQ(representation.getBytesFromOffsetLengthError(buffer, 2000, sizeof buffer, &error), 0u);
        EXPECT_EQ(error.code, ALAssetsLibraryDataUnavailableError);
    }
}

TEST_F(AssetsLibraryTest, BytesThatAreNoImageAreNotSaved)
{
    EXPECT_FALSE(save("plain text, no image"));
    // An image's first bytes are not enough: its header must read.
    EXPECT_FALSE(save(std::string("\x89PNG\r\n\x1A\n", 8) + std::string(5000, 'x')));
    EXPECT_FALSE(save(std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg"));
    // A refused save must leave no file that would later be listed as an asset.
    EXPECT_TRUE(ALAssetsLibrary::savedAssets().empty());
}

TEST_F(AssetsLibraryTest, URLsOutsideTheLibraryNameNoAsset)
{
    // A file next to the library folder that a crafted URL might reach.
    ASSERT_FALSE(fs::writeFileAtomically(ALAssetsLibrary::libraryFolder() + "/../secret.PNG", "secret"));
    // The ids try to climb in plain and percent-encoded form, end in a broken escape, or are well
    // formed but never saved. The others climb through the extension, use another scheme or are
    // empty.
    for (const std::string url : {
             "assets-library://asset/asset.PNG?id=../secret&ext=PNG",
             "assets-library://asset/asset.PNG?id=..%2Fsecret&ext=PNG",
             "assets-library://asset/asset.PNG?id=%2E%2E%2Fsecret&ext=PNG",
             "assets-library://asset/asset.PNG?id=..&ext=PNG",
             "assets-library://asset/asset.PNG?id=secret%&ext=PNG",
             "assets-library://asset/asset.PNG?id=00000000-0000-0000-0000-000000000000&ext=PNG",
             "assets-library://asset/asset.PNG?id=00000000-0000-0000-0000-000000000000&ext=/../x",
             "file:///etc/passwd",
             "",
         }) {
        SCOPED_TRACE(url);
        auto answer = assetFor(library, url);
        EXPECT_FALSE(answer->asset);
        // Naming nothing is an ordinary answer, not a failure; only refused access is expected to
        // give an error.
        EXPECT_FALSE(answer->error);
    }
}

TEST_F(AssetsLibraryTest, RefusedAccessFails)
{
    // Saved while access is allowed, so the later failure can come only from the refusal.
    auto url = save(jpeg());
    ASSERT_TRUE(url);
    ALAssetsLibrary::setAccessAllowed(false);
    auto answer = assetFor(library, *url);
    // Allowed again before the checks: the setting is static, and a failed ASSERT would leave the
    // test early with access still refused for later tests.
    ALAssetsLibrary::setAccessAllowed(true);
    EXPECT_FALSE(answer->asset);
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error->code, ALAssetsLibraryAccessUserDeniedError);
}

TEST_F(AssetsLibraryTest, RestrictedAndDeniedStatusesRefuseTheOthersAllow)
{
    auto url = save(jpeg());
    ASSERT_TRUE(url);
    struct Case {
        ALAuthorizationStatus status;
        bool allowed;
    } cases[] = {{ALAuthorizationStatusNotDetermined, true},
                 {ALAuthorizationStatusRestricted, false},
                 {ALAuthorizationStatusDenied, false},
                 {ALAuthorizationStatusAuthorized, true}};
    for (const auto &c : cases) {
        ALAssetsLibrary::setAuthorizationStatus(c.status);
        EXPECT_EQ(ALAssetsLibrary::authorizationStatus(), c.status);
        EXPECT_EQ(ALAssetsLibrary::accessAllowed(), c.allowed) << int(c.status);
        auto answer = assetFor(library, *url);
        // Exactly one of asset and error is set for each status: the asset when allowed, the error
        // when refused.
        EXPECT_EQ(answer->asset != nullptr, c.allowed) << int(c.status);
        EXPECT_EQ(answer->error.has_value(), !c.allowed) << int(c.status);
    }
    // The simple switch maps onto the statuses: false gives Denied and true gives Authorized.
    // Ending on true also leaves access open for later tests.
    ALAssetsLibrary::setAccessAllowed(false);
    EXPECT_EQ(ALAssetsLibrary::authorizationStatus(), ALAuthorizationStatusDenied);
    ALAssetsLibrary::setAccessAllowed(true);
    EXPECT_EQ(ALAssetsLibrary::authorizationStatus(), ALAuthorizationStatusAuthorized);
}

} // namespace
