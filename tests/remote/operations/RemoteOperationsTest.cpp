// The remote commands of the FTP client against real servers (pyftpdlib,
// proftpd over FTP and FTPS, OpenSSH's SFTP): folder creation, deletion of
// files and of whole trees, rename, move and permission change, each checked
// on the server's folder on disk, with the answers that reach the delegate on
// the main queue; refusals, refused names and modes, cancellation, links
// that lead out of a deleted tree, and the depth bound of a delete.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "remote/FtpCommandLines.h"
#include "remote/NamedException.h"
#include "remote/RemoteError.h"
#include "tests/remote/operations/ServerPeer.h"
#include "tests/support/servers/TestUser.h"
#include "util/FileService.h"
#include "util/RemoteCache.h"

#include <fstream>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>

using namespace remotetest;
using testsupport::PyFtpOptions;
using testsupport::ServedFolder;
using testsupport::TestUser;

namespace {

struct Answer {
    std::string name;
    bool onMainThread = false;
    std::optional<std::string> path;
    std::optional<KQMetadataList> entries;
    KQMetadataPtr first, second;
    platform::OptError error;
};

// Records the answers of the remote commands and the thread they came on.
class AnswerRecorder : public WrapperPorxyDelegate {
public:
    void didCreateFolderError(const std::optional<std::string> &folderPath, const platform::OptError &error) override
    {
        record({"create", false, folderPath, std::nullopt, nullptr, nullptr, error});
    }
    void didDeletePathError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override
    {
        record({"delete", false, std::nullopt, entries, nullptr, nullptr, error});
    }
    void didRenameFromToError(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                              const platform::OptError &error) override
    {
        record({"rename", false, std::nullopt, std::nullopt, oldEntry, newEntry, error});
    }
    void didMoveFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &target,
                                const platform::OptError &error) override
    {
        record({"move", false, std::nullopt, std::nullopt, source, target, error});
    }

    std::vector<Answer> answers() const
    {
        std::lock_guard lock(mutex_);
        return answers_;
    }

    // Pumps the main loop until the first answer arrives; it must be the
    // only one, come on the main thread and carry that name.
    Answer waitForOnly(const std::string &name)
    {
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return !answers().empty(); }, 300)) << name;
        // Anything queued behind it would come now.
        platform::MainLoop::drain();
        auto all = answers();
        EXPECT_EQ(all.size(), 1u) << name;
        if (all.empty())
            return {};
        EXPECT_EQ(all[0].name, name);
        EXPECT_TRUE(all[0].onMainThread) << name;
        return all[0];
    }

private:
    void record(Answer a)
    {
        a.onMainThread = platform::dispatch::isMainThread();
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(a));
    }
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
};

mode_t modeOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string describe(const platform::OptError &e)
{
    return e ? e->domain + " " + std::to_string(e->code) + " " + e->localizedDescription : "no error";
}

// The refusal of a missing file or of a command the server will not run:
// FTP servers answer 550, read as "Permission denied"; SFTP commands fail
// with libcurl's quote error.
void expectRefusal(const platform::OptError &error, bool ftp)
{
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "SMB");
    EXPECT_EQ(error->code, 21) << describe(error);
    if (ftp) {
        EXPECT_EQ(error->localizedDescription, "Permission denied");
    } else {
        EXPECT_FALSE(error->localizedDescription.empty());
    }
}

class Fixture {
public:
    explicit Fixture(PeerKind kind, PyFtpOptions options = {}) : peer(kind, home, options)
    {
        delegate = std::make_shared<AnswerRecorder>();
        peer.wrapper->setDelegate(delegate);
    }
    // A new wrapper for the same server (the proxy makes one per operation).
    FtpWrapperPtr freshWrapper()
    {
        auto w = FtpWrapper::initWithServerInfo(peer.info);
        delegate = std::make_shared<AnswerRecorder>();
        w->setDelegate(delegate);
        return w;
    }
    const ServedFolder &disk() const { return *peer.folder; }

    RemoteTestHome home;
    ServerPeer peer;
    std::shared_ptr<AnswerRecorder> delegate;
};

} // namespace

class RemoteOperationsTest : public ::testing::TestWithParam<PeerKind> {};

