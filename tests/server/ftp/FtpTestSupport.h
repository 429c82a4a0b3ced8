// Helpers of the FTP server tests: child processes (ftpd-tool and real
// clients), and a small blocking FTP client for protocol-level checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ftptest {

struct ProcessResult {
    int exitCode = -1; // -1 when it was killed or did not end
    std::string out;
    std::string err;
};

// Runs argv to the end (a safety limit kills it after limitSeconds), feeding
// stdinText. Never used to wait for the server under test when that server
// runs in this process: see startProcess.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &stdinText = "",
                         double limitSeconds = 120, const std::string &cwd = "");

// A child whose output goes to files; for tests that pump the main loop
// while the child talks to a server in this process.
struct ChildProcess {
    int pid = -1;
    std::string outPath, errPath;
    std::optional<int> exitCode;
    bool finished(); // non-blocking
    std::string out() const;
    std::string err() const;
    void kill();
};
ChildProcess startProcess(const std::vector<std::string> &argv, const std::string &outDir);

// ftpd-tool over root, listening on 127.0.0.1 and a port of the kernel's
// choice; stopped with SIGTERM (by its process id) when destroyed.
class FtpdProcess {
public:
    FtpdProcess(const std::string &root, const std::string &user, const std::string &password,
                const std::vector<std::string> &extraArgs = {});
    ~FtpdProcess();
    uint16_t port() const { return port_; }
    int pid() const { return pid_; }
    // Stops it and answers its exit code.
    int stop();

private:
    int pid_ = -1;
    uint16_t port_ = 0;
};

struct Reply {
    int code = 0;
    std::vector<std::string> lines; // without CR LF
    std::string text() const;       // the last line
};

// Blocking client of one control connection. Every read has a safety limit;
// a reply that never comes fails the test instead of hanging it.
class FtpClient {
public:
    explicit FtpClient(uint16_t port, const std::string &sourceAddress = "");
    ~FtpClient();

    bool connected() const { return fd_ >= 0; }
    Reply greeting() const { return greeting_; }
    Reply command(const std::string &line);
    void sendRaw(const std::string &bytes);
    // Sends bytes as TCP urgent data (the last byte is the urgent one), as
    // clients send ABOR.
    void sendUrgent(const std::string &bytes);
    // The next reply; code 0 when the connection closed first.
    Reply readReply();
    // True when the server has closed the connection (reads end of stream).
    bool closedByServer();
    void login(const std::string &user, const std::string &password);

    // Data connections: PASV or EPSV, then connect (from sourceAddress when
    // given). Answers the connected socket, or -1.
    int openPassive(bool extended = false, const std::string &sourceAddress = "");
    static int connectTo(uint16_t port, const std::string &sourceAddress = "");
    static std::string readAll(int fd);
    static void writeAll(int fd, const std::string &bytes);
    // A listening socket on 127.0.0.1 for active mode; answers fd and port.
    static std::pair<int, uint16_t> listenActive();
    static int acceptOne(int listenFd);

    // Convenience: a whole download / listing / upload in passive mode.
    std::pair<Reply, std::string> retrieve(const std::string &commandLine, bool extended = false);
    Reply store(const std::string &commandLine, const std::string &bytes);

private:
    std::string readLine();
    int fd_ = -1;
    std::string buffer_;
    Reply greeting_;
    bool eof_ = false;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
std::string ftpdToolPath();

} // namespace ftptest
