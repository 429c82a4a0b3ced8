#include "server/FtpConnection.h"

#include "server/CommandDispatcher.h"
#include "server/FtpDataConnection.h"
#include "server/FtpLoginChecker.h"
#include "server/FtpServer.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf8.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using platform::net::ReadStatus;
using platform::net::TcpListener;
using platform::net::TcpSocket;
using platform::net::TcpSocketPtr;

namespace {

using Handler = void (FtpConnection::*)(const FtpConnection::Words &);

// Handler names as the command map names them, with "arguments:" appended.
const std::map<std::string, Handler> &handlerTable()
{
    static const std::map<std::string, Handler> table = {
        {"doUser:arguments:", &FtpConnection::doUser},   {"doPass:arguments:", &FtpConnection::doPass},
        {"doQuit:arguments:", &FtpConnection::doQuit},   {"doSyst:arguments:", &FtpConnection::doSyst},
        {"doStat:arguments:", &FtpConnection::doStat},   {"doFeat:arguments:", &FtpConnection::doFeat},
        {"doOpts:arguments:", &FtpConnection::doOpts},   {"doNoop:arguments:", &FtpConnection::doNoop},
        {"doType:arguments:", &FtpConnection::doType},   {"doPwd:arguments:", &FtpConnection::doPwd},
        {"doCwd:arguments:", &FtpConnection::doCwd},     {"doCdUp:arguments:", &FtpConnection::doCdUp},
        {"doMkdir:arguments:", &FtpConnection::doMkdir}, {"doDele:arguments:", &FtpConnection::doDele},
        {"doRmd:arguments:", &FtpConnection::doRmd},
        {"doRnfr:arguments:", &FtpConnection::doRnfr},   {"doRnto:arguments:", &FtpConnection::doRnto},
        {"doSize:arguments:", &FtpConnection::doSize},   {"doMdtm:arguments:", &FtpConnection::doMdtm},
        {"doMfmt:arguments:", &FtpConnection::doMfmt},   {"doPasv:arguments:", &FtpConnection::doPasv},
        {"doEpsv:arguments:", &FtpConnection::doEpsv},   {"doPort:arguments:", &FtpConnection::doPort},
        {"doLprt:arguments:", &FtpConnection::doLprt},   {"doEprt:arguments:", &FtpConnection::doEprt},
        {"doList:arguments:", &FtpConnection::doList},   {"doNlst:arguments:", &FtpConnection::doNlst},
        {"doMlsd:arguments:", &FtpConnection::doMlsd},   {"doMlst:arguments:", &FtpConnection::doMlst},
        {"doRetr:arguments:", &FtpConnection::doRetr},   {"doStor:arguments:", &FtpConnection::doStor},
    };
    return table;
}

bool allowedBeforeLogin(Handler h)
{
    return h == &FtpConnection::doUser || h == &FtpConnection::doPass || h == &FtpConnection::doQuit ||
           h == &FtpConnection::doFeat || h == &FtpConnection::doSyst || h == &FtpConnection::doNoop;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> splitOn(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// A decimal number of at most maxDigits digits, no sign.
std::optional<unsigned long> number(const std::string &text, std::size_t maxDigits = 5)
{
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoul(text);
}

bool sameAddress(const std::string &a, const std::string &b)
{
    boost::system::error_code ea, eb;
    auto x = boost::asio::ip::make_address(a, ea);
    auto y = boost::asio::ip::make_address(b, eb);
    if (ea || eb)
        return false;
    if (x.is_v6() && x.to_v6().is_v4_mapped())
        x = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, x.to_v6());
    if (y.is_v6() && y.to_v6().is_v4_mapped())
        y = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, y.to_v6());
    return x == y;
}

// Sent in a reply or a listing line, a CR or LF would end the line there
// and make the rest read as a line of its own.
bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool isFolder(const std::string &realPath)
{
    struct stat st{};
    return ::stat(realPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// ---------------------------------------------------------------------------
// Life

FtpConnection::FtpConnection(TcpSocketPtr socket, std::shared_ptr<FtpServer> server)
    : connectionSocket_(std::move(socket)), server_(server), delayTimer_(server->ioContext())
{
    peerAddress_ = connectionSocket_->peerAddress();
    localAddress_ = connectionSocket_->localAddress();
    // Clients send ABOR, and the Telnet interrupt before it, as urgent data
    // (Python's ftplib, the ftp client): taken out of the stream, that byte
    // would be missing from its line, which would then run into the next.
    connectionSocket_->keepUrgentDataInline();
    connectedAt_ = lastActivity_ = platform::Delay::now();
}

FtpConnection::~FtpConnection()
{
    if (loginCheck_)
        *loginCheck_ = true;
    discardUpload();
    if (currentDownloadFileHandle_ >= 0)
        ::close(currentDownloadFileHandle_);
}

std::shared_ptr<FtpConnection> FtpConnection::create(TcpSocketPtr socket, std::shared_ptr<FtpServer> server)
{
    return std::shared_ptr<FtpConnection>(new FtpConnection(std::move(socket), std::move(server)));
}

void FtpConnection::start()
{
    connectionSocket_->write("220 ---------- Welcome to Mordax Free ---------- \r\n");
    readNextLine();
}

void FtpConnection::sendMessage(const std::string &text)
{
    if (!connectionSocket_)
        return;
    if (!holdsLineBreak(text)) {
        connectionSocket_->write(text + "\r\n");
        return;
    }
    // Never reached by the handlers, which name the command instead of such
    // a name; kept so that no reply can ever be split into two.
    std::string line = text;
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    connectionSocket_->write(line + "\r\n");
}

bool FtpConnection::isSafeInReply(std::string_view text) { return !holdsLineBreak(text); }

std::string FtpConnection::shown(const std::string &text) const
{
    return holdsLineBreak(text) ? commandWord_ : text;
}

std::string FtpConnection::quotedPath(const std::string &path)
{
    std::string quoted = "\"";
    for (char c : path) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

void FtpConnection::closeWithoutReply()
{
    abandonWork();
    connectionSocket_->disconnect();
}

void FtpConnection::closeForLackOfRoom() { closeAfterReply("421 Too many connections, try again later."); }

void FtpConnection::finish()
{
    abandonWork();
    if (auto server = server_.lock())
        server->closeConnection(this);
}

void FtpConnection::abandonWork()
{
    closing_ = true;
    delayTimer_.cancel();
    if (loginCheck_) {
        *loginCheck_ = true; // nobody waits for it any more
        loginCheck_.reset();
    }
    resetDataSide();
    discardUpload();
    if (currentDownloadFileHandle_ >= 0) {
        ::close(currentDownloadFileHandle_);
        currentDownloadFileHandle_ = -1;
    }
    transfer_ = Transfer::None;
}

// ---------------------------------------------------------------------------
// Command lines

void FtpConnection::readNextLine()
{
    if (closing_ || paused_ || outputBlocked_ || quitting_ || reading_)
        return;
    std::weak_ptr<FtpConnection> weak = shared_from_this();
    auto server = server_.lock();
    // A client that sends commands and never reads the replies would make
    // them pile up without end: no further line is read until they are out.
    const std::size_t unsentLimit = server ? server->config().maxUnsentReplyBytes : 64 * 1024;
    if (connectionSocket_->pendingWriteBytes() > unsentLimit) {
        outputBlocked_ = true;
        outputBlockedSince_ = platform::Delay::now();
        // Queued after every reply: runs once all of them have been written.
        connectionSocket_->write(std::string(), [weak](platform::OptError) {
            auto self = weak.lock();
            if (!self || self->closing_)
                return;
            self->outputBlocked_ = false;
            self->readNextLine();
        });
        return;
    }
    std::size_t limit = server ? server->config().maxLineLength : 4096;
    reading_ = true;
    connectionSocket_->readUntil("\r\n", limit, [weak](ReadStatus status, std::string_view line) {
        auto self = weak.lock();
        if (!self || self->closing_)
            return;
        self->reading_ = false;
        switch (status) {
        case ReadStatus::Ok:
            if (self->paused_) {
                // Asked for before work of this client went away from the
                // loop (the end of an upload): answered after that work's
                // reply.
                self->heldLine_ = std::string(line);
                break;
            }
            self->handleLine(line);
            self->readNextLine();
            break;
        case ReadStatus::TooLong:
            // The rest of the line cannot be told from the next command:
            // answer once and close.
            self->sendMessage("500 Command line too long.");
            self->closeSocketAfterWriting();
            self->finish();
            break;
        case ReadStatus::Closed:
        case ReadStatus::Failed:
            self->connectionSocket_->disconnect();
            self->finish();
            break;
        }
    });
}

FtpConnection::Words FtpConnection::splitWords(const std::string &line) { return splitOn(line, ' '); }

std::string FtpConnection::fileNameFromArgs(const Words &words)
{
    // Only the one space after the command word separates: a name may begin
    // with a space, and " notes.txt" is not "notes.txt".
    std::string text;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i > 1)
            text += ' ';
        text += words[i];
    }
    return text;
}

std::string FtpConnection::withoutTelnetCommands(std::string_view text)
{
    // IAC (255) starts a command: two bytes (interrupt 244, data mark 242
    // and the others from 240), or three for an option's negotiation (251
    // to 254 and the option). IAC IAC is a 255 of the text, which valid
    // UTF-8 never holds: it stays, and the line is refused as undecodable.
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = (unsigned char)text[i];
        const auto next = i + 1 < text.size() ? (unsigned char)text[i + 1] : 0;
        if (c != 0xFF || next < 0xF0) {
            line += text[i];
        } else if (next == 0xFF) {
            line += text[i];
            ++i;
        } else {
            i += next >= 0xFB ? 2 : 1;
        }
    }
    return line;
}

FtpConnection::Words FtpConnection::wordsOfLine(std::string_view raw, std::string &rawArgument)
{
    std::string line = withoutTelnetCommands(raw.substr(0, raw.size() >= 2 ? raw.size() - 2 : 0));
    // A NUL byte would cut a path short on its way to the system ("DELE x"
    // followed by NUL names the folder, not x): such a line has no words.
    if (!platform::isValidUTF8(line) || line.find('\0') != std::string::npos)
        line.clear();
    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    while (!line.empty() && isBreak(line.back()))
        line.pop_back();
    std::size_t front = 0;
    while (front < line.size() && isBreak(line[front]))
        ++front;
    line.erase(0, front);

    auto space = line.find(' ');
    rawArgument = space == std::string::npos ? std::string() : line.substr(space + 1);
    return splitWords(line);
}

void FtpConnection::handleLine(std::string_view raw)
{
    lastActivity_ = platform::Delay::now();
    std::string rawArgument;
    Words words = wordsOfLine(raw, rawArgument);
    processCommand(words, rawArgument);
}

void FtpConnection::processCommand(const Words &words, const std::string &rawArgument)
{
    auto server = server_.lock();
    const std::string &word = words.empty() ? std::string() : words[0];
    commandWord_ = word;
    std::transform(commandWord_.begin(), commandWord_.end(), commandWord_.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    // ABOR is no command of the map: it only ends a transfer that runs, and
    // is refused as any unknown word otherwise.
    if (commandWord_ == "ABOR" && words.size() == 1 && transfer_ != Transfer::None) {
        doAbor(words);
        return;
    }
    Handler handler = nullptr;
    if (!word.empty() && server) {
        auto mapped = server->commands().find(lower(word));
        if (mapped != server->commands().end()) {
            auto found = handlerTable().find(mapped->second + "arguments:");
            if (found != handlerTable().end())
                handler = found->second;
        }
    }
    if (!handler) {
        if (holdsLineBreak(word))
            sendMessage("500 Command not understood.");
        else
            sendMessage("500 '" + word + "': command not understood.");
        return;
    }
    if (!loggedIn_ && !allowedBeforeLogin(handler)) {
        sendMessage("530 Please login with USER and PASS.");
        return;
    }
    if (handler == &FtpConnection::doPass || handler == &FtpConnection::doUser) {
        // A user name or a password may hold spaces, and begin or end with
        // one: USER and PASS take the whole rest of the line.
        (this->*handler)({words[0], rawArgument});
        return;
    }
    (this->*handler)(words);
}

void FtpConnection::resumeReading()
{
    paused_ = false;
    if (heldLine_) {
        const std::string line = std::move(*heldLine_);
        heldLine_.reset();
        handleLine(line);
    }
    readNextLine();
}

void FtpConnection::runAwayFromLoop(std::function<void()> work, std::function<void(FtpConnection &)> done)
{
    auto server = server_.lock();
    if (!server)
        return;
    // The client's further commands wait, so its replies keep their order;
    // every other client is served meanwhile.
    paused_ = true;
    std::weak_ptr<FtpConnection> weak = shared_from_this();
    boost::asio::io_context *io = &server->ioContext();
    platform::dispatch::async(platform::dispatch::global(), [io, weak, work = std::move(work),
                                                           done = std::move(done)]() mutable {
        work();
        boost::asio::post(*io, [weak, done = std::move(done)] {
            auto self = weak.lock();
            if (!self || self->closing_)
                return;
            done(*self);
            if (!self->closing_)
                self->resumeReading();
        });
    });
}

// ---------------------------------------------------------------------------
// Session commands

void FtpConnection::doUser(const Words &w)
{
    if (w.size() < 2 || w[1].empty()) {
        sendMessage("501 Syntax error in parameters or arguments.");
        return;
    }
    currentUser_ = w[1];
    userGiven_ = true;
    loggedIn_ = false;
    sendMessage("331 Password required for " + shown(currentUser_) + ".");
}

void FtpConnection::doPass(const Words &w)
{
    if (!userGiven_) {
        sendMessage("503 Login with USER first.");
        return;
    }
    auto server = server_.lock();
    if (!server)
        return;
    std::string password = w.size() > 1 ? w[1] : std::string();
    // Hold every further command of this client until the answer has been
    // sent; the check runs away from the loop, which serves everyone else
    // meanwhile.
    paused_ = true;
    std::weak_ptr<FtpConnection> weak = shared_from_this();
    loginCheck_ = FtpLoginChecker::check(server->ioContext(), peerAddress_, server->config().verifyLogin, currentUser_,
                                         std::move(password), [weak](bool ok) {
                                             if (auto self = weak.lock())
                                                 self->didCheckPassword(ok);
                                         });
}

void FtpConnection::didCheckPassword(bool ok)
{
    loginCheck_.reset();
    if (closing_)
        return;
    if (ok) {
        loggedIn_ = true;
        failedLogins_ = 0;
        sendMessage("230 User " + shown(currentUser_) + " logged in.");
        resumeReading();
        return;
    }
    loggedIn_ = false;
    userGiven_ = false;
    ++failedLogins_;
    auto server = server_.lock();
    bool last = server && failedLogins_ >= server->config().maxFailedLogins;
    double delay = server ? server->config().failedLoginDelay : 1.0;
    delayTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, delay))));
    std::weak_ptr<FtpConnection> weak = shared_from_this();
    delayTimer_.async_wait([weak, last](const boost::system::error_code &ec) {
        auto self = weak.lock();
        if (!self || ec || self->closing_)
            return;
        self->sendMessage("530 Login incorrect.");
        if (last) {
            self->closeSocketAfterWriting();
            self->finish();
            return;
        }
        self->resumeReading();
    });
}

