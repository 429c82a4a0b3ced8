// One running test peer of the remote-command tests (pyftpdlib, proftpd over
// FTP or implicit FTPS, OpenSSH's SFTP), the server record pointed at it, the
// URL of the folder it serves and a wrapper for it. Shared by the command-line
// tests (tests/remote/commands) and the operation tests.
//
// Threads: the test's thread.
#pragma once

#include "remote/FtpWrapper.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"

#include <memory>
#include <string>

namespace remotetest {

enum class PeerKind { PyFtp, Proftpd, Ftps, Sftp };

inline std::string peerKindName(PeerKind k)
{
    switch (k) {
    case PeerKind::PyFtp: return "pyftpdlib";
    case PeerKind::Proftpd: return "proftpd";
    case PeerKind::Ftps: return "proftpd_ftps";
    case PeerKind::Sftp: return "sshd";
    }
    return "?";
}

struct ServerPeer {
    // proftpdOptions serve Proftpd and Ftps (whose TLS the kind decides).
    ServerPeer(PeerKind k, const RemoteTestHome &home, testsupport::PyFtpOptions options = {},
               testsupport::ProftpdOptions proftpdOptions = {})
        : kind(k)
    {
        switch (kind) {
        case PeerKind::PyFtp:
            pyftpd = std::make_unique<testsupport::PyFtpServer>(options);
            info = home.serverFor(*pyftpd);
            folderURL = pyftpd->url();
            folder = &pyftpd->folder();
            break;
        case PeerKind::Proftpd:
        case PeerKind::Ftps: {
            proftpdOptions.implicitTls = kind == PeerKind::Ftps;
            proftpd = std::make_unique<testsupport::ProftpdServer>(proftpdOptions);
            info = home.serverFor(*proftpd);
            folderURL = proftpd->url();
            folder = &proftpd->folder();
            break;
        }
        case PeerKind::Sftp:
            sshd = std::make_unique<testsupport::SshServer>();
            info = home.serverFor(*sshd);
            // SFTP paths are the server's own file-system paths.
            folderURL = sshd->url() + sshd->folder().path().substr(1) + "/";
            folder = &sshd->folder();
            break;
        }
        wrapper = FtpWrapper::initWithServerInfo(info);
    }

    bool isFtp() const { return kind != PeerKind::Sftp; }

    // The URL of a path below the served folder.
    std::string url(const std::string &relative) const { return folderURL + relative; }

    PeerKind kind;
    std::unique_ptr<testsupport::PyFtpServer> pyftpd;
    std::unique_ptr<testsupport::ProftpdServer> proftpd;
    std::unique_ptr<testsupport::SshServer> sshd;
    ServerInfoPtr info;
    std::string folderURL;
    const testsupport::ServedFolder *folder = nullptr;
    FtpWrapperPtr wrapper;
};

} // namespace remotetest
