// remote-tool: one remote operation through the remote-access proxy
// (WrapperPorxy), as the browsers and transfers run it, against an FTP, FTPS
// or SFTP server.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "remote/WrapperPorxy.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include "tests/support/toolkit/ToolSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = platform::fs;
namespace ppath = platform::path;

const char *kUsage =
    "usage: remote-tool [--ca FILE] [--known-hosts FILE] [--accept-new-host-key] URL USER PASSWORD\n"
    "                   list PATH | get REMOTE LOCAL | put LOCAL REMOTE | mkdir PATH | rm PATH |\n"
    "                   mv FROM TO | chmod MODE PATH\n"
    "\n"
    "URL: ftp://HOST:PORT/, ftps://HOST:PORT/ (TLS from the first byte) or sftp://HOST:PORT/.\n"
    "Remote paths: for FTP and FTPS below the login folder, for SFTP the server's absolute paths.\n"
    "--ca FILE             trust one more CA (PEM) for FTPS; certificates are always verified\n"
    "--known-hosts FILE    SFTP host keys to accept (OpenSSH known_hosts form)\n"
    "--accept-new-host-key accept an SFTP host key not in the known hosts (its fingerprint goes\n"
    "                      to standard error); without it unknown keys are refused\n"
    "\n"
    "list PATH        one line per entry: TYPE SIZE MTIME PERMISSIONS NAME, separated by one tab\n"
    "                 each; TYPE d (folder), l (link) or - (file); MTIME in Unix seconds, - when\n"
    "                 the server gives none; PERMISSIONS as the listing gives them, - when none\n"
    "get REMOTE LOCAL download the remote file to the local path (replacing it)\n"
    "put LOCAL REMOTE upload the local file as the remote path; a REMOTE ending in / is a folder\n"
    "                 and the file keeps its name\n"
    "mkdir PATH       create the remote folder\n"
    "rm PATH          delete the remote file, or the folder with its contents\n"
    "mv FROM TO       TO an existing folder (or ending in /): move FROM into it, keeping its name;\n"
    "                 otherwise TO must be a new name in FROM's folder: rename FROM to it\n"
    "chmod MODE PATH  set the numeric mode (such as 644)\n"
    "\n"
    "Errors print \"remote-tool: error DOMAIN CODE: MESSAGE\" on standard error and exit 1;\n"
    "a wrong command line exits 2. The password is never printed or written to a file in\n"
    "clear: it is kept in the keychain of a private container, removed at the end.\n";

// Standard error keeps this text out of the output a script reads. The 2 travels back as the exit
// code, directly from main or through its status when put refuses a remote name.
int usage()
{
    std::cerr << kUsage;
    return 2;
}

// Returning 1 lets a caller report and leave in one statement, as in return fail(...).
int fail(const platform::Error &error)
{
    std::cerr << "remote-tool: error " << error.domain << " " << error.code << ": " << error.localizedDescription
              << "\n";
    return 1;
}

// For callers that know only that no result came: a reported error is printed as it is, and an
// empty one becomes "remote-tool 1" with the fallback as its message, so the exit is never silent.
int fail(const platform::OptError &error, const std::string &fallback)
{
    return fail(error.value_or(platform::makeError("remote-tool", 1, fallback)));
}

