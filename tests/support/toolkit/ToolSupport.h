// The common set-up of the command-line test tools: reading a server URL,
// filling a server record from it, a private throw-away container, trusting
// a CA file or a known-hosts file for one run, and libcurl's global state.
// Each tool keeps its own command line and messages; these helpers print
// nothing.
//
// Threads: the tool's main thread, before the main loop runs.
#pragma once

#include "platform/foundation/Error.h"
#include "util/ServerInfo.h"

#include <optional>
#include <string>

namespace toolsupport {

// A server named on a tool's command line: ftp://HOST:PORT/,
// ftps://HOST:PORT/ (TLS from the first byte) or sftp://HOST:PORT/.
struct ServerUrl {
    const char *protocol = nullptr; // SETTING_PROTOCOL_FTP, _FTPS or _SFTP
    std::string address;            // HOST:PORT, without the path
};

// The protocol and address of a URL; none for another scheme, a missing
// "://" or an empty address.
std::optional<ServerUrl> parseServerUrl(const std::string &url);

// A server record for the URL and login, filled as the server editor fills
// it (not stored).
ServerInfoPtr serverRecord(const ServerUrl &url, const std::string &serverID, const std::string &displayName,
                           const std::string &user, const std::string &password);

// A fresh folder "<system temp>/<prefix>-XXXXXX", removed with its contents
// when the object goes. path() is empty when it could not be made.
// InMemory puts it in /dev/shm when that is a writable folder (the system
// temp otherwise): a container that is thrown away at exit gains nothing
// from its database's syncs reaching the disk, and on a busy disk they are
// most of a short run's start-up. Only for containers that stay small.
class PrivateHome {
public:
    enum class Place { Temp, InMemory };
    explicit PrivateHome(const std::string &prefix, Place place = Place::Temp);
    ~PrivateHome();
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Points the application's container at `home` and claims it for this
// process (refused while another process uses it), loads its settings and,
// when `caFile` is not empty, trusts that CA for FTPS in this run (the path
// is made absolute; certificates are verified all the same). Answers the
// container's error, in which case nothing else was done.
platform::OptError useContainer(const std::string &home, const std::string &caFile);

// Replaces the container's SFTP known hosts with a copy of `file`; answers
// the reason when it could not be read or copied.
std::optional<std::string> replaceKnownHosts(const std::string &file);

// Makes every write of this process past `bytes` into any file stop the
// writing thread for good: the file-size limit is set to `bytes`, and the
// signal a write past it raises prints "stalled" on standard output and
// then waits forever, inside that write. A test waits for the line and then
// kills the process, which thereby ends in the middle of a write at a known
// point, without guessing at timing.
void stallWritesPast(unsigned long long bytes);

// Ignores SIGPIPE (a peer that hangs up must not end the tool) and holds
// libcurl's global state while it lives. One per process, in main.
class CurlGlobal {
public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal &) = delete;
    CurlGlobal &operator=(const CurlGlobal &) = delete;
};

} // namespace toolsupport
