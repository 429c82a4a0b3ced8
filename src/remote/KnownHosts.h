// SSH host-key trust of the SFTP client. Every SFTP perform checks the
// server's key against one known-hosts file in the hidden settings folder:
// - a key recorded for the host and port passes;
// - a key that differs from the recorded one is refused (libcurl then fails
//   the perform with result 60);
// - a key seen for the first time is put to the HostKeyQuestion with its
//   SHA-256 fingerprint, and only a key the question accepts is written, as
//   a "[host]:port" line (plain "host" for port 22), the form OpenSSH and
//   libssh2 read back.
// Without a question every new key is refused. The application installs
// HostKeyAlertQuestion at launch, which asks the user; tools and tests may
// install a HostKeyPolicy instead.
//
// Threads: keyCallback runs on the worker thread that connects, inside
// libcurl; it asks the question there and waits for its answer. The question
// and the file are guarded by one lock; the question itself is called without
// holding it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HostKeyInfo {
    std::string host;        // as in the URL; an IPv6 literal without brackets
    int port = 22;
    std::string keyType;     // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
    std::string keyBase64;   // the public key blob, as in a known-hosts line
    std::string fingerprint; // "SHA256:" and the unpadded base64 digest, as ssh-keygen -l shows it
};

class HostKeyQuestion {
public:
    virtual ~HostKeyQuestion() = default;
    // A key seen for the first time: true trusts it (it is then recorded),
    // false refuses the connection. Called on the connecting worker thread,
    // which waits for the answer while it holds its session's lock; an
    // implementation that asks the user hands the question to the main queue
    // and waits there, so the main thread must not be waiting for that same
    // session meanwhile (it would never answer).
    virtual bool trustNewHostKey(const HostKeyInfo &key) = 0;
};

// Answers every question the same way and remembers what it was asked.
class HostKeyPolicy : public HostKeyQuestion {
public:
    enum class Answer { Accept, Refuse };
    explicit HostKeyPolicy(Answer answer) : answer_(answer) {}
    bool trustNewHostKey(const HostKeyInfo &key) override;
    std::vector<HostKeyInfo> asked() const;

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<HostKeyInfo> asked_;
};

// Asks the user: the connecting worker hands the question to the main queue
// and waits for the answer. The alert shows the host and port, the key type
// and the fingerprint as ssh-keygen -l prints it, with "Cancel" and "Trust";
// only "Trust" accepts (and so records) the key. An alert that goes away
// without a tap (closed by the system or from code) refuses. Asked on the
// main thread, it refuses at once: the main thread cannot wait for an
// answer only it could show.
class HostKeyAlertQuestion : public HostKeyQuestion {
public:
    bool trustNewHostKey(const HostKeyInfo &key) override;
    // The alert's message for a key.
    static std::string messageForKey(const HostKeyInfo &key);
    // Makes the alert question the one every SFTP connection asks. Called
    // once at launch; any thread.
    static void install();
};

class KnownHosts {
public:
    // "known_hosts" in the hidden settings folder (the folder is created
    // when missing).
    static std::string filePath();

    // The question for new keys; null means refuse them all.
    static void setQuestion(std::shared_ptr<HostKeyQuestion> question);
    static std::shared_ptr<HostKeyQuestion> question();

    // "[host]:port", or host alone for port 22.
    static std::string hostPattern(const std::string &host, int port);

    // Appends "<pattern> <type> <base64>" to the file unless that line is
    // there already. False (nothing written) when the host, type or key
    // hold characters a known-hosts line cannot carry, or the file cannot be
    // written.
    static bool addHostKey(const std::string &host, int port, const std::string &keyType,
                           const std::string &keyBase64);

    // "SHA256:" and the unpadded base64 SHA-256 digest of the raw key blob.
    static std::string fingerprintSHA256(const std::string &rawKey);

    // CURLOPT_SSH_KEYFUNCTION. clientp, when set, is the perform's
    // ConnectionStallWatch: the time the user takes to answer is not counted
    // as the server's silence.
    static int keyCallback(CURL *easy, const struct curl_khkey *knownkey, const struct curl_khkey *foundkey,
                           enum curl_khmatch match, void *clientp);
};