// A private folder beside a local path (same file system, so a rename out of
// it is atomic), removed with its contents at the end.
struct StagingFolder {
    // Empty when the folder could not be made, which callers must check before use. The object
    // must not be copied, since the destructor of each copy would remove the same folder.
    std::string path;
    explicit StagingFolder(const std::string &parent)
    {
        // mkdtemp overwrites the XXXXXX in place, so it needs this writable string. The path is
        // stored only on success, and the destructor then has nothing to remove after a failure.
        std::string pattern = ppath::stringByAppendingPathComponent(parent, ".remote-tool-XXXXXX");
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~StagingFolder()
    {
        // The error_code form keeps a failed removal from throwing out of the destructor; what
        // cannot be removed is left behind.
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// Runs one command per object. Callback operations set done_ from their answer while the calling
// method pumps the main loop, so each call looks synchronous to main. Folder creation and deletion
// are answered through the delegate methods instead, which store the result in the fields. The
// object must be owned by a shared_ptr, because weak_from_this gives an empty pointer otherwise
// and those answers would find no delegate.
class Tool : public WrapperPorxyDelegate, public std::enable_shared_from_this<Tool> {
public:
    explicit Tool(ServerInfoPtr server) : server_(std::move(server))
    {
        root_ = WrapperPorxy::rootFolderForServerInfo(server_)->path; // ends with "/"
    }

    // The remote entry of a path given on the command line.
    KQMetadataPtr entryFor(std::string path, bool isDir) const
    {
        // The size test keeps a lone "/" from becoming empty. Folders get their slash back below,
        // so "pub" and "pub/" give the same entry.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        auto entry = std::make_shared<KQMetadata>();
        entry->isDir = isDir;
        // One leading slash is dropped because root_ already ends with one: "/pub/a" and "pub/a"
        // both become root_ + "pub/a". An empty path or "/" gives the root itself, which needs no
        // further slash.
        entry->path = root_ + (path.empty() || path.front() != '/' ? path : path.substr(1));
        entry->name = ppath::lastPathComponent(path);
        if (isDir && entry->path.back() != '/')
            entry->path += "/";
        return entry;
    }

    // The entry of an existing remote item, as its folder's listing gives it
    // (with its kind, size and date), or null with *error set.
    KQMetadataPtr lookUp(const std::string &path, platform::OptError *error) const
    {
        // Splits the path into folder and name, then searches the folder's listing. "/pub/a.txt/"
        // is cleaned to "/pub/a.txt", giving the name "a.txt" and the parent "/pub/"; a bare
        // "a.txt" gives an empty parent, which entryFor turns into the root folder.
        std::string clean = path;
        while (clean.size() > 1 && clean.back() == '/')
            clean.pop_back();
        const std::string name = ppath::lastPathComponent(clean);
        const std::string parent = clean.substr(0, clean.size() - name.size());
        // These have no entry of their own to find by name in a parent listing, so they are
        // refused before a connection is used.
        if (name.empty() || name == "/" || name == "." || name == "..") {
            *error = platform::makeError("remote-tool", 2, "Not a file or folder name: " + path);
            return nullptr;
        }
        auto proxy = WrapperPorxy::initWithServerInfo(server_);
        // This call returns its result directly, so lookUp neither pumps the loop nor touches
        // done_. That lets a method look up entries first and still wait for its own answer
        // afterwards.
        auto entries = proxy->contentsOfDirectoryAtPathSyncError(entryFor(parent, true), error);
        if (!entries)
            return nullptr;
        // The comparison is exact, including upper and lower case, and the first match wins.
        for (const auto &entry : *entries)
            if (entry->name == name)
                return entry;
        *error = platform::makeError("remote-tool", 3, "No such file or folder: " + path);
        return nullptr;
    }

    // Pumps the main loop until an answer came.
    void waitForAnswer()
    {
        // The limit is 365 days in seconds, so in practice the answer ends the wait. Nothing is
        // returned: callers judge the outcome by the values their callback stored.
        platform::MainLoop::runUntil([this] { return done_; }, 365.0 * 24 * 3600);
    }

    // Lets go of the proxy (it holds itself until it answered), waits for
    // the answer that sets `error`, and prints `done` when there is none.
    int finish(std::shared_ptr<WrapperPorxy> &proxy, const platform::OptError &error, const std::string &done)
    {
        // Both parameters are references for a reason: the reset must clear the caller's own
        // pointer, and error must be read after the wait, when the callback has filled the
        // caller's variable.
        proxy.reset();
        waitForAnswer();
        if (error)
            return fail(*error);
        std::cout << done << "\n";
        return 0;
    }

    // The callback writes to locals of this method by reference. They stay valid because the
    // method does not return before waitForAnswer has, a rule that holds for get, put and mv as
    // well.
    int list(const std::string &path)
    {
        auto proxy = WrapperPorxy::initWithServerInfo(server_);
        std::optional<KQMetadataList> result;
        platform::OptError error;
        proxy->contentsOfDirectoryAtPathCompleteHandler(
            entryFor(path, true), [&](const std::optional<KQMetadataList> &entries, const platform::OptError &e) {
                result = entries;
                error = e;
                done_ = true;
            });
        proxy.reset(); // the proxy holds itself until it answered
        waitForAnswer();
        // Both are checked, so an answer with neither entries nor an error still fails, with the
        // fallback message. An empty folder has a list without entries and prints nothing.
        if (!result || error)
            return fail(error, "The listing failed");
        for (const auto &entry : *result) {
            // The folder test comes first, so a link that the listing marks as a folder prints
            // "d", not "l".
            const char *type = entry->isDir ? "d" : !entry->symbolLinkTarget.empty() ? "l" : "-";
            std::string mtime = "-";
            // Rounding down rather than towards zero keeps times before 1970 consistent: 1.7
            // becomes 1 and -0.5 becomes -1.
            if (entry->timestamp)
                mtime = std::to_string(int64_t(std::floor(platform::unixTimeFromDate(*entry->timestamp))));
            std::string mode = entry->unixModeString.empty() ? "-" : entry->unixModeString;
            std::cout << type << '\t' << entry->fileSizeInBytes << '\t' << mtime << '\t' << mode << '\t'
                      << entry->name << '\n';
        }
        return 0;
    }

    // Downloads into a staging folder and renames the finished file over the target, so an
    // existing local file stays untouched when the download fails.
    int get(const std::string &remote, const std::string &local)
    {
        platform::OptError error;
        auto entry = lookUp(remote, &error);
        if (!entry)
            return fail(error, "No such file");
        if (entry->isDir)
            return fail(platform::makeError("remote-tool", 4, "A folder cannot be downloaded: " + remote));
        // The path is made absolute so that a bare file name also has a parent folder in which to
        // stage.
        const std::string target = std::filesystem::absolute(local).lexically_normal().string();
        // Declared before the proxy and kept to the end of the method: the file must still be
        // there for the rename, and every return below removes whatever is left.
        StagingFolder staging(ppath::stringByDeletingLastPathComponent(target));
        if (staging.path.empty())
            return fail(platform::makeError("remote-tool", 5, "Cannot write into the folder of " + local));

        auto proxy = WrapperPorxy::initWithServerInfo(server_);
        proxy->setSaveToFolder(staging.path);
        std::optional<std::string> saved;
        proxy->downloadWithMetadataCompleteHandlerProgressHandler(
            entry,
            [&](const std::optional<std::string> &path, const platform::OptError &e) {
                saved = path;
                error = e;
                done_ = true;
            },
            {});
        proxy.reset();
        waitForAnswer();
        if (error || !saved)
            return fail(error, "The download failed");
        std::error_code ec;
        // The proxy reports where it saved the file, so the name it chose does not matter here.
        // The rename gives the file its requested name.
        std::filesystem::rename(*saved, target, ec);
        if (ec)
            return fail(platform::makeError("remote-tool", 6, "Cannot write " + local + ": " + ec.message()));
        std::cout << "downloaded " << remote << " to " << local << "\n";
        return 0;
    }

    // Splits the remote path into a folder and a name, and makes sure the local file carries that
    // name before it is uploaded.
    int put(const std::string &local, const std::string &remote)
    {
        if (!fs::isRegularFile(local, true))
            return fail(platform::makeError("remote-tool", 7, "Not a local file: " + local));
        // With local "a.txt", the remote "/pub/" gives the name "a.txt" and the folder "/pub/",
        // while "/pub/b.txt" gives "b.txt" and "/pub/". A remote "b.txt" leaves the folder empty,
        // meaning the root.
        const bool intoFolder = !remote.empty() && remote.back() == '/';
        std::string name = intoFolder ? ppath::lastPathComponent(local) : ppath::lastPathComponent(remote);
        std::string folder = intoFolder ? remote : remote.substr(0, remote.size() - name.size());
        if (name.empty() || name == "." || name == ".." || name == "/")
            return usage();

        // The upload keeps the local file's name: a different remote name is
        // uploaded from a link (or copy) under that name.
        std::string source = std::filesystem::absolute(local).string();
        // Held by the method, not by the block below, because the staged file must exist until
        // finish has seen the answer.
        std::unique_ptr<StagingFolder> staging;
        if (ppath::lastPathComponent(source) != name) {
            staging = std::make_unique<StagingFolder>(ppath::stringByDeletingLastPathComponent(source));
            // The local file may lie in a folder that cannot be written to, so the system's
            // temporary folder is tried next.
            if (staging->path.empty())
                staging = std::make_unique<StagingFolder>(std::filesystem::temp_directory_path().string());
            if (staging->path.empty())
                return fail(platform::makeError("remote-tool", 5, "Cannot make a staging folder"));
            std::string staged = ppath::stringByAppendingPathComponent(staging->path, name);
            // A hard link costs no copying but works only within one file system, which the
            // temporary folder may not share with the source. The copy covers that and other link
            // failures.
            if (::link(source.c_str(), staged.c_str()) != 0) {
                if (auto e = fs::copyItem(source, staged))
                    return fail(*e);
            }
            source = staged;
        }

        auto proxy = WrapperPorxy::initWithServerInfo(server_);
        platform::OptError error;
        std::optional<std::string> uploaded;
        proxy->startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
            source, entryFor(folder, true), 0,
            [&](const std::optional<std::string> &path, const platform::OptError &e) {
                uploaded = path;
                error = e;
                done_ = true;
            },
            {});
        // The message is built before the wait, but finish prints it only if error is still empty
        // afterwards.
        return finish(proxy, error, "uploaded " + local + " to " + remote);
    }

    // The answer comes through didCreateFolderError. Success needs a folder path as well as no
    // error, so an answer with neither counts as a failure.
    int mkdir(const std::string &path)
    {
        auto proxy = WrapperPorxy::initWithServerInfoDelegate(server_, weak_from_this());
        proxy->createFolder(entryFor(path, true));
        waitForAnswer();
        if (error_ || !answerPath_)
            return fail(error_, "The folder was not created");
        std::cout << "created " << path << "\n";
        return 0;
    }

    // The entry is looked up first, so a missing path is reported before a deletion starts and the
    // proxy gets the item's real kind, file or folder.
    int rm(const std::string &path)
    {
        platform::OptError error;
        auto entry = lookUp(path, &error);
        if (!entry)
            return fail(error, "No such file or folder");
        auto proxy = WrapperPorxy::initWithServerInfoDelegate(server_, weak_from_this());
        proxy->delete_({entry});
        // The local proxy pointer is kept through this wait, unlike in the callback operations,
        // which drop theirs beforehand.
        waitForAnswer();
        if (error_)
            return fail(*error_);
        std::cout << "deleted " << path << "\n";
        return 0;
    }

    // Chooses between a move and a rename by what TO is. A trailing slash or an existing folder
    // means a move into it, an existing file is refused, and anything else is treated as a new
    // name.
    int mv(const std::string &from, const std::string &to)
    {
        platform::OptError error;
        auto source = lookUp(from, &error);
        if (!source)
            return fail(error, "No such file or folder");

        // Into an existing folder: a move keeping the name.
        KQMetadataPtr folder;
        if (!to.empty() && to.back() == '/') {
            folder = entryFor(to, true);
        } else {
            // Not finding TO is the normal case for a rename, so this error is kept apart from the
            // one reported to the user.
            platform::OptError ignored;
            auto existing = lookUp(to, &ignored);
            if (existing && existing->isDir)
                folder = existing;
            else if (existing)
                return fail(platform::makeError("remote-tool", 8, "Already exists: " + to));
        }
        auto proxy = WrapperPorxy::initWithServerInfo(server_);
        if (folder) {
            proxy->moveFromToCompleteHandlerProgressHandler(
                source, folder,
                [&](const KQMetadataPtr &, const KQMetadataPtr &, const platform::OptError &e) {
                    error = e;
                    done_ = true;
                },
                {});
            return finish(proxy, error, "moved " + from + " into " + to);
        }

        // Otherwise a new name in the same folder: a rename.
        auto target = entryFor(to, source->isDir);
        // Gives the path up to and including the last slash before the name, ignoring trailing
        // slashes: ".../pub/a/" and ".../pub/b" both give ".../pub/". Without any slash, rfind's
        // npos plus 1 wraps to 0 and the result is empty.
        auto parentOf = [](const std::string &url) {
            std::string clean = url;
            while (clean.size() > 1 && clean.back() == '/')
                clean.pop_back();
            return clean.substr(0, clean.rfind('/') + 1);
        };
        // The parents are compared as text, so TO has to spell the folder the way the listing's
        // path does.
        if (parentOf(target->path) != parentOf(source->path))
            return fail(platform::makeError(
                "remote-tool", 9, "Not a folder, nor a new name in the folder of " + from + ": " + to));
        proxy->renameFromToCompleteHandler(source, target,
                                           [&](const KQMetadataPtr &, const KQMetadataPtr &, const platform::OptError &e) {
                                               error = e;
                                               done_ = true;
                                           });
        return finish(proxy, error, "renamed " + from + " to " + to);
    }

    // The mode is handed on as the text given. The call returns its error directly, so there is no
    // callback and no waiting on the main loop.
    int chmod(const std::string &mode, const std::string &path)
    {
        platform::OptError error;
        auto entry = lookUp(path, &error);
        if (!entry)
            return fail(error, "No such file or folder");
        auto proxy = WrapperPorxy::initWithServerInfo(server_);
        if (auto e = proxy->chmodSyncWithModString({entry}, mode))
            return fail(*e);
        std::cout << "changed " << path << " to " << mode << "\n";
        return 0;
    }

    // The delegate form's answers (folder creation and deletion).
    void didCreateFolderError(const std::optional<std::string> &folderPath, const platform::OptError &error) override
    {
        answerPath_ = folderPath;
        error_ = error;
        done_ = true;
    }
    void didDeletePathError(const std::optional<KQMetadataList> &, const platform::OptError &error) override
    {
        // The list of entries is ignored; rm judges by the error alone.
        error_ = error;
        done_ = true;
    }

private:
    ServerInfoPtr server_;
    std::string root_;
    // Nothing sets this back to false, so a Tool can wait for one answer only. A second waiting
    // operation on the same object would not wait for its own.
    bool done_ = false;
    std::optional<std::string> answerPath_;
    platform::OptError error_;
};

// Answers new host keys after printing their fingerprints.
class AcceptAndTell : public HostKeyQuestion {
public:
    // Standard error keeps the notice out of a listing on standard output. main installs this
    // object only when --accept-new-host-key is given.
    bool trustNewHostKey(const HostKeyInfo &key) override
    {
        std::cerr << "remote-tool: accepting new host key " << key.keyType << " " << key.fingerprint << " for "
                  << key.host << ":" << key.port << "\n";
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    std::string ca, knownHosts;
    bool acceptNewHostKey = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The value is taken as it stands, even when it begins with dashes, and a repeated option
        // keeps its last value.
        if (arg == "--ca" || arg == "--known-hosts") {
            if (i + 1 >= argc)
                return usage();
            (arg == "--ca" ? ca : knownHosts) = argv[++i];
        } else if (arg == "--accept-new-host-key") {
            acceptNewHostKey = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            // An unknown "--" word is refused only among the first four positionals (URL, user,
            // password, command). After the command it is an operand, so "list --odd" lists a
            // folder of that name.
            return 0;
        } else if (arg.rfind("--", 0) == 0 && positional.size() < 4) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 5)
        return usage();
    const std::string &url = positional[0], &user = positional[1], &password = positional[2];
    const std::string &command = positional[3];
    const std::vector<std::string> args(positional.begin() + 4, positional.end());
    // The number of operands the command takes; 0 marks an unknown command, which the next check
    // turns into the usage text.
    const size_t wanted = command == "list" || command == "mkdir" || command == "rm" ? 1
                          : command == "get" || command == "put" || command == "mv" || command == "chmod"
                              ? 2
                              : 0;
    if (wanted == 0 || args.size() != wanted)
        return usage();
    // An empty operand would otherwise stand for the root folder in entryFor.
    for (const auto &a : args)
        if (a.empty())
            return usage();

    const auto serverUrl = toolsupport::parseServerUrl(url);
    if (!serverUrl)
        return usage();

    // Declared outside the block below, so it outlives the tool and the private home.
    toolsupport::CurlGlobal curl;
    int status = 1;
    {
        // The application's state (settings, database, keychain, caches)
        // lives in a private temporary folder, so the tool never touches
        // the user's data. It stays small (a download goes to a staging
        // folder beside its target), so it is kept in memory.
        toolsupport::PrivateHome home("remote-tool", toolsupport::PrivateHome::Place::InMemory);
        if (home.path().empty()) {
            std::cerr << "remote-tool: cannot make a private folder\n";
            return 1;
        }
        (void)toolsupport::useContainer(home.path(), ca);
        if (!knownHosts.empty()) {
            if (auto reason = toolsupport::replaceKnownHosts(knownHosts)) {
                std::cerr << "remote-tool: cannot read " << knownHosts << ": " << *reason << "\n";
                return 1;
            }
        }
        if (acceptNewHostKey)
            KnownHosts::setQuestion(std::make_shared<AcceptAndTell>());

        // The server is saved and read back as the application does: the
        // password goes to the container's keychain, never to the database.
        auto record = toolsupport::serverRecord(*serverUrl, "remote-tool", serverUrl->address, user, password);
        auto db = DBManager::sharedDBManager();
        auto servers = ServerInfoService::sharedServerInfoService();
        ServerInfoPtr server;
        // The order matters: the database must be open before the save, and the record is read
        // back under the same "remote-tool" given to serverRecord. A failure of either step leaves
        // server null.
        if (db->openDB() && servers->saveServerInfo(record))
            server = servers->serverInfoWithServerID("remote-tool");
        if (!server) {
            std::cerr << "remote-tool: cannot store the server record\n";
            return 1;
        }

        // make_shared is required, since mkdir and rm hand out weak_from_this.
        auto tool = std::make_shared<Tool>(server);
        if (command == "list")
            status = tool->list(args[0]);
        else if (command == "get")
            status = tool->get(args[0], args[1]);
        else if (command == "put")
            status = tool->put(args[0], args[1]);
        else if (command == "mkdir")
            status = tool->mkdir(args[0]);
        else if (command == "rm")
            status = tool->rm(args[0]);
        else if (command == "mv")
            status = tool->mv(args[0], args[1]);
        else
            status = tool->chmod(args[0], args[1]);
        std::cout.flush();
        // The database is closed while its folder still exists; home is destroyed at the end of
        // this block.
        db->closeDB();
        KnownHosts::setQuestion(nullptr);
    }
    return status;
}
