/*
 * Turns a tool's command-line input into the state a run needs. A URL is split into a protocol
 * constant and an address, and those with a login fill a server record. The home is set and
 * claimed before preferences load, and the known-hosts file is replaced under the path KnownHosts
 * reports. The signal handlers, the file-size limit and libcurl's state apply to the whole
 * process.
 */
#include "tests/support/toolkit/ToolSupport.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"
#include "remote/FtpWrapper.h"
#include "remote/CurlGlobal.h"
#include "remote/KnownHosts.h"
#include "util/AppPreference.h"

#include <curl/curl.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>

namespace toolsupport {

std::optional<ServerUrl> parseServerUrl(const std::string &url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    const std::string scheme = url.substr(0, schemeEnd);
    ServerUrl parsed;
    // The comparison is exact and case-sensitive, so "FTP" gives a null protocol and is refused
    // below.
    parsed.protocol = scheme == "ftp"    ? SETTING_PROTOCOL_FTP
                      : scheme == "ftps" ? SETTING_PROTOCOL_FTPS
                      : scheme == "sftp" ? SETTING_PROTOCOL_SFTP
                                         : nullptr;
    parsed.address = url.substr(schemeEnd + 3);
    if (auto slash = parsed.address.find('/'); slash != std::string::npos)
        parsed.address.resize(slash);
    if (!parsed.protocol || parsed.address.empty())
        return std::nullopt;
    return parsed;
}

ServerInfoPtr serverRecord(const ServerUrl &url, const std::string &serverID, const std::string &displayName,
                           const std::string &user, const std::string &password)
{
    auto record = ServerInfo::init();
    record->setServerID(serverID);
    record->setProtocolType(ServerProtocolFTP);
    record->setDisplayName(displayName);
    record->setValueForKey(url.address, SMB_SERVER_ADDR_KEY);
    // The protocol must not be null here, since a std::string cannot be built from a null pointer;
    // parseServerUrl refuses such URLs.
    record->setValueForKey(std::string(url.protocol), SETTING_FTP_PROTOCOL_KEY);
    record->setValueForKey(user, SMB_USER_NAME_KEY);
    record->setValueForKey(password, SMB_PASSWORD_KEY);
    return record;
}

platform::OptError useContainer(const std::string &home, const std::string &caFile)
{
    if (auto error = platform::Container::shared().setHome(home))
        return error;
    // One process per container, as the application itself.
    if (auto error = platform::Container::shared().claimHome())
        return error;
    auto prefs = AppPreference::sharedAppPreference();
    prefs->load();
    if (!caFile.empty()) {
        std::error_code ec;
        prefs->setValueForKey(platform::PlistValue(std::filesystem::absolute(caFile, ec).string()),
                              kPrefFtpsExtraCAFile);
    }
    return std::nullopt;
}

std::optional<std::string> replaceKnownHosts(const std::string &file)
{
    std::error_code ec;
    // Without overwrite_existing, a known-hosts file already in place would make the copy fail.
    std::filesystem::copy_file(file, KnownHosts::filePath(), std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return ec.message();
    return std::nullopt;
}

namespace {

extern "C" void stallForever(int)
{
    // Only write and pause are called, as both may run inside a signal handler; sizeof less 1
    // leaves out the closing NUL, so 8 bytes go out.
    static const char line[] = "stalled\n";
    (void)!::write(STDOUT_FILENO, line, sizeof line - 1);
    // pause returns after another handled signal, so the loop is what keeps the thread here.
    for (;;)
        ::pause();
}

} // namespace

void stallWritesPast(unsigned long long bytes)
{
    struct sigaction action {};
    // The handler goes in before the limit, because the default action of SIGXFSZ ends the
    // process.
    action.sa_handler = stallForever;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

CurlGlobal::CurlGlobal()
{
    // The init call that follows needs its leading colons, as the plain name means this class
    // here.
    std::signal(SIGPIPE, SIG_IGN);
    ::CurlGlobal::init();
}

CurlGlobal::~CurlGlobal()
{
    curl_global_cleanup();
}

} // namespace toolsupport