void FtpConnection::doQuit(const Words &)
{
    if (transfer_ != Transfer::None) {
        // The transfer goes on to its own final reply (endTransfer), and the
        // goodbye follows it: an upload whose bytes have all been sent is
        // stored, a download is sent whole. Nothing more is read meanwhile.
        quitting_ = true;
        return;
    }
    sayGoodbye();
}

void FtpConnection::sayGoodbye()
{
    sendMessage("221- Data traffic for this session was 0 bytes in 0 files");
    sendMessage("221 Thank you for using the FTP service on localhost.");
    closeSocketAfterWriting();
    finish();
}

void FtpConnection::doSyst(const Words &) { sendMessage("215 UNIX Type: L8"); }

void FtpConnection::doStat(const Words &)
{
    sendMessage("211-localhost FTP server status:");
    sendMessage("211 End of Status");
}

void FtpConnection::doFeat(const Words &)
{
    sendMessage("211-Extensions supported:");
    for (const char *feature : {" MDTM", " MFMT", " SIZE", " MLSD", " PASV", " EPSV"})
        sendMessage(feature);
    auto server = server_.lock();
    if (server && server->clientEncoding() == 4)
        sendMessage(" UTF8");
    sendMessage("211 End");
}

void FtpConnection::doOpts(const Words &w)
{
    if (w.size() < 2) {
        sendMessage("501 Syntax error in parameters or arguments.");
        return;
    }
    sendMessage("502 Unknown command '" + shown(w[1]) + "'");
}

