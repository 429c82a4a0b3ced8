// Helpers of the transfer engine tests: a fresh home per test with the
// database open (the engines find their servers by identifier), real peers
// whose records are saved, a delegate that records what the engine reports,
// an observer of the folder refresh notification, and tree snapshots of
// local folders for byte-for-byte comparison.
//
// Threads: the test's thread, which pumps the main loop.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "transfer/FileTransfer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

enum class Kind { Proftpd, Ftps, Pyftpd, Sftp };
std::string kindName(Kind kind);

// A fresh container, libcurl, the test CA, and the database open for the
// server records. Closes the database when it goes.
class EngineHome {
public:
    EngineHome();
    ~EngineHome();
    EngineHome(const EngineHome &) = delete;
    EngineHome &operator=(const EngineHome &) = delete;

    const remotetest::RemoteTestHome &remote() const { return remote_; }
    // The application's temporary folder (where engines stage files).
    std::string tempFolder() const;

private:
    remotetest::RemoteTestHome remote_;
};

// One started peer with its record saved in the server store.
struct Peer {
    // proftpdOptions: for Proftpd and Ftps (implicitTls is set by the kind).
    Peer(Kind kind, const EngineHome &home, testsupport::PyFtpOptions pyOptions = {},
         testsupport::ProftpdOptions proftpdOptions = {});

    std::unique_ptr<testsupport::ProftpdServer> proftpd;
    std::unique_ptr<testsupport::PyFtpServer> pyftpd;
    std::unique_ptr<testsupport::SshServer> sshd;
    ServerInfoPtr info;
    std::string serverID;
    std::string folderURL; // the served folder's URL, with a trailing "/"
    const testsupport::ServedFolder *folder = nullptr;

    // The URL of a path below the served folder ("" for the folder itself,
    // with its trailing "/").
    std::string url(const std::string &relative) const;
    // Entries as a queue row gives them to an engine.
    KQMetadataPtr folderEntry(const std::string &relative) const;
    KQMetadataPtr fileEntry(const std::string &relative, uint64_t size = 0) const;
};

// proftpd whose plain LIST leaves out dot-files ("LIST -a" shows them),
// with MLSD refused everywhere when mlsdRefused.
testsupport::ProftpdOptions dotHidingProftpd(bool mlsdRefused);
// Writes a tree with hidden files in it and in a sub-folder at `folder`
// below the peer's served folder; answers it as treeOf sees it.
std::map<std::string, std::string> writeTreeWithHiddenFiles(const Peer &peer, const std::string &folder);
// Makes `relative` below the peer's served folder a write-only folder
// holding a file: the server will not list it.
void addWriteOnlyFolder(const Peer &peer, const std::string &relative);

// A local entry as a queue row gives it.
KQMetadataPtr localEntry(const std::string &path, bool isDir);

// Records progress and completion, and whether they came on the main thread.
class TransferRecorder : public FileTransferDelegate {
public:
    struct Progress {
        int64_t done = 0;
        int64_t total = 0;
    };

    void updateTransferProgressDataLength(int64_t done, int64_t total) override;
    void didCompleteFileTransferWithError(platform::OptError error) override;

    std::vector<Progress> progress() const;
    std::vector<platform::OptError> completions() const;
    bool completed() const { return !completions().empty(); }
    bool allOnMainThread() const;

private:
    mutable std::mutex mutex_;
    std::vector<Progress> progress_;
    std::vector<platform::OptError> completions_;
    bool offMain_ = false;
};

// Starts the engine with a new recorder as its delegate and pumps the main
// loop until it completes (or the timeout passes), then a little longer so
// that a second completion would show.
std::shared_ptr<TransferRecorder> runEngine(const FileTransferPtr &engine, const KQMetadataPtr &item,
                                            const KQMetadataPtr &folder, double timeoutSeconds = 600);

// The run ended once, failed (not Finished), with a description that names
// the folder `name` in double quotes.
void expectFailureNamingFolder(const TransferRecorder &run, const std::string &name);

// Records the paths of every refresh notification posted while it lives.
class RefreshRecorder {
public:
    RefreshRecorder();
    ~RefreshRecorder();
    std::vector<std::vector<std::string>> posts() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> posts_;
    platform::ObserverToken token_ = 0;
};

using testsupport::randomBytes;

// The tree below a folder: relative path -> contents, "<dir>" for a folder,
// "<link>" for a symbolic link (never followed).
using testsupport::treeOf;

// The standard test tree: nested folders, an empty folder, names with
// spaces and non-ASCII characters; relative path -> contents ("<dir>" for a
// folder), as treeOf sees it.
std::map<std::string, std::string> sampleTree();
// Writes a tree snapshot below a local folder, or below a path of a served
// folder (owned by the server's user).
using testsupport::writeTree;
void writeTree(const testsupport::ServedFolder &folder, const std::string &below,
               const std::map<std::string, std::string> &tree);

// Total bytes of the files of a tree snapshot.
int64_t bytesOf(const std::map<std::string, std::string> &tree);

// Folders staged files may lie in: the names below the temporary folder.
std::vector<std::string> stagingLeftovers(const EngineHome &home);

} // namespace enginetest
