// A text saved in the pane while another road works on its file: a Delete,
// Rename or Move made while the save writes waits for it and ends as the
// user asked, with the edit under the name the file has then; the built-in
// server's DELE is refused as busy; and a rename made while the pane still
// reads the file leaves the pane saving under the new name.
#include "TextViewerFixture.h"

#include "server/FtpAccount.h"
#include "server/FtpServer.h"
#include "server/FtpServerService.h"

#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/security/SecretDigest.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace viewertest;

constexpr double kLimit = 300; // seconds; only stops a hang

// Holds back, on its worker, what a test hook is called for, until release().
class Gate {
public:
    std::function<void(const std::string &)> hook()
    {
        return [this](const std::string &) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    int held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

bool poolIdle()
{
    platform::MainLoop::drain();
    auto &pool = platform::dispatch::ThreadPool::shared();
    return pool.busyCount() == 0 && pool.pendingCount() == 0;
}

// A text larger than the pane writes on the main thread.
std::string largeText()
{
    std::string bytes;
    const std::string line = "a line of a text saved while another road works on its file\n";
    while (bytes.size() < 2 * DetailViewController::kBackgroundTextReadBytes) bytes += line;
    return bytes;
}

// One command on a logged-in control connection of the built-in server;
// answers its reply line. The loop is pumped meanwhile.
std::string serverCommand(uint16_t port, const std::string &line)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = testsupport::loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "no connection";
    }
    const std::string sent = "USER ada\r\nPASS pw\r\n" + line + "\r\n";
    (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    std::string text;
    auto replies = [&] {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) text.append(buf, size_t(n));
        // The greeting, the 331 and the 230, then the command's reply.
        size_t lines = 0;
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
        return lines >= 4;
    };
    platform::MainLoop::runUntil(replies, kLimit);
    ::close(fd);
    size_t start = 0;
    for (int i = 0; i < 3 && start != std::string::npos; ++i)
        start = text.find("\r\n", start) == std::string::npos ? std::string::npos : text.find("\r\n", start) + 2;
    if (start == std::string::npos)
        return text;
    return text.substr(start, text.find("\r\n", start) - start);
}

class SaveAgainstOtherRoads : public TextViewerTest {
protected:
    void TearDown() override
    {
        DetailViewController::setTextWriteHookForTesting(nullptr);
        DetailViewController::setTextReadHookForTesting(nullptr);
        platform::MainLoop::runUntil(poolIdle, kLimit);
        TextViewerTest::TearDown();
    }
    DetailViewControllerPtr paneShowing(const std::string &file)
    {
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return pane->textReaderView() && !pane->textReadRunning() &&
                                                              pane->textReaderView()->textStorage()->length() > 0; },
                                                 kLimit));
        return pane;
    }
};

} // namespace