TEST_P(RemoteOperationsTest, CreateFolderAnswersItsPathAndTheFolderExists)
{
    Fixture f(GetParam());
    f.disk().mkdir("sub");
    const std::string url = f.peer.url("sub/new folder \xC3\xA9");
    f.peer.wrapper->createFolder(remoteEntry(url, true));
    Answer a = f.delegate->waitForOnly("create");
    EXPECT_EQ(a.path, url);
    EXPECT_FALSE(a.error) << describe(a.error);
    struct stat st {};
    ASSERT_EQ(::stat(f.disk().file("sub/new folder \xC3\xA9").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Once more: the server refuses, and the answer carries the error only.
    auto again = f.freshWrapper();
    again->createFolder(remoteEntry(url, true));
    Answer refused = f.delegate->waitForOnly("create");
    EXPECT_FALSE(refused.path);
    expectRefusal(refused.error, f.peer.isFtp());
}

TEST_P(RemoteOperationsTest, DeleteFileRemovesOnlyThatFile)
{
    Fixture f(GetParam());
    f.disk().write("d/a b.txt", "a");
    f.disk().write("d/keep.txt", "k");
    KQMetadataList entries{remoteEntry(f.peer.url("d/a b.txt"))};
    f.peer.wrapper->delete_(entries);
    Answer a = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(a.error) << describe(a.error);
    ASSERT_TRUE(a.entries);
    ASSERT_EQ(a.entries->size(), 1u);
    EXPECT_EQ(a.entries->front(), entries.front());
    EXPECT_FALSE(f.disk().exists("d/a b.txt"));
    EXPECT_EQ(f.disk().read("d/keep.txt"), "k");

    // A file that is not there: the error, without entries.
    auto again = f.freshWrapper();
    again->delete_(entries);
    Answer missing = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(missing.entries);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->domain, "SMB");
    if (f.peer.isFtp()) {
        EXPECT_EQ(missing.error->localizedDescription, "Permission denied");
    }
}

// A tree with nested and empty folders, names with spaces and non-ASCII
// letters, and (where the server lets a link lead out of its folder) a link
// to a folder outside the tree: everything of the tree goes, the link as a
// link, and the folder it points to keeps its files. Run once with MLSD
// known (after a listing, as the browser does) and once on a fresh record
// (LIST, or SFTP's listing).
TEST_P(RemoteOperationsTest, DeleteFolderTreeRemovesItAllButNeverFollowsALink)
{
    for (bool listedFirst : {true, false}) {
        SCOPED_TRACE(listedFirst ? "after a listing" : "fresh record");
        Fixture f(GetParam());
        const TestUser &user = TestUser::shared();
        // Owned by the login user: a client that followed the link could
        // delete in there.
        ServedFolder outside("outside", user.uid, user.gid);
        outside.write("precious.txt", "p");
        outside.write("deep/more.txt", "m");

        f.disk().write("t/one.txt", "1");
        f.disk().write("t/a b/c \xC3\xA4/\xC3\xBC \xE2\x82\xAC.txt", "2");
        f.disk().write("t/a b/c \xC3\xA4/d/e/f.txt", "3");
        f.disk().mkdir("t/empty");
        f.disk().mkdir("t/a b/empty too");
        f.disk().write("keep/k.txt", "k");
        const bool withLink = f.peer.kind != PeerKind::PyFtp;
        if (withLink) {
            ASSERT_EQ(::symlink(outside.path().c_str(), f.disk().file("t/a b/out").c_str()), 0);
            ASSERT_EQ(::lchown(f.disk().file("t/a b/out").c_str(), user.uid, user.gid), 0);
        }

        auto tree = remoteEntry(f.peer.url("t"), true);
        if (listedFirst) {
            platform::OptError listError;
            auto top = f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true),
                                                                          &listError);
            ASSERT_TRUE(top) << describe(listError);
        }
        f.peer.wrapper->delete_({tree});
        Answer a = f.delegate->waitForOnly("delete");
        EXPECT_FALSE(a.error) << describe(a.error);
        EXPECT_FALSE(f.disk().exists("t"));
        EXPECT_EQ(f.disk().read("keep/k.txt"), "k");
        EXPECT_EQ(outside.read("precious.txt"), "p");
        EXPECT_EQ(outside.read("deep/more.txt"), "m");
    }
}

// Links inside the served folder, which every server lets a client follow:
// MLSD may call a link to a folder a folder (pyftpdlib does). Deleting a
// folder that holds links to a folder and to a file removes the links as
// links; a link given as the entry to delete (listed as a folder, as MLSD
// shows it, or as a file) goes as a link. The folder they point to keeps
// every file.
TEST_P(RemoteOperationsTest, DeleteNeverGoesThroughALink)
{
    for (bool listedFirst : {true, false}) {
        SCOPED_TRACE(listedFirst ? "after a listing" : "fresh record");
        Fixture f(GetParam());
        const TestUser &user = TestUser::shared();
        f.disk().write("keep/precious.txt", "p");
        f.disk().write("keep/deep/more.txt", "m");
        f.disk().write("keep/.hidden", "h");
        f.disk().write("t/sub/x.txt", "x");
        auto link = [&](const char *target, const char *at) {
            ASSERT_EQ(::symlink(target, f.disk().file(at).c_str()), 0) << at;
            ASSERT_EQ(::lchown(f.disk().file(at).c_str(), user.uid, user.gid), 0) << at;
        };
        link("../keep", "t/linkdir");
        link("../keep", "t/.hiddenlink");
        link("../keep/precious.txt", "t/linkfile");
        link("../../keep", "t/sub/deeplink");
        link("keep", "ldir");
        link("keep/precious.txt", "lfile");

        if (listedFirst) {
            platform::OptError listError;
            auto top = f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true),
                                                                          &listError);
            ASSERT_TRUE(top) << describe(listError);
        }
        // The links given as entries, as MLSD would show them: the link to
        // a folder as a folder.
        f.peer.wrapper->delete_({remoteEntry(f.peer.url("t"), true), remoteEntry(f.peer.url("ldir"), true),
                                 remoteEntry(f.peer.url("lfile"))});
        Answer a = f.delegate->waitForOnly("delete");
        EXPECT_FALSE(a.error) << describe(a.error);
        EXPECT_FALSE(f.disk().exists("t"));
        struct stat st {};
        EXPECT_NE(::lstat(f.disk().file("ldir").c_str(), &st), 0);
        EXPECT_NE(::lstat(f.disk().file("lfile").c_str(), &st), 0);
        EXPECT_EQ(f.disk().read("keep/precious.txt"), "p");
        EXPECT_EQ(f.disk().read("keep/deep/more.txt"), "m");
        EXPECT_EQ(f.disk().read("keep/.hidden"), "h");
    }
}

