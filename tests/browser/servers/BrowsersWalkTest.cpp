// The walk through the built program, `mordax --browsers --script`, on the
// iPhone and on the iPad in landscape, against proftpd (FTP, and FTPS with
// the test CA set in the container beforehand) and sshd (whose unknown key
// the user trusts; its root is the host's "/", so the script walks down to
// the served folder): add a server in the form, open it, copy a file to the
// documents folder through the transfer screen, and find it in Local.
// Afterwards the copy is byte-identical with the served file and the record
// is in the database without its password.
#include "tests/browser/remote/RemoteBrowserTestKit.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include "remote/FtpWrapper.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/ServerInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using browsertest::queryDatabase;

// The program's transcript (standard output, then standard error) and its
// exit status. Names sort as people read them in this locale.
std::pair<int, std::string> runProgram(std::vector<std::string> args)
{
    args.insert(args.begin(), {"env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY});
    auto result = testsupport::runProgramCollecting(args);
    return {result.exitCode, result.out + result.err};
}

std::vector<std::string> pathComponents(const std::string &path)
{
    std::vector<std::string> out;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');)
        if (!part.empty())
            out.push_back(part);
    return out;
}

enum class Peer { Ftp, Ftps, Sftp };

struct WalkCase {
    const char *name;
    const char *idiomOptions;
    Peer peer;
};

class BrowsersWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(BrowsersWalk, AddAServerOpenItAndCopyAFileToLocal)
{
    const WalkCase &c = GetParam();
    testsupport::ScopedContainer container;
    const std::string contents = testsupport::randomBytes(300000, 26);

    std::unique_ptr<testsupport::ProftpdServer> proftpd;
    std::unique_ptr<testsupport::SshServer> sshd;
    std::string address, user, password, segment;
    std::vector<std::string> walkDown;
    if (c.peer == Peer::Sftp) {
        sshd = std::make_unique<testsupport::SshServer>();
        sshd->folder().write("walk.bin", contents);
        address = sshd->address();
        user = sshd->user();
        password = sshd->password();
        segment = "SFTP";
        walkDown = pathComponents(sshd->folder().path());
    } else {
        testsupport::ProftpdOptions options;
        options.implicitTls = c.peer == Peer::Ftps;
        options.chroot = true;
        proftpd = std::make_unique<testsupport::ProftpdServer>(options);
        proftpd->folder().write("walk.bin", contents);
        address = proftpd->address();
        user = proftpd->user();
        password = proftpd->password();
        segment = c.peer == Peer::Ftps ? "FTPS" : "FTP";
    }
    // The test CA is the user's private CA, set before the program starts.
    auto prefs = AppPreference::sharedAppPreference();
    prefs->load();
    prefs->setValueForKey(platform::PlistValue(testsupport::TestCertificates::shared().caFile()), kPrefFtpsExtraCAFile);
    ASSERT_TRUE(prefs->save());

    std::string script = "button Add New Server\n"
                         "type HOST:PORT " + address + "\n"
                         "type #-4 " + user + "\n"
                         "type #-5 " + password + "\n"
                         "tap " + segment + "\n"
                         "button Save\n"
                         "waitfor [FTP Servers]\n"
                         "tap 1.0\n";
    if (c.peer == Peer::Sftp)
        script += "waitfor Unknown Server Key 60\n"
                  "alert Trust\n";
    for (const auto &part : walkDown)
        script += "waitfor " + part + " 60\n"
                  "tap " + part + "\n";
    script += "waitfor walk.bin 60\n"
              "button Edit\n"
              "tap walk.bin\n"
              "button Copy to\n"
              "tap Local\n"
              "button Save\n"
              "waitfor [Recent Downloads] 120\n"
              "back\n"
              "button <home_bar.png>\n"
              "tap Local\n"
              "waitfor walk.bin 60\n"
              "screen\n";
    std::ofstream(container.dir().file("walk.txt")) << script;
    std::vector<std::string> args{"--browsers", "--home", container.home(), "--script", container.dir().file("walk.txt")};
    std::istringstream idiom(c.idiomOptions);
    for (std::string word; idiom >> word;)
        args.push_back(word);
    auto [status, out] = runProgram(args);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
    if (sshd) {
        EXPECT_NE(out.find(sshd->hostKeyFingerprint()), std::string::npos) << out;
    }
    // The password was never shown.
    EXPECT_EQ(out.find(password), std::string::npos) << out;

    EXPECT_EQ(testsupport::readFile(CommonUtils::getDocFolderPath() + "/walk.bin"), contents);
    auto info = queryDatabase("SELECT * FROM server_info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["display_name"], address);
    EXPECT_EQ(info[0]["protocol_type"], "4");
    std::string id = info[0]["server_uuid"];
    bool sawAddress = false;
    for (auto &row : queryDatabase("SELECT * FROM server_props WHERE server_uuid='" + id + "'")) {
        EXPECT_NE(row["key"], SMB_PASSWORD_KEY);
        EXPECT_EQ(row["value"].find(password), std::string::npos) << row["key"];
        sawAddress = sawAddress || (row["key"] == SMB_SERVER_ADDR_KEY && row["value"] == address);
    }
    EXPECT_TRUE(sawAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, BrowsersWalk,
    ::testing::Values(WalkCase{"iPhoneFtp", "--idiom iphone", Peer::Ftp},
                      WalkCase{"iPhoneFtps", "--idiom iphone", Peer::Ftps},
                      WalkCase{"iPhoneSftp", "--idiom iphone", Peer::Sftp},
                      WalkCase{"iPadLandscapeFtp", "--idiom ipad --orientation landscape", Peer::Ftp},
                      WalkCase{"iPadLandscapeFtps", "--idiom ipad --orientation landscape", Peer::Ftps},
                      WalkCase{"iPadLandscapeSftp", "--idiom ipad --orientation landscape", Peer::Sftp}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
