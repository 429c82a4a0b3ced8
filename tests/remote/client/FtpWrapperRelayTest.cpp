// Results travel from the client's work threads to the delegate on the main
// queue, only while the wrapper is not cancelled.
#include "remote/FtpWrapper.h"
#include "tests/remote/client/ClientTestSupport.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace clienttest;

namespace {

// Calls the wrapper's reporting methods directly, without a server, and looks at what a delegate
// hears. A shared table pairs each call with a check of the one delegate call it must cause, and
// the tests for delivery, cancelling and a partial delegate all run through it. The results in the
// table are queued, so nothing arrives until a test runs the main loop itself. The signed-in
// result goes straight through instead, and the cancel mark stops both kinds.
KQMetadataPtr entry(const std::string &path)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = path;
    return e;
}

// The name is the delegate call expected, and also the label of a failure; it may occur twice, as
// for a listing that worked and one that failed. Here send may run on a worker thread, while check
// runs on the test's own thread once the call has arrived.
struct RelayCase {
    std::string name;
    std::function<void(FtpWrapper &)> send;
    std::function<void(const DelegateCall &)> check;
};

// The lambdas that need the entries or the error capture them by value, because the table outlives
// this function's locals. Each call makes new entries and the checks compare pointers, so a check
// fits only the send of the same table.
std::vector<RelayCase> relayCases()
{
    auto a = entry("ftp://h/a"), b = entry("ftp://h/b");
    auto err = platform::makeError("SMB", 67, "Access denied");
    return {
        {"didListDirectory", [=](FtpWrapper &w) { w.didListDirectoryError(KQMetadataList{a, b}, std::nullopt); },
         [=](const DelegateCall &c) {
             // ASSERT leaves only this lambda, which is enough to keep the next line from reading
             // an optional without a value.
             ASSERT_TRUE(c.entries.has_value());
             EXPECT_EQ(*c.entries, (KQMetadataList{a, b}));
             EXPECT_FALSE(c.error);
         }},
        {"didListDirectory", [=](FtpWrapper &w) { w.didListDirectoryError(std::nullopt, err); },
         [=](const DelegateCall &c) {
             // A failed listing carries no list at all, which the delegate can tell from the empty
             // list of an empty folder.
             EXPECT_FALSE(c.entries.has_value());
             EXPECT_EQ(c.error, err);
         }},
        {"didDownloadFileAtPath", [=](FtpWrapper &w) { w.didDownloadFileAtPathError("/tmp/x", err); },
         [=](const DelegateCall &c) {
             EXPECT_EQ(c.text, "/tmp/x");
             EXPECT_EQ(c.error, err);
         }},
        {"didDownloadThumbnailAtPath", [](FtpWrapper &w) { w.didDownloadThumbnailAtPathError("/t", std::nullopt); },
         [](const DelegateCall &c) { EXPECT_EQ(c.text, "/t"); }},
        {"didUploadFileAtPath", [](FtpWrapper &w) { w.didUploadFileAtPathError(std::nullopt, std::nullopt); },
         [](const DelegateCall &c) { EXPECT_FALSE(c.text.has_value()); }},
        {"uploadProgress", [](FtpWrapper &w) { w.uploadProgressDataLength(5, 10); },
         [](const DelegateCall &c) {
             EXPECT_EQ(c.done, 5);
             EXPECT_EQ(c.total, 10);
         }},
        {"downloadProgress", [](FtpWrapper &w) { w.downloadProgressDataLength(int64_t(1) << 40, int64_t(3) << 40); },
         [](const DelegateCall &c) {
             // These values need more than 32 bits: cut to 32, both 1 << 40 and 3 << 40 would
             // arrive as 0.
             EXPECT_EQ(c.done, int64_t(1) << 40);
             EXPECT_EQ(c.total, int64_t(3) << 40);
         }},
        {"copyProgress", [](FtpWrapper &w) { w.copyProgressDataLength(1, 2); },
         [](const DelegateCall &c) { EXPECT_EQ(c.total, 2); }},
        {"moveProgress", [](FtpWrapper &w) { w.moveProgressDataLength(3, 4); },
         [](const DelegateCall &c) { EXPECT_EQ(c.done, 3); }},
        {"didCreateFolder", [](FtpWrapper &w) { w.didCreateFolderError("ftp://h/new", std::nullopt); },
         [](const DelegateCall &c) { EXPECT_EQ(c.text, "ftp://h/new"); }},
        {"didDeletePath", [=](FtpWrapper &w) { w.didDeletePathError(KQMetadataList{a}, std::nullopt); },
         [=](const DelegateCall &c) { EXPECT_EQ(c.entries, KQMetadataList{a}); }},
        {"didCopyFrom", [=](FtpWrapper &w) { w.didCopyFromToPathError(a, b, std::nullopt); },
         [=](const DelegateCall &c) {
             EXPECT_EQ(c.first, a);
             EXPECT_EQ(c.second, b);
         }},
        {"didMoveFrom", [=](FtpWrapper &w) { w.didMoveFromToPathError(nullptr, nullptr, err); },
         [=](const DelegateCall &c) {
             // After a failure the entries may be null, and they must reach the delegate as null
             // beside the error.
             EXPECT_EQ(c.first, nullptr);
             EXPECT_EQ(c.error, err);
         }},
        {"didRenameFrom", [=](FtpWrapper &w) { w.didRenameFromToError(a, b, std::nullopt); },
         [=](const DelegateCall &c) { EXPECT_EQ(c.second, b); }},
    };
}

} // namespace

