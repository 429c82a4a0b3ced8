// Names that begin with a space in Windows-form listings, against real
// servers: proftpd's "ListStyle Windows" (24-hour clock, two-digit year) and
// a scripted server answering LIST in IIS's four-digit-year form. " lead.txt"
// and "lead.txt" lie side by side: each lists under its own name, a download
// of either brings its own bytes, and a delete removes only the one asked.
#include "platform/dispatch/MainLoop.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace remotetest;
using testsupport::ProftpdOptions;
using testsupport::ProftpdServer;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;

namespace {

// The names differ only in the leading space. The byte strings differ in length as well, 22
// against 13, so a listed size alone already tells which of the two files an entry stands for.
const std::string kLeading = " lead.txt";
const std::string kPlain = "lead.txt";
const std::string kLeadingBytes = "the one with the space";
const std::string kPlainBytes = "the plain one";

// A server holding both files, whatever its kind.
struct WindowsPeer {
    std::unique_ptr<ProftpdServer> proftpd;
    std::unique_ptr<PyFtpServer> pyftpd;
    ServerInfoPtr info;
    std::string url;
    // Borrowed from whichever server was started, so it is valid only while this struct lives. It
    // stays null until a layout's start has run.
    const testsupport::ServedFolder *folder = nullptr;
};

// One way to start a server. start has to fill in info, url and folder, because the test uses all
// three straight after it, without a null check.
struct Layout {
    const char *name;
    std::function<void(WindowsPeer &, const RemoteTestHome &)> start;
};

// Yields an empty string when the file can't be opened, so a download that wrote nothing fails the
// comparison with the expected bytes.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class WindowsListingNames : public ::testing::TestWithParam<Layout> {};

TEST_P(WindowsListingNames, ANameThatBeginsWithASpaceIsItsOwnFile)
{
    RemoteTestHome home;
    WindowsPeer peer;
    GetParam().start(peer, home);
    peer.folder->write(kLeading, kLeadingBytes);
    peer.folder->write(kPlain, kPlainBytes);

    platform::OptError error;
    auto entries = FtpWrapper::initWithServerInfo(peer.info)
                       ->contentsOfDirectoryAtPathSyncError(remoteEntry(peer.url, true), &error);
    ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
    // If the space were trimmed while parsing, both entries would be called "lead.txt" and the
    // lookup of the leading name would come back empty.
    auto leading = entryNamed(*entries, kLeading);
    auto plain = entryNamed(*entries, kPlain);
    ASSERT_TRUE(leading);
    ASSERT_TRUE(plain);
    EXPECT_EQ(leading->fileSizeInBytes, kLeadingBytes.size());
    EXPECT_EQ(plain->fileSizeInBytes, kPlainBytes.size());

    // Opening or downloading either brings its own bytes.
    testsupport::TempDir local;
    // Each round gets its own delegate and wrapper, so the count of "download" answers starts at
    // zero and the first file's answer can't end the second file's wait.
    for (const auto &[entry, bytes] : {std::pair{leading, kLeadingBytes}, std::pair{plain, kPlainBytes}}) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto wrapper = FtpWrapper::initWithServerInfo(peer.info);
        wrapper->setDelegate(delegate);
        // The size keeps the targets apart: "copy22" and "copy13".
        const std::string target = local.file("copy" + std::to_string(bytes.size()));
        wrapper->startDownloadSaveTo(entry, target);
        // Has to be an ASSERT: front() below is undefined on an empty list of calls.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return delegate->count("download") > 0; }, 120));
        const auto done = delegate->callsNamed("download").front();
        // The message is built only when the expectation fails, that is when an error is present,
        // so the dereference never meets an empty one.
        EXPECT_FALSE(done.error) << entry->name << ": " << done.error->localizedDescription;
        EXPECT_EQ(readFile(target), bytes) << entry->name;
    }

    // Deleting the one with the space removes it and nothing else.
    auto wrapper = FtpWrapper::initWithServerInfo(peer.info);
    bool deleted = false;
    platform::OptError deleteError;
    // Hands the answer to the test's local variables through raw pointers. The error is stored
    // before the flag, so it is in place once the wait sees the flag.
    struct DeleteWaiter : WrapperPorxyDelegate {
        bool *done;
        platform::OptError *error;
        void didDeletePathError(const std::optional<KQMetadataList> &, const platform::OptError &e) override
        {
            *error = e;
            *done = true;
        }
    };
    auto waiter = std::make_shared<DeleteWaiter>();
    waiter->done = &deleted;
    waiter->error = &deleteError;
    wrapper->setDelegate(waiter);
    wrapper->delete_({leading});
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return deleted; }, 120));
    EXPECT_FALSE(deleteError) << deleteError->localizedDescription;
    // Checked in the served folder rather than by a new listing: the scripted server's LIST text
    // is fixed and would go on showing both names.
    EXPECT_FALSE(peer.folder->exists(kLeading));
    ASSERT_TRUE(peer.folder->exists(kPlain));
    EXPECT_EQ(peer.folder->read(kPlain), kPlainBytes);
}

// The last argument takes each test's suffix from Layout::name, so the names have to be unique and
// made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowsListingNames,
    ::testing::Values(
        Layout{"ProftpdTwentyFourHour",
               [](WindowsPeer &peer, const RemoteTestHome &home) {
                   ProftpdOptions options;
                   options.windowsListing = true;
                   peer.proftpd = std::make_unique<ProftpdServer>(options);
                   peer.info = home.serverFor(*peer.proftpd);
                   peer.url = peer.proftpd->url();
                   peer.folder = &peer.proftpd->folder();
               }},
        Layout{"IisFourDigitYear",
               [](WindowsPeer &peer, const RemoteTestHome &home) {
                   PyFtpOptions options;
                   // MLSD is a machine-readable listing that would bypass the text below, so the
                   // client has to be left with LIST.
                   options.noMlsd = true;
                   // One space separates size and name. "22  lead.txt" has two, so the second
                   // belongs to the name, while "13 lead.txt" has none to spare.
                   options.listText = "12-16-2026  07:26PM                   " + std::to_string(kLeadingBytes.size()) +
                                      "  lead.txt\r\n"
                                      "12-16-2026  07:26PM                   " + std::to_string(kPlainBytes.size()) +
                                      " lead.txt\r\n";
                   peer.pyftpd = std::make_unique<PyFtpServer>(options);
                   peer.info = home.serverFor(*peer.pyftpd);
                   peer.url = peer.pyftpd->url();
                   peer.folder = &peer.pyftpd->folder();
               }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
