/*
 * Decides whether a connection may go on with the key an SSH server presents, and records newly
 * accepted keys. Control enters at keyCallback, which settles known and changed keys from
 * libcurl's match result alone. For an unseen key it rebuilds the raw blob, takes host and port
 * from the handle's URL, and puts type and fingerprint to the installed question. An accepted key
 * goes to addHostKey, which appends one line to the file. The file and the question pointer share
 * one mutex that is not recursive, so no function here may call another that locks it while
 * holding it.
 */
#include "remote/KnownHosts.h"

#include "remote/ConnectionStallWatch.h"

#include "util/CommonUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::mutex &fileMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<HostKeyQuestion> &currentQuestion()
{
    static std::shared_ptr<HostKeyQuestion> q;
    return q;
}

// Four characters for each started group of 3 bytes, plus one for the terminator EVP_EncodeBlock
// writes: a 32-byte digest needs 4 * 11 + 1 = 45, and the resize then leaves 44.
std::string base64(const std::string &raw)
{
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(raw.data()), static_cast<int>(raw.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Text that does not decode gives an empty string, which keyCallback refuses. For "YWI=" the
// decoder reports 3 bytes and the one padding character brings that down to 2.
std::string unbase64(const std::string &text)
{
    std::string out(3 * (text.size() / 4) + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return {};
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --len;
    out.resize(len);
    return out;
}

// The key type named at the start of an SSH public key blob.
std::string typeFromBlob(const std::string &blob)
{
    if (blob.size() < 4)
        return {};
    // The blob opens with a big-endian 32-bit length: 0, 0, 0, 7 is followed by the 7 characters
    // of "ssh-rsa". Capping the length at 64 before adding 4 also keeps that sum from wrapping.
    uint32_t len = (uint32_t(uint8_t(blob[0])) << 24) | (uint32_t(uint8_t(blob[1])) << 16) |
                   (uint32_t(uint8_t(blob[2])) << 8) | uint32_t(uint8_t(blob[3]));
    if (len == 0 || len > 64 || blob.size() < 4 + len)
        return {};
    return blob.substr(4, len);
}

// Used when the blob itself yields no type. A kind not listed gives an empty type, which
// addHostKey refuses, so such a key can pass for one connection but is not recorded.
std::string typeFromCurl(int keytype)
{
    switch (keytype) {
    case CURLKHTYPE_RSA:
        return "ssh-rsa";
    case CURLKHTYPE_DSS:
        return "ssh-dss";
    case CURLKHTYPE_ECDSA:
        return "ecdsa-sha2-nistp256";
    case CURLKHTYPE_ED25519:
        return "ssh-ed25519";
    default:
        return {};
    }
}

bool onlyChars(const std::string &s, const char *allowedExtra)
{
    if (s.empty())
        return false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u))
            continue;
        // strchr also finds the terminator of its string, so a zero byte would count as allowed
        // without its own test.
        if (c == '\0' || !std::strchr(allowedExtra, c))
            return false;
    }
    return true;
}

struct UrlHost {
    std::string host;
    int port = 22;
};

// Host and port of the URL the handle is performing.
bool hostOfHandle(CURL *easy, UrlHost &out)
{
    char *url = nullptr;
    // The URL string belongs to the handle and must not be freed here, unlike the host and port
    // strings below.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return false;
    CURLU *u = curl_url();
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
            out.host = host;
            // "[::1]" becomes "::1", since hostPattern adds its own brackets when the port calls
            // for them.
            if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
                out.host = out.host.substr(1, out.host.size() - 2);
            ok = true;
        }
        // When the URL names no port, this asks for the scheme's default; if there is none, the 22
        // set in UrlHost stays.
        if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
            out.port = std::atoi(port);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return ok;
}

} // namespace

bool HostKeyPolicy::trustNewHostKey(const HostKeyInfo &key)
{
    std::lock_guard lock(mutex_);
    // Noted before the answer, so refused keys are listed too, and a key asked about twice appears
    // twice.
    asked_.push_back(key);
    return answer_ == Answer::Accept;
}

std::vector<HostKeyInfo> HostKeyPolicy::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