TEST(FtpWrapperRelayTest, ResultsFromWorkerThreadsReachTheDelegateOnTheMainQueue)
{
    for (const auto &rc : relayCases()) {
        auto wrapper = FtpWrapper::initWithServerInfo(makeServer("h"));
        auto delegate = std::make_shared<RecordingDelegate>();
        wrapper->setDelegate(delegate);
        // The thread uses the case and the wrapper by reference, which holds because it is joined
        // before either goes away.
        std::thread worker([&] { rc.send(*wrapper); });
        // Once the thread has ended, the result has certainly been sent, so the empty list below
        // does not depend on timing.
        worker.join();
        // Nothing arrives before the main queue runs.
        EXPECT_TRUE(delegate->calls().empty()) << rc.name;
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !delegate->calls().empty(); }, 300)) << rc.name;
        // The wait stops at the first call. Draining the rest lets a result that was delivered
        // twice show up in the count.
        platform::MainLoop::drain();
        auto calls = delegate->calls();
        ASSERT_EQ(calls.size(), 1u) << rc.name;
        EXPECT_EQ(calls[0].name, rc.name);
        EXPECT_TRUE(calls[0].onMainThread) << rc.name;
        rc.check(calls[0]);
    }
}

// Sending comes before the cancel here, so the mark has to be looked at when the queued result
// runs, not only when it is sent. Cancelling a download drops results of every kind in the table,
// listings and uploads too.
TEST(FtpWrapperRelayTest, ResultQueuedBeforeACancelIsDropped)
{
    for (const auto &rc : relayCases()) {
        auto wrapper = FtpWrapper::initWithServerInfo(makeServer("h"));
        auto delegate = std::make_shared<RecordingDelegate>();
        wrapper->setDelegate(delegate);
        rc.send(*wrapper);
        wrapper->cancelDownload();
        // The queued result gets its chance to run here; without this the delegate would be empty
        // whether or not the cancel worked.
        platform::MainLoop::drain();
        EXPECT_TRUE(delegate->calls().empty()) << rc.name;
    }
}

TEST(FtpWrapperRelayTest, ResultKeepsTheWrapperAliveUntilItRan)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<FtpWrapper> weak;
    {
        auto wrapper = FtpWrapper::initWithServerInfo(makeServer("h"));
        wrapper->setDelegate(delegate);
        weak = wrapper;
        wrapper->didCreateFolderError("ftp://h/x", std::nullopt);
    }
    // The local owner is gone, so only the queued result can still hold the wrapper. An object
    // dropped by its owner can therefore still deliver what it has sent.
    EXPECT_FALSE(weak.expired());
    platform::MainLoop::drain();
    ASSERT_EQ(delegate->calls().size(), 1u);
    // Once the result has run, nothing holds the wrapper any more, so the queue causes no lasting
    // ownership.
    EXPECT_TRUE(weak.expired());
}