void FtpConnection::doNoop(const Words &) { sendMessage("200 NOOP command successful."); }

void FtpConnection::doType(const Words &w)
{
    if (w.size() < 2) {
        sendMessage("501 Syntax error in parameters or arguments.");
        return;
    }
    sendMessage("200 Type set to " + shown(w[1]));
}

void FtpConnection::doPwd(const Words &)
{
    // An inner quote is doubled, so a client finds where the path ends.
    sendMessage("257 " + quotedPath(visibleCurrentDir()) + " is the current directory.");
}

// ---------------------------------------------------------------------------
// Folders and files

std::optional<std::string> FtpConnection::virtualPathFor(const std::string &argument) const
{
    auto server = server_.lock();
    if (!server)
        return std::nullopt;
    return server->resolver().virtualPath(currentFolder_, argument);
}

bool FtpConnection::changedCurrentDirectoryTo(const std::string &folder)
{
    auto server = server_.lock();
    auto path = virtualPathFor(folder);
    if (!server || !path)
        return false;
    auto real = server->resolver().existing(*path);
    // The current folder goes into replies (PWD, CWD): one whose name holds
    // a line break cannot be named there, so it cannot become current.
    if (!real || !isFolder(*real) || holdsLineBreak(*path))
        return false;
    currentFolder_ = *path;
    return true;
}

void FtpConnection::doCwd(const Words &w)
{
    std::string folder = fileNameFromArgs(w);
    if (!folder.empty() && changedCurrentDirectoryTo(folder))
        sendMessage("250 OK. Current directory is " + visibleCurrentDir());
    else
        sendMessage("550 CWD failed.");
}

void FtpConnection::doCdUp(const Words &)
{
    if (changedCurrentDirectoryTo(FtpPathResolver::parentPath(currentFolder_)))
        sendMessage("250 CDUP command successful.");
    else
        sendMessage("550 CDUP command failed.");
}

bool FtpConnection::createFolderInPath(const std::string &virtualPath)
{
    auto server = server_.lock();
    return server && server->resolver().makeFolders(virtualPath);
}

bool FtpConnection::refusedNewName(const std::string &argument)
{
    if (FtpPathResolver::isAcceptableNewName(argument))
        return false;
    // The name is not echoed: it would break the reply line as well.
    sendMessage("553 File name not allowed.");
    return true;
}

bool FtpConnection::refusedTarget(const std::string &argument)
{
    auto server = server_.lock();
    if (!server || !server->resolver().isProtectedTarget(currentFolder_, argument))
        return false;
    sendMessage("550 " + shown(argument) + ": Permission denied.");
    return true;
}

std::optional<platform::FileCoordinator::Hold> FtpConnection::claimOrAnswerBusy(const std::vector<std::string> &items,
                                                                                unsigned options,
                                                                                const std::string &argument)
{
    auto claim = platform::FileCoordinator::claimWritingItemsIfFree(items, options);
    if (!claim)
        sendMessage("450 " + shown(argument) + ": Busy, another task is writing it. Try again later.");
    return claim;
}

void FtpConnection::doMkdir(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    if (refusedNewName(argument) || (!argument.empty() && refusedTarget(argument)))
        return;
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    std::optional<platform::FileCoordinator::Hold> claim;
    if (path && server) {
        claim = claimOrAnswerBusy({server->resolver().entry(*path).value_or(server->resolver().root() + *path)}, 0,
                                  argument);
        if (!claim)
            return;
    }
    if (path && createFolderInPath(*path))
        sendMessage("250 MKD command successful.");
    else
        sendMessage("550 Error " + shown(argument) + " not exists");
}

void FtpConnection::doDele(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    if (argument.empty()) {
        sendMessage("501 Syntax error in parameters or arguments.");
        return;
    }
    if (refusedTarget(argument))
        return;
    auto path = virtualPathFor(argument);
    std::optional<std::string> entry = path && server ? server->resolver().entry(*path) : std::nullopt;
    struct stat st{};
    if (!entry || ::lstat(entry->c_str(), &st) != 0) {
        sendMessage("550 " + shown(argument) + " No such file or directory.");
        return;
    }
    auto claim = claimOrAnswerBusy({*entry}, platform::FileCoordinator::WritingForDeleting, argument);
    if (!claim)
        return;
    removeAwayFromLoop(*entry, shown(argument), std::move(*claim));
}

