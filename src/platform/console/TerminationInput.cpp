/*
 * Turns SIGINT and SIGTERM into a flag plus a byte in a pipe, and splits a descriptor's bytes into
 * lines on a separate thread. That thread polls the input, its own stop pipe and the signal pipe
 * together, so a byte in either pipe ends a wait that has no time limit. A stop returns at once,
 * while the other ways out of the loop lead to onEnd_.
 */
#include "platform/console/TerminationInput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

int wakePipe[2] = {-1, -1};
std::atomic<bool> signalled{false};

extern "C" void onTerminationSignal(int)
{
    // Set before the byte is written, so a reader woken by the pipe already finds the flag true.
    signalled.store(true);
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakePipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void installTerminationSignals()
{
    static const bool installed = [] {
        if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)installed;
}

bool terminationSignalled() { return signalled.load(); }

CommandReader::CommandReader(int fd, std::function<void(std::string)> onLine, std::function<void()> onEnd)
    : fd_(fd), onLine_(std::move(onLine)), onEnd_(std::move(onEnd))
{
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("CommandReader: no pipe");
    thread_ = std::thread([this] { read(); });
}

CommandReader::~CommandReader()
{
    stop();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void CommandReader::stop()
{
    // Must not run on the reader's thread, which would then join itself.
    if (!thread_.joinable()) return;
    const char byte = 1;
    (void)!::write(stopPipe_[1], &byte, 1);
    thread_.join();
}

void CommandReader::read()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        if (signalled.load()) break;
        pollfd fds[3] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        // Until the handlers are installed wakePipe holds -1, and the poll covers two descriptors.
        const nfds_t count = wakePipe[0] >= 0 ? 3 : 2;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) return; // stopped: the owner no longer listens
        if (signalled.load()) break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // One read may hold several lines or part of one: "ab\ncd" hands over "ab" and keeps "cd"
        // for the next read.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            onLine_(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty() && !signalled.load()) onLine_(pending);
    onEnd_();
}