std::string KnownHosts::filePath()
{
    return CommonUtils::getAppDocFolderPath() + "/known_hosts";
}

void KnownHosts::setQuestion(std::shared_ptr<HostKeyQuestion> question)
{
    std::lock_guard lock(fileMutex());
    currentQuestion() = std::move(question);
}

std::shared_ptr<HostKeyQuestion> KnownHosts::question()
{
    std::lock_guard lock(fileMutex());
    // Returns a shared copy, so a question in use stays alive even if setQuestion replaces it
    // meanwhile.
    return currentQuestion();
}

// Port 2222 on example.org gives "[example.org]:2222".
std::string KnownHosts::hostPattern(const std::string &host, int port)
{
    if (port == 22)
        return host;
    return "[" + host + "]:" + std::to_string(port);
}

bool KnownHosts::addHostKey(const std::string &host, int port, const std::string &keyType,
                            const std::string &keyBase64)
{
    // A host name or address (IPv6 with its zone) and nothing that could end
    // the field or start another line.
    if (!onlyChars(host, ".-_:%") || port <= 0 || port > 65535 || !onlyChars(keyType, "-@.") ||
        !onlyChars(keyBase64, "+/="))
        return false;
    const std::string line = hostPattern(host, port) + " " + keyType + " " + keyBase64;
    const std::string path = filePath();

    // Held from the read to the append, so two workers that accept the same key at once cannot
    // both find the line absent and write it twice.
    std::lock_guard lock(fileMutex());
    std::string existing;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        existing = ss.str();
    }
    std::istringstream lines(existing);
    for (std::string l; std::getline(lines, l);)
        if (l == line)
            return true;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::string out;
    // Without this, a file whose last line lacks its newline would have the new entry joined onto
    // that line, spoiling both.
    if (!existing.empty() && existing.back() != '\n')
        out += '\n';
    out += line + "\n";
    bool ok = write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ok = (close(fd) == 0) && ok;
    return ok;
}

std::string KnownHosts::fingerprintSHA256(const std::string &rawKey)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(rawKey.data()), rawKey.size(), digest);
    std::string b64 = base64(std::string(reinterpret_cast<char *>(digest), sizeof digest));
    // The 32-byte digest encodes to 44 characters ending in one "=", so 43 remain.
    while (!b64.empty() && b64.back() == '=')
        b64.pop_back();
    return "SHA256:" + b64;
}

int KnownHosts::keyCallback(CURL *easy, const struct curl_khkey *, const struct curl_khkey *foundkey,
                            enum curl_khmatch match, void *clientp)
{
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    // A key that differs from the recorded one, or anything unexpected.
    if (match != CURLKHMATCH_MISSING || !foundkey || !foundkey->key)
        return CURLKHSTAT_REJECT;

    // A nonzero length means raw bytes; zero means the key is base64 text ended by a zero byte.
    std::string raw = foundkey->len ? std::string(foundkey->key, foundkey->len) : unbase64(foundkey->key);
    if (raw.empty())
        return CURLKHSTAT_REJECT;
    UrlHost where;
    if (!hostOfHandle(easy, where))
        return CURLKHSTAT_REJECT;

    HostKeyInfo info;
    info.host = where.host;
    info.port = where.port;
    info.keyType = typeFromBlob(raw);
    if (info.keyType.empty())
        info.keyType = typeFromCurl(foundkey->keytype);
    info.keyBase64 = base64(raw);
    info.fingerprint = fingerprintSHA256(raw);

    // question() has released the lock by the time it returns, so other workers can still use the
    // file while a user thinks about the answer.
    auto q = question();
    const bool trusted = q && q->trustNewHostKey(info);
    // The time the user took to answer was no silence of the server's.
    if (clientp)
        static_cast<ConnectionStallWatch *>(clientp)->restart();
    if (!trusted)
        return CURLKHSTAT_REJECT;
    // Accepted: trusted for this connection, and recorded when the line can
    // be written (otherwise the question comes again next time).
    addHostKey(info.host, info.port, info.keyType, info.keyBase64);
    // This answer lets the connection go on without asking libcurl to store the key, which
    // addHostKey has already dealt with.
    return CURLKHSTAT_FINE;
}
