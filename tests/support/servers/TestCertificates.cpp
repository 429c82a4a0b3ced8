/*
 * Makes two certificate authorities, each with one server certificate, by running openssl, and
 * hands out the paths of the files. The constructor first tries useSharedSet(), which finds or
 * publishes a folder for the day that the user's processes share. If that answers false, it makes
 * a set in a private folder, which the destructor removes. An openssl failure throws on both ways
 * and does not lead from the shared set to the private one.
 */
#include "tests/support/servers/TestCertificates.h"

#include "tests/support/servers/ChildProcess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const char *kOpenssl = "/usr/bin/openssl";

void run(const std::vector<std::string> &argv)
{
    std::string out;
    if (runProgram(argv, {}, &out) != 0)
        throw std::runtime_error("openssl failed: " + out);
}

// A self-signed CA named cn: answers the certificate path; the key lies beside.
std::string makeCa(const std::string &dir, const std::string &stem, const std::string &cn)
{
    std::string key = dir + "/" + stem + ".key", cert = dir + "/" + stem + ".pem";
    // -nodes leaves the key unencrypted, so it can be used without a passphrase. CA:TRUE and
    // keyCertSign mark the certificate as one that may sign others.
    run({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "30",
         "-subj", "/CN=" + cn, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
    return cert;
}

// A server certificate for 127.0.0.1 and localhost signed by the CA stem.
void makeServer(const std::string &dir, const std::string &caStem, const std::string &stem)
{
    std::string key = dir + "/" + stem + ".key", csr = dir + "/" + stem + ".csr", cert = dir + "/" + stem + ".pem";
    std::string ext = dir + "/" + stem + ".ext";
    // TLS clients compare the address they connect to with subjectAltName, so both the IP and the
    // name are listed. The extensions are in a file because the signing step below takes them from
    // -extfile.
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                          "basicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n";
    // Two steps: this one makes the key and an unsigned request, the next has the CA sign it. The
    // CA's .pem and .key must therefore exist already.
    run({kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost"});
    run({kOpenssl, "x509", "-req", "-in", csr, "-CA", dir + "/" + caStem + ".pem", "-CAkey",
         dir + "/" + caStem + ".key", "-CAcreateserial", "-out", cert, "-days", "30", "-extfile", ext});
}

std::string makeTempFolder(const std::string &templ)
{
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    // The servers read the files after dropping to their own users.
    chmod(buf.data(), 0755);
    return buf.data();
}

// A folder only this user can have made and changed: a directory (not a
// link), owned by the user, writable by nobody else.
bool isOwnPrivateFolder(const std::string &path)
{
    struct stat st {};
    // lstat looks at a link itself, so a link to a good folder fails S_ISDIR. The mask is 0022:
    // mode 0755 leaves 0 and passes, 0775 leaves 0020 and fails.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string today()
{
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    // UTC, so processes with different time zones agree on the day's folder.
    gmtime_r(&now, &utc);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &utc);
    return buf;
}

} // namespace

TestCertificates::TestCertificates()
{
    if (useSharedSet())
        return;
    dir_ = makeTempFolder((fs::temp_directory_path() / "mordax-certs-XXXXXX").string());
    ownsDir_ = true;
    makeSetIn(dir_);
    nameFilesIn(dir_);
}

bool TestCertificates::useSharedSet()
{
    const std::string root = (fs::temp_directory_path() / ("mordax-test-certificates-" + std::to_string(getuid()))).string();
    // EEXIST is the usual case, after an earlier run or another process made the folder. Who owns
    // it is checked next.
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    if (!isOwnPrivateFolder(root))
        return false;
    const std::string day = root + "/" + today();
    // A set is published whole: made in a folder of its own, then renamed to
    // the day's name. A process that loses the race uses the winner's set.
    if (!fs::exists(day + "/complete")) {
        // Made inside root, so the rename below stays within one file system and happens in one
        // step.
        std::string making = makeTempFolder(root + "/making-XXXXXX");
        try {
            makeSetIn(making);
            // Written after all the openssl runs have succeeded, so the marker stands for a full
            // set.
            std::ofstream(making + "/complete") << "\n";
        } catch (...) {
            std::error_code ec;
            fs::remove_all(making, ec);
            throw;
        }
        // Renaming onto a folder that is not empty fails. If another process published first, this
        // copy is dropped and the published one is used.
        if (rename(making.c_str(), day.c_str()) != 0) {
            std::error_code ec;
            fs::remove_all(making, ec);
        }
    }
    // Checks whichever set is now in place. If the rename failed for another reason, there is no
    // complete folder here and the caller makes a private set.
    if (!isOwnPrivateFolder(day) || !fs::exists(day + "/complete"))
        return false;
    dir_ = day;
    nameFilesIn(dir_);
    return true;
}

// Each CA comes before the server certificate it signs. One run for each CA and two for each
// server make six runs of openssl.
void TestCertificates::makeSetIn(const std::string &dir)
{
    makeCa(dir, "ca", "Mordax Test CA");
    makeServer(dir, "ca", "server");
    makeCa(dir, "other-ca", "Untrusted Test CA");
    makeServer(dir, "other-ca", "other-server");
}

// Must follow the stems used in makeSetIn(): the stem "server" gives server.pem and server.key.
void TestCertificates::nameFilesIn(const std::string &dir)
{
    caFile_ = dir + "/ca.pem";
    serverCertFile_ = dir + "/server.pem";
    serverKeyFile_ = dir + "/server.key";
    untrustedCaFile_ = dir + "/other-ca.pem";
    untrustedCertFile_ = dir + "/other-server.pem";
    untrustedKeyFile_ = dir + "/other-server.key";
}

TestCertificates::~TestCertificates()
{
    // A shared set stays on disk for other processes; only a private one is removed.
    if (!ownsDir_)
        return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

const TestCertificates &TestCertificates::shared()
{
    // Built on the first call, once even if several threads arrive together. It is destroyed at
    // normal process exit, which is when a private set goes.
    static const TestCertificates certs;
    return certs;
}

} // namespace testsupport
