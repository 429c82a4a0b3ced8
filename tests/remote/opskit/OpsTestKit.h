// Helpers of the stream-read, remote-command and proxy tests: a fresh
// container per test and server records pointed at the real test peers
// (SFTP with the peer's host key in the known-hosts file).
//
// Threads: the test's thread.
#pragma once

#include "tests/support/common/ScopedContainer.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <string>

namespace testsupport {
class ProftpdServer;
class PyFtpServer;
class SshServer;
} // namespace testsupport

namespace opstest {

// libcurl's global initialisation, once per process (the application does
// it at launch).
void initCurlOnce();

// A record of the FTP family with a fresh identifier (so fresh sessions).
ServerInfoPtr makeServer(const std::string &address, const char *protocol, const std::string &user,
                         const std::string &password);

// A remote entry for a URL text.
KQMetadataPtr remoteEntry(const std::string &url, bool isDir = false, uint64_t size = 0);

// A fresh container for one test; restores everything when it goes away.
class OpsTestHome {
public:
    // Trusts the test CA for FTPS.
    OpsTestHome();
    ~OpsTestHome();
    OpsTestHome(const OpsTestHome &) = delete;
    OpsTestHome &operator=(const OpsTestHome &) = delete;

    const testsupport::ScopedContainer &container() const { return container_; }

    ServerInfoPtr serverFor(const testsupport::ProftpdServer &server) const;
    ServerInfoPtr serverFor(const testsupport::PyFtpServer &server) const;
    // Also records the server's host key in the known-hosts file.
    ServerInfoPtr serverFor(const testsupport::SshServer &server) const;

private:
    testsupport::ScopedContainer container_;
};

} // namespace opstest
