/*
 * Starts external programs with fork and exec and collects what they write, either in the
 * background while the caller goes on (ChildProcess) or within one call that also feeds input
 * (runProgram). start() gives the read end of a pipe to a reader thread, which appends to output_
 * and finally sets closed_, both under mutex_; the waiting methods sleep on changed_ until either
 * moves. stop() ends the processes first, then wakes the reader through wakeFd_, joins it and only
 * then closes the descriptors. Descendants are found by reading parent links from /proc.
 */
#include "tests/support/servers/ChildProcess.h"

#include "tests/support/common/MainLoopWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

namespace testsupport {
namespace {

// The pointers lead into argv's own strings, so argv must outlive the result and stay unchanged;
// execv finds the end by the closing null. Callers build this before fork, because allocating
// memory in the child is not async-signal-safe.
std::vector<char *> cArgv(const std::vector<std::string> &argv)
{
    std::vector<char *> out;
    for (const auto &a : argv)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(char *const *argv, int stdinFd, int outFd)
{
    setpgid(0, 0);
    // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 survive execv although the
    // originals carry O_CLOEXEC. Output and error share one pipe and end up in one text.
    dup2(stdinFd, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    // Leave the test's other descriptors (sockets of running peers) behind.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    // The signal mask passes through fork and exec: a SIGTERM blocked in the calling thread would
    // stay blocked in the program, and stop() would have to fall back on SIGKILL.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv);
    // execv returns only on failure, so a program that cannot be run shows up as exit status 127.
    // _exit skips the exit handlers and stdio buffers copied from the test.
    _exit(127);
}

struct ProcessStat {
    pid_t pid = 0;
    pid_t ppid = 0;
    unsigned long long startTime = 0;
};

// Reads "pid (comm) state ppid ... starttime" from /proc; comm may hold
// spaces and parentheses, so fields are counted from the last ")".
bool readStat(pid_t pid, ProcessStat &out)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::vector<std::string> fields;
    // Skips the parenthesis and the blank after it: in "42 (a b) S 1 ..." the last ")" is at 7, so
    // i is 9 and fields become "S", "1" and so on.
    size_t i = close + 2;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos)
            j = line.size();
        fields.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    // fields[0] is the state, [1] the parent, [19] the start time.
    if (fields.size() < 20)
        return false;
    out.pid = pid;
    out.ppid = static_cast<pid_t>(std::stol(fields[1]));
    out.startTime = std::stoull(fields[19]);
    return true;
}

// Every process whose parent chain leads to root (root excluded), with its
// start time so that a later signal never reaches a recycled id.
std::vector<ProcessStat> descendantsOf(pid_t root)
{
    std::vector<ProcessStat> all;
    if (DIR *dir = opendir("/proc")) {
        while (dirent *e = readdir(dir)) {
            char *end = nullptr;
            long pid = strtol(e->d_name, &end, 10);
            ProcessStat st;
            // Only names that are numbers to their last character count, which drops entries such
            // as "self". A process that ends before its stat is read is left out.
            if (end && !*end && pid > 0 && readStat(static_cast<pid_t>(pid), st))
                all.push_back(st);
        }
        closedir(dir);
    }
    std::set<pid_t> found{root};
    std::vector<ProcessStat> out;
    bool grew = true;
    // Passes repeat until one adds nothing, since a child may be listed before its parent. With
    // root 10 and the list 30 (parent 20), 20 (parent 10), the first pass finds 20 and the second
    // 30. Having root in found from the start keeps it out of the result.
    while (grew) {
        grew = false;
        for (const auto &st : all)
            if (found.count(st.ppid) && found.insert(st.pid).second) {
                out.push_back(st);
                grew = true;
            }
    }
    return out;
}

void signalIfSame(const ProcessStat &st, int sig)
{
    ProcessStat now;
    if (readStat(st.pid, now) && now.startTime == st.startTime)
        kill(st.pid, sig);
}

// Waits up to timeoutSeconds for pid to end; answers true when it was reaped.
bool reapWithin(pid_t pid, double timeoutSeconds)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
        return true;
    // A pidfd turns readable when its process ends, so poll sleeps no longer than needed.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&p, 1, static_cast<int>(timeoutSeconds * 1000));
        } while (rc < 0 && errno == EINTR);
        close(pidfd);
        // poll may also have returned because the time ran out; WNOHANG then gives 0 instead of
        // blocking, and the answer is false.
        return waitpid(pid, &status, WNOHANG) == pid;
    }
    // Kernels without pidfd: short waits until the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

