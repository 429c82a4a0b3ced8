/*
 * Runs the file functions of platform::fs against real temporary folders and checks both the
 * result and what is left on disk. Calls that change files hand back an optional error, so
 * ASSERT_FALSE around such a call means it succeeded, while calls that read hand back an optional
 * value and can fill an Error passed by pointer. Most tests build a small tree, make one call,
 * then look at source, target and neighbours to prove that a refusal changed nothing. The staging
 * tests also depend on state shared by the whole process: the container's mark and the
 * process-ending flag, which has to be cleared again before the test goes on.
 */
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Container.h"
#include "tests/support/common/ScopedContainer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnd.h"

#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace fs = platform::fs;
using testsupport::TempDir;
using testsupport::writeTree;

namespace {

// An unreadable file becomes a marker text, so a failed read shows up as an ordinary mismatch in
// EXPECT_EQ instead of dereferencing an empty optional.
std::string contents(const std::string &path)
{
    auto data = fs::readFile(path);
    return data ? *data : std::string("<unreadable>");
}

// Gives the text stored in the link, not what it resolves to. The marker for a failed readlink is
// also used as an expected value, to prove that a path is no longer a link.
std::string linkTarget(const std::string &path)
{
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink writes no terminating NUL, so the string has to be built from the returned length.
    return n < 0 ? std::string("<not a link>") : std::string(buffer, size_t(n));
}

// Tells whether two paths lie on the same file system. stat follows links, so the answer is for
// the target; a failed stat gives dev_t(-1).
dev_t deviceOf(const std::string &path)
{
    // The word struct is needed here because stat is also the name of the function called below.
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// Checks domain, code and the presence of a message in one go. ASSERT_TRUE leaves only this helper
// when the error is missing; the calling test runs on after it.
void expectPosixError(const platform::OptError &error, int code)
{
    ASSERT_TRUE(error.has_value()) << "expected errno " << code;
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code, code) << *error;
    EXPECT_FALSE(error->localizedDescription.empty());
}

TEST(FileManager, MoveOntoAnExistingFileIsRefusedAndBothSurvive)
{
    TempDir dir;
    std::string a = dir.write("a.txt", "first");
    std::string b = dir.write("b.txt", "second");
    auto error = fs::moveItem(a, b);
    expectPosixError(error, EEXIST);
    // The message has to name the file concerned, not just give the reason.
    EXPECT_NE(error->localizedDescription.find("a.txt"), std::string::npos) << *error;
    EXPECT_EQ(contents(a), "first");
    EXPECT_EQ(contents(b), "second");
}

// Runs one table of targets through replaceItem. A file may take the place of nothing, a file or a
// link; a folder at the target gives EISDIR, whatever the source is.
TEST(FileManager, ReplaceRenamesAFileOverAFileOrALinkAndRefusesFolders)
{
    struct Case {
        const char *name;
        std::function<void(TempDir &)> target; // makes what lies at "to"
        int error;                             // 0: replaced
        // Defaults to false, so that only the row that moves a folder has to spell it out.
        bool fromIsFolder = false;
    };
    const Case cases[] = {
        {"onto nothing", [](TempDir &) {}, 0},
        {"over a file", [](TempDir &d) { d.write("to", "old"); }, 0},
        {"over a link, not its target",
         [](TempDir &d) {
             // The link text is relative, so it resolves beside "to" inside the temporary folder.
             // The content "kept" shows later whether the replacement wrote through the link.
             d.write("linked", "kept");
             ASSERT_EQ(symlink("linked", d.file("to").c_str()), 0);
         },
         0},
        {"onto a folder", [](TempDir &d) { d.write("to/inside", "kept"); }, EISDIR},
        {"a folder onto an empty folder", [](TempDir &d) { ASSERT_FALSE(fs::createDirectory(d.file("to"))); }, EISDIR,
         true},
    };
    // Each case gets its own TempDir, so what one case leaves at "to" or "linked" cannot affect
    // the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.target(dir);
        std::string from = c.fromIsFolder ? dir.file("from") : dir.write("from", "new");
        if (c.fromIsFolder) {
            ASSERT_FALSE(fs::createDirectory(from));
        }
        auto error = fs::replaceItem(from, dir.file("to"));
        if (c.error) {
            expectPosixError(error, c.error);
            // A refused replacement must leave the source where it was, or the caller's data would
            // be lost.
            EXPECT_TRUE(fs::existsAtPath(from));
            continue;
        }
        ASSERT_FALSE(error) << *error;
        EXPECT_FALSE(fs::existsAtPath(from));
        EXPECT_EQ(contents(dir.file("to")), "new");
        // Reading "to" would give "new" even if the link had survived and its target had been
        // overwritten. Only this check and the one on "linked" tell a replaced link from one
        // written through.
        EXPECT_EQ(linkTarget(dir.file("to")), "<not a link>");
        // Only the link case creates "linked"; the other cases skip this check.
        if (fs::existsAtPath(dir.file("linked"))) {
            EXPECT_EQ(contents(dir.file("linked")), "kept");
        }
    }
    TempDir dir;
    // With neither source nor target present, the missing source is what gets reported.
    expectPosixError(fs::replaceItem(dir.file("missing"), dir.file("to")), ENOENT);
}

TEST(FileManager, MoveRenamesFilesAndFolders)
{
    TempDir dir;
    std::string a = dir.write("a.txt", "payload");
    ASSERT_FALSE(fs::moveItem(a, dir.file("renamed.txt")));
    EXPECT_FALSE(fs::existsAtPath(a));
    EXPECT_EQ(contents(dir.file("renamed.txt")), "payload");

    // A folder moves as a whole: the nested file must be readable below the new name and the old
    // name must be gone.
    dir.write("folder/inner/f.txt", "deep");
    ASSERT_FALSE(fs::moveItem(dir.file("folder"), dir.file("moved")));
    EXPECT_EQ(contents(dir.file("moved/inner/f.txt")), "deep");
    EXPECT_FALSE(fs::existsAtPath(dir.file("folder")));

    expectPosixError(fs::moveItem(dir.file("missing"), dir.file("x")), ENOENT);
}

