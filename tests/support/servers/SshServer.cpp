/*
 * Runs a private sshd for SFTP tests, configured by a file written here. The constructor makes the
 * folders, two host keys and the fingerprint, then writes the configuration and starts sshd, with
 * a new port if the chosen one was taken meanwhile. sshd gets only the first key; the second
 * serves to build a known-hosts line that does not match. Address, URL and known-hosts lines are
 * put together from port_ on each call, so they name the port that worked.
 */
#include "tests/support/servers/SshServer.h"

#include "tests/support/common/Network.h"
#include "tests/support/servers/TestUser.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Makes an ed25519 key pair at path and answers the public key's base64 blob.
std::string makeHostKey(const std::string &path)
{
    std::string out;
    // The empty -N means no passphrase, so sshd can load the key with nobody there to type one.
    if (runProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path}, {}, &out) != 0)
        throw std::runtime_error("ssh-keygen failed: " + out);
    std::ifstream pub(path + ".pub");
    std::string type, blob;
    // The public key file holds the type, a blank and the blob; the type is read to check it and
    // to reach the blob.
    pub >> type >> blob;
    if (type != "ssh-ed25519" || blob.empty())
        throw std::runtime_error("unreadable host key " + path);
    return blob;
}

std::string fingerprintOf(const std::string &publicKeyPath)
{
    std::string out;
    if (runProgram({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", publicKeyPath}, {}, &out) != 0)
        throw std::runtime_error("ssh-keygen -l failed: " + out);
    // "256 SHA256:xxxx comment (ED25519)"
    std::istringstream in(out);
    // The bit count is read only to step over it; the second word is the fingerprint.
    std::string bits, fp;
    in >> bits >> fp;
    return fp;
}

} // namespace

SshServer::SshServer()
{
    const TestUser &user = TestUser::shared();
    private_ = std::make_unique<ServedFolder>("sshd", 0, 0);
    folder_ = std::make_unique<ServedFolder>("sftp-root", user.uid, user.gid);
    const std::string dir = private_->path();
    // sshd refuses host keys that others can read.
    chmod(dir.c_str(), 0700);
    hostKeyBase64_ = makeHostKey(dir + "/host_ed25519");
    // Not named in the configuration: otherKnownHostsLine() needs a well-formed key that this
    // server does not present.
    otherKeyBase64_ = makeHostKey(dir + "/other_ed25519");
    fingerprint_ = fingerprintOf(dir + "/host_ed25519.pub");

    // The privilege separation folder of Debian's sshd.
    mkdir("/run/sshd", 0755);

    std::string lastLog;
    // freeTcpPort() cannot reserve the port for sshd, so another process may take it before sshd
    // binds. Each of the up to eight attempts picks a port and writes the whole configuration
    // again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        port_ = freeTcpPort();
        std::ostringstream conf;
        // ForceCommand gives every login the SFTP server, whatever the client asks to run, and its
        // -d sets the folder the session starts in. With UsePAM off, sshd checks the password
        // itself against the system's account data.
        conf << "Port " << port_ << "\n"
             << "ListenAddress 127.0.0.1\n"
                "AddressFamily inet\n"
                "HostKey "
             << dir << "/host_ed25519\n"
             << "PidFile " << dir << "/sshd.pid\n"
             << "UsePAM no\n"
                "PasswordAuthentication yes\n"
                "KbdInteractiveAuthentication no\n"
                "PubkeyAuthentication no\n"
                "PermitRootLogin no\n"
                "PermitEmptyPasswords no\n"
                "AllowUsers "
             << user.name << "\n"
             << "AuthorizedKeysFile none\n"
                "Subsystem sftp internal-sftp\n"
                "ForceCommand internal-sftp -d "
             << folder_->path() << "\n"
             << "AllowTcpForwarding no\n"
                "AllowAgentForwarding no\n"
                "X11Forwarding no\n"
                "PermitTTY no\n"
                "UseDNS no\n"
                "MaxStartups 64\n"
                "MaxAuthTries 6\n"
                "LogLevel INFO\n";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // sshd reads it.
        std::ofstream(dir + "/sshd_config") << conf.str();

        // -D keeps sshd in the foreground, so process_ holds the server itself and not a parent
        // that exits at once. -e sends the log to standard error instead of syslog, where the wait
        // below can find it.
        process_.start({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"});
        if (process_.waitForOutput("Server listening on", 180.0))
            return;
        lastLog = process_.output();
        process_.stop();
        // Only a port clash is worth another try; another failure, such as a rejected
        // configuration, would come back with the next port.
        if (lastLog.find("Address already in use") == std::string::npos)
            break;
    }
    throw std::runtime_error("sshd did not start: " + lastLog);
}

SshServer::~SshServer()
{
    stop();
}

void SshServer::stop()
{
    process_.stop();
}

std::string SshServer::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string SshServer::url() const
{
    return "sftp://" + address() + "/";
}

const std::string &SshServer::user() const
{
    return TestUser::shared().name;
}

const std::string &SshServer::password() const
{
    return TestUser::shared().password;
}

std::string SshServer::knownHostsLine() const
{
    return "[127.0.0.1]:" + std::to_string(port_) + " ssh-ed25519 " + hostKeyBase64_;
}

// Host, port and key type match the running server and only the blob differs, so a client sees a
// changed key, not an unknown host.
std::string SshServer::otherKnownHostsLine() const
{
    return "[127.0.0.1]:" + std::to_string(port_) + " ssh-ed25519 " + otherKeyBase64_;
}

void SshServer::writeKnownHosts(const std::string &path) const
{
    // Drops earlier contents, so this server's line is the only entry.
    std::ofstream out(path, std::ios::trunc);
    out << knownHostsLine() << "\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace testsupport
