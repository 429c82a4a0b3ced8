// A private proftpd on 127.0.0.1, on a free port, serving a fresh folder to
// the test user: plain FTP (MLSD, MFMT, UTF8 in FEAT) or implicit FTPS with a
// certificate of the test CA (or of an untrusted CA). Stopped, with its
// sessions, when the object goes away.
//
// Threads: the test's thread.
#pragma once

#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ServedFolder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testsupport {

struct ProftpdOptions {
    // TLS from the connection's first byte (ftps://).
    bool implicitTls = false;
    // With implicitTls: present the certificate signed by the untrusted CA.
    bool untrustedCertificate = false;
    // Lock the user into the folder, so the login folder reads as "/".
    bool chroot = false;
    // Uploads are written under a hidden name (".in.NAME.") and take the
    // name only when the transfer ends whole.
    bool hiddenStores = false;
    // Uploads limited to this many KiB per second (0: no limit).
    int storeKiBPerSecond = 0;
    // Uploads may continue a file (REST before STOR, APPE). Off is proftpd's
    // own default: a resumed upload is refused and only STOR from byte 0
    // is taken.
    bool storeRestart = true;
    // LIST answers in the Windows form with a 24-hour clock ("ListStyle
    // Windows"). Facts (MLST, MLSD) are then left out of FEAT, so that a
    // client lists with LIST.
    bool windowsListing = false;
    // LIST never shows dot-files, "LIST -a" included (ListOptions ""
    // strict); facts are left out of FEAT as above.
    bool strictHiddenListing = false;
    // Commands refused in the login folder (<Limit ...> DenyAll), such as
    // {"SIZE", "MDTM"}: the server answers 550 whether or not the name is
    // there.
    std::vector<std::string> deniedCommands;
    // The same in a folder below the login folder (and below it), beside
    // what the login folder refuses: {"locked", {"SIZE", "MDTM"}}.
    std::vector<std::pair<std::string, std::vector<std::string>>> deniedCommandsInFolders;
    // Facts (MLST, MLSD) in FEAT even with windowsListing or
    // strictHiddenListing, as a server that advertises them and denies them
    // through deniedCommands.
    bool factsInFeat = false;
    // Plain LIST leaves out names beginning with a dot ("LIST -a" shows
    // them, with the folder's "." and ".."), as proftpd does by default.
    bool plainListHidesDotFiles = false;
};

class ProftpdServer {
public:
    // Starts the server; throws std::runtime_error when it does not come up.
    explicit ProftpdServer(ProftpdOptions options = {});
    ~ProftpdServer();
    ProftpdServer(const ProftpdServer &) = delete;
    ProftpdServer &operator=(const ProftpdServer &) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:<port>", the form a server record's address takes.
    std::string address() const;
    // "ftp://127.0.0.1:<port>/" or "ftps://127.0.0.1:<port>/".
    std::string url() const;

    // The folder the user logs into.
    const ServedFolder &folder() const { return *folder_; }
    // The login folder as the server names it (PWD): its absolute path, or
    // "/" with chroot.
    std::string loginPath() const;

    const std::string &user() const;
    const std::string &password() const;

    // The server's own log (start-up, sessions, errors).
    std::string log() const { return process_.output(); }

    // Ends every client session at once (SIGKILL to the session
    // processes), as a server that dies under its clients; the server
    // itself goes on accepting.
    void killSessions();
    // Resets (RST at both ends, through ss -K) every data connection the
    // sessions hold, as a network that drops them; the control connections
    // stay. Answers how many it reset.
    int resetDataConnections();

    void stop();

private:
    // Waits until proftpd's socket listens; false when it ended first or
    // the time ran out.
    bool waitUntilListening(double timeoutSeconds);
    // The session processes, forked from the listening one.
    std::vector<pid_t> sessionPids() const;

    ProftpdOptions options_;
    std::unique_ptr<ServedFolder> config_;
    std::unique_ptr<ServedFolder> folder_;
    ChildProcess process_;
    uint16_t port_ = 0;
};

} // namespace testsupport