void ChildProcess::start(const std::vector<std::string> &argv)
{
    if (pid_ > 0)
        throw std::runtime_error("process already started");
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto args = cArgv(argv);
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        close(devnull);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0)
        execChild(args.data(), devnull, out[1]);
    // Parent and child both set the group, so it is in place whichever of them runs first.
    setpgid(pid, pid);
    // The parent must drop its copy of the write end, or the reader would never see the end of the
    // output.
    close(out[1]);
    close(devnull);
    pid_ = pid;
    outFd_ = out[0];
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    closed_ = false;
    // Text from an earlier run must not satisfy waitForOutput() after a restart. The reader starts
    // last, once the descriptors and flags it uses are set.
    output_.clear();
    reader_ = std::thread([this] { readLoop(); });
}

void ChildProcess::readLoop()
{
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int rc = poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The wake-up wins over pending output, so stop() can finish even if some process still
        // holds the pipe's write end open.
        if (fds[1].revents)
            break;
        ssize_t n = read(outFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
    }
    // Reached on each way out of the loop, so waiters learn of the end instead of sleeping until
    // their time runs out.
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool ChildProcess::waitForOutput(const std::string &text, double timeoutSeconds)
{
    std::unique_lock lock(mutex_);
    // The wait also ends when the output closes, hence the second search: it tells text that was
    // found from a program that merely ended.
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
        return output_.find(text) != std::string::npos || closed_;
    }) && output_.find(text) != std::string::npos;
}

std::string ChildProcess::output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

int ChildProcess::waitForExit(double timeoutSeconds)
{
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return closed_; }))
            return -1;
    }
    if (pid_ <= 0)
        return -1;
    // The output closes as the program ends: this wait is short.
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_)
        return -1;
    // The number may now be given to another process; clearing it keeps stop() from signalling
    // that one. The reader and descriptors are still left for stop() to clear up.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
}

void ChildProcess::stop()
{
    if (pid_ > 0) {
        // Must be listed before the first signal: once a parent dies its children are handed to
        // another parent, and their chain no longer leads here.
        auto family = descendantsOf(pid_);
        kill(pid_, SIGTERM);
        for (const auto &st : family)
            signalIfSame(st, SIGTERM);
        if (!reapWithin(pid_, 5.0)) {
            kill(pid_, SIGKILL);
            reapWithin(pid_, 5.0);
        }
        // Children that outlived their parent (sessions in a process group
        // of their own) are ended by id.
        for (const auto &st : family)
            signalIfSame(st, SIGKILL);
        pid_ = -1;
    }
    if (reader_.joinable()) {
        // The eventfd stays readable once written, so the wake-up is not lost if the reader is not
        // yet in poll, and does no harm if it has already left its loop.
        uint64_t one = 1;
        ssize_t ignored = write(wakeFd_, &one, sizeof one);
        (void)ignored;
        reader_.join();
        checkMainLoopWatch(output());
    }
    // Closed only after the join, since the reader polls these numbers until then. Setting them to
    // -1 lets a second stop() pass over them.
    if (outFd_ >= 0)
        close(outFd_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
    outFd_ = wakeFd_ = -1;
}

int runProgram(const std::vector<std::string> &argv, const std::string &input, std::string *output)
{
    // A program that exits before reading all its input must not end the
    // test with SIGPIPE.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { signal(SIGPIPE, SIG_IGN); });
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    auto args = cArgv(argv);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        execChild(args.data(), in[0], out[1]);
    close(in[0]);
    close(out[1]);
    // Feed the input and drain the output together so neither side blocks.
    size_t written = 0;
    bool inOpen = true;
    // With nothing to send, the program's standard input is at its end from the start.
    if (input.empty()) {
        close(in[1]);
        inOpen = false;
    }
    std::string collected;
    char buf[4096];
    for (;;) {
        // poll passes over a negative descriptor, so once the input is closed only the output is
        // watched.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {inOpen ? in[1] : -1, POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (inOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // With SIGPIPE ignored, writing to a program that closed its input fails with an error
            // instead, and feeding stops there. Closing after the last byte gives the program its
            // end of input.
            if (n < 0 || written == input.size()) {
                close(in[1]);
                inOpen = false;
            }
        }
        if (fds[0].revents) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            collected.append(buf, static_cast<size_t>(n));
        }
    }
    if (inOpen)
        close(in[1]);
    close(out[0]);
    int status = 0;
    // The loop above ends when the output closes, which may come before the exit, so this wait
    // blocks.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    checkMainLoopWatch(collected);
    if (output)
        *output = std::move(collected);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testsupport