void FtpConnection::removeAwayFromLoop(const std::string &entry, const std::string &named,
                                       platform::FileCoordinator::Hold claim)
{
    // A folder may hold any number of files: removed away from the loop,
    // with the entry's claim held until the reply.
    auto failed = std::make_shared<bool>(false);
    runAwayFromLoop(
        [entry, failed] {
            std::error_code ec;
            // remove_all removes a symbolic link itself, never what it leads to.
            std::filesystem::remove_all(entry, ec);
            *failed = bool(ec);
        },
        [entry, named, failed, claim](FtpConnection &self) {
            if (*failed) {
                self.sendMessage("550 DELE " + named + " unsuccessful.");
                return;
            }
            self.sendMessage("250 DELE " + named + " successful.");
            auto server = self.server_.lock();
            if (server && server->config().didRemoveItem)
                server->config().didRemoveItem(entry);
        });
}

void FtpConnection::doRmd(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    if (argument.empty()) {
        sendMessage("501 Syntax error in parameters or arguments.");
        return;
    }
    if (refusedTarget(argument))
        return;
    auto path = virtualPathFor(argument);
    std::optional<std::string> entry = path && server ? server->resolver().entry(*path) : std::nullopt;
    struct stat st{};
    if (!entry || ::lstat(entry->c_str(), &st) != 0) {
        sendMessage("550 " + shown(argument) + " No such file or directory.");
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        sendMessage("550 " + shown(argument) + ": Not a directory.");
        return;
    }
    auto claim = claimOrAnswerBusy({*entry}, platform::FileCoordinator::WritingForDeleting, argument);
    if (!claim)
        return;
    // An empty folder only: what it holds is removed by the client, one by
    // one, or by DELE of the folder.
    if (::rmdir(entry->c_str()) != 0) {
        sendMessage(errno == ENOTEMPTY || errno == EEXIST ? "550 " + shown(argument) + ": Directory not empty."
                                                          : "550 RMD " + shown(argument) + " unsuccessful.");
        return;
    }
    sendMessage("250 RMD " + shown(argument) + " successful.");
}

void FtpConnection::doRnfr(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    if (!argument.empty() && refusedTarget(argument))
        return;
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    std::optional<std::string> entry = path && server ? server->resolver().entry(*path) : std::nullopt;
    struct stat st{};
    if (!entry || ::lstat(entry->c_str(), &st) != 0) {
        sendMessage("550 RNFR command failed.");
        return;
    }
    // Told now, when the client can still choose; RNTO claims it again for
    // the rename itself.
    if (!claimOrAnswerBusy({*entry}, 0, argument))
        return;
    rnfr_ = *entry;
    sendMessage("350 RNFR command successful.");
}

void FtpConnection::doRnto(const Words &w)
{
    auto server = server_.lock();
    if (!rnfr_) {
        sendMessage("550 RNTO command failed.");
        return;
    }
    std::string source = *rnfr_;
    rnfr_.reset();
    std::string argument = fileNameFromArgs(w);
    if (refusedNewName(argument) || (!argument.empty() && refusedTarget(argument)))
        return;
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    std::optional<std::string> target = path && server ? server->resolver().entry(*path) : std::nullopt;
    if (!target) {
        sendMessage("550 RNTO command failed.");
        return;
    }
    struct stat st{};
    if (::lstat(target->c_str(), &st) == 0) {
        sendMessage(S_ISDIR(st.st_mode) ? "550 RNTO command failed: Folder name has been taken."
                                        : "550 RNTO command failed: File name has been taken.");
        return;
    }
    auto claim = claimOrAnswerBusy({source, *target}, 0, argument);
    if (!claim)
        return;
    if (::rename(source.c_str(), target->c_str()) != 0) {
        sendMessage("550 RNTO command failed.");
        return;
    }
    sendMessage("250 RNTO command successful.");
    if (server->config().didRenameItem)
        server->config().didRenameItem(source, *target);
}

void FtpConnection::doSize(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    auto real = path && server ? server->resolver().existing(*path) : std::nullopt;
    struct stat st{};
    if (!real || ::stat(real->c_str(), &st) != 0) {
        sendMessage("550 " + shown(argument) + " No such file or directory.");
        return;
    }
    sendMessage("213 " + std::to_string((unsigned long long)st.st_size));
}

void FtpConnection::doMdtm(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    auto real = path && server ? server->resolver().existing(*path) : std::nullopt;
    struct stat st{};
    if (!real || ::stat(real->c_str(), &st) != 0) {
        sendMessage("550 No file named " + shown(argument));
        return;
    }
    sendMessage("213 " + CommandDispatcher::utcTimestamp(st.st_mtime));
}

void FtpConnection::doMfmt(const Words &w)
{
    auto server = server_.lock();
    if (w.size() < 3) {
        sendMessage("500 Invalid MFMT command");
        return;
    }
    std::string name;
    for (std::size_t i = 2; i < w.size(); ++i)
        name += (i > 2 ? " " : "") + w[i];
    auto path = name.empty() ? std::nullopt : virtualPathFor(name);
    auto real = path && server ? server->resolver().existing(*path) : std::nullopt;
    if (!real) {
        sendMessage("550 No file named " + shown(name));
        return;
    }
    auto time = CommandDispatcher::parseUtcTimestamp(w[1]);
    if (!time) {
        sendMessage("500 Invalid MFMT command");
        return;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = *time;
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, real->c_str(), times, 0) != 0) {
        sendMessage("550 No file named " + shown(name));
        return;
    }
    sendMessage("213 Modify=" + shown(w[1]) + "; " + shown(name));
}

// ---------------------------------------------------------------------------
// Data side

void FtpConnection::stopFollowingDelivery()
{
    if (deliveringData_) {
        // What the system still holds goes on to the client all the same.
        deliveringData_->closeConnection();
        deliveringData_.reset();
    }
}

void FtpConnection::resetDataSide()
{
    stopFollowingDelivery();
    if (dataListener_) {
        dataListener_->close();
        dataListener_.reset();
    }
    if (dataSocket_) {
        dataSocket_->disconnect();
        dataSocket_.reset();
    }
    if (dataConnection_) {
        dataConnection_->closeConnection();
        dataConnection_.reset();
    }
    dataSocketReady_ = false;
    activeConnectFailed_ = false;
    dataSideSetUp_ = false;
    queuedData_.clear();
}

uint16_t FtpConnection::choosePasvDataPort()
{
    // The 48-bit linear congruential generator, seeded from the time of day;
    // a port that turns out to be taken is simply skipped by the caller.
    struct timeval tv{};
    ::gettimeofday(&tv, nullptr);
    static unsigned short state[3];
    static bool seeded = false;
    if (!seeded) {
        state[0] = (unsigned short)((tv.tv_sec >> 16) & 0xffff);
        state[1] = (unsigned short)(tv.tv_sec & 0xffff);
        state[2] = (unsigned short)(tv.tv_usec & 0xffff);
        seeded = true;
    }
    return uint16_t(::nrand48(state) % 64512 + 1024);
}