TEST(FtpWrapperRelayTest, NoDelegateOrAGoneDelegateGetsNothing)
{
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer("h"));
    wrapper->didListDirectoryError(KQMetadataList{}, std::nullopt); // no delegate at all
    auto delegate = std::make_shared<RecordingDelegate>();
    wrapper->setDelegate(delegate);
    // This result is queued while the delegate lives but runs after it is gone, so the delegate
    // must be looked up without being kept alive.
    wrapper->didListDirectoryError(KQMetadataList{}, std::nullopt);
    std::weak_ptr<RecordingDelegate> weak = delegate;
    delegate.reset();
    platform::MainLoop::drain();
    // The test held the only lasting reference: the wrapper does not own its delegate, and whoever
    // sets one must keep it.
    EXPECT_TRUE(weak.expired());

    // A delegate that implements only the listing hears listings and
    // nothing else.
    struct ListingOnly : WrapperPorxyDelegate {
        int listings = 0;
        void didListDirectoryError(const std::optional<KQMetadataList> &, const platform::OptError &) override
        {
            ++listings;
        }
    };
    auto listingOnly = std::make_shared<ListingOnly>();
    wrapper->setDelegate(listingOnly);
    for (const auto &rc : relayCases())
        rc.send(*wrapper);
    platform::MainLoop::drain();
    // The table holds two listing cases, one with entries and one with an error. The other results
    // end in the base class without effect.
    EXPECT_EQ(listingOnly->listings, 2);
}

TEST(FtpWrapperRelayTest, SignedInIsCalledAtOnceOnTheCallingThread)
{
    auto info = makeServer("h");
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    auto delegate = std::make_shared<RecordingDelegate>();
    wrapper->setDelegate(delegate);
    wrapper->didSignedInWithServerInfoError(info, std::nullopt);
    // The loop is not run before this, so the call must have happened inside the method itself.
    auto calls = delegate->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "didSignedInWithServerInfo");
    EXPECT_EQ(calls[0].text, info->serverID());

    // With the mark set, the direct path is silent as well, and the count stays at the one call
    // from before.
    wrapper->cancelUpload();
    wrapper->didSignedInWithServerInfoError(info, std::nullopt);
    EXPECT_EQ(delegate->calls().size(), 1u);
}

TEST(FtpWrapperRelayTest, CancelOperationsMarkTheWrapperForGood)
{
    using Cancel = void (FtpWrapper::*)();
    for (Cancel cancel : {&FtpWrapper::cancelDownload, &FtpWrapper::cancelUpload, &FtpWrapper::cancelListContents}) {
        auto wrapper = FtpWrapper::initWithServerInfo(makeServer("h"));
        EXPECT_FALSE(wrapper->cancelled());
        ((*wrapper).*cancel)();
        EXPECT_TRUE(wrapper->cancelled());
        // Clearing the mark has no effect once it is set, so work after a cancel needs a new
        // wrapper.
        wrapper->setCancelled(false);
        EXPECT_TRUE(wrapper->cancelled());
    }
}

TEST(FtpWrapperRelayTest, StreamWrapperUsesTheStreamHandleOfTheListingSession)
{
    auto info = makeServer("h");
    auto file = std::make_shared<KQMetadata>();
    file->path = "ftp://h/music/a.mp3";
    auto stream = FtpWrapper::initWithServerInfoWithStreamFile(info, file);
    auto plain = FtpWrapper::initWithServerInfo(info);
    // Without this, the comparisons below would also pass if both sides were null.
    ASSERT_NE(stream->getCURLSession(), nullptr);
    EXPECT_EQ(stream->getCURLSession(), plain->getCURLSession());
    // The wrapper made for a stream file gets no session of its own: it shares the one the listing
    // service hands out for this record, just as a plain wrapper does.
    EXPECT_EQ(stream->getCURLSession(), FolderListCURLSessionService::sharedInstance().CURLSessionByServerInfo(info));
}
