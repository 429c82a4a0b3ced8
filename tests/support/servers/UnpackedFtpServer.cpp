/*
 * Gets a vsftpd or pure-ftpd program ready, writes its settings and runs it as a child process for
 * a test. The constructor drives it all: program() answers the path of the unpacked server, two
 * temporary folders hold the settings and the served files, and startOn() is tried on one port
 * after another until the server greets. startOn() reads make_, port_ and folder_, so these must
 * be set before it is called. The address and login getters then tell the test how to connect.
 */
#include "tests/support/servers/UnpackedFtpServer.h"
#include "mordax_build_config.h"

#include "tests/support/common/Network.h"
#include "tests/support/servers/TestUser.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

struct Package {
    const char *name;    // the Debian package
    // An absolute path as inside the package; program() appends it to the unpacked tree, giving
    // for example DIR/root/usr/sbin/vsftpd.
    const char *program; // the server below the unpacked tree
};

Package packageOf(UnpackedFtpServer::Make make)
{
    if (make == UnpackedFtpServer::Make::Vsftpd)
        return {"vsftpd", "/usr/sbin/vsftpd"};
    return {"pure-ftpd", "/usr/sbin/pure-ftpd"};
}

// The server greets on its port: it is up.
bool greets(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in addr = loopbackAddress(port);
    bool ok = false;
    // Nothing listening yet makes connect fail at once on loopback; the caller simply tries again.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
        pollfd p{fd, POLLIN, 0};
        char reply[4] = {};
        // MSG_WAITALL gathers the three digits even when they arrive in pieces. The fourth byte of
        // reply stays zero and ends the string. Another code, such as 421 for a busy server,
        // counts as not up.
        ok = ::poll(&p, 1, 60000) == 1 && ::recv(fd, reply, 3, MSG_WAITALL) == 3 && std::string(reply) == "220";
    }
    ::close(fd);
    return ok;
}

} // namespace

// The lock is held from the look at the marker file until the unpacking has ended, so a waiting
// process finds the finished tree and does not fetch again. A null why is allowed; it is written
// only on failure.
std::optional<std::string> UnpackedFtpServer::program(Make make, std::string *why)
{
    const Package package = packageOf(make);
    const std::string dir = std::string(MORDAX_TEST_PEERS_DIR) + "/" + package.name;
    const std::string root = dir + "/root";
    const std::string done = dir + "/unpacked";
    // Takes the errors of the file system calls below in place of exceptions. A folder that could
    // not be made shows up when the lock file in it cannot be opened.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // One test process fetches; the others wait for it.
    const int lock = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        if (why)
            *why = "cannot lock " + dir;
        return std::nullopt;
    }
    std::optional<std::string> found;
    // The marker is written last, so a tree without it may be half unpacked and is built again
    // from nothing.
    if (std::filesystem::exists(done)) {
        found = root + package.program;
    } else {
        std::filesystem::remove_all(root, ec);
        std::filesystem::create_directories(root, ec);
        // Packages left by an earlier try go first, so that the search after the download cannot
        // pick an old one.
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.path().extension() == ".deb")
                std::filesystem::remove(entry.path(), ec);
        // apt-get download writes into its current folder; env -C changes that for the child alone
        // and leaves the test process where it is.
        std::string out;
        // Only into this folder: the package is never installed.
        if (runProgram({"/usr/bin/env", "-C", dir, "/usr/bin/apt-get", "download", package.name}, {}, &out) != 0) {
            if (why)
                *why = std::string("apt-get download ") + package.name + " failed: " + out;
        } else {
            std::string deb;
            // The file name carries the package's version, so the file is found by its extension.
            for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
                if (entry.path().extension() == ".deb")
                    deb = entry.path().string();
            if (deb.empty() || runProgram({"/usr/bin/dpkg", "-x", deb, root}, {}, &out) != 0) {
                if (why)
                    *why = "dpkg -x " + deb + " failed: " + out;
            } else {
                // Reached only after dpkg succeeded. Later runs check that the marker exists and
                // do not read the path in it.
                std::ofstream(done) << deb << "\n";
                found = root + package.program;
            }
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return found;
}