bool FtpConnection::openPassiveListener()
{
    auto server = server_.lock();
    if (!server)
        return false;
    int attempts = std::max(1, server->config().passivePortAttempts);
    for (int i = 0; i < attempts; ++i) {
        uint16_t port = choosePasvDataPort();
        auto listener = TcpListener::create(server->ioContext());
        // Bound on the address the client reached, before the reply names it.
        if (listener->listen(localAddress_, port, 1))
            continue;
        dataListener_ = listener;
        dataPort_ = port;
        std::weak_ptr<FtpConnection> weak = shared_from_this();
        std::weak_ptr<TcpListener> weakListener = listener;
        listener->startAccepting([weak, weakListener](TcpSocketPtr socket) {
            auto self = weak.lock();
            if (!self || self->dataListener_ != weakListener.lock())
                return;
            self->didAcceptDataSocket(std::move(socket));
        });
        return true;
    }
    return false;
}

void FtpConnection::didAcceptDataSocket(TcpSocketPtr socket)
{
    // Only the client itself may take the data connection: anyone else who
    // races for the port is turned away and the port stays open for it.
    if (!sameAddress(socket->peerAddress(), peerAddress_)) {
        socket->disconnect();
        return;
    }
    dataListener_->close();
    dataListener_.reset();
    dataSocket_ = std::move(socket);
    dataSocketReady_ = true;
    attachDataConnectionIfReady();
}

void FtpConnection::abortTransfer()
{
    if (transfer_ == Transfer::None)
        return;
    discardUpload();
    endTransfer("426 Connection closed; transfer aborted.");
}

void FtpConnection::doAbor(const Words &)
{
    // The transfer ends as when its data connection closes under it, with
    // its own final reply; an upload cut short is dropped, never stored over
    // a whole file of that name. Then ABOR has its answer.
    abortTransfer();
    sendMessage("226 ABOR command successful.");
}

void FtpConnection::openDataSocket(uint16_t port)
{
    // A new data mode ends a transfer that is still running on the old one.
    abortTransfer();
    resetDataSide();
    auto server = server_.lock();
    if (!server)
        return;
    switch (transferMode_) {
    case TransferMode::PASV: {
        if (!openPassiveListener()) {
            sendMessage("425 Can't open passive connection.");
            return;
        }
        std::string address = localAddress_;
        std::replace(address.begin(), address.end(), '.', ',');
        sendMessage("227 Entering Passive Mode (" + address + "," + std::to_string(dataPort_ / 256) + "," +
                    std::to_string(dataPort_ % 256) + ")");
        dataSideSetUp_ = true;
        return;
    }
    case TransferMode::EPSV:
        if (!openPassiveListener()) {
            sendMessage("425 Can't open passive connection.");
            return;
        }
        sendMessage("229 Entering Extended Passive Mode (|||" + std::to_string(dataPort_) + "|)");
        dataSideSetUp_ = true;
        return;
    case TransferMode::PORT:
    case TransferMode::LPRT:
    case TransferMode::EPRT: {
        dataPort_ = port;
        auto socket = TcpSocket::create(server->ioContext());
        dataSocket_ = socket;
        std::weak_ptr<FtpConnection> weak = shared_from_this();
        std::weak_ptr<TcpSocket> weakSocket = socket;
        // Always the control connection's peer: the data of one client never
        // goes to a third address.
        socket->connect(peerAddress_, port, localAddress_, [weak, weakSocket](platform::OptError error) {
            auto self = weak.lock();
            if (!self || self->dataSocket_ != weakSocket.lock())
                return;
            if (error) {
                self->activeConnectFailed_ = true;
                if (self->transfer_ != Transfer::None)
                    self->endTransfer("425 Can't open data connection.");
                return;
            }
            self->dataSocketReady_ = true;
            self->attachDataConnectionIfReady();
        });
        dataSideSetUp_ = true;
        if (transferMode_ == TransferMode::PORT)
            sendMessage("200 PORT command successful.");
        else if (transferMode_ == TransferMode::LPRT)
            sendMessage("200 LPRT command successful.");
        else
            sendMessage("200 EPRT command successful.");
        return;
    }
    }
}

void FtpConnection::doPasv(const Words &)
{
    transferMode_ = TransferMode::PASV;
    openDataSocket(0);
}

void FtpConnection::doEpsv(const Words &)
{
    transferMode_ = TransferMode::EPSV;
    openDataSocket(0);
}

void FtpConnection::checkActivePeer(const std::string &address, uint16_t port, const char *command)
{
    if (!sameAddress(address, peerAddress_) || port == 0) {
        abortTransfer();
        resetDataSide();
        sendMessage(std::string("500 Illegal ") + command + " command.");
        return;
    }
    openDataSocket(port);
}

void FtpConnection::useActivePeer(const ActivePeer &peer, TransferMode mode, const char *command)
{
    if (!peer.refusal.empty()) {
        sendMessage(peer.refusal);
        return;
    }
    transferMode_ = mode;
    checkActivePeer(peer.address, peer.port, command);
}

void FtpConnection::doPort(const Words &w) { useActivePeer(parsePortArgument(w), TransferMode::PORT, "PORT"); }

void FtpConnection::doLprt(const Words &w) { useActivePeer(parseLprtArgument(w), TransferMode::LPRT, "LPRT"); }

void FtpConnection::doEprt(const Words &w) { useActivePeer(parseEprtArgument(w), TransferMode::EPRT, "EPRT"); }

namespace {

const char *const kSyntaxError = "501 Syntax error in parameters or arguments.";

// The comma-separated byte values of a PORT or LPRT argument; nothing when
// any field is not a number from 0 to 255.
std::optional<std::vector<unsigned long>> byteFields(const FtpConnection::Words &w)
{
    auto fields = w.size() > 1 ? splitOn(w[1], ',') : std::vector<std::string>{};
    std::vector<unsigned long> values;
    for (const auto &f : fields) {
        auto n = number(f, 3);
        if (!n || *n > 255)
            return std::nullopt;
        values.push_back(*n);
    }
    return values;
}

} // namespace

FtpConnection::ActivePeer FtpConnection::parsePortArgument(const Words &w)
{
    auto values = byteFields(w);
    if (!values || values->size() != 6)
        return {{}, 0, kSyntaxError};
    const auto &v = *values;
    return {std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                std::to_string(v[3]),
            uint16_t(v[4] * 256 + v[5]),
            {}};
}