// With hidden files not shown, a folder holding hidden files and a hidden
// folder is still deleted whole (a hidden entry left behind would keep the
// folder from going), while the browser's listing still leaves them out.
TEST_P(RemoteOperationsTest, DeleteFolderRemovesItsHiddenEntriesWhenTheyAreNotShown)
{
    for (bool listedFirst : {true, false}) {
        SCOPED_TRACE(listedFirst ? "after a listing" : "fresh record");
        Fixture f(GetParam());
        f.peer.info->setValueForKey("NO", SETTING_FTP_SHOW_HIDDEN_FILES);
        f.disk().write("t/.hidden", "h");
        f.disk().write("t/visible.txt", "v");
        f.disk().write("t/.hiddenfolder/.inner", "i");
        f.disk().write("t/.hiddenfolder/shown.txt", "s");
        f.disk().write("t/sub/.hidden too", "h2");
        f.disk().write("keep/.dot", "d");
        f.disk().write("keep/k.txt", "k");

        if (listedFirst) {
            platform::OptError listError;
            auto top = f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true),
                                                                          &listError);
            ASSERT_TRUE(top) << describe(listError);
        }
        f.peer.wrapper->delete_({remoteEntry(f.peer.url("t"), true)});
        Answer a = f.delegate->waitForOnly("delete");
        EXPECT_FALSE(a.error) << describe(a.error);
        EXPECT_FALSE(f.disk().exists("t"));
        EXPECT_EQ(f.disk().read("keep/.dot"), "d");

        // The same wrapper's listing still hides them.
        platform::OptError listError;
        auto keep = f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.url("keep"), true),
                                                                       &listError);
        ASSERT_TRUE(keep) << describe(listError);
        std::vector<std::string> names;
        for (const auto &e : *keep)
            names.push_back(e->name);
        EXPECT_EQ(names, std::vector<std::string>{"k.txt"});
    }
}

TEST_P(RemoteOperationsTest, RenameAnswersBothEntriesAndRenamesOnDisk)
{
    Fixture f(GetParam());
    f.disk().write("r/a b.txt", "a");
    const std::string newName = "c \"d\" \xC3\xA9.txt";
    auto from = remoteEntry(f.peer.url("r/a b.txt"));
    auto to = remoteEntry(f.peer.url("r/" + newName));
    f.peer.wrapper->renameFromTo(from, to);
    Answer a = f.delegate->waitForOnly("rename");
    EXPECT_FALSE(a.error) << describe(a.error);
    EXPECT_EQ(a.first, from);
    EXPECT_EQ(a.second, to);
    EXPECT_FALSE(f.disk().exists("r/a b.txt"));
    EXPECT_EQ(f.disk().read("r/" + newName), "a");

    // The old name is gone now: the refusal, with neither entry.
    auto again = f.freshWrapper();
    again->renameFromTo(from, to);
    Answer refused = f.delegate->waitForOnly("rename");
    EXPECT_FALSE(refused.first);
    EXPECT_FALSE(refused.second);
    expectRefusal(refused.error, f.peer.isFtp());
}