UnpackedFtpServer::UnpackedFtpServer(Make make) : make_(make)
{
    std::string why;
    const auto server = program(make, &why);
    if (!server)
        throw std::runtime_error(why);
    // Needed for vsftpd too, although its folder gets other ids: clients still log in with this
    // name and password.
    const TestUser &user = TestUser::shared();
    config_ = std::make_unique<ServedFolder>(make == Make::Vsftpd ? "vsftpd" : "pure-ftpd", 0, 0);
    if (make == Make::Vsftpd) {
        // vsftpd enters the home folder of the account it logs in before
        // anything else, and the test user has none: the login is mapped to
        // the system's "ftp" account (it comes with proftpd), whose home
        // exists, and the folder belongs to that account.
        const passwd *ftp = ::getpwnam("ftp");
        // getpwnam answers a record in static storage that a later lookup may overwrite, so its
        // ids are used right away.
        if (!ftp)
            throw std::runtime_error("vsftpd needs the system account \"ftp\"");
        folder_ = std::make_unique<ServedFolder>("ftp-root", ftp->pw_uid, ftp->pw_gid);
    } else {
        folder_ = std::make_unique<ServedFolder>("ftp-root", user.uid, user.gid);
    }
    const std::string dir = config_->path();

    if (make == Make::PureFtpd) {
        // A virtual user of the test user's ids, logged into the folder.
        {
            // The enclosing block closes the stream, and so flushes it, before pure-pw reads the
            // file.
            std::ofstream pw(dir + "/pureftpd.passwd");
            pw << user.name << ":" << user.passwordHash() << ":" << user.uid << ":" << user.gid << "::"
               << folder_->path() << "::::::::::::\n";
        }
        // Two steps up from ROOT/usr/sbin/pure-ftpd is ROOT/usr, so pure-pw is run from
        // ROOT/usr/bin of the same package.
        const std::string pureDir = std::filesystem::path(*server).parent_path().parent_path().string();
        std::string out;
        // Turns the text file into the database that startOn() names in the puredb option.
        if (runProgram({pureDir + "/bin/pure-pw", "mkdb", dir + "/pureftpd.pdb", "-f", dir + "/pureftpd.passwd"}, {},
                       &out) != 0)
            throw std::runtime_error("pure-pw mkdb failed: " + out);
    } else {
        // Must exist before the start: the settings name it as secure_chroot_dir.
        std::filesystem::create_directories(dir + "/empty");
    }

    std::string lastLog;
    // A port that was free when asked for can be taken before the server binds it, so each attempt
    // asks for a new one. The output of the last failed attempt ends up in the exception.
    for (int attempt = 0; attempt < 8; ++attempt) {
        port_ = freeTcpPort();
        if (startOn(*server, dir))
            return;
        lastLog = process_.output();
        process_.stop();
    }
    throw std::runtime_error(std::string(make == Make::Vsftpd ? "vsftpd" : "pure-ftpd") + " did not start: " + lastLog);
}

// False means the program ended or did not greet in time; the constructor then stops it before the
// next attempt.
bool UnpackedFtpServer::startOn(const std::string &server, const std::string &dir)
{
    if (make_ == Make::Vsftpd) {
        std::ostringstream conf;
        // Written anew for each attempt because it holds the port. virtual_use_local_privs gives
        // the mapped guest login the rights of a local user; without it, it would have the
        // narrower anonymous ones. background=NO keeps the server in the process that process_
        // watches.
        conf << "listen=YES\n"
                "listen_ipv6=NO\n"
                "listen_address=127.0.0.1\n"
                "listen_port="
             << port_ << "\n"
             << "background=NO\n"
                "anonymous_enable=NO\n"
                "local_enable=YES\n"
                "write_enable=YES\n"
                "local_umask=022\n"
                "local_root="
             << folder_->path() << "\n"
             << "guest_enable=YES\n"
                "guest_username=ftp\n"
                "virtual_use_local_privs=YES\n"
                "check_shell=NO\n"
                "userlist_enable=NO\n"
                "tcp_wrappers=NO\n"
                // No PAM file of its own: the system's default service.
                "pam_service_name=mordax-test-vsftpd\n"
                "secure_chroot_dir="
             << dir << "/empty\n"
             << "seccomp_sandbox=NO\n"
                "isolate=NO\n"
                "isolate_network=NO\n"
                "xferlog_enable=NO\n"
                "syslog_enable=NO\n"
                "pasv_enable=YES\n"
                "connect_from_port_20=NO\n"
                "max_clients=64\n";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the server reads it.
        std::ofstream(dir + "/vsftpd.conf") << conf.str();
        process_.start({server, dir + "/vsftpd.conf"});
    } else {
        // The low -u bound admits the small uid of a system user. The pid file goes into the
        // server's own folder, so servers running side by side do not share one.
        process_.start({server, "-S", "127.0.0.1," + std::to_string(port_), "-l", "puredb:" + dir + "/pureftpd.pdb",
                        "-E", "-H", "-4", "-u", "1", "-f", "none", "-g", dir + "/pure-ftpd.pid"});
    }
    // Neither says when it listens: it is up once it greets on its port.
    // Between tries it waits a little for the program to end (a taken
    // port, a bad setting); the bound only keeps a failing start finite.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    // The time is checked between tries only; a try under way may run past it.
    while (std::chrono::steady_clock::now() < until) {
        if (greets(port_))
            return true;
        if (!process_.running())
            return false;
        process_.waitForOutput("\x01(never printed)", 0.05);
    }
    return false;
}

UnpackedFtpServer::~UnpackedFtpServer()
{
    stop();
}

// Ends the process but keeps the folders, so a test can still look at the files. The destructor
// calls it again after an early stop.
void UnpackedFtpServer::stop()
{
    process_.stop();
}

std::string UnpackedFtpServer::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string UnpackedFtpServer::url() const
{
    return "ftp://" + address() + "/";
}

// The test user for both makes: vsftpd maps the login to "ftp" on its own side, so clients do not
// send that name.
const std::string &UnpackedFtpServer::user() const
{
    return TestUser::shared().name;
}

const std::string &UnpackedFtpServer::password() const
{
    return TestUser::shared().password;
}

} // namespace testsupport
