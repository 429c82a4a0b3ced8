// The scriptable FTP peer: pyftpdlib under /usr/bin/python3 running
// fault_ftp_server.py on 127.0.0.1 (it picks its own free port and reports
// it), serving a fresh folder to the test user. Options switch on the faults
// of real servers. Every command the server receives is logged (passwords
// masked) and can be read back with commands().
//
// Threads: the test's thread.
#pragma once

#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ServedFolder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct PyFtpOptions {
    // LIST answers in the fixed columns of IIS (name from column 39).
    bool dosListing = false;
    // When set, LIST of any folder answers with this text as it is (lines
    // in another server's form); the files themselves are served as usual.
    std::optional<std::string> listText;
    // Seconds the server waits before each reply, the greeting included
    // (0: none), as a slow server far away.
    double replyDelaySeconds = 0;
    // A name matches an existing entry whatever its case, as on Windows.
    bool caseInsensitive = false;
    // When not 0, LIST is answered with this reply code (550 or 450).
    int listReply = 0;
    // When >= 0, RETR data connections close after this many bytes; only the
    // first retrCutCount downloads are cut (0: all of them).
    int64_t retrCutAfter = -1;
    int retrCutCount = 0;
    // {"a.bin", "b.bin"}: once a cut RETR of a.bin ended, b.bin (in the same
    // folder, its date kept) is renamed over it, as a server-side update
    // between a break and the resume.
    std::pair<std::string, std::string> replaceAfterCut;
    // The same for uploads: the data connection fails after this many bytes.
    int64_t storCutAfter = -1;
    int storCutCount = 0;
    // When >= 0, the server's disk takes this many uploaded bytes in all: an
    // upload that does not fit is read to its end, kept in part, and
    // answered "452 Insufficient storage space: the disk is full.".
    int64_t storFullAfter = -1;
    // When >= 0, the server's disk takes this many uploaded bytes in all:
    // once an upload fills it, the server reads no more, answers "452
    // Insufficient storage space: the disk is full." on the control
    // connection and then resets the data connection while the client is
    // still sending.
    int64_t storFullResetAfter = -1;
    // With storFullResetAfter: the data connection is reset first and the
    // 452 follows, as a server that closes the data connection before it
    // replies.
    bool resetBeforeReply = false;
    // When >= 0, every STOR keeps only this many bytes and still answers
    // 226, as a server with a full disk may.
    int64_t storKeepOnly = -1;
    // When set, PASV replies carry this address instead of 127.0.0.1. Keep it
    // on loopback (127.0.0.2): nothing listens there.
    std::string falsePasvAddress;
    // Accept connections but never send the greeting.
    bool silentGreeting = false;
    // {"RETR", 1000}: the data connection of that command (LIST, MLSD,
    // RETR) sends that many bytes, then nothing while it stays open. Only the
    // first stallCount such transfers stall (0: all of them).
    std::vector<std::pair<std::string, int64_t>> stalls;
    int stallCount = 0;
    // {"LIST", 4000}: the data connection of that command sends that many
    // bytes, then is reset (RST) and the command answered 426. Only the
    // first resetCount such transfers are reset (0: all of them).
    std::vector<std::pair<std::string, int64_t>> resets;
    int resetCount = 0;
    // LIST, STAT and MLSD leave out names beginning with a dot.
    bool hideDotFiles = false;
    // {"RETR", 3000000}: the data connection of that command sends the file
    // up to that byte of it (counted from the file's start, whatever REST
    // said), then nothing while it stays open, as a server that hangs at
    // that point of the file. Every such transfer stalls there.
    std::vector<std::pair<std::string, int64_t>> stallsAtByte;
    // When >= 0, RETR data connections send the file up to this byte of it
    // (counted from the file's start) and wait there until releaseHolds():
    // a download that is surely under way while the test does something.
    int64_t holdRetrAtByte = -1;
    // Data connection speed limit in bytes per second (0: none).
    int64_t throttleBytesPerSecond = 0;
    // The speed at which the server reads uploads (STOR, APPE) in bytes per
    // second, downloads unlimited unless throttleBytesPerSecond says (0:
    // none).
    int64_t uploadThrottleBytesPerSecond = 0;
    // Answer "OPTS UTF8 ON" with 501, as stock pyftpdlib does.
    bool refuseOptsUtf8 = false;
    // Leave out of FEAT (and, for MLSD and MFMT, refuse the commands).
    bool noMlsd = false;
    bool noUtf8Feature = false;
    bool noMfmt = false;
    // Commands answered with a fixed reply: {"MKD", "550 Not allowed."}; the
    // first word(s) of the received line are matched without regard to case.
    std::vector<std::pair<std::string, std::string>> refusals;
    // The first `count` lines matching a refusals word get its reply; the
    // later ones are served (0: every one is refused).
    int refusalCount = 0;
    // When set, a login starts in this folder below the served one ("in"
    // or "a/b"), as on a server whose login folder is not its root: PWD
    // then names "/in", and URL paths are relative to it.
    std::string loginFolder;
    // Also accept anonymous logins (read-only).
    bool anonymous = false;
    // Charset of names on the wire, a Python codec name.
    std::string encoding = "utf8";
    // More logins to the same folder: {name, password}. Any characters.
    std::vector<std::pair<std::string, std::string>> extraUsers;
};

class PyFtpServer {
public:
    explicit PyFtpServer(PyFtpOptions options = {});
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer &) = delete;
    PyFtpServer &operator=(const PyFtpServer &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;
    std::string url() const;

    // The folder the user logs into; the server calls it "/".
    const ServedFolder &folder() const { return *folder_; }
    const std::string &user() const;
    const std::string &password() const;

    // Every command line received so far, in order ("PASS ****" for
    // passwords).
    std::vector<std::string> commands() const;
    // How many received lines begin with prefix (case-sensitive).
    int countCommands(const std::string &prefix) const;
    // Forgets the commands received so far.
    void clearCommands();

    // Lets every held RETR, and every later one, send the rest of its file.
    void releaseHolds();

    std::string log() const { return process_.output(); }
    void stop();
    // Stops the server if it runs and starts it again on the same port and
    // folder (a server that was down and is back), with the same options or
    // the ones given.
    void restart();
    void restart(const PyFtpOptions &options);

private:
    std::vector<std::string> argvFor(const PyFtpOptions &options) const;
    void launch(std::vector<std::string> argv);
    std::string releaseFile() const;

    PyFtpOptions options_;
    std::unique_ptr<ServedFolder> private_;
    std::unique_ptr<ServedFolder> folder_;
    std::string commandLog_;
    ChildProcess process_;
    uint16_t port_ = 0;
};

} // namespace testsupport
