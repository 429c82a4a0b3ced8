// FtpConnection: one client of the built-in FTP server, from the accepted
// control connection until QUIT, a drop, or the server's stop. It greets,
// reads command lines one at a time, dispatches each word through the
// server's command map to its handler, keeps the client's current folder
// below the shared root (through the server's FtpPathResolver), and drives
// the data side: passive (PASV, EPSV) and active (PORT, LPRT, EPRT) data
// connections, listings, downloads and staged uploads.
//
// Security rules kept here:
//  - nothing but USER, PASS, QUIT, FEAT, SYST and NOOP before a login;
//  - a password is checked away from the loop (FtpLoginChecker) while the
//    client's further commands wait; a refused PASS is answered after the
//    server's delay; too many close the connection;
//  - a passive data connection is taken only from the control connection's
//    peer address, once per PASV/EPSV; an active one connects only to that
//    peer address;
//  - command lines longer than the server's limit close the connection.
//
// Ownership: the FtpServer owns its connections; a connection holds the
// server weakly, and owns its sockets, its data connection and the files of
// a transfer in progress.
//
// Threads: the io_context's thread only.
#pragma once

#include "server/CommandDispatcher.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/net/TcpSocket.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FtpServer;
class FtpDataConnection;

class FtpConnection : public std::enable_shared_from_this<FtpConnection> {
public:
    using Words = std::vector<std::string>;

    static std::shared_ptr<FtpConnection> create(platform::net::TcpSocketPtr socket,
                                                 std::shared_ptr<FtpServer> server);
    ~FtpConnection();

    // Sends the welcome and starts reading commands.
    void start();
    // Closes every socket at once without a reply (server stop); a staged
    // upload is discarded.
    void closeWithoutReply();
    // Gives its place to a newcomer from another address: 421, then closed
    // once that is written.
    void closeForLackOfRoom();

    // Writes one reply line; CR LF is appended. A CR or LF inside the text
    // is sent as a space, so one reply is always one line.
    void sendMessage(const std::string &text);

    // Closes the connection when one of the server's time-outs has passed
    // at time now (platform::Delay::now()): no login within the login
    // limit, no command and no transfer progress within the idle limit once
    // logged in (421 first, both), or replies left unread longer than the
    // drain limit (closed at once). True when it closed.
    bool checkTimeouts(double now);

    // The current folder as the client sees it ("/" at the root).
    std::string visibleCurrentDir() const { return currentFolder_; }
    bool isLoggedIn() const { return loggedIn_; }
    // Reply bytes queued and not yet handed to the system: above 0 only
    // while the client's side of the connection is full (it reads nothing).
    std::size_t unsentReplyBytes() const;
    const std::string &peerAddress() const { return peerAddress_; }

    // Reports of the data connection.
    void didReceiveDataRead(std::string_view data);
    void didReceiveDataWritten();
    void didSendFileBlock(const platform::OptError &error, std::size_t sent);
    void didFinishReading(platform::net::ReadStatus status);

    // The argument text of a line: the words after the command word joined
    // again with single spaces, which is everything after the first space
    // (a name may begin with a space).
    static std::string fileNameFromArgs(const Words &words);
    // Whether text can go into a reply or listing line: it holds no CR and
    // no LF.
    static bool isSafeInReply(std::string_view text);
    // A path in double quotes with every inner quote doubled (PWD).
    static std::string quotedPath(const std::string &path);
    // The path a LIST argument names: the argument without the options of
    // ls that clients put first, every leading word that begins with "-"
    // ("-a", "-la", "-ltr", "-lS"), whatever entries exist; they change
    // nothing. A word "--" ends the options; a word "-" alone is a name.
    static std::string listingPathOf(const std::string &argument);

    // The bytes of a line without the Telnet commands that clients put
    // before an urgent ABOR (interrupt process, data mark).
    static std::string withoutTelnetCommands(std::string_view text);
    // Splits a decoded line at every single space.
    static Words splitWords(const std::string &line);
    // The words of one command line as read (CR LF at its end) and, in
    // rawArgument, everything after its first space. A line that is not
    // valid UTF-8 or holds a NUL byte has no words.
    static Words wordsOfLine(std::string_view raw, std::string &rawArgument);

    // The data peer an active-mode command names, or the reply that refuses
    // its argument (then refusal is not empty and nothing else is set).
    struct ActivePeer {
        std::string address;
        uint16_t port = 0;
        std::string refusal;
    };
    // "PORT h1,h2,h3,h4,p1,p2".
    static ActivePeer parsePortArgument(const Words &w);
    // "LPRT af,hal,h1,...,pal,p1,p2" for IPv4 (4,4) and IPv6 (6,16).
    static ActivePeer parseLprtArgument(const Words &w);
    // "EPRT |proto|address|port|" with any delimiter; protocols 1 and 2.
    static ActivePeer parseEprtArgument(const Words &w);

