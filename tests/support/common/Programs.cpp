/*
 * Runs a program, looked up through PATH, to its end with nothing on its standard input, and
 * gathers its output and error streams separately. The error text then goes to checkMainLoopWatch,
 * which can fail the running test.
 */
#include "tests/support/common/Programs.h"

#include "tests/support/common/MainLoopWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {

ProgramResult runProgramCollecting(const std::vector<std::string> &argv)
{
    ProgramResult result;
    if (argv.empty()) return result;
    int outFds[2], errFds[2];
    if (pipe2(outFds, O_CLOEXEC) != 0) return result;
    if (pipe2(errFds, O_CLOEXEC) != 0) {
        close(outFds[0]);
        close(outFds[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 lose the close-on-exec flag, while the pipes' own descriptors keep
    // it and vanish in the new program.
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A pipe reports its end only once every write end is closed, so keeping these open would
    // leave the loop below waiting forever.
    close(outFds[1]);
    close(errFds[1]);
    if (rc == 0) {
        // Both pipes are read together so that a full one never blocks the
        // program while we wait on the other.
        pollfd fds[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
        std::string *sinks[2] = {&result.out, &result.err};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, size_t(n));
                } else {
                    // poll skips negative descriptors, so a finished pipe stops waking the loop;
                    // outFds and errFds still hold the numbers to close.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    close(outFds[0]);
    close(errFds[0]);
    if (rc != 0) return result;
    int status = 0;
    // A program killed by a signal has no exit status, so exitCode keeps its initial value.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    checkMainLoopWatch(result.err);
    return result;
}

} // namespace testsupport