// rename cannot cross file systems, so this move needs real copying and then removal of the
// source. The test therefore checks what a plain rename would keep by itself: nested files, links
// and permissions.
TEST(FileManager, MoveAcrossFileSystemsCopiesThenRemovesAndStillRefusesATarget)
{
    TempDir local;
    // The test needs two different devices. On one device the move could be a simple rename and
    // the copying path would go unchecked, so it is skipped instead of passing without proof.
    if (access("/dev/shm", W_OK) != 0 || deviceOf("/dev/shm") == deviceOf(local.path()))
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as the temporary folder";
    std::string shmTemplate = "/dev/shm/mordax-test-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX in place, so it gets the string's own buffer,
    // and the copy into "other" must come after it.
    ASSERT_NE(mkdtemp(shmTemplate.data()), nullptr);
    std::string other = shmTemplate;

    local.write("tree/a.txt", "alpha");
    local.write("tree/sub/b.txt", "beta");
    ASSERT_EQ(symlink("a.txt", local.file("tree/link").c_str()), 0);
    // Sets a mode of its own, so that the comparison after the move shows permissions being
    // carried over and not merely a default.
    ASSERT_EQ(chmod(local.file("tree/a.txt").c_str(), 0640), 0);

    // A target that exists is refused before anything is copied.
    std::string taken = other + "/taken";
    ASSERT_FALSE(fs::writeFileAtomically(taken, "keep me"));
    expectPosixError(fs::moveItem(local.file("tree/a.txt"), taken), EEXIST);
    EXPECT_EQ(contents(taken), "keep me");
    EXPECT_EQ(contents(local.file("tree/a.txt")), "alpha");

    std::string target = other + "/tree";
    ASSERT_FALSE(fs::moveItem(local.file("tree"), target));
    EXPECT_FALSE(fs::existsAtPath(local.file("tree")));
    EXPECT_EQ(contents(target + "/a.txt"), "alpha");
    EXPECT_EQ(contents(target + "/sub/b.txt"), "beta");
    EXPECT_TRUE(fs::isSymlink(target + "/link"));
    // The link text must arrive unchanged. Being relative, "a.txt" now resolves to the moved file
    // beside it.
    EXPECT_EQ(linkTarget(target + "/link"), "a.txt");
    EXPECT_EQ(fs::attributesOfItem(target + "/a.txt")->permissions, 0640u);

    // And back again as a single file.
    ASSERT_FALSE(fs::moveItem(target + "/a.txt", local.file("back.txt")));
    EXPECT_EQ(contents(local.file("back.txt")), "alpha");
    EXPECT_FALSE(fs::existsAtPath(target + "/a.txt"));

    // This folder lies outside the TempDir, so the test has to remove it itself.
    EXPECT_FALSE(fs::removeItem(other));
}