TEST_P(RemoteOperationsTest, MoveIntoAFolderAndIntoTheRoot)
{
    Fixture f(GetParam());
    f.disk().write("src/m \xC3\xB6.txt", "m");
    f.disk().write("src/n.txt", "n");
    f.disk().mkdir("target dir");
    auto source = remoteEntry(f.peer.url("src/m \xC3\xB6.txt"));
    auto target = remoteEntry(f.peer.url("target dir"), true);
    f.peer.wrapper->moveFromTo(source, target);
    Answer a = f.delegate->waitForOnly("move");
    EXPECT_FALSE(a.error) << describe(a.error);
    EXPECT_EQ(a.first, source);
    EXPECT_EQ(a.second, target);
    EXPECT_FALSE(f.disk().exists("src/m \xC3\xB6.txt"));
    EXPECT_EQ(f.disk().read("target dir/m \xC3\xB6.txt"), "m");

    // Into the folder the server serves: over FTP the root of the URLs.
    if (f.peer.isFtp()) {
        auto w = f.freshWrapper();
        w->moveFromTo(remoteEntry(f.peer.url("src/n.txt")), remoteEntry(f.peer.folderURL, true));
        Answer root = f.delegate->waitForOnly("move");
        EXPECT_FALSE(root.error) << describe(root.error);
        EXPECT_EQ(f.disk().read("n.txt"), "n");
        // The login folder of pyftpdlib is "/": the target path starts with
        // the root folder path and then the target's own path.
        if (f.peer.pyftpd) {
            EXPECT_EQ(f.peer.pyftpd->countCommands("RNTO //n.txt"), 1);
        }
    }

    // A source that is not there.
    auto w = f.freshWrapper();
    w->moveFromTo(source, target);
    Answer missing = f.delegate->waitForOnly("move");
    EXPECT_FALSE(missing.first);
    expectRefusal(missing.error, f.peer.isFtp());
}

TEST_P(RemoteOperationsTest, ChmodChangesEveryEntryAndRefusesWhatIsNotAMode)
{
    Fixture f(GetParam());
    f.disk().write("p/a.txt", "a");
    f.disk().write("p/b c.txt", "b");
    f.disk().mkdir("p/folder");
    KQMetadataList entries{remoteEntry(f.peer.url("p/a.txt")), remoteEntry(f.peer.url("p/b c.txt")),
                           remoteEntry(f.peer.url("p/folder"), true)};
    EXPECT_FALSE(f.peer.wrapper->chmodSyncWithModString(entries, "600"));
    EXPECT_EQ(modeOf(f.disk().file("p/a.txt")), 0600u);
    EXPECT_EQ(modeOf(f.disk().file("p/b c.txt")), 0600u);
    EXPECT_EQ(modeOf(f.disk().file("p/folder")), 0600u);

    for (const char *bad : {"6x0", "u+x", "12345", "", "600 b.txt", "600\r\nDELE a.txt"}) {
        auto error = f.peer.wrapper->chmodSyncWithModString(entries, bad);
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->code, kRemoteErrorUnsafeCommand) << bad;
        EXPECT_EQ(error->localizedDescription, "The permission mode must be one to four octal digits");
    }
    EXPECT_TRUE(f.disk().exists("p/a.txt"));
    EXPECT_EQ(modeOf(f.disk().file("p/a.txt")), 0600u);
    if (f.peer.pyftpd) {
        EXPECT_EQ(f.peer.pyftpd->countCommands("SITE"), 3);
    }

    // The first of three entries is missing: the others still change, and
    // the answer is that first failure. (A refused command costs the FTP
    // connection, so the second entry is changed on a fresh one.)
    KQMetadataList mixed{remoteEntry(f.peer.url("p/missing.txt")), entries[0], entries[1]};
    auto error = f.peer.wrapper->chmodSyncWithModString(mixed, "0644");
    expectRefusal(error, f.peer.isFtp());
    EXPECT_EQ(modeOf(f.disk().file("p/a.txt")), 0644u);
    EXPECT_EQ(modeOf(f.disk().file("p/b c.txt")), 0644u);
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteOperationsTest,
                         ::testing::Values(PeerKind::PyFtp, PeerKind::Proftpd, PeerKind::Ftps, PeerKind::Sftp),
                         [](const auto &info) { return peerKindName(info.param); });

// Every pyftpdlib command that names a bare file comes right after a "CWD"
// to the absolute parent, the delete of a tree included.
TEST(RemoteOperationsCommandsTest, EveryBareNameCommandFollowsACwdToItsParent)
{
    Fixture f(PeerKind::PyFtp);
    f.disk().write("x/y z/f.txt", "f");
    f.disk().write("x/g.txt", "g");
    f.disk().write("x/r.txt", "r");
    auto w = f.peer.wrapper;
    ASSERT_TRUE(w->createFolderSyncError(remoteEntry(f.peer.url("x/new"), true), nullptr));
    EXPECT_FALSE(w->chmodSyncWithModString({remoteEntry(f.peer.url("x/g.txt"))}, "640"));
    w->renameFromTo(remoteEntry(f.peer.url("x/r.txt")), remoteEntry(f.peer.url("x/s.txt")));
    f.delegate->waitForOnly("rename");
    auto d = f.freshWrapper();
    d->delete_({remoteEntry(f.peer.url("x"), true)});
    Answer a = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(a.error) << describe(a.error);
    EXPECT_FALSE(f.disk().exists("x"));

    const auto commands = f.peer.pyftpd->commands();
    int bare = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::string &c = commands[i];
        std::string name, parent;
        for (const char *word : {"MKD ", "RMD ", "DELE ", "RNFR ", "SITE CHMOD 640 "}) {
            if (c.rfind(word, 0) == 0)
                name = c.substr(std::string(word).size());
        }
        if (name.empty())
            continue;
        ++bare;
        ASSERT_GT(i, 0u);
        const std::string &before = commands[i - 1];
        EXPECT_EQ(before.rfind("CWD /", 0), 0u) << c << " after " << before;
    }
    // MKD, SITE, RNFR; DELE of three files, RMD of three folders.
    EXPECT_EQ(bare, 9);
    // The CWD before the RMD of the inner folder names its parent.
    for (size_t i = 1; i < commands.size(); ++i) {
        if (commands[i] == "RMD y z") {
            EXPECT_EQ(commands[i - 1], "CWD /x");
        }
    }
}