// The save is held on its worker with the file's claim; the other road
// starts meanwhile (on a worker, as the list's jobs run, or as a client's
// command on the main loop); then the save goes on. The end state is the one
// the user asked for last, and the edit is where the user will look for it.
TEST_F(SaveAgainstOtherRoads, ADeleteRenameOrMoveDuringASaveEndsAsAskedWithTheEditUnderTheNewName)
{
    enum class Road { Delete, Rename, Move, ServerDele };
    struct Case {
        const char *what;
        Road road;
    };
    const std::vector<Case> cases = {
        {"Delete", Road::Delete},
        {"Rename", Road::Rename},
        {"Move", Road::Move},
        {"the server's DELE", Road::ServerDele},
    };
    struct WorkFactor {
        unsigned saved = platform::SecretDigest::workFactor();
        ~WorkFactor() { platform::SecretDigest::setWorkFactor(saved); }
    } workFactor;
    platform::SecretDigest::setWorkFactor(1000);
    ASSERT_TRUE(FtpAccount::setAccount("ada", "pw"));
    auto config = FtpServerService::makeConfig("127.0.0.1", 0);
    config.failedLoginDelay = 0;
    auto server = FtpServer::create(platform::MainLoop::ioContext(), std::move(config));
    ASSERT_FALSE(server->start());
    const std::string bytes = largeText();

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = docs("saved.txt");
        std::filesystem::create_directories(docs("sub"));
        const std::string renamed = c.road == Road::Move ? docs("sub/saved.txt") : docs("renamed.txt");
        spit(file, bytes);
        auto pane = paneShowing(file);
        pane->textReaderView()->replaceRangeWithText({0, 0}, "!");

        Gate gate;
        DetailViewController::setTextWriteHookForTesting(gate.hook());
        pane->saveFile();
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return gate.held() == 1; }, kLimit));

        std::atomic<bool> roadEnded{false};
        std::thread road;
        std::string reply;
        if (c.road == Road::Delete) {
            road = std::thread([&] {
                platform::FileCoordinator().coordinateWritingItemAtURL(
                    file, platform::FileCoordinator::WritingForDeleting,
                    [](const std::string &p) { (void)platform::fs::removeItem(p); });
                roadEnded = true;
            });
        } else if (c.road == Road::Rename || c.road == Road::Move) {
            road = std::thread([&] {
                platform::FileCoordinator().coordinateWritingItemAtURLWritingItemAtURL(
                    file, platform::FileCoordinator::WritingForDeleting, renamed,
                    platform::FileCoordinator::WritingForReplacing,
                    [](const std::string &from, const std::string &to) { (void)platform::fs::moveItem(from, to); });
                roadEnded = true;
            });
        } else {
            reply = serverCommand(server->portNumber(), "DELE /saved.txt");
            roadEnded = true;
        }
        // The road waits for the save's claim (or was answered at once).
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return roadEnded.load() || platform::FileCoordinator::waitingAccesses() == 1; }, kLimit));
        EXPECT_EQ(roadEnded.load(), c.road == Road::ServerDele) << "the road did not wait for the save";
        gate.release();
        if (road.joinable()) road.join();
        // The list tells the pane of a rename or move once it is done.
        if (c.road == Road::Rename || c.road == Road::Move) pane->localItemMovedFromTo(file, renamed);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing() && poolIdle(); }, kLimit));
        DetailViewController::setTextWriteHookForTesting(nullptr);

        switch (c.road) {
        case Road::Delete:
            EXPECT_FALSE(platform::fs::existsAtPath(file)) << "the save made the deleted file again";
            break;
        case Road::Rename:
        case Road::Move:
            EXPECT_FALSE(platform::fs::existsAtPath(file)) << "the save wrote under the old name";
            EXPECT_TRUE(slurp(renamed) == "!" + bytes) << "the edit is not under the new name";
            // The next edit and save go there too.
            pane->textReaderView()->replaceRangeWithText({0, 0}, "?");
            pane->saveFile();
            ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing() && poolIdle(); },
                                                     kLimit));
            EXPECT_TRUE(slurp(renamed) == "?!" + bytes);
            EXPECT_FALSE(platform::fs::existsAtPath(file));
            break;
        case Road::ServerDele:
            EXPECT_EQ(reply.substr(0, 4), "450 ") << reply;
            EXPECT_TRUE(slurp(file) == "!" + bytes) << "the refused DELE changed the file";
            break;
        }
        EXPECT_TRUE(visibleAlerts().empty());
        std::filesystem::remove_all(docs("sub"));
        std::filesystem::remove(file);
        std::filesystem::remove(renamed);
    }
    server->stopFtpServer();
}

