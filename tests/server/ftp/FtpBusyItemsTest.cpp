// The built-in server and the application's other roads on one item: a
// command that would remove, rename or write into a folder an archive is
// being extracted into, or a folder holding it, is answered 450 under every
// spelling and the extraction ends whole; an upload in progress is waited
// for by a move of its folder to another disk and arrives in the moved
// folder.
#include "server/FtpAccount.h"
#include "server/FtpServer.h"
#include "server/FtpServerService.h"

#include "browser/FileCompressor.h"
#include "util/AppPreference.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/security/SecretDigest.h"

#include "FtpTestSupport.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/Programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::MainLoop;

namespace {

constexpr double kLimit = 300; // seconds; only stops a hang

// A logged-in control connection whose replies are read while the loop is
// pumped.
class Client {
public:
    Client(uint16_t port, const std::string &user)
    {
        fd_ = ftptest::FtpClient::connectTo(port);
        send("USER " + user);
        send("PASS pw");
        EXPECT_TRUE(waitFor("230 ")) << text_;
    }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void send(const std::string &line) { ftptest::FtpClient::writeAll(fd_, line + "\r\n"); }
    const std::string &received()
    {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            text_.append(buf, size_t(n));
        return text_;
    }
    bool waitFor(const std::string &needle)
    {
        return MainLoop::runUntil([&] { return received().find(needle) != std::string::npos; }, kLimit);
    }
    // The first reply line after the one that starts with `after`, once it
    // has come.
    std::string replyAfter(const std::string &after)
    {
        auto line = [&]() -> std::optional<std::string> {
            size_t at = received().find("\r\n" + after);
            if (at == std::string::npos) return std::nullopt;
            size_t start = text_.find("\r\n", at + 2);
            if (start == std::string::npos) return std::nullopt;
            size_t end = text_.find("\r\n", start + 2);
            if (end == std::string::npos) return std::nullopt;
            return text_.substr(start + 2, end - start - 2);
        };
        MainLoop::runUntil([&] { return line().has_value(); }, kLimit);
        return line().value_or(std::string());
    }
    // Sends a command and answers its reply line, once a line has come.
    std::string command(const std::string &line)
    {
        const size_t before = received().size();
        send(line);
        MainLoop::runUntil([&] { return received().find("\r\n", before) != std::string::npos; }, kLimit);
        const size_t end = text_.find("\r\n", before);
        return end == std::string::npos ? std::string() : text_.substr(before, end - before);
    }

private:
    int fd_ = -1;
    std::string text_;
};

class FtpBusyItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedWorkFactor = platform::SecretDigest::workFactor();
        platform::SecretDigest::setWorkFactor(1000);
        AppPreference::sharedAppPreference()->load();
        ASSERT_TRUE(FtpAccount::setAccount("ivy", "pw"));
        auto cfg = FtpServerService::makeConfig("127.0.0.1", 0);
        cfg.failedLoginDelay = 0;
        root = cfg.rootFolder;
        server = FtpServer::create(MainLoop::ioContext(), std::move(cfg));
        ASSERT_FALSE(server->start());
    }
    void TearDown() override
    {
        if (server)
            server->stopFtpServer();
        MainLoop::drain();
        platform::SecretDigest::setWorkFactor(savedWorkFactor);
    }

    testsupport::ScopedContainer container;
    unsigned savedWorkFactor = 0;
    std::string root;
    std::shared_ptr<FtpServer> server;
};

// A zip of count small entries "f00000.txt"..., written by Python's zipfile.
int makeZip(const std::string &zip, int count)
{
    return testsupport::runProgramCollecting({"/usr/bin/python3", "-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                    "    for i in range(int(sys.argv[2])):\n"
                                    "        z.writestr('f%05d.txt' % i, 'entry %d' % i)\n",
                                    zip, std::to_string(count)})
        .exitCode;
}

} // namespace

