// The built program quits while the upload of an edited remote text runs
// (pyftpdlib reads uploads slowly): the server is left with part of the
// file; the next run offers the edit when the file is opened again, and
// "Upload Again" brings the server the whole edited file.
#include "platform/foundation/Container.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/ServerFormScript.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class RemoteSaveQuit : public ::testing::Test {
protected:
    testsupport::ProgramResult run(const std::string &name, const std::string &script)
    {
        const std::string file = container.dir().file(name);
        std::ofstream(file) << script;
        return testsupport::runProgramCollecting(
            {"env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY, "--home", container.home(), "--resources",
             platform::Container::shared().resourcesPath(), "--idiom", "iphone", "--ftp-port",
             std::to_string(testsupport::freeTcpPort()), "--stream-port", std::to_string(testsupport::freeTcpPort()),
             "--feed-url", "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/ads2/mordax.json",
             "--script", file});
    }
    testsupport::ScopedContainer container;
};

TEST_F(RemoteSaveQuit, AnEditWhoseUploadAQuitCutIsOfferedAndUploadedAtTheNextOpen)
{
    testsupport::PyFtpOptions slow;
    slow.uploadThrottleBytesPerSecond = 2000;
    testsupport::PyFtpServer server(slow);
    std::string original;
    for (int i = 0; i < 3000; ++i)
        original += "line " + std::to_string(i) + " of the notes\n";
    server.folder().write("notes.txt", original);

    // Added, opened, edited and saved; the quit comes while the server
    // still reads the upload.
    auto first = run("first.txt", "waitfor Photo Library\n" +
                                  testsupport::addAndOpenFtpServerLines(server.address(), server.user(), server.password()) +
                                  "waitfor notes.txt 60\n"
                                  "tap notes.txt\n"
                                  "waitfor \"| line 0 of the notes\" 60\n"
                                  "select 0\n"
                                  "edit EDITED-\n"
                                  "key -30001\n"
                                  "waitfor Saving\n"
                                  "quit\n");
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(first.out.find("\n! "), std::string::npos) << first.out;
    const std::string edited = "EDITED-" + original;
    ASSERT_TRUE(server.folder().read("notes.txt") != edited) << "the upload was not cut";

    // The server is fast again; the next open asks first.
    server.restart({});
    auto second = run("second.txt", "waitfor [FTP Servers]\n"
                                    "tap 1.0\n"
                                    "waitfor notes.txt 60\n"
                                    "tap notes.txt\n"
                                    "waitfor \"Changes Not Uploaded\" 60\n"
                                    "alert Upload Again\n"
                                    "waitfor \"| EDITED-line 0 of the notes\" 60\n"
                                    "waitgone Saving 120\n"
                                    "quit\n");
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("\n! "), std::string::npos) << second.out;
    EXPECT_TRUE(server.folder().read("notes.txt") == edited) << "the server holds " << server.folder().read("notes.txt").size()
                                                              << " bytes of " << edited.size();
}

} // namespace