TEST(FileManager, CopyIsRecursiveKeepsLinksAsLinksAndKeepsDates)
{
    TempDir dir;
    dir.write("src/a.txt", "alpha");
    // The length is given because the text starts with a NUL: three control bytes and the six
    // letters of "binary" make 9. Without it the string would be empty and the copy of binary data
    // would go untested.
    dir.write("src/sub/b.bin", std::string("\0\1\2binary", 9));
    dir.mkdir("outside");
    dir.write("outside/secret.txt", "outside");
    ASSERT_EQ(symlink(dir.file("outside").c_str(), dir.file("src/to-outside").c_str()), 0);
    ASSERT_EQ(chmod(dir.file("src/a.txt").c_str(), 0600), 0);
    // The fraction .25 shows whether the copy keeps parts of a second or cuts the date to whole
    // seconds.
    platform::Date date = platform::dateFromUnixTime(1500000000.25);
    ASSERT_FALSE(fs::setModificationDate(dir.file("src/a.txt"), date));

    ASSERT_FALSE(fs::copyItem(dir.file("src"), dir.file("dst")));
    EXPECT_EQ(contents(dir.file("dst/a.txt")), "alpha");
    EXPECT_EQ(contents(dir.file("dst/sub/b.bin")), std::string("\0\1\2binary", 9));
    // The link was copied as a link: nothing from outside came along.
    EXPECT_TRUE(fs::isSymlink(dir.file("dst/to-outside")));
    // The absolute target is kept word for word, so the copied link still points at the same
    // outside folder.
    EXPECT_EQ(linkTarget(dir.file("dst/to-outside")), dir.file("outside"));
    auto attrs = fs::attributesOfItem(dir.file("dst/a.txt"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->permissions, 0600u);
    EXPECT_NEAR(attrs->modificationDate, date, 1e-6);
    // The source is untouched.
    EXPECT_EQ(contents(dir.file("src/a.txt")), "alpha");
}

TEST(FileManager, CopyRefusesAnExistingTargetAndACopyIntoItself)
{
    TempDir dir;
    dir.write("src/a.txt", "new");
    dir.write("dst/a.txt", "old");
    // Two folders of the same name are not merged: the copy is refused as a whole and the older
    // a.txt keeps its content.
    expectPosixError(fs::copyItem(dir.file("src"), dir.file("dst")), EEXIST);
    EXPECT_EQ(contents(dir.file("dst/a.txt")), "old");
    expectPosixError(fs::copyItem(dir.file("src/a.txt"), dir.file("dst/a.txt")), EEXIST);
    EXPECT_EQ(contents(dir.file("dst/a.txt")), "old");

    // A copy placed inside its own source would keep meeting its own output while walking, so it
    // is refused with EINVAL before the target is made.
    expectPosixError(fs::copyItem(dir.file("src"), dir.file("src/inner")), EINVAL);
    EXPECT_FALSE(fs::existsAtPath(dir.file("src/inner")));
    dir.mkdir("src/nested");
    // The path goes through "." and ".." but ends up as src/inner2, which is still inside the
    // source. The folder "nested" has to exist for the system to resolve the ".." after it.
    expectPosixError(fs::copyItem(dir.file("src"), dir.file("src/./nested/../inner2")), EINVAL);
    EXPECT_FALSE(fs::existsAtPath(dir.file("src/inner2")));
    // Through a link to the source, too.
    ASSERT_EQ(symlink(dir.file("src").c_str(), dir.file("alias").c_str()), 0);
    // The text "alias/inner3" shares no prefix with the source path. Comparing strings is not
    // enough here; the target's parent has to be resolved through the link first.
    expectPosixError(fs::copyItem(dir.file("src"), dir.file("alias/inner3")), EINVAL);

    expectPosixError(fs::copyItem(dir.file("missing"), dir.file("x")), ENOENT);
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(fs::existsAtPath(dir.file("x")));
}

TEST(FileManager, CopyOfAnUnreadableTreeRemovesWhatItMade)
{
    TempDir dir;
    dir.write("src/a.txt", "alpha");
    // Opening a fifo for reading normally blocks until a writer appears, so a copy that treated it
    // like a plain file could hang here.
    ASSERT_EQ(mkfifo(dir.file("src/b-fifo").c_str(), 0600), 0);
    // A socket cannot be copied; the partial copy must not stay behind.
    ASSERT_EQ(symlink("x", dir.file("src/c-link").c_str()), 0);
    std::string sock = dir.file("src/d.sock");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The path must be strictly shorter than it, so that the
    // strcpy below also has room for the terminating NUL.
    if (sock.size() >= sizeof addr.sun_path) {
        close(fd);
        GTEST_SKIP() << "temporary path too long for a socket";
    }
    strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Closing the descriptor does not remove the bound name; the socket stays in the folder as an
    // entry that the copy will meet.
    close(fd);

    // By the time the copy gives up, a.txt may already have been copied, so the missing "dst"
    // shows that partial work is cleared away and not just left unfinished.
    expectPosixError(fs::copyItem(dir.file("src"), dir.file("dst")), ENOTSUP);
    EXPECT_FALSE(fs::existsAtPath(dir.file("dst")));
}

TEST(FileManager, RecursiveRemoveNeverFollowsALinkToAFolderOutside)
{
    TempDir dir;
    dir.write("outside/keep.txt", "precious");
    dir.write("victim/file.txt", "x");
    dir.write("victim/sub/deeper.txt", "y");
    // One link leads to a folder and sits below the top level, the other leads to a file.
    // Following either during the removal would destroy outside/keep.txt.
    ASSERT_EQ(symlink(dir.file("outside").c_str(), dir.file("victim/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside/keep.txt").c_str(), dir.file("victim/file-link").c_str()), 0);

    ASSERT_FALSE(fs::removeItem(dir.file("victim")));
    EXPECT_FALSE(fs::existsAtPath(dir.file("victim")));
    EXPECT_EQ(contents(dir.file("outside/keep.txt")), "precious");

    // Removing a link to a folder removes only the link.
    ASSERT_EQ(symlink(dir.file("outside").c_str(), dir.file("top-link").c_str()), 0);
    ASSERT_FALSE(fs::removeItem(dir.file("top-link")));
    EXPECT_FALSE(fs::existsAtPath(dir.file("top-link")));
    EXPECT_EQ(contents(dir.file("outside/keep.txt")), "precious");

    // A dangling link is removable too.
    ASSERT_EQ(symlink("/nonexistent/target", dir.file("dangling").c_str()), 0);
    ASSERT_FALSE(fs::removeItem(dir.file("dangling")));
    EXPECT_FALSE(fs::existsAtPath(dir.file("dangling")));

    expectPosixError(fs::removeItem(dir.file("missing")), ENOENT);
    // An empty path is reported as a missing item; it must not be taken for the current folder.
    expectPosixError(fs::removeItem(""), ENOENT);
}

TEST(FileManager, ContentsOfDirectoryListsNamesSorted)
{
    TempDir dir;
    dir.write("b.txt", "");
    dir.write(".hidden", "");
    dir.mkdir("a-folder");
    ASSERT_EQ(symlink("nowhere", dir.file("c-link").c_str()), 0);
    auto names = fs::contentsOfDirectory(dir.path());
    ASSERT_TRUE(names);
    // Hidden names and links are listed, "." and ".." are not. The order is by character code, so
    // the dot of ".hidden" sorts before the letters.
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a-folder", "b.txt", "c-link"}));

    platform::Error error;
    EXPECT_FALSE(fs::contentsOfDirectory(dir.file("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);
    // The same Error object is used again: the second failure has to overwrite the ENOENT from the
    // first with ENOTDIR.
    EXPECT_FALSE(fs::contentsOfDirectory(dir.file("b.txt"), &error));
    EXPECT_EQ(error.code, ENOTDIR);
}

TEST(FileManager, EnumeratorWalksPreOrderSkipsOnRequestAndNeverEntersLinks)
{
    TempDir dir;
    // A value that starts with "<link>" makes a link to the path that follows it; other values are
    // file contents. The link leads to a folder that holds a file, so entering it would add an
    // entry to the walk.
    writeTree(dir.path(), {{"root/a.txt", "1"},
                           {"root/b/c.txt", "22"},
                           {"root/b/d/e.txt", "333"},
                           {"root/skip/hidden.txt", "4444"},
                           {"elsewhere/x.txt", "x"},
                           {"root/link", "<link>" + dir.file("elsewhere")}});

    fs::DirectoryEnumerator walker(dir.file("root"));
    std::vector<std::string> seen;
    while (auto entry = walker.next()) {
        // Recording path and depth together checks order and nesting at once. Direct children of
        // the root have depth 1, so "b/d/e.txt" has depth 3.
        seen.push_back(entry->relativePath + "@" + std::to_string(entry->depth));
        if (entry->relativePath == "skip")
            walker.skipDescendants();
        if (entry->relativePath == "link") {
            EXPECT_TRUE(entry->attributes.isSymlink);
            EXPECT_FALSE(entry->attributes.isDirectory);
        }
    }
    // A folder comes just before its contents and siblings come in name order. "skip" is listed
    // itself but skip/hidden.txt is not, and nothing from "elsewhere" appears below "link".
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt@1", "b@1", "b/c.txt@2", "b/d@2", "b/d/e.txt@3", "link@1",
                                              "skip@1"}));
    // next() gives nothing both at the normal end and on failure, so lastError() has to be asked
    // to tell the two apart.
    EXPECT_FALSE(walker.lastError());
    // The sum is 2 bytes of c.txt plus 3 bytes of d/e.txt. The folders themselves add nothing.
    EXPECT_EQ(fs::sizeOfItem(dir.file("root/b")), 5u);

    // Building an enumerator on a missing folder does not report anything by itself; the failure
    // is seen once next() has been called.
    fs::DirectoryEnumerator missing(dir.file("nothing-here"));
    EXPECT_FALSE(missing.next());
    ASSERT_TRUE(missing.lastError());
    EXPECT_EQ(missing.lastError()->code, ENOENT);
}

TEST(FileManager, AttributesDescribeLinksThemselves)
{
    TempDir dir;
    std::string file = dir.write("f.txt", "12345");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // The link is made before its target exists. That works because a link only stores text, and
    // the folder is created on the next line.
    ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);
    dir.mkdir("sub");

    auto attrs = fs::attributesOfItem(file);
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->size, 5u);
    EXPECT_EQ(attrs->type, fs::FileType::Regular);
    EXPECT_EQ(attrs->permissions, 0640u);
    EXPECT_FALSE(attrs->isDirectory);
    EXPECT_EQ(fs::fileSize(file), 5u);

    auto link = fs::attributesOfItem(dir.file("link"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isDirectory);
    EXPECT_EQ(link->type, fs::FileType::Symlink);
    // The size of a link is the length of the path stored in it, not the size of what it points
    // to.
    EXPECT_EQ(link->size, dir.file("sub").size());
    // The third argument asks for the link to be followed, which turns the answer from symlink
    // into folder. Without it the link itself is described, and isDirectory below behaves the same
    // way.
    auto followed = fs::attributesOfItem(dir.file("link"), nullptr, true);
    ASSERT_TRUE(followed);
    EXPECT_TRUE(followed->isDirectory);
    EXPECT_FALSE(fs::isDirectory(dir.file("link")));
    EXPECT_TRUE(fs::isDirectory(dir.file("link"), true));
    // There is no size to give for a link, so the result is empty and not the length of the link
    // text.
    EXPECT_FALSE(fs::fileSize(dir.file("link")));

    platform::Error error;
    EXPECT_FALSE(fs::attributesOfItem(dir.file("missing"), &error));
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error.code, ENOENT);
}