// The file is renamed while the pane still reads it: the pane follows, and
// the next save writes the edit under the new name (not the encoding
// message, and nothing under the old name).
TEST_F(SaveAgainstOtherRoads, ARenameWhileThePaneReadsLeavesThePaneSavingUnderTheNewName)
{
    const std::string file = docs("read.txt");
    const std::string renamed = docs("renamed.txt");
    const std::string bytes = largeText();
    spit(file, bytes);
    Gate gate;
    DetailViewController::setTextReadHookForTesting(gate.hook());
    auto pane = paneFor(file);
    pane->showContentsOfFileWithContentsOffset(file, 0);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return gate.held() == 1; }, kLimit));
    ASSERT_FALSE(platform::fs::moveItem(file, renamed));
    pane->localItemMovedFromTo(file, renamed);
    gate.release();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return !pane->textReadRunning() && pane->textReaderView()->textStorage()->length() > 0; }, kLimit));

    pane->textReaderView()->replaceRangeWithText({0, 0}, "!");
    pane->saveFile();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing() && poolIdle(); }, kLimit));
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_TRUE(slurp(renamed) == "!" + bytes) << "the edit is not under the new name";
    EXPECT_FALSE(platform::fs::existsAtPath(file));
    EXPECT_FALSE(pane->textHasUnsavedChanges());
}

// The folder holding the shown text is being moved to another file system
// (a small disk mounted in the container: the move copies, then removes the
// source) when Save is tapped: the save waits for the move instead of
// writing into the folder being removed, and, the pane having followed the
// move, writes the edit under the new place. Nothing is lost, and no message
// says otherwise. A small text and a large one take the same road.
TEST_F(SaveAgainstOtherRoads, ASaveDuringAMoveToAnotherDiskWaitsAndWritesTheEditInTheMovedFolder)
{
    testsupport::TempDir work;
    testsupport::SmallDisk disk(work.path() + "/other", 64 * 1024 * 1024);
    if (!disk.active())
        GTEST_SKIP() << "a small disk cannot be mounted here: " << disk.why();
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a large text" : "a small text");
        const std::string folder = docs("box");
        const std::string moved = disk.folder() + "/box";
        std::filesystem::create_directories(folder);
        const std::string bytes = large ? largeText() : std::string("a small text\n");
        spit(folder + "/notes.txt", bytes);
        auto pane = paneShowing(folder + "/notes.txt");
        pane->textReaderView()->replaceRangeWithText({0, 0}, "!");

        // The move as the list runs it, held between its copy and the
        // removal of the source (what a move to another disk does); the
        // pane is told on the main queue once the folder has moved, before
        // the claims are let go.
        Gate gate;
        auto hold = gate.hook();
        std::weak_ptr<DetailViewController> weakPane = pane;
        std::thread move([&] {
            platform::FileCoordinator().coordinateWritingItemAtURLWritingItemAtURL(
                folder, platform::FileCoordinator::WritingForDeleting, moved,
                platform::FileCoordinator::WritingForReplacing, [&](const std::string &from, const std::string &to) {
                    if (platform::fs::copyItem(from, to)) return;
                    hold(from);
                    if (platform::fs::removeItem(from)) return;
                    platform::dispatch::async(platform::dispatch::main(), [weakPane, from, to] {
                        if (auto shown = weakPane.lock()) shown->localItemMovedFromTo(from, to);
                    });
                });
        });
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return gate.held() == 1; }, kLimit));
        pane->saveFile();
        EXPECT_TRUE(platform::MainLoop::runUntil(
            [&] { return !pane->savingFileProcessing() || platform::FileCoordinator::waitingAccesses() == 1; },
            kLimit));
        gate.release();
        move.join();
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing() && poolIdle(); }, kLimit));

        EXPECT_TRUE(visibleAlerts().empty());
        EXPECT_FALSE(platform::fs::existsAtPath(folder)) << "the save made the moved folder again";
        EXPECT_TRUE(slurp(moved + "/notes.txt") == "!" + bytes) << "the edit is not in the moved folder";
        EXPECT_FALSE(pane->textHasUnsavedChanges());
        dismissAlerts();
        std::filesystem::remove_all(moved);
    }
}