FtpConnection::ActivePeer FtpConnection::parseLprtArgument(const Words &w)
{
    // af, hal, address bytes, pal, port bytes.
    auto values = byteFields(w);
    bool valid = values && values->size() >= 2;
    const std::size_t hal = valid ? (*values)[1] : 0;
    valid = valid && (((*values)[0] == 4 && hal == 4) || ((*values)[0] == 6 && hal == 16)) &&
            values->size() == 2 + hal + 1 + 2 && (*values)[2 + hal] == 2;
    if (!valid)
        return {{}, 0, kSyntaxError};
    const auto &v = *values;
    std::string address;
    if (v[0] == 4) {
        address = std::to_string(v[2]) + "." + std::to_string(v[3]) + "." + std::to_string(v[4]) + "." +
                  std::to_string(v[5]);
    } else {
        boost::asio::ip::address_v6::bytes_type bytes{};
        for (std::size_t i = 0; i < 16; ++i)
            bytes[i] = (unsigned char)v[2 + i];
        address = boost::asio::ip::address_v6(bytes).to_string();
    }
    const std::size_t p = 2 + hal + 1;
    return {address, uint16_t(v[p] * 256 + v[p + 1]), {}};
}

FtpConnection::ActivePeer FtpConnection::parseEprtArgument(const Words &w)
{
    // |proto|address|port|
    std::string argument = w.size() > 1 ? w[1] : std::string();
    if (argument.size() < 2)
        return {{}, 0, kSyntaxError};
    char d = argument[0];
    auto fields = splitOn(argument, d);
    auto port = fields.size() == 5 ? number(fields[3]) : std::nullopt;
    if (fields.size() != 5 || !fields[0].empty() || !fields[4].empty() || !port || *port > 65535)
        return {{}, 0, kSyntaxError};
    if (fields[1] != "1" && fields[1] != "2")
        return {{}, 0, "522 Network protocol not supported, use (1)"};
    return {fields[2], uint16_t(*port), {}};
}

bool FtpConnection::takeDataSide()
{
    if (!dataSideSetUp_ || activeConnectFailed_ || transfer_ != Transfer::None) {
        sendMessage("425 Use PORT or PASV first.");
        return false;
    }
    dataSideSetUp_ = false;
    return true;
}

void FtpConnection::attachDataConnectionIfReady()
{
    if (transfer_ == Transfer::None || !dataSocketReady_ || dataConnection_)
        return;
    dataSocketReady_ = false;
    auto socket = std::move(dataSocket_);
    dataConnection_ = FtpDataConnection::create(std::move(socket), weak_from_this(), queuedData_);
    if (transfer_ == Transfer::Download)
        sendNextDownloadBlock();
    else if (transfer_ == Transfer::Listing && listingWritten_)
        endTransfer("226 Transfer complete."); // an empty listing: nothing to wait for
}

// The listing's names are composed one by one as it is made
// (CommandDispatcher): the text goes out as it is.
void FtpConnection::sendDataString(const std::string &text) { sendData(text); }

void FtpConnection::sendData(std::string bytes)
{
    if (dataConnection_)
        dataConnection_->writeData(std::move(bytes));
    else
        queuedData_.push_back(std::move(bytes));
}

void FtpConnection::endTransfer(const std::string &reply, bool delivering)
{
    if (transfer_ == Transfer::None)
        return;
    stopFollowingDelivery();
    if (currentDownloadFileHandle_ >= 0) {
        ::close(currentDownloadFileHandle_);
        currentDownloadFileHandle_ = -1;
    }
    transfer_ = Transfer::None;
    listingWritten_ = false;
    sendMessage(reply);
    if (dataConnection_) {
        if (delivering && dataConnection_->bytesInFlight() > 0) {
            dataConnection_->finishSending();
            deliveringData_ = std::move(dataConnection_);
        } else {
            dataConnection_->closeConnection();
        }
        dataConnection_.reset();
    }
    if (dataSocket_) {
        dataSocket_->disconnect();
        dataSocket_.reset();
    }
    if (dataListener_) {
        dataListener_->close();
        dataListener_.reset();
    }
    dataSocketReady_ = false;
    queuedData_.clear();
    if (quitting_) {
        quitting_ = false;
        sayGoodbye();
    }
}

void FtpConnection::startListing(std::string text)
{
    transfer_ = Transfer::Listing;
    listingWritten_ = false;
    sendMessage("150 Accepted data connection");
    if (text.empty()) {
        // Nothing to send: the transfer is over once the client is connected.
        listingWritten_ = true;
        attachDataConnectionIfReady();
        return;
    }
    sendDataString(text);
    attachDataConnectionIfReady();
}

std::optional<FtpConnection::ListedItem> FtpConnection::listedItem(const std::string &argument, bool folderOnly)
{
    auto server = server_.lock();
    auto path = argument.empty() ? std::optional<std::string>(currentFolder_) : virtualPathFor(argument);
    auto real = path && server ? server->resolver().existing(*path) : std::nullopt;
    if (!real || (folderOnly && !isFolder(*real))) {
        sendMessage("550 " + shown(argument.empty() ? currentFolder_ : argument) + " No such file or directory.");
        return std::nullopt;
    }
    return ListedItem{*path, *real};
}



std::string FtpConnection::listingPathOf(const std::string &argument)
{
    // Options whatever entries exist, as Unix servers read them: a listing
    // that took "-a" for an entry of that name would answer that one entry
    // where the client asked for the folder ("wget -r" sends "LIST -a").
    std::size_t at = 0;
    while (at < argument.size() && argument[at] == '-') {
        const std::size_t end = std::min(argument.find(' ', at), argument.size());
        const std::string_view word = std::string_view(argument).substr(at, end - at);
        if (word == "-")
            break;
        at = std::min(end + 1, argument.size());
        if (word == "--")
            break;
    }
    return argument.substr(at);
}

std::optional<FtpConnection::ListingSelection> FtpConnection::listingSelection(const std::string &path)
{
    auto server = server_.lock();
    if (!server)
        return std::nullopt;
    const auto &resolver = server->resolver();
    auto existingFor = [&](const std::string &text) -> std::optional<std::string> {
        auto virtualPath = virtualPathFor(text);
        return virtualPath ? resolver.existing(*virtualPath) : std::nullopt;
    };
    auto refuse = [&]() -> std::optional<ListingSelection> {
        sendMessage("550 " + shown(path.empty() ? currentFolder_ : path) + " No such file or directory.");
        return std::nullopt;
    };
    // The names of the answer begin with the path as the client typed it:
    // a line break there would forge lines of their own.
    if (holdsLineBreak(path))
        return refuse();
    auto real = existingFor(path);
    const auto slash = path.rfind('/');
    const std::string typedFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string lastTyped = path.substr(typedFolder.size());
    std::optional<ListingSelection> selection;
    if (!real && CommandDispatcher::holdsWildcard(lastTyped)) {
        // A pattern in the last part: the matching names of its folder, and
        // never the folder whole, so a client deleting what it was answered
        // ("mdelete *.tmp") deletes only those.
        auto folder = existingFor(typedFolder);
        if (!folder || !isFolder(*folder))
            return refuse();
        // The folder is read for the matching names away from the loop.
        selection = ListingSelection{*folder, {}, typedFolder, lastTyped, {}};
    } else if (!real) {
        return refuse();
    } else if (isFolder(*real)) {
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
        selection = ListingSelection{*real, {}, prefix, {}, {}};
    } else {
        // One item, named as the client named it.
        struct stat st{};
        if (platform::fs::isStagingName(FtpPathResolver::lastComponent(*real)) || ::stat(real->c_str(), &st) != 0)
            return refuse();
        selection = ListingSelection{{}, {{FtpPathResolver::composed(path), st}}, {}, {}, {}};
    }
    selection->refusal = "550 " + shown(path.empty() ? currentFolder_ : path) + " No such file or directory.";
    return selection;
}