TEST(FileManager, ModificationDateRoundTripsWithFractions)
{
    TempDir dir;
    std::string file = dir.write("f.txt", "x");
    // The values cover zero, whole seconds and fractions. The one ending in .123456 needs storage
    // finer than milliseconds, and the tolerance of 1e-6 leaves room for the rounding of a double.
    for (double unix : {0.0, 978307200.5, 1700000000.123456, 4102444800.0}) {
        platform::Date date = platform::dateFromUnixTime(unix);
        ASSERT_FALSE(fs::setModificationDate(file, date));
        EXPECT_NEAR(fs::attributesOfItem(file)->modificationDate, date, 1e-6) << unix;
    }
    // A link's own date changes, not its target's.
    ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
    platform::Date before = fs::attributesOfItem(file)->modificationDate;
    ASSERT_FALSE(fs::setModificationDate(dir.file("link"), platform::dateFromUnixTime(1000)));
    EXPECT_NEAR(fs::attributesOfItem(dir.file("link"))->modificationDate, platform::dateFromUnixTime(1000), 1e-6);
    // Exact equality is right here, unlike above: the target's date must not have been written at
    // all, so no rounding can come in.
    EXPECT_EQ(fs::attributesOfItem(file)->modificationDate, before);
    expectPosixError(fs::setModificationDate(dir.file("missing"), 0), ENOENT);
}

TEST(FileManager, SetPermissionsRefusesLinks)
{
    TempDir dir;
    std::string file = dir.write("f.txt", "x");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
    // Changing the mode through a link would reach the target file, so the call is refused. The
    // next check proves that the target still has 0644.
    expectPosixError(fs::setPermissions(dir.file("link"), 0777), EOPNOTSUPP);
    EXPECT_EQ(fs::attributesOfItem(file)->permissions, 0644u);
    ASSERT_FALSE(fs::setPermissions(file, 0600));
    EXPECT_EQ(fs::attributesOfItem(file)->permissions, 0600u);
}

TEST(FileManager, CreateDirectoryWithAndWithoutIntermediates)
{
    TempDir dir;
    // Parents are created by default: neither "a" nor "a/b" exists yet.
    ASSERT_FALSE(fs::createDirectory(dir.file("a/b/c")));
    EXPECT_TRUE(fs::isDirectory(dir.file("a/b/c")));
    EXPECT_FALSE(fs::createDirectory(dir.file("a/b/c"))); // existing folder is fine
    // Doubled slashes, a "." part and a trailing slash must not be taken for folder names. Only
    // "d" is new here, inside the existing a/b.
    EXPECT_FALSE(fs::createDirectory(dir.file("a//b/./d/")));
    EXPECT_TRUE(fs::isDirectory(dir.file("a/b/d")));

    // Passing false makes the call strict. A missing parent is then ENOENT, and an existing
    // folder, accepted above, becomes EEXIST.
    expectPosixError(fs::createDirectory(dir.file("x/y"), false), ENOENT);
    expectPosixError(fs::createDirectory(dir.file("a"), false), EEXIST);
    dir.write("file", "x");
    // A file in the way is never taken for the wanted folder, neither as the last part of the path
    // nor as a parent, and its content stays.
    expectPosixError(fs::createDirectory(dir.file("file")), ENOTDIR);
    expectPosixError(fs::createDirectory(dir.file("file/sub")), ENOTDIR);
    EXPECT_EQ(contents(dir.file("file")), "x");
}