// A command in a subfolder leaves the connection there; a listing of the
// root on the same connection afterwards still lists the root.
TEST(RemoteOperationsCommandsTest, TheRootListsItselfAfterACommandInASubfolder)
{
    Fixture f(PeerKind::PyFtp);
    f.disk().write("x/inner.txt", "i");
    f.disk().write("top.txt", "t");
    platform::OptError error;
    ASSERT_TRUE(f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true), &error));
    ASSERT_TRUE(f.peer.wrapper->createFolderSyncError(remoteEntry(f.peer.url("x/new"), true), &error))
        << describe(error);
    auto root = f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true), &error);
    ASSERT_TRUE(root) << describe(error);
    std::vector<std::string> names;
    for (const auto &e : *root)
        names.push_back(e->name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"top.txt", "x"}));
}

TEST(RemoteOperationsCommandsTest, ANameWithALineBreakSendsNothing)
{
    Fixture f(PeerKind::PyFtp);
    f.disk().write("a.txt", "a");
    f.peer.wrapper->createFolder(remoteEntry(f.peer.url("bad\r\nDELE a.txt"), true));
    Answer a = f.delegate->waitForOnly("create");
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code, kRemoteErrorUnsafeCommand);
    auto w = f.freshWrapper();
    w->renameFromTo(remoteEntry(f.peer.url("a.txt")), remoteEntry(f.peer.url("b\nDELE a.txt")));
    Answer r = f.delegate->waitForOnly("rename");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, kRemoteErrorUnsafeCommand);
    EXPECT_TRUE(f.disk().exists("a.txt"));
    // Not even a login: nothing was sent at all.
    EXPECT_TRUE(f.peer.pyftpd->commands().empty());
}

// A tree deeper than the bound is not touched at all: the walk stops at the
// bound before anything is deleted (depth first), and says why.
TEST(RemoteOperationsCommandsTest, DeleteStopsAtTheDepthBound)
{
    Fixture f(PeerKind::PyFtp);
    std::string deep = "top";
    for (int i = 0; i <= FtpWrapper::kMaxDeleteDepth; ++i)
        deep += "/d";
    f.disk().write(deep + "/bottom.txt", "b");
    f.disk().write("top/first.txt", "1");
    f.peer.wrapper->delete_({remoteEntry(f.peer.url("top"), true)});
    Answer a = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(a.entries);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code, FtpWrapper::kRemoteErrorFolderTooDeep);
    EXPECT_EQ(f.disk().read(deep + "/bottom.txt"), "b");
    EXPECT_EQ(f.peer.pyftpd->countCommands("RMD"), 0);

    // One level less is deleted whole.
    f.disk().write("ok" + deep.substr(3, deep.size() - 5) + "/bottom.txt", "b");
    auto w = f.freshWrapper();
    w->delete_({remoteEntry(f.peer.url("ok"), true)});
    Answer ok = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(ok.error) << describe(ok.error);
    EXPECT_FALSE(f.disk().exists("ok"));
}

TEST(RemoteOperationsCommandsTest, SecondOfThreeFailsFirstGoneThirdKept)
{
    Fixture f(PeerKind::Proftpd);
    f.disk().write("one.txt", "1");
    f.disk().write("three.txt", "3");
    f.peer.wrapper->delete_({remoteEntry(f.peer.url("one.txt")), remoteEntry(f.peer.url("two.txt")),
                             remoteEntry(f.peer.url("three.txt"))});
    Answer a = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(a.entries);
    expectRefusal(a.error, true);
    EXPECT_FALSE(f.disk().exists("one.txt"));
    EXPECT_TRUE(f.disk().exists("three.txt"));
}

