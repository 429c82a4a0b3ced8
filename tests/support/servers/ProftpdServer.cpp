/*
 * Runs a proftpd on a configuration built from the options, and can break its clients' connections
 * on purpose. The constructor makes one folder for the configuration and one to serve, writes the
 * account files, then tries ports until a server has both reported its start and begun to listen.
 * The sessions are the server's child processes, found through /proc by parent id; killSessions()
 * and resetDataConnections() both start from that list, the second matching the sessions' sockets
 * against the table printed by ss. Once the server is stopped the list is empty.
 */
#include "tests/support/servers/ProftpdServer.h"

#include "tests/support/common/Network.h"
#include "tests/support/servers/TestCertificates.h"
#include "tests/support/servers/TestUser.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace testsupport {
ProftpdServer::ProftpdServer(ProftpdOptions options) : options_(options)
{
    const TestUser &user = TestUser::shared();
    config_ = std::make_unique<ServedFolder>("proftpd", 0, 0);
    folder_ = std::make_unique<ServedFolder>("ftp-root", user.uid, user.gid);
    const std::string dir = config_->path();

    {
        // The inner block closes both files, and so writes them out, before the server reads them.
        std::ofstream pw(dir + "/passwd");
        // The fields are name, password hash, user id, group id, an empty comment, home and shell.
        // The home is the served folder, which makes it the login folder and what "DefaultRoot ~"
        // locks the user into. /bin/false as the shell goes with "RequireValidShell off" below.
        pw << user.name << ":" << user.passwordHash() << ":" << user.uid << ":" << user.gid << "::"
           << folder_->path() << ":/bin/false\n";
        std::ofstream gr(dir + "/group");
        gr << user.name << ":x:" << user.gid << ":\n";
    }
    // The file holds a password hash, so only its owner may read it.
    chmod((dir + "/passwd").c_str(), 0600);

    std::string lastLog;
    // Another process may take the port between freeTcpPort() and proftpd's own bind. Each attempt
    // therefore picks a new port and writes the whole configuration again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        port_ = freeTcpPort();
        std::ostringstream conf;
        conf << "ServerType standalone\n"
                "ServerName \"Mordax test\"\n"
                "ModulePath /usr/lib/proftpd\n"
                "DefaultAddress 127.0.0.1\n"
                "SocketBindTight on\n"
                "UseIPv6 off\n"
                "Port "
             << port_ << "\n"
             << "User nobody\n"
                "Group nogroup\n"
                "PidFile "
             << dir << "/proftpd.pid\n"
             << "ScoreboardFile " << dir << "/scoreboard\n"
             << "DelayTable " << dir << "/delay\n"
             << "DelayEngine off\n"
                "WtmpLog off\n"
                "UseReverseDNS off\n"
                "TransferLog none\n"
                "MaxInstances 64\n"
                "AuthOrder mod_auth_file.c\n"
                "AuthUserFile "
             << dir << "/passwd\n"
             << "AuthGroupFile " << dir << "/group\n"
             << "RequireValidShell off\n"
                "Umask 022\n"
             << (options_.plainListHidesDotFiles ? "" : "ListOptions -a\n")
             << "AllowOverwrite on\n"
                "AllowStoreRestart "
             << (options_.storeRestart ? "on" : "off") << "\n"
             << "AllowRetrieveRestart on\n";
        if (options_.chroot)
            conf << "DefaultRoot ~\n";
        if (options_.hiddenStores)
            conf << "HiddenStores on\n";
        // With 0 the line is left out, which leaves uploads unlimited.
        if (options_.storeKiBPerSecond > 0)
            conf << "TransferRate STOR " << options_.storeKiBPerSecond << "\n";
        if (options_.windowsListing)
            conf << "ListStyle Windows\n";
        // factsInFeat overrides both listing options: windowsListing alone writes this line,
        // windowsListing with factsInFeat does not.
        if ((options_.windowsListing || options_.strictHiddenListing) && !options_.factsInFeat)
            conf << "FactsAdvertise off\n";
        // Each folder's block says all it needs itself: the login folder's
        // refusals go into a sub-folder's block too.
        auto directory = [&](const std::string &path, std::vector<std::string> denied) {
            conf << "<Directory " << path << ">\n";
            if (options_.strictHiddenListing)
                conf << "  ListOptions \"\" strict\n";
            // A block with nothing to refuse gets no Limit section. {"SIZE", "MDTM"} gives "<Limit
            // SIZE MDTM>" around DenyAll.
            if (!denied.empty()) {
                conf << "  <Limit";
                for (const auto &command : denied)
                    conf << " " << command;
                conf << ">\n    DenyAll\n  </Limit>\n";
            }
            conf << "</Directory>\n";
        };
        // The strict listing needs a block for the login folder even when no command is denied
        // there.
        if (options_.strictHiddenListing || !options_.deniedCommands.empty())
            directory(folder_->path(), options_.deniedCommands);
        for (const auto &[sub, commands] : options_.deniedCommandsInFolders) {
            // Works on a copy, so one folder's refusals do not leak into the next. With SIZE
            // denied in general and {"locked", {"MDTM"}}, the block for locked refuses both SIZE
            // and MDTM.
            std::vector<std::string> denied = options_.deniedCommands;
            denied.insert(denied.end(), commands.begin(), commands.end());
            directory(folder_->path() + "/" + sub, denied);
        }
        if (options_.implicitTls) {
            const TestCertificates &certs = TestCertificates::shared();
            // Certificate and key are chosen by the same flag and must stay a pair, or the TLS
            // setup fails.
            const std::string &cert = options_.untrustedCertificate ? certs.untrustedCertFile() : certs.serverCertFile();
            const std::string &key = options_.untrustedCertificate ? certs.untrustedKeyFile() : certs.serverKeyFile();
            // UseImplicitSSL expects the handshake from the first byte. NoSessionReuseRequired
            // accepts data connections that do not resume the control connection's TLS session.
            conf << "LoadModule mod_tls.c\n"
                    "TLSEngine on\n"
                    "TLSRequired on\n"
                    "TLSProtocol TLSv1.2 TLSv1.3\n"
                    "TLSECCertificateFile "
                 << cert << "\n"
                 << "TLSECCertificateKeyFile " << key << "\n"
                 << "TLSOptions UseImplicitSSL NoSessionReuseRequired\n"
                    "TLSVerifyClient off\n"
                    "TLSLog "
                 << dir << "/tls.log\n";
        }
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // on disk before proftpd starts.
        std::ofstream(dir + "/proftpd.conf") << conf.str();

        // -n keeps proftpd in the foreground and sends its log to standard error. The process
        // started here thus stays the server itself, which sessionPids() relies on, and its
        // messages land in the collected output.
        process_.start({"/usr/sbin/proftpd", "-n", "-c", dir + "/proftpd.conf"});
        if (process_.waitForOutput("standalone mode STARTUP", 180.0) && waitUntilListening(180.0))
            return;
        // Kept for the exception's text, because the next start() clears the collected output.
        lastLog = process_.output();
        process_.stop();
        // Only a port that was taken is worth another attempt; any other failure would come back
        // on a new port too.
        if (lastLog.find("Address already in use") == std::string::npos)
            break;
    }
    throw std::runtime_error("proftpd did not start: " + lastLog);
}