    // Handlers, one per command; word 0 is the command word as typed.
    void doUser(const Words &w);
    void doPass(const Words &w);
    // QUIT: the goodbye at once, or, while a transfer runs, after that
    // transfer's final reply.
    void doQuit(const Words &w);
    void doSyst(const Words &w);
    void doStat(const Words &w);
    void doFeat(const Words &w);
    void doOpts(const Words &w);
    void doNoop(const Words &w);
    void doType(const Words &w);
    void doPwd(const Words &w);
    void doCwd(const Words &w);
    void doCdUp(const Words &w);
    void doMkdir(const Words &w);
    void doDele(const Words &w);
    // RMD and XRMD: removes an empty folder only.
    void doRmd(const Words &w);
    void doRnfr(const Words &w);
    void doRnto(const Words &w);
    void doSize(const Words &w);
    void doMdtm(const Words &w);
    void doMfmt(const Words &w);
    void doPasv(const Words &w);
    void doEpsv(const Words &w);
    void doPort(const Words &w);
    void doLprt(const Words &w);
    void doEprt(const Words &w);
    void doList(const Words &w);
    void doNlst(const Words &w);
    void doMlsd(const Words &w);
    void doMlst(const Words &w);
    void doRetr(const Words &w);
    void doStor(const Words &w);
    // ABOR while a transfer runs: ends it (426 for the transfer), then 226.
    void doAbor(const Words &w);

private:
    FtpConnection(platform::net::TcpSocketPtr socket, std::shared_ptr<FtpServer> server);

    enum class TransferMode { PASV = 0, EPSV = 1, PORT = 2, LPRT = 3, EPRT = 4 };
    enum class Transfer { None, Listing, Download, Upload };

    void readNextLine();
    void handleLine(std::string_view raw);
    void processCommand(const Words &words, const std::string &rawArgument);
    void finish();                    // the control connection is gone
    // The two 221 lines of QUIT, then the close once they are written.
    void sayGoodbye();
    // Marks the connection closing and drops its data side, staged upload
    // and open download: what both ways of ending it share.
    void abandonWork();
    void resumeReading();
    // Runs work on a worker while this client's further commands wait (so
    // its replies keep their order), then done on the loop, which answers;
    // nothing when the connection ended meanwhile. For work that grows with
    // a folder or a file.
    void runAwayFromLoop(std::function<void()> work, std::function<void(FtpConnection &)> done);
    // DELE's removal of entry (a folder with all it holds) and its reply,
    // naming the item as named, holding the entry's claim until then.
    void removeAwayFromLoop(const std::string &entry, const std::string &named, platform::FileCoordinator::Hold claim);
    // The move of a whole upload into place and its final reply.
    void storeUploadAwayFromLoop();
    // Sends a last reply, then closes once it is written.
    void closeAfterReply(const std::string &reply);
    // Closes the control connection once its replies are written, within
    // the server's drain limit (FtpServer::closeAfterWriting).
    void closeSocketAfterWriting();
    // text for a reply, or the command word when text holds a line break.
    std::string shown(const std::string &text) const;
    // The answer of the password check that PASS started.
    void didCheckPassword(bool ok);

    // Current folder
    bool changedCurrentDirectoryTo(const std::string &folder);
    bool createFolderInPath(const std::string &virtualPath);
    // A command that creates or renames refuses an argument with a control
    // character (553); true when it did.
    bool refusedNewName(const std::string &argument);
    // A command that removes, replaces, moves or creates refuses (550) a
    // path named by dots, the root, the current folder or a folder above it
    // (FtpPathResolver::isProtectedTarget); true when it did.
    bool refusedTarget(const std::string &argument);
    // The claim (platform::FileCoordinator) of the real items a command
    // removes, renames, creates or writes, taken without waiting: the
    // server never holds the main thread while another road works on them.
    // Nothing after answering 450 when one of them, a folder holding it or
    // an item inside it is being written now (an archive extracted into
    // it, a text saved, a folder moved to another disk), so that nothing
    // the command would do is half done or undone by that work.
    std::optional<platform::FileCoordinator::Hold> claimOrAnswerBusy(const std::vector<std::string> &items,
                                                                     unsigned options, const std::string &argument);
    std::optional<std::string> virtualPathFor(const std::string &argument) const;
    // What a listing command names: its argument, else the current folder,
    // by virtual and real path. Nothing after answering 550 when it does not
    // exist (or, with folderOnly, is no folder).
    struct ListedItem {
        std::string path;
        std::string real;
    };
    std::optional<ListedItem> listedItem(const std::string &argument, bool folderOnly);
    // What the path of LIST or NLST selects (LIST's argument without its
    // options, NLST's whole argument): a whole folder (folder, its real
    // path), or the entries of folder that match pattern, or one item
    // (entries). prefix goes before each name so that a name of the answer
    // names the entry from the current folder ("sub/" for "NLST sub").
    // refusal: the reply when a pattern matches nothing.
    struct ListingSelection {
        std::string folder;
        std::vector<CommandDispatcher::ListingEntry> entries;
        std::string prefix;
        std::string pattern;
        std::string refusal;
    };
    // Nothing after answering 550 (a missing path, or a pattern in a
    // missing folder).
    std::optional<ListingSelection> listingSelection(const std::string &path);
    enum class ListingKind { Long, Names, Facts };
    // Reads what selection names and makes the text of kind away from the
    // loop, then takes the data side and sends it (or answers the refusal).
    void listAwayFromLoop(ListingSelection selection, ListingKind kind);