TEST(RemoteOperationsCommandsTest, CancelledOrEmptyDeleteAnswersNothing)
{
    Fixture f(PeerKind::PyFtp);
    f.disk().write("a.txt", "a");
    auto cancelledDelegate = f.delegate;
    f.peer.wrapper->setCancelled(true);
    f.peer.wrapper->delete_({remoteEntry(f.peer.url("a.txt"))});
    auto empty = f.freshWrapper();
    auto emptyDelegate = f.delegate;
    empty->delete_({});
    // A later delete on the same server runs after the cancelled one has
    // given the session back; its answer is the only one.
    auto later = f.freshWrapper();
    f.disk().write("b.txt", "b");
    later->delete_({remoteEntry(f.peer.url("b.txt"))});
    f.delegate->waitForOnly("delete");
    platform::MainLoop::drain();
    EXPECT_TRUE(emptyDelegate->answers().empty());
    EXPECT_TRUE(cancelledDelegate->answers().empty());
    EXPECT_TRUE(f.disk().exists("a.txt"));
    EXPECT_FALSE(f.disk().exists("b.txt"));
    EXPECT_EQ(f.peer.pyftpd->countCommands("DELE"), 1);
}

TEST(RemoteOperationsCommandsTest, CopyIsNotAnOperationOfTheClient)
{
    Fixture f(PeerKind::PyFtp);
    try {
        f.peer.wrapper->copyFromTo(remoteEntry(f.peer.url("a")), remoteEntry(f.peer.folderURL, true));
        FAIL() << "copy did not raise";
    } catch (const NamedException &e) {
        EXPECT_EQ(e.name(), "NOT IMPL");
        EXPECT_EQ(e.reason(), "Method -[FtpWrapper copyFrom:to:] is not implemented!");
    }
    EXPECT_TRUE(f.peer.pyftpd->commands().empty());
}

// The device's copies follow the server: a rename and a move carry a file's
// cached images along, a delete removes them, and deleting a folder removes
// its cached copy with everything in it.
TEST(RemoteOperationsCommandsTest, CachedImagesAndCopiesFollowTheServer)
{
    Fixture f(PeerKind::PyFtp);
    f.disk().write("c/pic.jpg", "p");
    f.disk().mkdir("d");
    auto fileExists = [](const std::string &path) { return std::ifstream(path).good(); };
    auto pic = remoteEntry(f.peer.url("c/pic.jpg"));
    pic->name = "pic.jpg";
    const std::string imageFolder = FileService::cachePathForMetadataWithServerInfo(pic, f.peer.info);
    std::ofstream(imageFolder + "/thumb_pic.jpg") << "t";
    std::ofstream(imageFolder + "/screen_pic.jpg") << "s";

    auto renamed = remoteEntry(f.peer.url("c/pic2.jpg"));
    renamed->name = "pic2.jpg";
    f.peer.wrapper->renameFromTo(pic, renamed);
    EXPECT_FALSE(f.delegate->waitForOnly("rename").error);
    EXPECT_FALSE(fileExists(imageFolder + "/thumb_pic.jpg"));
    EXPECT_TRUE(fileExists(imageFolder + "/thumb_pic2.jpg"));
    EXPECT_TRUE(fileExists(imageFolder + "/screen_pic2.jpg"));

    auto target = remoteEntry(f.peer.url("d"), true);
    target->name = "d";
    auto mover = f.freshWrapper();
    mover->moveFromTo(renamed, target);
    EXPECT_FALSE(f.delegate->waitForOnly("move").error);
    const std::string targetImages = FileService::cachePathForMetadataWithServerInfo(target, f.peer.info);
    EXPECT_FALSE(fileExists(imageFolder + "/thumb_pic2.jpg"));
    EXPECT_TRUE(fileExists(targetImages + "/thumb_pic2.jpg"));
    EXPECT_EQ(f.disk().read("d/pic2.jpg"), "p");

    // A cached download inside the folder goes with the folder.
    const std::string folderCache = RemoteCache::cachePathForMetadataWithServerInfo(target, f.peer.info);
    std::ofstream(folderCache + "/pic2.jpg") << "p";
    auto deleter = f.freshWrapper();
    deleter->delete_({target});
    EXPECT_FALSE(f.delegate->waitForOnly("delete").error);
    EXPECT_FALSE(f.disk().exists("d"));
    EXPECT_FALSE(fileExists(folderCache + "/pic2.jpg"));
    EXPECT_FALSE(fileExists(targetImages + "/thumb_pic2.jpg"));
}