bool ProftpdServer::waitUntilListening(double timeoutSeconds)
{
    // proftpd says it started before it binds and listens; a connection made
    // in between is refused. It is ready once the kernel lists its socket
    // as listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!isListening(port_)) {
        // A server that ends during the wait, for instance after a failed bind, is noticed here,
        // so the constructor need not sit out the full time.
        if (!process_.running() || std::chrono::steady_clock::now() > deadline)
            return false;
        // A short tick that also ends early when proftpd writes, say, a
        // bind failure.
        process_.waitForOutput("\n#proftpd never prints this#", 0.01);
    }
    return true;
}

ProftpdServer::~ProftpdServer()
{
    stop();
}

std::vector<pid_t> ProftpdServer::sessionPids() const
{
    std::vector<pid_t> pids;
    const pid_t server = process_.pid();
    // Without a running server pid() is -1, and there are no sessions to look for.
    if (server <= 0)
        return pids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": comm may hold spaces, so read after
        // its closing parenthesis.
        const auto close = line.rfind(')');
        // A process that ended since the folder was listed leaves line empty, and is skipped here.
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        // From "12 (proftpd) S 7 ..." this reads state S and parent 7. Only direct children of the
        // server match.
        rest >> state >> parent;
        if (parent == server)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

void ProftpdServer::killSessions()
{
    // The list is taken once, so a session that begins after it was read is not killed.
    for (pid_t pid : sessionPids())
        ::kill(pid, SIGKILL);
}

int ProftpdServer::resetDataConnections()
{
    // The sessions' sockets by inode, then their addresses from ss.
    std::set<std::string> inodes;
    for (pid_t pid : sessionPids()) {
        std::error_code ec;
        // The error code keeps a session that has just ended from throwing when its fd folder is
        // opened; the loop then has nothing to visit.
        for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
            // "socket:[4711]" has 13 characters: skipping the first 8 and taking 13 - 9 = 4 leaves
            // "4711".
            if (!linkError && target.rfind("socket:[", 0) == 0)
                inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    std::string table;
    // -t is TCP, -n keeps addresses numeric, -H drops the heading and -e adds the "ino:" field.
    // With a state filter ss prints no state column, so each line begins with the two queue sizes.
    runProgram({"/usr/bin/ss", "-tnHe", "state", "established"}, {}, &table);
    int reset = 0;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string recvQ, sendQ, local, peer, field, inode;
        fields >> recvQ >> sendQ >> local >> peer;
        while (fields >> field)
            if (field.rfind("ino:", 0) == 0)
                inode = field.substr(4);
        // The inode check leaves out other programs' sockets, including the client's end of the
        // same connections, and lines without an inode. Control connections are those whose local
        // side is the server's own address and port, so they stay.
        if (!inodes.count(inode) || local == address())
            continue;
        // Both addresses together pick out this one connection. It counts only when ss exits with
        // 0.
        if (runProgram({"/usr/bin/ss", "-K", "-t", "src", local, "dst", peer}) == 0)
            ++reset;
    }
    return reset;
}

void ProftpdServer::stop()
{
    process_.stop();
}

std::string ProftpdServer::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string ProftpdServer::url() const
{
    return std::string(options_.implicitTls ? "ftps" : "ftp") + "://" + address() + "/";
}

std::string ProftpdServer::loginPath() const
{
    return options_.chroot ? "/" : folder_->path();
}

const std::string &ProftpdServer::user() const
{
    return TestUser::shared().name;
}

const std::string &ProftpdServer::password() const
{
    return TestUser::shared().password;
}

} // namespace testsupport
