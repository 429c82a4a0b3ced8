/*
 * Builds server records and remote entries that point the client at local test peers, and prepares
 * the settings a test needs. An OpsTestHome initialises libcurl and stores the test CA's path in
 * the shared preferences, and its destructor removes that key. The serverFor overloads choose the
 * protocol for their kind of peer and hand over to makeServer. The preference is shared, so of two
 * homes alive at once, the first to go takes the CA setting from the other.
 */
#include "tests/remote/opskit/OpsTestKit.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"
#include "util/AppPreference.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

namespace opstest {

void initCurlOnce()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the initialisation has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

ServerInfoPtr makeServer(const std::string &address, const char *protocol, const std::string &user,
                         const std::string &password)
{
    static std::atomic<int> counter{0};
    auto info = ServerInfo::init();
    // Process 4242 gives OPS-SERVER-4242-1, then OPS-SERVER-4242-2; the process number keeps test
    // programs running side by side apart.
    info->setServerID("OPS-SERVER-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    info->setProtocolType(ServerProtocolFTP);
    info->setDisplayName("Test server");
    info->setValueForKey(address, SMB_SERVER_ADDR_KEY);
    info->setValueForKey(std::string(protocol), SETTING_FTP_PROTOCOL_KEY);
    info->setValueForKey(user, SMB_USER_NAME_KEY);
    info->setValueForKey(password, SMB_PASSWORD_KEY);
    return info;
}

KQMetadataPtr remoteEntry(const std::string &url, bool isDir, uint64_t size)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = url;
    e->isDir = isDir;
    e->fileSizeInBytes = size;
    e->name = platform::path::lastPathComponent(url);
    return e;
}

OpsTestHome::OpsTestHome()
{
    initCurlOnce();
    AppPreference::sharedAppPreference()->setValueForKey(
        platform::PlistValue(testsupport::TestCertificates::shared().caFile()), kPrefFtpsExtraCAFile);
}

OpsTestHome::~OpsTestHome()
{
    AppPreference::sharedAppPreference()->removeValueForKey(kPrefFtpsExtraCAFile);
}

ServerInfoPtr OpsTestHome::serverFor(const testsupport::ProftpdServer &server) const
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool tls = server.url().rfind("ftps://", 0) == 0;
    return makeServer(server.address(), tls ? SETTING_PROTOCOL_FTPS : SETTING_PROTOCOL_FTP, server.user(),
                      server.password());
}

ServerInfoPtr OpsTestHome::serverFor(const testsupport::PyFtpServer &server) const
{
    return makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
}

ServerInfoPtr OpsTestHome::serverFor(const testsupport::SshServer &server) const
{
    // Appending keeps the keys of servers recorded earlier. The temporary stream closes at the end
    // of the statement, so the line is written before the record is returned.
    std::ofstream(KnownHosts::filePath(), std::ios::app) << server.knownHostsLine() << "\n";
    return makeServer(server.address(), SETTING_PROTOCOL_SFTP, server.user(), server.password());
}

} // namespace opstest