// Documents/real/pack.zip is being extracted into Documents/real/pack, and
// Documents/alias is a link to real. The extraction has made and claimed
// its folder and waits, held, for the archive: whatever a client sends to
// remove, rename or write into pack or a folder holding it, by any spelling,
// is answered 450 and changes nothing, and the extraction then ends whole.
TEST_F(FtpBusyItemsTest, CommandsOnAFolderBeingExtractedIntoAreAnsweredBusyAndTheExtractionEndsWhole)
{
    constexpr int kEntries = 300;
    ASSERT_TRUE(fs::create_directories(root + "/real"));
    ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/alias").c_str()), 0);
    const std::string zip = root + "/real/pack.zip";
    ASSERT_EQ(makeZip(zip, kEntries), 0);
    ftptest::writeFile(root + "/elsewhere.txt", "kept\n");

    auto held = std::make_unique<testsupport::HeldWrite>(zip);
    std::optional<std::string> made;
    std::atomic<bool> ended{false};
    std::thread extraction([&] {
        made = FileCompressor().decompressFile(zip, root + "/real");
        ended = true;
    });
    struct Join {
        std::unique_ptr<testsupport::HeldWrite> &held;
        std::thread &thread;
        ~Join()
        {
            if (held) held->release();
            if (thread.joinable()) thread.join();
        }
    } join{held, extraction};
    // Made and claimed its folder, and waits for the archive.
    EXPECT_TRUE(MainLoop::runUntil(
        [&] { return ended.load() || platform::FileCoordinator::waitingAccesses() == 1; }, kLimit));
    ASSERT_FALSE(ended.load()) << "the extraction did not wait for the archive";
    ASSERT_TRUE(fs::is_directory(root + "/real/pack"));

    struct Case {
        const char *what;
        std::vector<std::string> commands; // the last one's reply is checked
    };
    const std::vector<Case> cases = {
        {"DELE of the folder", {"DELE /real/pack"}},
        {"DELE of the folder above", {"DELE /real"}},
        {"DELE through a link", {"DELE /alias/pack"}},
        {"RMD of the folder", {"RMD /real/pack"}},
        {"RMD of the folder above", {"RMD /real"}},
        {"RMD through a link", {"RMD /alias/pack"}},
        {"RNFR of the folder", {"RNFR /real/pack"}},
        {"RNFR of the folder above", {"RNFR /real"}},
        {"RNFR through a link", {"RNFR /alias/pack"}},
        {"RNTO into the folder", {"RNFR /elsewhere.txt", "RNTO /real/pack/elsewhere.txt"}},
        {"RNTO into it from the folder above", {"CWD /real", "RNFR /elsewhere.txt", "RNTO pack/elsewhere.txt"}},
        {"RNTO into it through a link", {"RNFR /elsewhere.txt", "RNTO /alias/pack/elsewhere.txt"}},
        {"STOR into the folder", {"EPSV", "STOR /real/pack/new.txt"}},
        {"STOR into it from the folder above", {"CWD /real", "EPSV", "STOR pack/new.txt"}},
        {"STOR into it through a link", {"EPSV", "STOR /alias/pack/new.txt"}},
        {"MKD in the folder", {"MKD /real/pack/sub"}},
        {"MKD in it from the folder above", {"CWD /real", "MKD pack/sub"}},
        {"MKD in it through a link", {"MKD /alias/pack/sub"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Client client(server->portNumber(), "ivy");
        std::string reply;
        for (const auto &line : c.commands)
            reply = client.command(line);
        EXPECT_EQ(reply.substr(0, 4), "450 ") << reply;
        EXPECT_NE(reply.find("Busy"), std::string::npos) << reply;
    }

    held->release();
    extraction.join();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, root + "/real/pack");
    const auto names = platform::fs::contentsOfDirectory(root + "/real/pack").value_or(std::vector<std::string>{});
    EXPECT_EQ(names.size(), size_t(kEntries));
    EXPECT_EQ(ftptest::readFile(root + "/real/pack/f00299.txt"), "entry 299");
    EXPECT_EQ(ftptest::readFile(root + "/elsewhere.txt"), "kept\n");
    EXPECT_FALSE(fs::exists(root + "/real/pack/new.txt"));
    EXPECT_FALSE(fs::exists(root + "/real/pack/sub"));

    // Once the extraction is over, the same commands are carried out.
    Client after(server->portNumber(), "ivy");
    EXPECT_EQ(after.command("RNFR /real/pack").substr(0, 4), "350 ");
    EXPECT_EQ(after.command("RNTO /moved").substr(0, 4), "250 ");
    EXPECT_EQ(after.command("DELE /moved").substr(0, 4), "250 ");
    EXPECT_FALSE(fs::exists(root + "/moved"));
}

// A folder moved to another file system (a small disk mounted in the
// container) while a client uploads into it: the move, which copies and then
// removes the source, waits for the upload, and the uploaded file arrives in
// the moved folder whole instead of being removed with the source.
TEST_F(FtpBusyItemsTest, AMoveToAnotherDiskWaitsForAnUploadIntoTheFolderAndTakesItAlong)
{
    testsupport::TempDir work;
    testsupport::SmallDisk disk(work.path() + "/other", 64 * 1024 * 1024);
    if (!disk.active())
        GTEST_SKIP() << "a small disk cannot be mounted here: " << disk.why();
    ASSERT_TRUE(fs::create_directories(root + "/box"));
    ftptest::writeFile(root + "/box/old.txt", "old\n");

    Client client(server->portNumber(), "ivy");
    const std::string epsv = client.command("EPSV");
    ASSERT_EQ(epsv.substr(0, 4), "229 ") << epsv;
    int data = ftptest::FtpClient::connectTo(uint16_t(std::stoi(epsv.substr(epsv.find("(|||") + 4))));
    ASSERT_GE(data, 0);
    ASSERT_EQ(client.command("STOR /box/new.bin").substr(0, 4), "150 ");
    const std::string payload(300'000, 'u');
    ftptest::FtpClient::writeAll(data, payload.substr(0, 100'000));

    // The move as the application's Move runs it, on a worker.
    const std::string moved = disk.folder() + "/box";
    platform::OptError moveError;
    std::atomic<bool> moveEnded{false};
    std::thread move([&] {
        platform::FileCoordinator().coordinateWritingItemAtURLWritingItemAtURL(
            root + "/box", platform::FileCoordinator::WritingForDeleting, moved,
            platform::FileCoordinator::WritingForReplacing,
            [&](const std::string &from, const std::string &to) { moveError = platform::fs::moveItem(from, to); });
        moveEnded = true;
    });
    EXPECT_TRUE(MainLoop::runUntil(
        [&] { return moveEnded.load() || platform::FileCoordinator::waitingAccesses() == 1; }, kLimit));
    EXPECT_FALSE(moveEnded.load()) << "the move did not wait for the upload";
    ftptest::FtpClient::writeAll(data, payload.substr(100'000));
    ::close(data);
    EXPECT_EQ(client.replyAfter("150 "), "226 Transfer complete.");
    move.join();
    EXPECT_FALSE(moveError) << moveError->localizedDescription;
    EXPECT_FALSE(fs::exists(root + "/box"));
    // Compared whole, not by gtest's diff of the bytes.
    EXPECT_TRUE(ftptest::readFile(moved + "/new.bin") == payload) << "the upload is not whole in the moved folder";
    EXPECT_EQ(ftptest::readFile(moved + "/old.txt"), "old\n");
}
