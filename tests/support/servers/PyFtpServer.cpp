/*
 * Turns a set of fault options into the command line of a Python FTP server, runs it as a child
 * process and learns its port from what it prints. The constructor makes both folders and the log
 * file first, because argvFor() puts their paths into the arguments. A restart runs stop(),
 * argvFor() and launch() again and keeps folders, log and port. Two files link the test with the
 * running server: the command log, which commands() reads back, and the release file, which
 * releaseHolds() creates.
 */
#include "tests/support/servers/PyFtpServer.h"
#include "mordax_build_config.h"

#include "tests/support/servers/TestUser.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {

PyFtpServer::PyFtpServer(PyFtpOptions o) : options_(std::move(o))
{
    const TestUser &user = TestUser::shared();
    // Owned by root and apart from the served folder, so the log and the release file do not show
    // up in the FTP user's listings.
    private_ = std::make_unique<ServedFolder>("pyftpd", 0, 0);
    folder_ = std::make_unique<ServedFolder>("pyftp-root", user.uid, user.gid);
    commandLog_ = private_->path() + "/commands.log";
    // Opening for output creates the file, so it exists and is empty before the child is given its
    // path.
    std::ofstream(commandLog_).flush();
    launch(argvFor(options_));
}

// Reads folder_ and commandLog_, so both must be set before the call. Options left at their
// defaults add nothing beyond the base arguments.
std::vector<std::string> PyFtpServer::argvFor(const PyFtpOptions &o) const
{
    const TestUser &user = TestUser::shared();
    // -u turns off Python's output buffering; otherwise the READY line could sit in the child's
    // buffer while launch() waits for it.
    std::vector<std::string> argv = {"/usr/bin/python3", "-u", MORDAX_FAULT_FTP_SERVER,
                                     "--root", folder_->path(), "--user", user.name,
                                     "--password", user.password, "--command-log", commandLog_,
                                     "--encoding", o.encoding};
    auto flag = [&](bool on, const char *name) {
        if (on)
            argv.push_back(name);
    };
    auto value = [&](const char *name, const std::string &v) {
        argv.push_back(name);
        argv.push_back(v);
    };
    flag(o.dosListing, "--dos-listing");
    flag(o.caseInsensitive, "--case-insensitive");
    flag(o.refuseOptsUtf8, "--refuse-opts-utf8");
    flag(o.noMlsd, "--no-mlsd");
    flag(o.noUtf8Feature, "--no-utf8-feature");
    flag(o.noMfmt, "--no-mfmt");
    flag(o.anonymous, "--anonymous");
    flag(o.silentGreeting, "--silent-greeting");
    flag(o.resetBeforeReply, "--reset-before-reply");
    // One pair of arguments for each entry: {"RETR", 1000} becomes --stall RETR=1000.
    for (const auto &[word, bytes] : o.stalls)
        value("--stall", word + "=" + std::to_string(bytes));
    // A count means something only beside the fault it limits, so it is left out when there is
    // none.
    if (!o.stalls.empty())
        value("--stall-count", std::to_string(o.stallCount));
    for (const auto &[word, bytes] : o.resets)
        value("--reset", word + "=" + std::to_string(bytes));
    if (!o.resets.empty())
        value("--reset-count", std::to_string(o.resetCount));
    flag(o.hideDotFiles, "--hide-dot-files");
    for (const auto &[word, at] : o.stallsAtByte)
        value("--stall-at", word + "=" + std::to_string(at));
    // 0 is a usable position (hold before the first byte), which is why "off" is a negative
    // number. The release file's path goes along because it ends the hold.
    if (o.holdRetrAtByte >= 0) {
        value("--hold-at", std::to_string(o.holdRetrAtByte));
        value("--release-file", releaseFile());
    }
    if (o.listReply)
        value("--list-reply", std::to_string(o.listReply));
    // std::to_string writes a double with six decimals: 0.25 is passed as 0.250000.
    if (o.replyDelaySeconds > 0)
        value("--reply-delay", std::to_string(o.replyDelaySeconds));
    // Tests whether a text was given, not whether it has content: an empty one is still passed on.
    if (o.listText)
        value("--list-text", *o.listText);
    if (o.retrCutAfter >= 0) {
        value("--retr-cut", std::to_string(o.retrCutAfter));
        value("--retr-cut-count", std::to_string(o.retrCutCount));
    }
    if (!o.replaceAfterCut.first.empty())
        value("--replace-after-cut", o.replaceAfterCut.first + "=" + o.replaceAfterCut.second);
    if (o.storFullAfter >= 0)
        value("--stor-full", std::to_string(o.storFullAfter));
    if (o.storFullResetAfter >= 0)
        value("--stor-full-reset", std::to_string(o.storFullResetAfter));
    if (o.storKeepOnly >= 0)
        value("--stor-keep", std::to_string(o.storKeepOnly));
    if (o.storCutAfter >= 0) {
        value("--stor-cut", std::to_string(o.storCutAfter));
        value("--stor-cut-count", std::to_string(o.storCutCount));
    }
    if (!o.falsePasvAddress.empty())
        value("--false-pasv", o.falsePasvAddress);
    if (o.throttleBytesPerSecond > 0)
        value("--throttle", std::to_string(o.throttleBytesPerSecond));
    if (o.uploadThrottleBytesPerSecond > 0)
        value("--upload-throttle", std::to_string(o.uploadThrottleBytesPerSecond));
    // Three separate arguments instead of name=password, so an "=" in either needs no special
    // handling.
    for (const auto &[name, password] : o.extraUsers) {
        argv.push_back("--extra-user");
        argv.push_back(name);
        argv.push_back(password);
    }
    for (const auto &[word, reply] : o.refusals)
        value("--refuse", word + "=" + reply);
    if (o.refusalCount > 0)
        value("--refuse-count", std::to_string(o.refusalCount));
    if (!o.loginFolder.empty())
        value("--login-folder", o.loginFolder);

    return argv;
}

