// Download and upload throughput of remote-tool beside curl and lftp, each a
// whole process, against the same local peers in one run: proftpd over FTP
// and implicit FTPS, OpenSSH over SFTP. Every row is the median of REPEATS
// runs; the clients take turns within each repeat, a different one first
// each time, so a busy machine weighs on all of them alike. The last column is ours over the faster of the two
// others. Every transferred file is compared with its original.
//
//   bench_remote_throughput [SIZE_MIB=1024] [REPEATS=3] [PROTOCOLS=ftp,ftps,sftp]
//
// With PROFILE_OURS set (such as "strace -c -f -o /tmp/st.txt" or
// "perf record -g -o /tmp/perf.data"), remote-tool runs under that command,
// split at spaces. With BENCH_EACH_RUN set, every run's figure goes to
// standard error as it comes. BENCH_CLIENTS (such as "ours" or "ours,lftp")
// leaves out the clients it does not name; a left-out column shows 0.
// LFTP_SSH_OPTIONS goes on the command line of the ssh that lftp's SFTP runs
// (such as "-c aes128-ctr -m hmac-sha2-256", the algorithms libssh2 takes).
// BENCH_OPS=get or BENCH_OPS=put runs only that direction.
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::runProgram;

// A file of pseudo-random bytes (xorshift), so no layer can compress it.
void writeRandomFile(const std::string &path, uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    while (bytes > 0) {
        for (auto &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const uint64_t n = std::min<uint64_t>(bytes, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(n));
        bytes -= n;
    }
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

void syncFileSystemOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

bool sameFile(const std::string &a, const std::string &b)
{
    return runProgram({"/usr/bin/cmp", "-s", a, b}) == 0;
}

// One peer and how each client reaches it.
struct Peer {
    std::string name;
    std::unique_ptr<testsupport::ProftpdServer> proftpd;
    std::unique_ptr<testsupport::SshServer> sshd;
    std::string url;                  // ends with "/"
    std::string user, password;
    std::string folder;               // the served folder on disk
    std::string remotePrefix;         // remote-tool's path of the folder, ends with "/"
    std::string lftpPrefix;           // lftp's path of the folder: "" (the login folder) or absolute
    std::string curlPrefix;           // curl's URL of the folder, ends with "/"
    std::vector<std::string> ourOptions, curlOptions;
    std::string lftpSettings;

    std::string hostPort() const { return url.substr(url.find("://") + 3, url.size() - url.find("://") - 4); }
};

std::unique_ptr<Peer> startPeer(const std::string &kind, const std::string &scratch)
{
    auto peer = std::make_unique<Peer>();
    peer->name = kind == "ftp" ? "FTP (proftpd)" : kind == "ftps" ? "FTPS implicit (proftpd)" : "SFTP (OpenSSH)";
    const std::string ca = testsupport::TestCertificates::shared().caFile();
    if (kind == "ftp" || kind == "ftps") {
        peer->proftpd = std::make_unique<testsupport::ProftpdServer>(
            testsupport::ProftpdOptions{.implicitTls = kind == "ftps"});
        peer->url = peer->proftpd->url();
        peer->user = peer->proftpd->user();
        peer->password = peer->proftpd->password();
        peer->folder = peer->proftpd->folder().path();
        peer->remotePrefix = "/";
        peer->curlPrefix = peer->url;
        if (kind == "ftps") {
            peer->ourOptions = {"--ca", ca};
            peer->curlOptions = {"--cacert", ca};
            peer->lftpSettings = "set ssl:ca-file " + ca + "; set ssl:verify-certificate yes; ";
        }
    } else {
        peer->sshd = std::make_unique<testsupport::SshServer>();
        const std::string knownHosts = scratch + "/known_hosts";
        peer->sshd->writeKnownHosts(knownHosts);
        peer->url = peer->sshd->url();
        peer->user = peer->sshd->user();
        peer->password = peer->sshd->password();
        peer->folder = peer->sshd->folder().path();
        peer->remotePrefix = peer->folder + "/";
        peer->lftpPrefix = peer->remotePrefix;
        peer->curlPrefix = peer->url + peer->folder.substr(1) + "/";
        peer->ourOptions = {"--known-hosts", knownHosts};
        std::string fingerprint = peer->sshd->hostKeyFingerprint();
        if (fingerprint.rfind("SHA256:", 0) == 0)
            fingerprint.erase(0, 7);
        peer->curlOptions = {"--hostpubsha256", fingerprint};
        const char *sshOptions = std::getenv("LFTP_SSH_OPTIONS");
        peer->lftpSettings = "set sftp:connect-program \"ssh -a -x -o UserKnownHostsFile=" + knownHosts +
                             " -o StrictHostKeyChecking=yes" + (sshOptions ? std::string(" ") + sshOptions : "") +
                             "\"; ";
    }
    return peer;
}

// The three clients, each as a command line that gets or puts one file.
struct Client {
    std::string name;
    std::function<std::vector<std::string>(const Peer &, const std::string &remoteName, const std::string &local)>
        get, put;
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// remote-tool's command line, under PROFILE_OURS when it is set.
std::vector<std::string> ourTool(const std::string &op)
{
    std::vector<std::string> argv;
    const char *profile = std::getenv("PROFILE_OURS");
    std::string command = profile ? profile : "";
    for (size_t at; (at = command.find("%op")) != std::string::npos;)
        command.replace(at, 3, op);
    for (std::string rest = command; !rest.empty();) {
        const auto space = rest.find(' ');
        if (space != 0)
            argv.push_back(rest.substr(0, space));
        rest = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    if (!argv.empty() && argv[0].front() != '/')
        argv[0] = "/usr/bin/" + argv[0];
    argv.push_back(REMOTE_TOOL_PATH);
    return argv;
}

std::vector<Client> clients()
{
    auto lftp = [](const Peer &p, const std::string &command) {
        const std::string scheme = p.url.substr(0, p.url.find("://"));
        return std::vector<std::string>{
            (std::getenv("LFTP_BIN") ? std::getenv("LFTP_BIN") : "/usr/bin/lftp"), "-c",
            "set cmd:fail-exit yes; set xfer:clobber on; set net:max-retries 1; " + p.lftpSettings + "open -u '" +
                p.user + "','" + p.password + "' " + scheme + "://" + p.hostPort() + "; " + command};
    };
    return {
        {"ours",
         [](const Peer &p, const std::string &remote, const std::string &local) {
             return joined(joined(ourTool("get"), p.ourOptions),
                           {p.url, p.user, p.password, "get", p.remotePrefix + remote, local});
         },
         [](const Peer &p, const std::string &remote, const std::string &local) {
             return joined(joined(ourTool("put"), p.ourOptions),
                           {p.url, p.user, p.password, "put", local, p.remotePrefix + remote});
         }},
        {"curl",
         [](const Peer &p, const std::string &remote, const std::string &local) {
             return joined(joined({"/usr/bin/curl", "-sS", "--fail"}, p.curlOptions),
                           {"--user", p.user + ":" + p.password, "-o", local, p.curlPrefix + remote});
         },
         [](const Peer &p, const std::string &remote, const std::string &local) {
             return joined(joined({"/usr/bin/curl", "-sS", "--fail"}, p.curlOptions),
                           {"--user", p.user + ":" + p.password, "-T", local, p.curlPrefix + remote});
         }},
        {"lftp",
         [lftp](const Peer &p, const std::string &remote, const std::string &local) {
             return lftp(p, "get " + p.lftpPrefix + remote + " -o " + local);
         },
         [lftp](const Peer &p, const std::string &remote, const std::string &local) {
             return lftp(p, "put " + local + " -o " + p.lftpPrefix + remote);
         }},
    };
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t sizeMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::vector<std::string> kinds = split(argc > 3 ? argv[3] : "ftp,ftps,sftp");
    const uint64_t bytes = sizeMiB << 20;

    testsupport::TempDir scratch;
    const std::string original = scratch.file("original.bin");
    writeRandomFile(original, bytes);
    const auto tools = clients();
    const char *only = std::getenv("BENCH_CLIENTS");
    const std::vector<std::string> chosen = split(only ? only : "ours,curl,lftp");
    auto isChosen = [&](const Client &c) { return std::find(chosen.begin(), chosen.end(), c.name) != chosen.end(); };

    std::printf("%llu MiB, median of %d runs, whole process, MB/s (10^6 bytes)\n", (unsigned long long)sizeMiB,
                repeats);
    std::printf("%-26s %-4s %10s %10s %10s %8s\n", "peer", "op", "ours", "curl", "lftp", "ours/best");
    int failures = 0;
    for (const auto &kind : kinds) {
        auto peer = startPeer(kind, scratch.path());
        const std::string served = peer->folder + "/big.bin";
        std::filesystem::copy_file(original, served, std::filesystem::copy_options::overwrite_existing);
        // The login user reads the file (and writes the uploads into its own folder).
        std::filesystem::permissions(served, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);

        for (const char *op : {"get", "put"}) {
            const bool get = std::string(op) == "get";
            if (const char *ops = std::getenv("BENCH_OPS"); ops && std::string(ops) != op)
                continue;
            std::vector<std::vector<double>> speeds(tools.size());
            for (int r = 0; r < repeats; ++r) {
                for (size_t turn = 0; turn < tools.size(); ++turn) {
                    // Each repeat another client goes first, and every run
                    // starts with no dirty pages left by the one before.
                    const size_t t = (turn + size_t(r)) % tools.size();
                    if (!isChosen(tools[t]))
                        continue;
                    syncFileSystemOf(scratch.path());
                    const std::string local = get ? scratch.file("got.bin") : original;
                    const std::string remoteName = get ? "big.bin" : "up.bin";
                    const std::string landed = get ? local : peer->folder + "/up.bin";
                    std::filesystem::remove(get ? local : landed);
                    const auto argv = get ? tools[t].get(*peer, remoteName, local)
                                          : tools[t].put(*peer, remoteName, local);
                    std::string output;
                    const auto t0 = std::chrono::steady_clock::now();
                    const int status = runProgram(argv, {}, &output);
                    const double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    if (status != 0 || !sameFile(original, landed)) {
                        std::fprintf(stderr, "%s %s %s failed (status %d): %s\n", tools[t].name.c_str(), op,
                                     kind.c_str(), status, output.c_str());
                        ++failures;
                        continue;
                    }
                    speeds[t].push_back(double(bytes) / seconds / 1e6);
                    if (std::getenv("BENCH_EACH_RUN"))
                        std::fprintf(stderr, "  run %d: %s %s %s %.0f MB/s, %.3f s\n", r + 1, tools[t].name.c_str(), op,
                                     kind.c_str(), speeds[t].back(), seconds);
                }
            }
            const double ours = median(speeds[0]), curl = median(speeds[1]), lftp = median(speeds[2]);
            const double best = std::max(curl, lftp);
            std::printf("%-26s %-4s %10.0f %10.0f %10.0f %8.2f\n", peer->name.c_str(), op, ours, curl, lftp,
                        best > 0 ? ours / best : 0.0);
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
