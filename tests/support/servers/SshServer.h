// A private OpenSSH sshd on 127.0.0.1, on a free port, offering only SFTP
// (internal-sftp) to the test user with password authentication. Its
// ed25519 host key is made fresh for each server. The SFTP session starts in
// a fresh folder owned by the user; paths are the server's absolute paths,
// so a file "a.txt" of the folder is at url() + folder().path() + "/a.txt"
// (also reachable as url() + "~/a.txt").
//
// Threads: the test's thread.
#pragma once

#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ServedFolder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class SshServer {
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;
    // "sftp://127.0.0.1:<port>/".
    std::string url() const;

    const ServedFolder &folder() const { return *folder_; }
    const std::string &user() const;
    const std::string &password() const;

    // The host key as a known-hosts line: "[127.0.0.1]:<port> ssh-ed25519 <base64>".
    std::string knownHostsLine() const;
    // The same host with another ed25519 key, as a changed server would show.
    std::string otherKnownHostsLine() const;
    // The host key's base64 blob, and its fingerprint as ssh-keygen prints it
    // ("SHA256:..." without padding).
    const std::string &hostKeyBase64() const { return hostKeyBase64_; }
    const std::string &hostKeyFingerprint() const { return fingerprint_; }
    // Writes a known-hosts file holding knownHostsLine().
    void writeKnownHosts(const std::string &path) const;

    std::string log() const { return process_.output(); }
    void stop();

private:
    std::unique_ptr<ServedFolder> private_;
    std::unique_ptr<ServedFolder> folder_;
    ChildProcess process_;
    uint16_t port_ = 0;
    std::string hostKeyBase64_;
    std::string otherKeyBase64_;
    std::string fingerprint_;
};

} // namespace testsupport
