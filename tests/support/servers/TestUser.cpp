/*
 * Makes sure one system account with a known password exists and hands its name, password and ids
 * to the test servers. makeUser() works under a file lock, so of several test processes started
 * together one creates the account and password and the others read the password from the secret
 * file. shared() does this once per process. useradd and chpasswd need root rights.
 */
#include "tests/support/servers/TestUser.h"

#include "tests/support/servers/ChildProcess.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

const char *kUserName = "mordaxtest";
const char *kStateDir = "/var/lib/mordax-tests";
const char *kSecretFile = "/var/lib/mordax-tests/test-user.secret";

std::string randomPassword()
{
    // Leaves out l, I, O, 0 and 1, which are easily confused. There is no newline either, as the
    // password is stored and piped as one line.
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    std::string out;
    for (int i = 0; i < 24; ++i) {
        unsigned char c = 0;
        urandom.read(reinterpret_cast<char *>(&c), 1);
        // sizeof counts the closing null, hence the -1, which leaves 57 characters. A byte of 200
        // gives 200 % 57 = 29, the letter E.
        out += alphabet[c % (sizeof alphabet - 1)];
    }
    // One check after the loop is enough, because a stream stays failed after a failed read.
    if (!urandom)
        throw std::runtime_error("cannot read /dev/urandom");
    return out;
}

TestUser makeUser()
{
    std::filesystem::create_directories(kStateDir);
    chmod(kStateDir, 0700);
    // O_CLOEXEC keeps the programs run below from inheriting the descriptor; an inherited copy
    // would hold the lock for as long as it stayed open.
    int lockFd = open((std::string(kStateDir) + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock the test user state");

    std::string out;
    if (!getpwnam(kUserName)) {
        int rc = runProgram({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                             "--shell", "/usr/sbin/nologin", "--user-group", kUserName},
                            {}, &out);
        // A failed useradd does not matter if the account exists by now.
        if (rc != 0 && !getpwnam(kUserName)) {
            close(lockFd);
            throw std::runtime_error("useradd failed: " + out);
        }
    }
    std::string password;
    {
        std::ifstream in(kSecretFile);
        std::getline(in, password);
    }
    // Also taken when the secret file is missing, as on the first run. The account gets the
    // password before the file is written: if the process dies in between, no file exists and the
    // next run sets a new password.
    if (password.empty()) {
        password = randomPassword();
        if (runProgram({"/usr/sbin/chpasswd"}, std::string(kUserName) + ":" + password + "\n", &out) != 0) {
            close(lockFd);
            throw std::runtime_error("chpasswd failed: " + out);
        }
        // Written beside the target and renamed over it, so a half-written password never stands
        // under the final name.
        std::string tmp = std::string(kSecretFile) + ".tmp";
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string line = password + "\n";
        bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0)
            close(fd);
        if (!ok || rename(tmp.c_str(), kSecretFile) != 0) {
            close(lockFd);
            throw std::runtime_error("cannot keep the test user's password");
        }
    }
    const passwd *pw = getpwnam(kUserName);
    // Closing the descriptor releases the lock.
    close(lockFd);
    if (!pw)
        throw std::runtime_error("the test user does not exist");
    return TestUser{kUserName, password, pw->pw_uid, pw->pw_gid};
}

} // namespace

// The password goes through standard input, so it does not appear in the process list. -6 selects
// SHA-512 crypt with a random salt, so two calls give different hashes.
std::string TestUser::passwordHash() const
{
    std::string out;
    if (runProgram({"/usr/bin/openssl", "passwd", "-6", "-stdin"}, password + "\n", &out) != 0)
        throw std::runtime_error("cannot hash the test password: " + out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

const TestUser &TestUser::shared()
{
    static const TestUser user = makeUser();
    return user;
}

} // namespace testsupport
