/*
 * Runs the programs the FTP tests need and speaks to an FTP server over blocking sockets. A
 * command line becomes a null-ended argument array in a forked child, whose output comes back
 * through pipes when the caller can block, or through files when it can't. The client holds one
 * control socket and a buffer of bytes received but not yet used, from which replies are cut line
 * by line. A transfer opens its data connection first, then sends the command, moves the bytes
 * after a 150, and only then reads the closing reply.
 */
#include "FtpTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ftptest {

namespace {

constexpr int kSafetyMs = 30000; // a reply that takes longer is a failure

using Clock = std::chrono::steady_clock;

// The pointers lead into argv's own strings, so argv must outlive the exec call.
std::vector<char *> cArgs(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

sockaddr_in loopback(uint16_t port, const std::string &address = "127.0.0.1")
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    return addr;
}

// poll also reports a hang-up or an error, so true means that a read won't block, not that there
// is data. A timeout and a failed poll both give false.
bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ftpdToolPath() { return FTPD_TOOL_PATH; }

ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &stdinText, double limitSeconds,
                         const std::string &cwd)
{
    int in[2], out[2], err[2];
    // Close-on-exec drops all the pipe ends at exec, while the dup2 copies on 0, 1 and 2 stay
    // open. Without it the child would hold the write end of its own input and never see it end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        auto args = cArgs(argv);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent still held a write end of out or err, reads would never report the end, and
    // the loop below would run to its deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A child that ends without reading its input then makes write fail instead of killing the
    // test program.
    signal(SIGPIPE, SIG_IGN);
    if (!stdinText.empty())
        (void)!write(in[1], stdinText.data(), stdinText.size());
    close(in[1]);
    ProcessResult result;
    auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        pollfd p[2] = {{out[0], short(outOpen ? POLLIN : 0), 0}, {err[0], short(errOpen ? POLLIN : 0), 0}};
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(p, 2, left) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!p[i].revents)
                continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
            } else {
                (i == 0 ? result.out : result.err).append(buf, size_t(n));
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Polls with WNOHANG and keeps the code once the child is reaped, since a second waitpid on the
// same id would fail.
bool ChildProcess::finished()
{
    if (exitCode)
        return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    return false;
}

std::string ChildProcess::out() const { return readFile(outPath); }
std::string ChildProcess::err() const { return readFile(errPath); }

void ChildProcess::kill()
{
    // Asking finished() first keeps the real code of a child that has already ended, and avoids
    // signalling an id the kernel may have given to another process.
    if (!finished()) {
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        exitCode = -1;
    }
}

ChildProcess startProcess(const std::vector<std::string> &argv, const std::string &outDir)
{
    ChildProcess child;
    // Shared by all calls in this process, so children with the same outDir get separate files:
    // child-1.out, child-2.out and so on.
    static int counter = 0;
    ++counter;
    child.outPath = outDir + "/child-" + std::to_string(counter) + ".out";
    child.errPath = outDir + "/child-" + std::to_string(counter) + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        // The child opens its own files, so they may not exist yet when startProcess returns;
        // out() and err() then give empty text.
        int o = open(child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int n = open("/dev/null", O_RDONLY);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        auto args = cArgs(argv);
        execvp(args[0], args.data());
        _exit(127);
    }
    child.pid = pid;
    return child;
}

// ---------------------------------------------------------------------------

FtpdProcess::FtpdProcess(const std::string &root, const std::string &user, const std::string &password,
                         const std::vector<std::string> &extraArgs)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC))
        throw std::runtime_error("pipe");
    std::vector<std::string> argv = {ftpdToolPath(), "--root",     root, "--address", "127.0.0.1", "--port", "0",
                                     "--user",       user,         "--password", password};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    pid_t pid = fork();
    if (pid == 0) {
        // The server goes when the test goes, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        auto args = cArgs(argv);
        execv(args[0], args.data());
        _exit(127);
    }
    // With the child holding the only write end, a server that dies early ends the read loop at
    // once.
    close(out[1]);
    pid_ = pid;
    // The tool prints one line once it listens.
    std::string line;
    char c;
    while (waitReadable(out[0], kSafetyMs) && read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    auto colon = line.rfind(':');
    if (line.rfind("ftpd-tool listening on ", 0) != 0 || colon == std::string::npos)
        throw std::runtime_error("ftpd-tool did not start: " + line);
    port_ = uint16_t(std::stoi(line.substr(colon + 1)));
}

