// Certificates for the TLS peers: a test CA with a server certificate for
// IP:127.0.0.1 and DNS:localhost, and a second CA, trusted by nobody, with a
// server certificate for the same names. Made with the openssl tool once a
// day for every test process of the user (a suite starts thousands, and each
// set costs six runs of openssl): they are kept under the temporary folder in
// mordax-test-certificates-<uid>/<day>/, valid for 30 days. When that folder
// cannot be trusted (not the user's own, or writable by others) a process
// makes a set of its own, removed when it ends.
//
// Threads: shared() may be called from any thread; the files never change.
#pragma once

#include <string>

namespace testsupport {

class TestCertificates {
public:
    static const TestCertificates &shared();

    // The CA that clients are told to trust (PEM).
    const std::string &caFile() const { return caFile_; }
    // The server certificate signed by that CA, and its key (PEM).
    const std::string &serverCertFile() const { return serverCertFile_; }
    const std::string &serverKeyFile() const { return serverKeyFile_; }

    // A certificate for the same names, signed by a CA no client trusts.
    const std::string &untrustedCaFile() const { return untrustedCaFile_; }
    const std::string &untrustedCertFile() const { return untrustedCertFile_; }
    const std::string &untrustedKeyFile() const { return untrustedKeyFile_; }

    TestCertificates();
    ~TestCertificates();

private:
    // The day's shared set, made when missing; none when the shared folder
    // cannot be used.
    bool useSharedSet();
    void makeSetIn(const std::string &dir);
    void nameFilesIn(const std::string &dir);

    std::string dir_;
    bool ownsDir_ = false;
    std::string caFile_, serverCertFile_, serverKeyFile_;
    std::string untrustedCaFile_, untrustedCertFile_, untrustedKeyFile_;
};

} // namespace testsupport