    // Data side
    void openDataSocket(uint16_t port);
    bool openPassiveListener();
    uint16_t choosePasvDataPort();
    void didAcceptDataSocket(platform::net::TcpSocketPtr socket);
    void resetDataSide();
    void stopFollowingDelivery();
    bool takeDataSide();              // false (425 sent) when none is set up
    void attachDataConnectionIfReady();
    void sendDataString(const std::string &text);
    void sendData(std::string bytes);
    void startListing(std::string text);
    void sendNextDownloadBlock();
    // Ends the transfer with its final reply and drops its data connection;
    // with delivering, a data connection whose bytes are still on their way
    // to the client is kept (deliveringData_) until they have arrived.
    void endTransfer(const std::string &reply, bool delivering = false);
    void abortTransfer();
    void discardUpload();
    // The reply to an upload that failed on this side: a full disk (452) or
    // quota (552) says so, so that the client does not take it for a
    // passing fault and send it again; any other cause is a local error.
    static std::string storeFailureReply(int cause);
    void checkActivePeer(const std::string &address, uint16_t port, const char *command);
    void useActivePeer(const ActivePeer &peer, TransferMode mode, const char *command);

    platform::net::TcpSocketPtr connectionSocket_;
    std::weak_ptr<FtpServer> server_;
    std::string peerAddress_;
    std::string localAddress_;

    // Data side
    TransferMode transferMode_ = TransferMode::PASV;
    platform::net::TcpListenerPtr dataListener_;     // passive modes
    platform::net::TcpSocketPtr dataSocket_;         // accepted, or connecting/connected (active)
    bool dataSocketReady_ = false;                   // connected and not yet used
    bool activeConnectFailed_ = false;
    bool dataSideSetUp_ = false;                     // a data-mode command not yet used by a transfer
    std::shared_ptr<FtpDataConnection> dataConnection_;
    // The data connection of a finished download or listing whose last
    // bytes the system still holds for a slow client: its progress keeps the
    // session from the idle limit.
    std::shared_ptr<FtpDataConnection> deliveringData_;
    std::deque<std::string> queuedData_;
    uint16_t dataPort_ = 0;

    // Transfer in progress
    Transfer transfer_ = Transfer::None;
    bool listingWritten_ = false;
    int currentDownloadFileHandle_ = -1;
    uint64_t downloadOffset_ = 0;      // where the next download block starts
    uint64_t downloadSize_ = 0;        // the file's size when it was opened
    std::string currentFile_;          // staging file of the upload
    int currentFileHandle_ = -1;
    std::string uploadTarget_;         // where the upload goes (resolver entry path)
    std::optional<platform::FileCoordinator::Hold> uploadClaim_; // the target's, from STOR until it is in place
    std::string uploadName_;
    int uploadFailure_ = 0;            // errno of a failed write of the upload, 0 while none failed

    // Session
    std::string currentFolder_ = "/";
    std::string currentUser_;
    bool userGiven_ = false;
    bool loggedIn_ = false;
    int failedLogins_ = 0;
    std::optional<std::string> rnfr_;  // resolver entry path of the last RNFR
    std::shared_ptr<std::atomic<bool>> loginCheck_; // the PASS being checked
    bool paused_ = false;              // a delayed reply is pending
    bool reading_ = false;             // a read of the next line is under way
    std::optional<std::string> heldLine_; // a line read while paused, handled on resuming
    bool quitting_ = false;            // QUIT came while a transfer ran: goodbye after its reply
    std::string commandWord_;          // the command being handled, upper case
    // Time-outs, on the platform::Delay clock.
    double connectedAt_ = 0;
    double lastActivity_ = 0;          // last command line or transfer progress
    uint64_t lastDelivered_ = 0;       // data bytes the client had taken at the last check
    bool outputBlocked_ = false;       // reading waits for the replies to drain
    double outputBlockedSince_ = 0;
    bool closing_ = false;
    boost::asio::steady_timer delayTimer_;
};
