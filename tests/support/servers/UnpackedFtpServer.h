// FTP servers of other makers that cannot be installed beside proftpd
// (Debian's vsftpd and pure-ftpd conflict with proftpd-core): their packages
// are fetched with `apt-get download` and unpacked with `dpkg -x` into the
// build folder (test-peers/), once per build and under a lock, and the
// server is run from there. Nothing is written outside the build folder and
// the server's own temporary folders.
//
// Each server runs as root on 127.0.0.1, on a free port, in the foreground,
// and logs the test user into a fresh folder with the common settings of
// its make (uploads allowed, overwrites allowed; vsftpd and pure-ftpd both
// take REST and APPE). vsftpd logs the test user in as the system's "ftp"
// account, which owns its folder.
//
// Threads: the test's thread.
#pragma once

#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ServedFolder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class UnpackedFtpServer {
public:
    enum class Make { Vsftpd, PureFtpd };

    // The unpacked server program of that make, fetched and unpacked when
    // missing; nothing (and *why says what failed) when it cannot be had.
    static std::optional<std::string> program(Make make, std::string *why);

    // Starts the server; throws std::runtime_error when it does not come up
    // (also when program() answers nothing).
    explicit UnpackedFtpServer(Make make);
    ~UnpackedFtpServer();
    UnpackedFtpServer(const UnpackedFtpServer &) = delete;
    UnpackedFtpServer &operator=(const UnpackedFtpServer &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;
    // "ftp://127.0.0.1:<port>/".
    std::string url() const;
    // The folder the user logs into; URL paths are relative to it.
    const ServedFolder &folder() const { return *folder_; }
    const std::string &user() const;
    const std::string &password() const;
    std::string log() const { return process_.output(); }
    void stop();

private:
    bool startOn(const std::string &program, const std::string &dir);

    Make make_;
    std::unique_ptr<ServedFolder> config_;
    std::unique_ptr<ServedFolder> folder_;
    ChildProcess process_;
    uint16_t port_ = 0;
};

} // namespace testsupport