void FtpConnection::doList(const Words &w)
{
    if (auto selection = listingSelection(listingPathOf(fileNameFromArgs(w))))
        listAwayFromLoop(std::move(*selection), ListingKind::Long);
}

void FtpConnection::doNlst(const Words &w)
{
    // The argument is a name or a pattern, never options: clients delete
    // each name NLST answers ("mdelete -t"), so a name that is gone must
    // answer 550, whatever its first character, and never the folder.
    if (auto selection = listingSelection(fileNameFromArgs(w)))
        listAwayFromLoop(std::move(*selection), ListingKind::Names);
}

void FtpConnection::doMlsd(const Words &w)
{
    if (auto item = listedItem(fileNameFromArgs(w), true))
        listAwayFromLoop(ListingSelection{item->real, {}, {}, {}, {}}, ListingKind::Facts);
}

void FtpConnection::listAwayFromLoop(ListingSelection selection, ListingKind kind)
{
    auto server = server_.lock();
    if (!server)
        return;
    // A folder may hold any number of entries: it is read, and the text
    // made, away from the loop. The data side is taken once the text is
    // there: a pattern that matches nothing leaves it for the next command.
    auto resolver = server->sharedResolver();
    auto text = std::make_shared<std::optional<std::string>>();
    runAwayFromLoop(
        [resolver, selection, kind, text] {
            const std::time_t now = std::time(nullptr);
            if (kind == ListingKind::Facts) {
                *text = CommandDispatcher::contentInFolderForMSLD(*resolver, selection.folder);
                return;
            }
            if (kind == ListingKind::Long && !selection.folder.empty() && selection.pattern.empty()) {
                // A whole folder lists its names alone, as "ls -l" does.
                *text = CommandDispatcher::contentInFolder(*resolver, selection.folder, now);
                return;
            }
            auto entries = selection.folder.empty()
                               ? selection.entries
                               : CommandDispatcher::entriesInFolder(*resolver, selection.folder, selection.pattern);
            if (!selection.pattern.empty() && entries.empty())
                return; // no match: refused
            if (kind == ListingKind::Names)
                *text = CommandDispatcher::nameListing(entries, selection.prefix);
            else
                *text = CommandDispatcher::longListing(entries, selection.prefix, now);
        },
        [refusal = selection.refusal, text](FtpConnection &self) {
            if (!*text) {
                self.sendMessage(refusal);
                return;
            }
            if (self.takeDataSide())
                self.startListing(std::move(**text));
        });
}

void FtpConnection::doMlst(const Words &w)
{
    std::string argument = fileNameFromArgs(w);
    auto item = listedItem(argument, false);
    if (!item)
        return;
    if (!isSafeInReply(item->path)) {
        // Its facts line would break in two and forge a second entry.
        sendMessage("550 " + shown(argument) + " No such file or directory.");
        return;
    }
    sendMessage("250-Listing " + (argument.empty() ? item->path : shown(argument)));
    sendMessage(" " + FtpPathResolver::composed(CommandDispatcher::factsForItem(item->real, item->path)));
    sendMessage("250 End");
}

void FtpConnection::doRetr(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    auto real = path && server ? server->resolver().existing(*path) : std::nullopt;
    if (!real) {
        sendMessage("550 " + shown(argument) + " No such file or directory.");
        return;
    }
    if (isFolder(*real)) {
        sendMessage("550 " + shown(argument) + ": Not a plain file.");
        return;
    }
    // A regular file only: a pipe or a device (a link to /dev/zero) would
    // hold the transfer open for good.
    platform::Error refused;
    auto opened = platform::fs::UserFile::open(*real, &refused);
    const uint64_t size = opened ? opened->size() : 0;
    int fd = opened ? opened->release() : -1;
    if (fd < 0) {
        sendMessage("550 " + shown(argument) +
                    (refused.code == EINVAL ? ": Not a plain file." : " No such file or directory."));
        return;
    }
    if (!takeDataSide()) {
        ::close(fd);
        return;
    }
    currentDownloadFileHandle_ = fd;
    downloadOffset_ = 0;
    downloadSize_ = size;
    transfer_ = Transfer::Download;
    sendMessage("150 Opening BINARY mode data connection for '" + shown(argument) + "'.");
    attachDataConnectionIfReady();
}

void FtpConnection::sendNextDownloadBlock()
{
    if (transfer_ != Transfer::Download || !dataConnection_ || currentDownloadFileHandle_ < 0)
        return;
    // One block in flight at a time, sent from the file by the kernel: the
    // next goes once this one is out, and no block is held in memory.
    dataConnection_->sendFileBlock(currentDownloadFileHandle_, downloadOffset_);
}

void FtpConnection::didSendFileBlock(const platform::OptError &error, std::size_t sent)
{
    if (transfer_ != Transfer::Download)
        return;
    if (error) {
        const bool connectionLost = error->code == EPIPE || error->code == ECONNRESET || error->code == ENOTCONN;
        endTransfer(connectionLost ? "426 Connection closed; transfer aborted."
                                   : "451 Requested action aborted: local error in processing.");
        return;
    }
    if (sent == 0) {
        // The file ended before the size it had when opened: it was cut
        // short while it was sent, and what the client holds is no whole
        // file.
        if (downloadOffset_ < downloadSize_)
            endTransfer("451 Requested action aborted: local error in processing.");
        else
            endTransfer("226 Transfer complete.", true);
        return;
    }
    downloadOffset_ += sent;
    lastActivity_ = platform::Delay::now();
    sendNextDownloadBlock();
}

void FtpConnection::doStor(const Words &w)
{
    auto server = server_.lock();
    std::string argument = fileNameFromArgs(w);
    if (refusedNewName(argument) || (!argument.empty() && refusedTarget(argument)))
        return;
    auto path = argument.empty() ? std::nullopt : virtualPathFor(argument);
    std::string name = path ? FtpPathResolver::lastComponent(*path) : std::string();
    std::string shownName = argument.substr(argument.rfind('/') == std::string::npos ? 0 : argument.rfind('/') + 1);
    auto target = path && server ? server->resolver().entry(*path) : std::nullopt;
    if (!target) {
        sendMessage("553 " + shown(shownName) + ": Permission denied.");
        return;
    }
    struct stat st{};
    if (::stat(target->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        sendMessage("550 " + shown(shownName) + ": Is a folder.");
        return;
    }
    // Held until the upload is in place or dropped: a move or delete of the
    // file or of a folder holding it waits for it, and is never undone by it.
    auto claim = claimOrAnswerBusy({*target}, platform::FileCoordinator::WritingForReplacing, shownName);
    if (!claim)
        return;
    if (!takeDataSide())
        return;
    // A staging file of its own for every upload, so that two clients
    // sending the same name never write into one file.
    std::string stagingFolder = server->config().stagingFolder;
    std::error_code ec;
    std::filesystem::create_directories(stagingFolder, ec);
    std::string pattern = stagingFolder + "/upload-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        dataSideSetUp_ = true; // unused: the client may try again
        sendMessage(cause == ENOSPC || cause == EDQUOT ? storeFailureReply(cause)
                                                       : "553 " + shown(shownName) + ": Permission denied.");
        return;
    }
    // mkstemp makes the file private; a stored upload is an ordinary document.
    ::fchmod(fd, 0644);
    currentFile_ = buffer.data();
    currentFileHandle_ = fd;
    uploadTarget_ = *target;
    uploadClaim_ = std::move(claim);
    uploadName_ = shownName;
    uploadFailure_ = 0;
    transfer_ = Transfer::Upload;
    sendMessage("150 Opening BINARY mode data connection for '" + shown(shownName) + "'.");
    attachDataConnectionIfReady();
}

