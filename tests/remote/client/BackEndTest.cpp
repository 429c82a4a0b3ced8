// The back-end interface and the placeholder back ends: they take every
// operation and answer nothing, so callers of the unsupported protocols wait
// for an answer that never comes; the synchronous forms answer "no".
#include "remote/BaseWrapper.h"
#include "remote/DropboxWrapper.h"
#include "remote/FtpWrapper.h"
#include "remote/GoogleDocsWrapper.h"
#include "remote/SMBWrapper.h"
#include "tests/remote/client/ClientTestSupport.h"

#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

using namespace clienttest;

namespace {

// Holds the base class itself and three derived back ends. They share one server record, so a
// change to it would reach them all.
std::vector<std::shared_ptr<BaseWrapper>> placeholders(const ServerInfoPtr &info)
{
    return {std::make_shared<BaseWrapper>(info), std::make_shared<DropboxWrapper>(info),
            std::make_shared<GoogleDocsWrapper>(info), std::make_shared<SMBWrapper>(info)};
}

// Sets only the path and the folder flag. The name stays unset, unlike in entries made from a
// listing.
KQMetadataPtr entry(const std::string &path, bool isDir)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = path;
    e->isDir = isDir;
    return e;
}

} // namespace

// Calls the asynchronous operations first, then the synchronous ones, and lets the main loop run
// before it checks that the delegate heard nothing.
TEST(BackEndTest, PlaceholderBackEndsNeverAnswer)
{
    auto info = makeServer("127.0.0.1:1");
    for (const auto &wrapper : placeholders(info)) {
        // A new delegate for each back end keeps their calls apart. This variable also keeps it
        // alive, since the wrapper holds it weakly and a lost delegate would make the final check
        // pass for nothing.
        auto delegate = std::make_shared<RecordingDelegate>();
        wrapper->setDelegate(delegate);
        auto folder = entry("ftp://127.0.0.1:1/dir/", true);
        auto file = entry("ftp://127.0.0.1:1/dir/a.txt", false);

        wrapper->contentsOfDirectoryAtPath(folder);
        wrapper->startDownloadSaveTo(file, "/nonexistent/a.txt");
        wrapper->startDownloadThumbnailSaveTo(file, "/nonexistent/t.png");
        wrapper->startUploadLocalFileToServerFolder("/nonexistent/a.txt", folder);
        wrapper->signIn(std::any(1));
        wrapper->signOut();
        wrapper->loadStreamableURLForFile(file);
        wrapper->createFolder(folder);
        wrapper->delete_({file});
        wrapper->copyFromTo(file, folder);
        wrapper->moveFromTo(file, folder);
        wrapper->renameFromTo(file, entry("ftp://127.0.0.1:1/dir/b.txt", false));

        // The slot starts with a recognisable error, so both overwriting it and clearing it would
        // be noticed.
        platform::OptError error = platform::makeError("untouched", 7, "still here");
        EXPECT_FALSE(wrapper->createFolderSyncError(folder, &error));
        // The answer is no value at all, which a caller can tell from a listing of an empty
        // folder.
        EXPECT_FALSE(wrapper->contentsOfDirectoryAtPathSyncError(folder, &error).has_value());
        wrapper->startDownloadWithMetadataSyncSaveToError(file, "/nonexistent/a.txt", &error);
        EXPECT_FALSE(wrapper->chmodSyncWithModString({file}, "644").has_value());
        // The synchronous forms leave the caller's error slot as it was.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, "untouched");

        // An answer could be queued on the main loop, so the queue is emptied first. Without this,
        // a late call would go unseen.
        platform::MainLoop::drain();
        EXPECT_TRUE(delegate->calls().empty());
    }
}

// The synchronous download returns nothing to check, so the untouched error slot is what shows
// that no failure was reported.
TEST(BackEndTest, SynchronousDownloadIsEmptyForEveryBackEnd)
{
    auto info = makeServer("127.0.0.1:1");
    auto backEnds = placeholders(info);
    // The FTP back end joins the list only here. It is not one of the placeholders, but it leaves
    // the slot alone in this call too.
    backEnds.push_back(FtpWrapper::initWithServerInfo(info));
    for (const auto &wrapper : backEnds) {
        platform::OptError error = platform::makeError("untouched", 7, "still here");
        wrapper->startDownloadWithMetadataSyncSaveToError(entry("ftp://127.0.0.1:1/a.txt", false),
                                                          "/nonexistent/a.txt", &error);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, "untouched");
    }
}

TEST(BackEndTest, CancelledStaysSetForGood)
{
    auto wrapper = std::make_shared<BaseWrapper>(makeServer("127.0.0.1:1"));
    EXPECT_FALSE(wrapper->cancelled());
    wrapper->setCancelled(true);
    EXPECT_TRUE(wrapper->cancelled());
    // Setting false has no effect once the flag is up, so a cancelled wrapper cannot be put back
    // to work by clearing it.
    wrapper->setCancelled(false);
    EXPECT_TRUE(wrapper->cancelled());
}

TEST(BackEndTest, DelegateIsHeldWeakly)
{
    auto wrapper = std::make_shared<BaseWrapper>(makeServer("127.0.0.1:1"));
    auto delegate = std::make_shared<RecordingDelegate>();
    wrapper->setDelegate(delegate);
    EXPECT_EQ(wrapper->delegate(), delegate);
    // The test held the only strong reference. If the wrapper owned its delegate, the pointer read
    // next would still be set.
    delegate.reset();
    EXPECT_EQ(wrapper->delegate(), nullptr);
}

// Pins the fixed answers of the placeholders' own members, so that a change in one of them is
// noticed.
TEST(BackEndTest, PlaceholderMembersAnswerAsTheyStand)
{
    auto root = DropboxWrapper::rootFolder();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->path, "/");
    EXPECT_EQ(root->name, "/");
    EXPECT_TRUE(root->isDir);

    // There is no root folder object here, unlike above, so callers must be ready for null.
    EXPECT_EQ(GoogleDocsWrapper::rootFolder(), nullptr);
    EXPECT_FALSE(GoogleDocsWrapper::genFileNameWithMetadata(entry("x", false)).has_value());
    // The constructor accepts a null server record, and the option can be stored and read without
    // one.
    GoogleDocsWrapper docs(nullptr);
    docs.setUploadOption(3);
    EXPECT_EQ(docs.uploadOption(), 3);

    // A well-formed address also gets false, so this answer says nothing about the text passed in.
    EXPECT_FALSE(SMBWrapper::isIpAddress("10.1.2.3"));
    EXPECT_TRUE(SMBWrapper::scanSMBServer().empty());
    EXPECT_FALSE(SMBWrapper::isSmbServer("host").has_value());
    EXPECT_EQ(SMBWrapper::rootFolderWithServerInfo(makeServer("h")), nullptr);
    // The factory gives null even with a server and a path, while the constructor used next does
    // make an object.
    EXPECT_EQ(SMBWrapper::initWithServerInfoWithStreamFilePath(makeServer("h"), "/a.mp3"), nullptr);
    SMBWrapper smb(nullptr);
    smb.setOffset(100);
    // The offset set just before is not kept and reads back as 0, whereas the stream path below is
    // stored.
    EXPECT_EQ(smb.offset(), 0);
    EXPECT_EQ(smb.contentLength(), 0u);
    EXPECT_FALSE(smb.readDataOfLength(10).has_value());
    smb.setStreamFilePath("/music/a.mp3");
    EXPECT_EQ(smb.streamFilePath(), "/music/a.mp3");
}