// A link to a folder outside, as the browser lists it (a folder with a link
// target from LIST or SFTP, a link type from proftpd's MLSD), is deleted as a
// link: the folder it leads to keeps everything.
TEST(RemoteOperationsCommandsTest, DeletingAListedLinkLeavesWhatItPointsTo)
{
    struct Case {
        const char *what;
        PeerKind kind;
        bool forceList;
    } cases[] = {{"proftpd MLSD", PeerKind::Proftpd, false},
                 {"proftpd LIST", PeerKind::Proftpd, true},
                 {"sshd", PeerKind::Sftp, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.kind);
        const TestUser &user = TestUser::shared();
        ServedFolder outside("outside", user.uid, user.gid);
        outside.write("precious.txt", "p");
        f.disk().mkdir("l");
        ASSERT_EQ(::symlink(outside.path().c_str(), f.disk().file("l/out").c_str()), 0);
        ASSERT_EQ(::lchown(f.disk().file("l/out").c_str(), user.uid, user.gid), 0);
        if (c.forceList)
            f.peer.info->setSupportMLSD(false);
        // The browser lists the top first, then the folder.
        platform::OptError listError;
        ASSERT_TRUE(f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true),
                                                                       &listError));
        auto listed =
            f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.url("l"), true), &listError);
        ASSERT_TRUE(listed) << describe(listError);
        ASSERT_EQ(listed->size(), 1u);
        auto link = listed->front();
        EXPECT_EQ(link->name, "out");
        auto w = f.freshWrapper();
        w->delete_({link});
        Answer a = f.delegate->waitForOnly("delete");
        EXPECT_FALSE(a.error) << describe(a.error);
        struct stat st {};
        EXPECT_NE(::lstat(f.disk().file("l/out").c_str(), &st), 0);
        EXPECT_EQ(outside.read("precious.txt"), "p");
    }
}

// The commands find the login folder themselves: a record holding a wrong
// root folder path (as one learnt from a folder URL without its final "/"
// can be) never points them at another folder.
TEST(RemoteOperationsCommandsTest, CommandsActInTheirFolderWhateverRootTheRecordHolds)
{
    Fixture f(PeerKind::Proftpd);
    f.disk().write("sub/f.txt", "f");
    f.peer.info->setRootFolderPath("/");
    platform::OptError error;
    EXPECT_TRUE(f.peer.wrapper->createFolderSyncError(remoteEntry(f.peer.url("sub/new"), true), &error))
        << describe(error);
    EXPECT_TRUE(f.disk().exists("sub/new"));
    EXPECT_FALSE(f.peer.wrapper->chmodSyncWithModString({remoteEntry(f.peer.url("sub/f.txt"))}, "604"));
    EXPECT_EQ(modeOf(f.disk().file("sub/f.txt")), 0604u);
    // The record keeps what it held.
    EXPECT_EQ(f.peer.info->rootFolderPath(), "/");
}

// MLSD leaves out a link whose target is gone; the delete of its folder
// still takes it (as a link), so the folder goes whole instead of failing
// after its files went. Links to folders, which MLSD shows as what they
// lead to (pyftpdlib) or as a link type of their own (proftpd), go as
// links too: what they lead to keeps everything. (pyftpdlib refuses to
// remove a link that leads out of its root, so only the others hold one.)
TEST(RemoteOperationsCommandsTest, AFolderWithADanglingLinkIsDeletedWhole)
{
    for (PeerKind kind : {PeerKind::PyFtp, PeerKind::Proftpd, PeerKind::Ftps, PeerKind::Sftp}) {
        SCOPED_TRACE(peerKindName(kind));
        Fixture f(kind);
        const TestUser &user = TestUser::shared();
        ServedFolder outside("outside", user.uid, user.gid);
        outside.write("precious.txt", "p");
        f.disk().write("d/a.txt", "a");
        f.disk().write("d/sub/b.txt", "b");
        f.disk().write("kept/c.txt", "c");
        const std::pair<const char *, std::string> links[] = {{"d/gone", "missing.txt"},
                                                              {"d/sub/gone", "missing.txt"},
                                                              {"d/inside", "sub"},
                                                              {"d/sibling", "../kept"},
                                                              {"d/sub/out", outside.path()}};
        for (const auto &[link, target] : links) {
            if (kind == PeerKind::PyFtp && target == outside.path())
                continue;
            ASSERT_EQ(::symlink(target.c_str(), f.disk().file(link).c_str()), 0);
            ASSERT_EQ(::lchown(f.disk().file(link).c_str(), user.uid, user.gid), 0);
        }
        // The browser lists first: the server is then known to offer MLSD.
        platform::OptError listError;
        ASSERT_TRUE(f.peer.wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(f.peer.folderURL, true),
                                                                       &listError))
            << describe(listError);
        auto w = f.freshWrapper();
        w->delete_({remoteEntry(f.peer.url("d"), true)});
        Answer a = f.delegate->waitForOnly("delete");
        EXPECT_FALSE(a.error) << describe(a.error);
        struct stat st {};
        EXPECT_NE(::lstat(f.disk().file("d").c_str(), &st), 0);
        EXPECT_EQ(f.disk().read("kept/c.txt"), "c");
        EXPECT_EQ(outside.read("precious.txt"), "p");
    }
}