TEST(FileManager, AtomicWriteReplacesContentAndKeepsMode)
{
    TempDir dir;
    std::string file = dir.file("data.bin");
    ASSERT_FALSE(fs::writeFileAtomically(file, "first", 0600));
    EXPECT_EQ(fs::attributesOfItem(file)->permissions & 0777, 0600u);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // This makes 3145735 bytes. The 7 extra bytes keep the size off any round block size, so a
    // write done in pieces ends with a short one.
    std::string big(3 * 1024 * 1024 + 7, 'z');
    // No mode is passed this time. The file keeps the 0640 set by chmod just before, so the
    // existing mode wins over the default for new files.
    ASSERT_FALSE(fs::writeFileAtomically(file, big));
    EXPECT_EQ(contents(file), big);
    EXPECT_EQ(fs::attributesOfItem(file)->permissions, 0640u);
    // Writing nothing is a valid write: it leaves an empty file and does not keep the old content.
    ASSERT_FALSE(fs::writeFileAtomically(file, ""));
    EXPECT_EQ(contents(file), "");
    // Only the final name may remain after three writes, which shows that no temporary file was
    // left in the folder.
    EXPECT_EQ(*fs::contentsOfDirectory(dir.path()), std::vector<std::string>{"data.bin"});
}

TEST(FileManager, FailedAtomicWriteLeavesNoTemporaryFile)
{
    TempDir dir;
    dir.write("target/inside.txt", "keep");
    // Renaming a file over a non-empty folder fails at the very last step.
    auto error = fs::writeFileAtomically(dir.file("target"), "data");
    // Only the domain is checked here and not the code, so the test does not depend on which errno
    // the failed rename gives.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(contents(dir.file("target/inside.txt")), "keep");
    EXPECT_EQ(*fs::contentsOfDirectory(dir.path()), std::vector<std::string>{"target"});

    expectPosixError(fs::writeFileAtomically(dir.file("no/such/folder/f"), "x"), ENOENT);
    // With a trailing slash there is no file name left to write to, so the path is treated as the
    // folder it names.
    expectPosixError(fs::writeFileAtomically(dir.path() + "/", "x"), EISDIR);
}

TEST(FileManager, ReadFileErrors)
{
    TempDir dir;
    platform::Error error;
    EXPECT_FALSE(fs::readFile(dir.file("missing"), &error));
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.localizedDescription.find("missing"), std::string::npos);
    // On Linux a folder can be opened for reading and fails only when it is read, so the error has
    // to be caught at that later step too.
    EXPECT_FALSE(fs::readFile(dir.path(), &error));
    EXPECT_EQ(error.code, EISDIR);
}