// Clears pid_ once the child is reaped, so a second call gives -1 and the destructor does nothing.
int FtpdProcess::stop()
{
    if (pid_ < 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FtpdProcess::~FtpdProcess()
{
    // A sanitizer report or a crash in the server ends it with another code.
    if (pid_ >= 0) {
        EXPECT_EQ(stop(), 0) << "ftpd-tool did not end cleanly";
    }
}

// ---------------------------------------------------------------------------

std::string Reply::text() const { return lines.empty() ? std::string() : lines.back(); }

FtpClient::FtpClient(uint16_t port, const std::string &sourceAddress)
{
    // A failed connection leaves fd_ at -1 and the greeting at code 0. Reading the greeting here
    // keeps each later command paired with its own reply.
    fd_ = connectTo(port, sourceAddress);
    if (fd_ >= 0)
        greeting_ = readReply();
}

FtpClient::~FtpClient()
{
    if (fd_ >= 0)
        close(fd_);
}

int FtpClient::connectTo(uint16_t port, const std::string &sourceAddress)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!sourceAddress.empty()) {
        auto src = loopback(0, sourceAddress);
        if (bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0) {
            close(fd);
            return -1;
        }
    }
    auto addr = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Lines already in buffer_ are handed out before the socket is touched, so replies that came just
// before a close aren't lost.
std::string FtpClient::readLine()
{
    for (;;) {
        auto end = buffer_.find("\r\n");
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        if (eof_ || !waitReadable(fd_, kSafetyMs)) {
            eof_ = true;
            return std::string("\x01EOF");
        }
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return std::string("\x01EOF");
        }
        buffer_.append(buf, size_t(n));
    }
}

Reply FtpClient::readReply()
{
    Reply reply;
    std::string line = readLine();
    if (line == "\x01EOF")
        return reply;
    reply.lines.push_back(line);
    if (line.size() >= 4 && line[3] == '-') {
        // A reply opening with "211-" runs on until a line that starts with "211 "; lines between
        // may begin with anything else.
        std::string end = line.substr(0, 3) + " ";
        for (;;) {
            line = readLine();
            if (line == "\x01EOF")
                break;
            reply.lines.push_back(line);
            if (line.rfind(end, 0) == 0)
                break;
        }
    }
    try {
        reply.code = std::stoi(reply.lines.front().substr(0, 3));
    } catch (...) {
        reply.code = -1;
    }
    return reply;
}

void FtpClient::sendRaw(const std::string &bytes) { writeAll(fd_, bytes); }

void FtpClient::sendUrgent(const std::string &bytes)
{
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_OOB | MSG_NOSIGNAL), ssize_t(bytes.size()));
}

Reply FtpClient::command(const std::string &line)
{
    sendRaw(line + "\r\n");
    return readReply();
}

bool FtpClient::closedByServer()
{
    // An unread reply counts as still open. MSG_PEEK leaves a waiting byte in place for the next
    // readReply, and a timeout answers false.
    if (!buffer_.empty())
        return false;
    if (!waitReadable(fd_, kSafetyMs))
        return false;
    char c;
    return recv(fd_, &c, 1, MSG_PEEK) == 0;
}

void FtpClient::login(const std::string &user, const std::string &password)
{
    ASSERT_EQ(command("USER " + user).code, 331);
    ASSERT_EQ(command("PASS " + password).code, 230);
}

int FtpClient::openPassive(bool extended, const std::string &sourceAddress)
{
    Reply r = command(extended ? "EPSV" : "PASV");
    uint16_t port = 0;
    if (extended && r.code == 229) {
        // In "(|||40123|)" the number starts four characters after the bracket, and stoi stops at
        // the closing bar.
        auto a = r.text().find("(|||");
        port = uint16_t(std::stoi(r.text().substr(a + 4)));
    } else if (!extended && r.code == 227) {
        auto a = r.text().find('(');
        // The port comes as two bytes: (127,0,0,1,156,187) gives 156 * 256 + 187 = 40123. The host
        // numbers are read but not used, since connectTo goes to loopback.
        int h1, h2, h3, h4, p1, p2;
        if (sscanf(r.text().c_str() + a, "(%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2) == 6)
            port = uint16_t(p1 * 256 + p2);
    }
    if (!port)
        return -1;
    return connectTo(port, sourceAddress);
}

// Ends when the peer closes, and also on an error or a timeout, so a short result is possible.
std::string FtpClient::readAll(int fd)
{
    std::string data;
    char buf[65536];
    while (waitReadable(fd, kSafetyMs)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        data.append(buf, size_t(n));
    }
    return data;
}

void FtpClient::writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

std::pair<int, uint16_t> FtpClient::listenActive()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto addr = loopback(0);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(fd, 4);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return {fd, ntohs(addr.sin_port)};
}

int FtpClient::acceptOne(int listenFd)
{
    if (!waitReadable(listenFd, kSafetyMs))
        return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

std::pair<Reply, std::string> FtpClient::retrieve(const std::string &commandLine, bool extended)
{
    int data = openPassive(extended);
    if (data < 0)
        return {Reply{}, {}};
    Reply first = command(commandLine);
    if (first.code != 150) {
        close(data);
        return {first, {}};
    }
    // The code returned at the end is that of the closing reply, not the 150; a refused command
    // returns its own reply and no bytes.
    std::string bytes = readAll(data);
    close(data);
    return {readReply(), bytes};
}

Reply FtpClient::store(const std::string &commandLine, const std::string &bytes)
{
    int data = openPassive();
    if (data < 0)
        return Reply{};
    Reply first = command(commandLine);
    if (first.code != 150) {
        close(data);
        return first;
    }
    writeAll(data, bytes);
    // Closing is what tells the server the upload is over, so it must come before the wait for the
    // closing reply.
    close(data);
    return readReply();
}

} // namespace ftptest