// A server whose login folder ("/in") is not its root and that will not say
// where a login starts (PWD refused or answered without a folder): the
// commands' absolute paths are not known, and no operation guesses "/" for
// the root. Each one fails with the error that says so; nothing is changed,
// neither in the login folder nor in the same names at the root, and no
// command naming a path is sent.
TEST(RemoteOperationsCommandsTest, AnUnknownLoginFolderIsNeverGuessed)
{
    // Refused, or answered without a folder name.
    for (const char *reply : {"550 Not telling.", "257 Somewhere else."}) {
        SCOPED_TRACE(reply);
        PyFtpOptions options;
        options.loginFolder = "in";
        options.refusals = {{"PWD", reply}};
        Fixture f(PeerKind::PyFtp, options);
        for (const std::string at : {"in/", ""}) {
            f.disk().write(at + "t/a.txt", "a");
            f.disk().write(at + "t/sub/b.txt", "b");
            f.disk().write(at + "f.txt", "f");
            f.disk().mkdir(at + "into");
            ASSERT_EQ(::chmod(f.disk().file(at + "f.txt").c_str(), 0644), 0);
        }

        struct Case {
            const char *what;
            std::function<void(const FtpWrapperPtr &)> run;
            const char *answer;
        } cases[] = {
            {"delete a folder", [&](const FtpWrapperPtr &w) { w->delete_({remoteEntry(f.peer.url("t"), true)}); },
             "delete"},
            {"delete a file", [&](const FtpWrapperPtr &w) { w->delete_({remoteEntry(f.peer.url("f.txt"))}); },
             "delete"},
            {"rename",
             [&](const FtpWrapperPtr &w) {
                 w->renameFromTo(remoteEntry(f.peer.url("f.txt")), remoteEntry(f.peer.url("g.txt")));
             },
             "rename"},
            {"move",
             [&](const FtpWrapperPtr &w) {
                 w->moveFromTo(remoteEntry(f.peer.url("f.txt")), remoteEntry(f.peer.url("into"), true));
             },
             "move"},
            {"create a folder", [&](const FtpWrapperPtr &w) { w->createFolder(remoteEntry(f.peer.url("new"), true)); },
             "create"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            auto w = f.freshWrapper();
            c.run(w);
            Answer a = f.delegate->waitForOnly(c.answer);
            EXPECT_EQ(a.error ? a.error->code : 0, FtpWrapper::kRemoteErrorUnknownRootFolder) << describe(a.error);
            EXPECT_FALSE(a.entries);
            EXPECT_FALSE(a.path);
        }
        auto w = f.freshWrapper();
        platform::OptError chmodError = w->chmodSyncWithModString(
            {remoteEntry(f.peer.url("f.txt")), remoteEntry(f.peer.url("t/a.txt"))}, "600");
        EXPECT_EQ(chmodError ? chmodError->code : 0, FtpWrapper::kRemoteErrorUnknownRootFolder)
            << describe(chmodError);
        platform::OptError existsError;
        EXPECT_FALSE(w->nameExistsInFolderSyncError(remoteEntry(f.peer.folderURL, true), "absent", &existsError));
        EXPECT_EQ(existsError ? existsError->code : 0, FtpWrapper::kRemoteErrorUnknownRootFolder)
            << describe(existsError);

        for (const std::string at : {"in/", ""}) {
            SCOPED_TRACE("in \"/" + at + "\"");
            EXPECT_EQ(f.disk().read(at + "t/a.txt"), "a");
            EXPECT_EQ(f.disk().read(at + "t/sub/b.txt"), "b");
            EXPECT_EQ(f.disk().read(at + "f.txt"), "f");
            EXPECT_EQ(modeOf(f.disk().file(at + "f.txt")), 0644u);
            EXPECT_FALSE(f.disk().exists(at + "g.txt"));
            EXPECT_FALSE(f.disk().exists(at + "into/f.txt"));
            EXPECT_FALSE(f.disk().exists(at + "new"));
        }
        for (const auto &command : f.peer.pyftpd->commands())
            for (const char *word : {"DELE", "RMD", "MKD", "RNFR", "RNTO", "SITE", "CWD /"})
                EXPECT_NE(command.rfind(word, 0), 0u) << command;
    }
}

// A PWD that fails once is asked again: the operation then acts in the
// login folder, and the same names at the root are left alone.
TEST(RemoteOperationsCommandsTest, APwdRefusedOnceIsAskedAgain)
{
    PyFtpOptions options;
    options.loginFolder = "in";
    options.refusals = {{"PWD", "450 Busy."}};
    // libcurl asks PWD itself after the login: that one and the first of
    // the client's own are refused.
    options.refusalCount = 2;
    Fixture f(PeerKind::PyFtp, options);
    for (const std::string at : {"in/", ""}) {
        f.disk().write(at + "t/a.txt", "a");
        f.disk().write(at + "t/sub/b.txt", "b");
    }
    f.peer.wrapper->delete_({remoteEntry(f.peer.url("t"), true)});
    Answer a = f.delegate->waitForOnly("delete");
    EXPECT_FALSE(a.error) << describe(a.error);
    EXPECT_FALSE(f.disk().exists("in/t"));
    EXPECT_EQ(f.disk().read("t/a.txt"), "a");
    EXPECT_EQ(f.disk().read("t/sub/b.txt"), "b");
    EXPECT_GE(f.peer.pyftpd->countCommands("PWD"), 3);
}