void FtpConnection::discardUpload()
{
    if (currentFileHandle_ >= 0) {
        ::close(currentFileHandle_);
        currentFileHandle_ = -1;
    }
    if (!currentFile_.empty()) {
        ::unlink(currentFile_.c_str());
        currentFile_.clear();
    }
    uploadTarget_.clear();
    uploadClaim_.reset();
}

void FtpConnection::didReceiveDataRead(std::string_view data)
{
    lastActivity_ = platform::Delay::now();
    if (transfer_ != Transfer::Upload || currentFileHandle_ < 0 || uploadFailure_)
        return; // blocks that nothing waits for are dropped
    const char *p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(currentFileHandle_, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            uploadFailure_ = errno ? errno : EIO;
            return;
        }
        p += n;
        left -= std::size_t(n);
    }
    // Each block reaches storage before the next is taken.
    if (::fdatasync(currentFileHandle_) != 0)
        uploadFailure_ = errno ? errno : EIO;
}

std::string FtpConnection::storeFailureReply(int cause)
{
    if (cause == ENOSPC)
        return "452 Requested action not taken: insufficient storage space.";
    if (cause == EDQUOT)
        return "552 Requested file action aborted: exceeded storage allocation.";
    return "451 Requested action aborted: local error in processing.";
}

void FtpConnection::didReceiveDataWritten()
{
    lastActivity_ = platform::Delay::now();
    if (transfer_ == Transfer::Listing && dataConnection_ && queuedData_.empty())
        endTransfer("226 Transfer complete.", true);
}

void FtpConnection::didFinishReading(ReadStatus status)
{
    switch (transfer_) {
    case Transfer::None:
        if (dataConnection_) {
            dataConnection_->closeConnection();
            dataConnection_.reset();
        }
        return;
    case Transfer::Listing:
    case Transfer::Download:
        // The client went away before everything was sent.
        endTransfer("426 Connection closed; transfer aborted.");
        return;
    case Transfer::Upload: {
        bool complete = status == ReadStatus::Closed && !uploadFailure_ && currentFileHandle_ >= 0;
        if (currentFileHandle_ >= 0) {
            if (::close(currentFileHandle_) != 0) {
                complete = false;
                if (!uploadFailure_)
                    uploadFailure_ = errno ? errno : EIO;
            }
            currentFileHandle_ = -1;
        }
        if (!complete) {
            std::string reply = status == ReadStatus::Closed ? storeFailureReply(uploadFailure_)
                                                             : "426 Connection closed; transfer aborted.";
            discardUpload();
            endTransfer(reply);
            return;
        }
        storeUploadAwayFromLoop();
        return;
    }
    }
}

void FtpConnection::storeUploadAwayFromLoop()
{
    // Moved into place before the client hears that it worked: copied when
    // the staging folder is on another disk (which may be full), a copy as
    // long as the file, so away from the loop. The staging file is the
    // work's own from here on: it removes it when the move fails.
    const std::string staged = std::move(currentFile_);
    currentFile_.clear();
    const std::string target = uploadTarget_;
    // The target's claim is held until the reply: a move or delete of its
    // folder waits for the file to be in place.
    std::optional<platform::FileCoordinator::Hold> claim = std::move(uploadClaim_);
    uploadClaim_.reset();
    auto error = std::make_shared<platform::OptError>();
    runAwayFromLoop(
        [staged, target, error] {
            *error = CommandDispatcher::saveUploadedFile(staged, target);
            if (*error)
                ::unlink(staged.c_str());
        },
        [target, error, claim](FtpConnection &self) {
            self.uploadTarget_.clear();
            self.endTransfer(*error ? storeFailureReply((*error)->code) : "226 Transfer complete.");
            auto server = self.server_.lock();
            if (!*error && server && server->config().didStoreFile)
                server->config().didStoreFile(target);
        });
}

// ---------------------------------------------------------------------------
// Time-outs

bool FtpConnection::checkTimeouts(double now)
{
    auto server = server_.lock();
    if (closing_ || !server)
        return false;
    const FtpServerConfig &config = server->config();
    if (outputBlocked_ && now - outputBlockedSince_ >= config.replyDrainTimeout) {
        // Its replies have not been read for that long: nothing more can
        // reach it, not even a last reply.
        connectionSocket_->disconnect();
        finish();
        return true;
    }
    if (!loggedIn_ && now - connectedAt_ >= config.loginTimeout) {
        closeAfterReply("421 Login timeout: closing control connection.");
        return true;
    }
    // A transfer that moves bytes counts as activity: every block read, and
    // every byte the client has taken of what was written, however slowly
    // it reads a large block.
    if (const auto &watched = dataConnection_ ? dataConnection_ : deliveringData_) {
        const uint64_t delivered = watched->bytesDelivered();
        if (delivered != lastDelivered_) {
            lastDelivered_ = delivered;
            lastActivity_ = now;
        }
    }
    if (deliveringData_ && deliveringData_->bytesInFlight() == 0)
        stopFollowingDelivery();
    if (loggedIn_ && now - lastActivity_ >= config.idleTimeout) {
        closeAfterReply("421 Idle timeout: closing control connection.");
        return true;
    }
    return false;
}

void FtpConnection::closeSocketAfterWriting()
{
    if (auto server = server_.lock())
        server->closeAfterWriting(connectionSocket_);
    else
        connectionSocket_->disconnect(); // a stopped server answers nothing more
}

std::size_t FtpConnection::unsentReplyBytes() const
{
    return connectionSocket_ ? connectionSocket_->pendingWriteBytes() : 0;
}

void FtpConnection::closeAfterReply(const std::string &reply)
{
    abandonWork();
    auto server = server_.lock();
    const std::size_t unsentLimit = server ? server->config().maxUnsentReplyBytes : 64 * 1024;
    if (connectionSocket_->pendingWriteBytes() > unsentLimit) {
        // A client that does not read would hold the socket open for ever.
        connectionSocket_->disconnect();
    } else {
        sendMessage(reply);
        closeSocketAfterWriting();
    }
    if (server)
        server->closeConnection(this);
}