void PyFtpServer::launch(std::vector<std::string> argv)
{
    process_.start(argv);
    // Output arrives in pieces, so the marker can be there before the digits that follow it; hence
    // the second wait, for a newline. If either fails, the child's output goes into the exception.
    if (!process_.waitForOutput("READY ", 180.0) || !process_.waitForOutput("\n", 60.0))
        throw std::runtime_error("pyftpdlib did not start: " + process_.output());
    std::string out = process_.output();
    auto at = out.find("READY ");
    // The 6 skips "READY " and stoi stops at the first character that is no digit: "READY 40321"
    // and a newline give 40321.
    port_ = static_cast<uint16_t>(std::stoi(out.substr(at + 6)));
}

std::string PyFtpServer::releaseFile() const
{
    return private_->path() + "/released";
}

// Creates the file that argvFor() names after --release-file. Nothing here removes it before the
// folder goes, so it is still there after a restart().
void PyFtpServer::releaseHolds()
{
    std::ofstream(releaseFile()).flush();
}

void PyFtpServer::restart() { restart(options_); }

void PyFtpServer::restart(const PyFtpOptions &options)
{
    stop();
    // restart() without arguments passes options_ itself; the self-assignment leaves it as it was.
    options_ = options;
    auto argv = argvFor(options_);
    // The first launch names no port and takes the one reported. Here that port is asked for
    // again, so address() and url() stay the same for clients.
    argv.insert(argv.end(), {"--port", std::to_string(port_)});
    launch(std::move(argv));
}

PyFtpServer::~PyFtpServer()
{
    // Members are destroyed after this body, so the server is stopped while its folders still
    // exist.
    stop();
}

void PyFtpServer::stop()
{
    process_.stop();
}

std::string PyFtpServer::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::string PyFtpServer::url() const
{
    return "ftp://" + address() + "/";
}

const std::string &PyFtpServer::user() const
{
    return TestUser::shared().name;
}

const std::string &PyFtpServer::password() const
{
    return TestUser::shared().password;
}

// Reads the file afresh on each call, so two calls can differ while a client is active. A file
// that cannot be opened gives an empty list.
std::vector<std::string> PyFtpServer::commands() const
{
    std::vector<std::string> out;
    std::ifstream in(commandLog_);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// "RETR" counts "RETR a.bin" but not "retr a.bin"; a line shorter than the prefix does not match,
// and an empty prefix counts every line.
int PyFtpServer::countCommands(const std::string &prefix) const
{
    int n = 0;
    for (const auto &line : commands())
        if (line.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

// Empties the file in place, so the path the server was given stays valid.
void PyFtpServer::clearCommands()
{
    std::ofstream(commandLog_, std::ios::trunc).flush();
}

} // namespace testsupport