TEST(FileManager, DiskSpaceIsReported)
{
    TempDir dir;
    auto free = fs::freeDiskSpace(dir.path());
    auto total = fs::totalDiskSpace(dir.path());
    ASSERT_TRUE(free);
    ASSERT_TRUE(total);
    EXPECT_GT(*total, 0u);
    // Free space changes while the test runs, so only its relation to the total can be checked,
    // not a value.
    EXPECT_LE(*free, *total);
    platform::Error error;
    EXPECT_FALSE(fs::freeDiskSpace(dir.file("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

} // namespace

namespace {

// Follows a staged file through its possible ends: dropped without commit, committed to a free
// name, refused by a folder, and put in place of a link.
TEST(StagedFile, TakesItsNameOnlyWhenCommitted)
{
    TempDir tmp;
    std::string folder = tmp.mkdir("f");
    {
        auto staged = fs::StagedFile::create(folder, "a.txt");
        ASSERT_TRUE(staged);
        EXPECT_FALSE(staged->write("part", 4));
        // Before the commit the folder shows only the temporary name, so a reader looking for
        // a.txt never finds a half-written file.
        EXPECT_EQ(*fs::contentsOfDirectory(folder), std::vector<std::string>{platform::path::lastPathComponent(staged->temporaryPath())});
        // The leading dot keeps the unfinished file out of ordinary folder listings.
        EXPECT_EQ(platform::path::lastPathComponent(staged->temporaryPath()).front(), '.');
    } // dropped uncommitted: nothing stays
    EXPECT_TRUE(fs::contentsOfDirectory(folder)->empty());

    auto staged = fs::StagedFile::create(folder, "a.txt");
    ASSERT_TRUE(staged);
    EXPECT_FALSE(staged->write("whole", 5));
    EXPECT_FALSE(staged->commit());
    EXPECT_EQ(*fs::contentsOfDirectory(folder), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(*fs::readFile(folder + "/a.txt"), "whole");

    // A folder of the name refuses the file; a link of the name is replaced,
    // never written through.
    tmp.mkdir("f/dir");
    // Creating the staged file succeeds even though a folder holds the name. The clash is found
    // only by commit(), which returns an error on the next check.
    auto onFolder = fs::StagedFile::create(folder, "dir");
    ASSERT_TRUE(onFolder);
    EXPECT_TRUE(onFolder->commit());
    std::string outside = tmp.write("outside.txt", "keep");
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/link").c_str()), 0);
    auto onLink = fs::StagedFile::create(folder, "link");
    ASSERT_TRUE(onLink);
    EXPECT_FALSE(onLink->write("new", 3));
    EXPECT_FALSE(onLink->commit());
    EXPECT_EQ(*fs::readFile(outside), "keep");
    EXPECT_FALSE(fs::isSymlink(folder + "/link"));
    // onFolder is still alive here, yet its temporary file is missing from the list. A failed
    // commit therefore removes it at once and does not wait for the object to be destroyed.
    EXPECT_EQ(*fs::contentsOfDirectory(folder), (std::vector<std::string>{"a.txt", "dir", "link"}));

    platform::Error error;
    EXPECT_FALSE(fs::StagedFile::create(tmp.file("missing"), "x", 0644, &error));
    EXPECT_EQ(error.code, ENOENT);
}

// A staging name carries the container's staging mark; a name of the same
// form without it (from a user, a server or an archive) is no staging name.
TEST(StagingNames, AreOnePatternThatOnlyTheContainersMarkMakes)
{
    const std::string mark = platform::Container::shared().stagingMark();
    ASSERT_EQ(mark.size(), 16u);
    std::string otherMark = mark;
    // Changing one digit gives a mark that surely differs from the real one but is still 16 hex
    // digits, so the case below can only fail on the mark itself.
    otherMark[0] = otherMark[0] == '0' ? '1' : '0';
    // A staging name is a dot, the item's name, ".tmp-", the 16 digits of the mark and 16 more
    // lowercase hex digits. Each false row breaks one part of this form, and the row "..tmp-"
    // shows that the item's name may be empty.
    const std::pair<std::string, bool> cases[] = {
        {".a.txt.tmp-" + mark + "0123456789abcdef", true},
        {".Photos.tmp-" + mark + "fedcba9876543210", true},
        {"..tmp-" + mark + "0000000000000000", true},
        {"a.txt.tmp-" + mark + "0123456789abcdef", false},   // not hidden
        {".a.txt.tmp-" + mark + "0123456789abcde", false},   // 31 digits
        {".a.txt.tmp-" + mark + "0123456789abcdeg", false},  // not hex
        {".a.txt.tmp-" + mark + "0123456789ABCDEF", false},  // not as made
        {".a.txt.tmp-" + otherMark + "0123456789abcdef", false}, // another container's
        {".notes.txt.tmp-0123456789abcdef", false},          // a user's look-alike
        {".data.csv.tmp-fedcba9876543210", false},
        {".a.txt.tmp-1", false},
        {".notes.tmp", false},
        {".a.moving-Ab12Cd", false},
        {"", false},
    };
    for (const auto &[name, staged] : cases)
        EXPECT_EQ(fs::isStagingName(name), staged) << name;

    TempDir tmp;
    // A name of 304 characters is longer than the 255 bytes that common file systems allow. The
    // staging path has to shorten the item's name, but must keep the mark and digits whole or the
    // sweep would not recognise it.
    const std::string made = fs::stagingPathFor(tmp.path(), std::string(300, 'n') + ".bin");
    EXPECT_EQ(platform::path::stringByDeletingLastPathComponent(made), tmp.path());
    EXPECT_TRUE(fs::isStagingName(platform::path::lastPathComponent(made)));
    EXPECT_NE(platform::path::lastPathComponent(made).find(mark), std::string::npos);
    EXPECT_LT(platform::path::lastPathComponent(made).size(), 255u);
    // The same input gives another path each time, so two writes of one target do not share a
    // staging file.
    EXPECT_NE(made, fs::stagingPathFor(tmp.path(), std::string(300, 'n') + ".bin"));
}

// Each container records its own mark and keeps it across starts; another
// container's staging names are not this one's.
TEST(StagingNames, TheMarkIsTheContainersOwnAndOutlivesTheProcess)
{
    // Kept outside the block below so that the marks of both homes can be compared across the
    // switches.
    std::string first, second;
    TempDir one, two;
    auto &container = platform::Container::shared();
    {
        testsupport::ScopedContainer scoped;
        ASSERT_FALSE(container.setHome(one.path()));
        first = container.stagingMark();
        // The file holds the mark followed by a newline. value_or turns a failed read into an
        // empty text, which then shows as a mismatch.
        EXPECT_EQ(fs::readFile(platform::Container::stagingMarkFilePath(one.path())).value_or(""), first + "\n");
        // This name is made under the first home and judged again under each later one. Only the
        // current home's mark decides, so the answer goes from false to true without the name
        // changing.
        const std::string staged = platform::path::lastPathComponent(fs::stagingPathFor(one.path(), "a.txt"));
        ASSERT_FALSE(container.setHome(two.path()));
        second = container.stagingMark();
        EXPECT_NE(first, second);
        EXPECT_FALSE(fs::isStagingName(staged));
        // Going back to the first home stands in for a new start: the recorded mark must be read
        // again and not replaced, or leftovers from earlier runs would no longer be recognised.
        ASSERT_FALSE(container.setHome(one.path()));
        EXPECT_EQ(container.stagingMark(), first);
        EXPECT_TRUE(fs::isStagingName(staged));
    }
}

TEST(FileManager, ACopyUnderWayWhenTheProcessEndsStopsAndLeavesNoTrace)
{
    TempDir tmp;
    tmp.write("tree/a.bin", std::string(9 << 20, 'a'));
    tmp.mkdir("dest");
    // The flag holds for the whole process. It is cleared right after the two copies and before
    // any assertion, because a failing ASSERT leaves the test and would make later copies in other
    // tests fail as cancelled.
    platform::setProcessEnding(true);
    auto fileError = fs::copyItem(tmp.file("tree/a.bin"), tmp.file("dest/a.bin"));
    auto folderError = fs::copyItem(tmp.file("tree"), tmp.file("dest/tree"));
    platform::setProcessEnding(false);
    for (const auto &error : {fileError, folderError}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, ECANCELED);
        // The message must speak of the item the caller asked for and not show the internal
        // staging name.
        EXPECT_EQ(error->localizedDescription.find(".tmp-"), std::string::npos) << error->localizedDescription;
    }
    // An empty list also rules out hidden staging files, since contentsOfDirectory lists names
    // that begin with a dot.
    EXPECT_EQ(*fs::contentsOfDirectory(tmp.file("dest")), std::vector<std::string>{});
    // And once the process runs on, the same copies are made whole.
    ASSERT_FALSE(fs::copyItem(tmp.file("tree"), tmp.file("dest/tree")));
    EXPECT_EQ(*fs::contentsOfDirectory(tmp.file("dest")), std::vector<std::string>{"tree"});
    // 9 << 20 is 9437184 bytes. A full size shows that the second attempt did not build on or stop
    // at a cancelled one.
    EXPECT_EQ(fs::fileSize(tmp.file("dest/tree/a.bin")), uint64_t(9 << 20));
}

TEST(FileManager, StagingLeftoversGoAtAnyDepthAndNothingElseDoes)
{
    const std::string mark = platform::Container::shared().stagingMark();
    TempDir tmp;
    // The tree mixes real staging names at several depths with names that only look like them. The
    // look-alike with 16 digits lacks the mark and so has to survive.
    writeTree(tmp.path(), {{"keep.txt", "k"},
                           {".notes.tmp-1", "a user's own hidden file"},
                           {".look.alike.tmp-0123456789abcdef", "a user's file of the same form"},
                           {".keep.txt.tmp-" + mark + "0123456789abcdef", "partial"},
                           {"sub/deeper/.b.bin.tmp-" + mark + "00000000000000ff", "partial"},
                           {"sub/.tree.tmp-" + mark + "abcdefabcdefabcd/a.txt", "inside a staged folder"},
                           {"sub/deeper/b.txt", "b"}});
    // A link is never followed out of the tree.
    const std::string outside = tmp.write("outside/.x.tmp-" + mark + "1111111111111111", "not below the root");
    // "root" holds nothing but a link to the folder with the staging file, so a count other than 0
    // would mean that the link was followed.
    tmp.mkdir("root");
    ASSERT_EQ(symlink(tmp.file("outside").c_str(), tmp.file("root/link").c_str()), 0);
    EXPECT_EQ(fs::removeStagingLeftovers(tmp.file("root")), 0u);
    EXPECT_TRUE(fs::existsAtPath(outside));
    (void)fs::removeItem(tmp.file("root"));
    (void)fs::removeItem(tmp.file("outside"));

    // The three are the two partial files and the staged folder, which counts once together with
    // what is inside it. "outside" has to be gone by now, since its staging file would make four.
    EXPECT_EQ(fs::removeStagingLeftovers(tmp.path()), 3u);
    // Ordinary folders stay even when the sweep has taken something out of them.
    EXPECT_EQ(testsupport::treeOf(tmp.path()), (testsupport::FileTree{{"keep.txt", "k"},
                                                                     {".notes.tmp-1", "a user's own hidden file"},
                                                                     {".look.alike.tmp-0123456789abcdef",
                                                                      "a user's file of the same form"},
                                                                     {"sub", "<dir>"},
                                                                     {"sub/deeper", "<dir>"},
                                                                     {"sub/deeper/b.txt", "b"}}));
}

// A quit ends the start-up sweep and the removal of what nothing waits for
// at their next entry, whatever is left; the next start removes the rest.
TEST(FileManager, AQuitStopsTheLeftoverSweepAndRemovalsAtTheirNextEntryAndTheNextStartEndsThem)
{
    const std::string mark = platform::Container::shared().stagingMark();
    TempDir tmp;
    testsupport::FileTree tree{{"keep.txt", "k"},
                               {".keep.txt.tmp-" + mark + "0123456789abcdef", "partial"},
                               {"sub/.b.bin.tmp-" + mark + "00000000000000ff", "partial"}};
    // A hundred files in each folder leave plenty of entries at which the work could stop halfway,
    // so the later comparison would notice a removal that had already begun.
    for (int i = 0; i < 100; ++i) {
        tree["sub/.tree.tmp-" + mark + "abcdefabcdefabcd/f" + std::to_string(i)] = "inside a staged folder";
        tree["aside/f" + std::to_string(i)] = "put aside for removal";
    }
    writeTree(tmp.path(), tree);
    // Taken before the flag is set, to compare the whole tree afterwards and not just a few names.
    const auto before = testsupport::treeOf(tmp.path());

    platform::setProcessEnding(true);
    // The results are stored first and checked only once the flag is cleared, so a failing check
    // cannot leave the process marked as ending.
    const size_t swept = fs::removeStagingLeftovers(tmp.path());
    const auto stopped = fs::removeLeftoverItem(tmp.file("aside"));
    const auto stagedFolder = fs::removeLeftoverItem(tmp.file("sub/.tree.tmp-" + mark + "abcdefabcdefabcd"));
    platform::setProcessEnding(false);
    // The sweep has no error to return; having stopped shows only in the count. removeLeftoverItem
    // reports ECANCELED instead.
    EXPECT_EQ(swept, 0u);
    for (const auto &error : {stopped, stagedFolder}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, ECANCELED);
    }
    EXPECT_EQ(testsupport::treeOf(tmp.path()), before);

    // Again three: two partial files and one staged folder, whose 100 files are not counted
    // singly. "aside" has no staging name, so the sweep leaves it and it needs its own call.
    EXPECT_EQ(fs::removeStagingLeftovers(tmp.path()), 3u);
    EXPECT_FALSE(fs::removeLeftoverItem(tmp.file("aside")));
    EXPECT_EQ(testsupport::treeOf(tmp.path()),
              (testsupport::FileTree{{"keep.txt", "k"}, {"sub", "<dir>"}}));
}

// The start-up sweep may still be walking while this process begins new
// writes: a staging item this process made is a write under way and stays;
// one of the same container from another process is a leftover and goes.
TEST(FileManager, TheSweepKeepsTheStagingItemsThisProcessMakes)
{
    TempDir tmp;
    tmp.mkdir("folder");
    const std::string mine = fs::stagingPathFor(tmp.file("folder"), "download.bin");
    // stagingPathFor only makes up a path. The file has to be created separately, and this
    // exclusive creation would fail if it already existed.
    ASSERT_FALSE(fs::createFileExclusively(mine));
    const std::string mineFolder = fs::stagingPathFor(tmp.file("folder"), "extracted");
    ASSERT_FALSE(fs::createDirectory(mineFolder));
    // write() takes a path relative to the temporary folder, so the root and the slash after it
    // are cut off first.
    tmp.write(mineFolder.substr(tmp.path().size() + 1) + "/a.txt", "being written");
    // The same name with another process's digits: what an ended one left.
    std::string theirs = mine;
    // The last 16 characters are the digits after the mark. The mark stays untouched, so the
    // changed name still belongs to this container.
    const size_t digitsAt = theirs.size() - 16;
    // The first 8 of these digits tell which process made the name. A '0' becomes '1' and any
    // other digit becomes '0', so each one changes and stays hex: "0a3f" would turn into "1000".
    for (size_t i = digitsAt; i < digitsAt + 8; ++i)
        theirs[i] = theirs[i] == '0' ? '1' : '0';
    ASSERT_FALSE(fs::createFileExclusively(theirs));
    EXPECT_TRUE(fs::isStagingName(platform::path::lastPathComponent(theirs)));
    EXPECT_FALSE(fs::isStagingNameOfThisProcess(platform::path::lastPathComponent(theirs)));
    EXPECT_TRUE(fs::isStagingNameOfThisProcess(platform::path::lastPathComponent(mine)));

    // Only the foreign file counts. The file and the folder of this process stay, including the
    // content being written inside the folder.
    EXPECT_EQ(fs::removeStagingLeftovers(tmp.path()), 1u);
    EXPECT_TRUE(fs::existsAtPath(mine));
    EXPECT_TRUE(fs::existsAtPath(mineFolder + "/a.txt"));
    EXPECT_FALSE(fs::existsAtPath(theirs));
}

TEST(DirectoryEntries, GiveEachEntryItsOwnType)
{
    TempDir tmp;
    tmp.write("d/file.txt", "x");
    tmp.mkdir("d/sub");
    tmp.write("d/.hidden", "h");
    // The link leads to a folder, so an entry type found by following it would be Directory and
    // not Symlink.
    ASSERT_EQ(symlink((tmp.path() + "/d/sub").c_str(), tmp.file("d/link").c_str()), 0);
    auto entries = fs::directoryEntries(tmp.file("d"));
    ASSERT_TRUE(entries);
    // Collecting the entries in a map makes the check independent of the order in which they are
    // returned.
    std::map<std::string, fs::FileType> types;
    for (const auto &e : *entries)
        types[e.name] = e.type;
    EXPECT_EQ(types, (std::map<std::string, fs::FileType>{{".hidden", fs::FileType::Regular},
                                                           {"file.txt", fs::FileType::Regular},
                                                           {"link", fs::FileType::Symlink},
                                                           {"sub", fs::FileType::Directory}}));
    platform::Error error;
    EXPECT_FALSE(fs::directoryEntries(tmp.file("d/file.txt"), &error));
    EXPECT_EQ(error.code, ENOTDIR);
}

} // namespace

TEST(FileManager, UniqueDirectoriesAreNewPrivateFoldersInsideTheParent)
{
    TempDir dir;
    // An existing file that starts with the same prefix must neither get in the way nor be
    // touched.
    ASSERT_FALSE(platform::fs::writeFileAtomically(dir.path() + "/stage.keep", "kept"));
    std::set<std::string> made;
    for (int i = 0; i < 3; ++i) {
        auto path = platform::fs::createUniqueDirectory(dir.path(), "stage.");
        ASSERT_TRUE(path);
        EXPECT_EQ(platform::path::stringByDeletingLastPathComponent(*path), dir.path());
        // rfind with position 0 can match only at the start, so a result of 0 means that the name
        // begins with the prefix.
        EXPECT_EQ(platform::path::lastPathComponent(*path).rfind("stage.", 0), 0u);
        EXPECT_TRUE(platform::fs::isDirectory(*path));
        struct stat st {};
        ASSERT_EQ(stat(path->c_str(), &st), 0);
        // Only the owner has access, so other users cannot read or place anything in the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        made.insert(*path);
    }
    // A set drops duplicates, so a size of 3 proves that the three paths differ.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(platform::fs::readFile(dir.path() + "/stage.keep"), "kept");
    platform::Error error;
    EXPECT_FALSE(platform::fs::createUniqueDirectory(dir.path() + "/missing", "x.", &error));
    EXPECT_FALSE(error.localizedDescription.empty());
}

// A new empty file never replaces anything: a file, a folder, a link (even
// a dangling one) at the path is EEXIST and stays as it was.
TEST(FileManager, CreateFileExclusivelyNeverReplaces)
{
    testsupport::TempDir dir;
    namespace pfs = platform::fs;
    EXPECT_FALSE(pfs::createFileExclusively(dir.file("new.txt")));
    EXPECT_TRUE(pfs::isRegularFile(dir.file("new.txt")));
    EXPECT_EQ(*pfs::fileSize(dir.file("new.txt")), 0u);
    dir.write("kept.txt", "kept");
    dir.mkdir("folder");
    // A plain create would follow this link and make the file "nowhere". The check near the end
    // shows that this did not happen.
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("link").c_str()), 0);
    for (const char *name : {"kept.txt", "folder", "link"}) {
        auto error = pfs::createFileExclusively(dir.file(name));
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code, EEXIST) << name;
    }
    EXPECT_EQ(*pfs::readFile(dir.file("kept.txt")), "kept");
    EXPECT_FALSE(pfs::existsAtPath(dir.file("nowhere")));
    // The missing parent is not created on the way; the call fails instead.
    EXPECT_TRUE(pfs::createFileExclusively(dir.file("missing/x.txt")));
}
