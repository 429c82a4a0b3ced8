// passcode_bench [RUNS]: times the lock screen's check of a right passcode
// (PasswordHelper::isValidPassword: the keychain file is read and the typed
// text is stretched with the stored salt and iteration count) beside
// `openssl kdf` deriving a PBKDF2-HMAC-SHA256 key of the same length from the
// same salt and count, and prints both medians and their ratio.
//
// It runs in a temporary container of its own, removed at the end.
#include "app/PasswordHelper.h"
#include "platform/foundation/Container.h"
#include "platform/security/SecretDigest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace {

double seconds(const std::function<void()> &f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char pattern[] = "/tmp/passcode-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string home = pattern;
    platform::Container::shared().setHome(home);

    const std::string passcode = "Right-Passcode-1";
    Password p;
    p.enablePassword = true;
    p.password = p.confirmPassword = passcode;
    p.question1 = p.question2 = "q";
    p.answer1 = p.answer2 = "a";
    PasswordHelper helper;
    helper.savePassword(p);
    unsigned iterations = platform::SecretDigest::kDefaultIterations;

    std::vector<double> ours, openssl;
    bool allRight = true;
    for (int i = 0; i < runs; ++i)
        ours.push_back(seconds([&] { allRight = helper.isValidPassword(passcode) && allRight; }));
    const std::vector<std::string> kdf = {"/usr/bin/openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256",
                                          "-kdfopt", "pass:" + passcode, "-kdfopt", "hexsalt:00112233445566778899aabbccddeeff",
                                          "-kdfopt", "iter:" + std::to_string(iterations), "PBKDF2"};
    bool opensslRan = true;
    for (int i = 0; i < runs; ++i)
        openssl.push_back(seconds([&] { opensslRan = run(kdf) == 0 && opensslRan; }));

    std::filesystem::remove_all(home);
    if (!allRight || !opensslRan) {
        std::fprintf(stderr, "passcode_bench: %s\n", allRight ? "openssl kdf failed" : "the right passcode was refused");
        return 1;
    }
    double a = median(ours), b = median(openssl);
    std::printf("PBKDF2-HMAC-SHA256, %u iterations, %d runs (medians)\n", iterations, runs);
    std::printf("lock screen check of a right passcode: %.3f s\n", a);
    std::printf("openssl kdf, same parameters:          %.3f s\n", b);
    std::printf("ratio: %.2fx (target <= 1.2x)\n", a / b);
    return 0;
}
