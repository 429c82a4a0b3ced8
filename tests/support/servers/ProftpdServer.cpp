#include "tests/support/servers/ProftpdServer.h"

#include "tests/support/common/Network.h"
#include "tests/support/servers/TestCertificates.h"
#include "tests/support/servers/TestUser.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

std::string passwordHash(const std::string &password)
{
    std::string out;
    if (runProgram({"/usr/bin/openssl", "passwd", "-6", "-stdin"}, password + "\n", &out) != 0)
        throw std::runtime_error("cannot hash the test password: " + out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace

ProftpdServer::ProftpdServer(ProftpdOptions options) : options_(options)
{
    const TestUser &user = TestUser::shared();
    config_ = std::make_unique<ServedFolder>("proftpd", 0, 0);
    folder_ = std::make_unique<ServedFolder>("ftp-root", user.uid, user.gid);
    const std::string dir = config_->path();

    {
        std::ofstream pw(dir + "/passwd");
        pw << user.name << ":" << passwordHash(user.password) << ":" << user.uid << ":" << user.gid << "::"
           << folder_->path() << ":/bin/false\n";
        std::ofstream gr(dir + "/group");
        gr << user.name << ":x:" << user.gid << ":\n";
    }
    chmod((dir + "/passwd").c_str(), 0600);

    std::string lastLog;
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
                "ListOptions -a\n"
                "AllowOverwrite on\n"
                "AllowStoreRestart on\n"
                "AllowRetrieveRestart on\n";
        if (options_.chroot)
            conf << "DefaultRoot ~\n";
        if (options_.implicitTls) {
            const TestCertificates &certs = TestCertificates::shared();
            const std::string &cert = options_.untrustedCertificate ? certs.untrustedCertFile() : certs.serverCertFile();
            const std::string &key = options_.untrustedCertificate ? certs.untrustedKeyFile() : certs.serverKeyFile();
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
        std::ofstream(dir + "/proftpd.conf") << conf.str();

        process_.start({"/usr/sbin/proftpd", "-n", "-c", dir + "/proftpd.conf"});
        if (process_.waitForOutput("standalone mode STARTUP", 180.0))
            return;
        lastLog = process_.output();
        process_.stop();
        if (lastLog.find("Address already in use") == std::string::npos)
            break;
    }
    throw std::runtime_error("proftpd did not start: " + lastLog);
}

ProftpdServer::~ProftpdServer()
{
    stop();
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
