// The machine's test login: a system user "mordaxtest" without a shell or a
// home, whose password is random per machine and kept in a file only root can
// read. The FTP servers log it in from their own user files, the private sshd
// through the system's password database (sshd needs a real user).
//
// Created on first use, once per machine, under a file lock so that tests
// running in parallel agree. Needs root (the tests run as root).
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

struct TestUser {
    std::string name;
    std::string password;
    uid_t uid = 0;
    gid_t gid = 0;

    // Throws std::runtime_error when the user cannot be made.
    static const TestUser &shared();

    // The password as a SHA-512 crypt hash ("$6$..."), the form the FTP
    // servers' own user files hold. Throws when it cannot be made.
    std::string passwordHash() const;
};

} // namespace testsupport
