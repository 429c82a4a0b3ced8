#include "tests/support/servers/TestCertificates.h"

#include "tests/support/servers/ChildProcess.h"

#include <sys/stat.h>

#include <cstdlib>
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
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                          "basicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n";
    run({kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost"});
    run({kOpenssl, "x509", "-req", "-in", csr, "-CA", dir + "/" + caStem + ".pem", "-CAkey",
         dir + "/" + caStem + ".key", "-CAcreateserial", "-out", cert, "-days", "30", "-extfile", ext});
}

} // namespace

TestCertificates::TestCertificates()
{
    std::string templ = (fs::temp_directory_path() / "mordax-certs-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    // The servers read the files after dropping to their own users.
    chmod(dir_.c_str(), 0755);

    caFile_ = makeCa(dir_, "ca", "Mordax Test CA");
    makeServer(dir_, "ca", "server");
    serverCertFile_ = dir_ + "/server.pem";
    serverKeyFile_ = dir_ + "/server.key";

    untrustedCaFile_ = makeCa(dir_, "other-ca", "Untrusted Test CA");
    makeServer(dir_, "other-ca", "other-server");
    untrustedCertFile_ = dir_ + "/other-server.pem";
    untrustedKeyFile_ = dir_ + "/other-server.key";
}

TestCertificates::~TestCertificates()
{
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

const TestCertificates &TestCertificates::shared()
{
    static const TestCertificates certs;
    return certs;
}

} // namespace testsupport
