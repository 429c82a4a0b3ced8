// Real FTP clients against ftpd-tool: curl in every data mode, with uploads,
// quoted commands and folder creation; lftp mirroring both ways and "put -o";
// wget's recursive download; and a 1 GB file up and down. Every result is
// checked on disk.
#include "FtpTestSupport.h"

#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace ftptest;

namespace {

// The password holds a space, so each client has to carry it whole: curl, wget and ftplib get it
// inside a single argv element, the lftp script puts it in single quotes and the ftp client's
// "user" line in double quotes.
const char *kUser = "carol";
const char *kPassword = "correct horse";

// Relative path -> contents ("/" for a folder), links not followed.
std::map<std::string, std::string> tree(const std::string &folder, const std::set<std::string> &skip = {})
{
    // The ordered map makes two trees comparable with ==, whatever order the file system hands out
    // its entries. A folder maps to "/", which no file of these tests contains, so an empty folder
    // still counts in the comparison.
    std::map<std::string, std::string> result;
    for (auto &e : fs::recursive_directory_iterator(folder)) {
        std::string rel = fs::relative(e.path(), folder).string();
        // The first path component decides: "docs/deep/er" is looked up as "docs", and for a name
        // at the top find answers npos, so substr keeps the whole name. The iterator still
        // descends into a skipped folder, but everything below it shares that first component and
        // is skipped as well.
        if (skip.count(rel.substr(0, rel.find('/'))))
            continue;
        result[rel] = e.is_directory() ? "/" : readFile(e.path().string());
    }
    return result;
}

// Builds one tree with the shapes that clients handle differently: a name with spaces, folders
// three deep, a text longer than a few packets, binary bytes and an empty folder. The base may lie
// inside the shared folder or beside it, as the source of an upload.
void makeSampleTree(const testsupport::TempDir &dir, const std::string &base)
{
    dir.write(base + "/readme.txt", "read me\n");
    dir.write(base + "/docs/guide with spaces.md", "# Guide\n");
    dir.write(base + "/docs/deep/er/notes.txt", std::string(200'000, 'n'));
    std::string binary;
    // Byte i is i * 7919 mod 251, so the data starts 0, 138, 25. The values include CR and LF,
    // which a text conversion would alter, and the period of 251 does not line up with buffers
    // sized in powers of two, so a lost or repeated piece shows.
    for (int i = 0; i < 3'000'000; ++i)
        binary += char((uint32_t(i) * 7919u) % 251u);
    dir.write(base + "/media/blob.bin", binary);
    dir.mkdir(base + "/empty");
}

// The path must begin with "/" and is put in as it is, without percent-encoding. That is why the
// callers pass only paths free of spaces.
std::string url(uint16_t port, const std::string &path) { return "ftp://127.0.0.1:" + std::to_string(port) + path; }

// Each test gets its own temporary folder and its own server process. Only "Documents" is shared;
// the files a client uploads from or downloads to lie beside it in the same temporary folder, so
// they never turn up in a tree of the shared folder.
class FtpClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.mkdir("Documents");
        // A hidden settings folder that listings must leave out. Comparisons of a downloaded tree
        // with the disk therefore pass {".myDoc"} to tree() as the part to skip.
        dir.write("Documents/.myDoc/pref.plist", "settings");
        server = std::make_unique<FtpdProcess>(root, kUser, kPassword);
    }
    // Builds the argument list only; the caller hands it to runProcess, which lets the 1 GB test
    // ask for its own time limit. With -s the progress meter stays off and with -S the error text
    // still appears, so the err printed by a failing check explains it.
    std::vector<std::string> curl(std::vector<std::string> args)
    {
        // A transfer fails only when it stalls (under 1 byte/s for a minute),
        // not when a loaded machine makes it slow.
        std::vector<std::string> argv = {"curl", "-s", "-S", "--speed-limit", "1", "--speed-time", "60", "--user",
                                         std::string(kUser) + ":" + kPassword};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The whole session is one -c script. cmd:fail-exit makes lftp stop at the first command that
    // fails and exit with an error, so the exit code speaks for every command in the script and
    // not just for the last.
    ProcessResult lftp(const std::string &script)
    {
        return runProcess({"lftp", "-c",
                           "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 300; set cmd:fail-exit yes; "
                           "open -u " + std::string(kUser) + ",'" + kPassword + "' -p " +
                               std::to_string(server->port()) + " 127.0.0.1; " + script},
                          "", 180, dir.path());
    }

    // Python's ftplib, logged in as the account, running body.
    ProcessResult ftplib(const std::string &body)
    {
        // The body is appended at the top level of the script, so its lines start without
        // indentation and can use ftp, io and sys directly. Port, user and password travel as
        // sys.argv[1] to [3], which spares them any Python quoting.
        const std::string script = "import ftplib, io, sys\n"
                                   "ftp = ftplib.FTP()\n"
                                   "ftp.connect(\"127.0.0.1\", int(sys.argv[1]), timeout=300)\n"
                                   "ftp.login(sys.argv[2], sys.argv[3])\n" +
                                   body;
        return runProcess({"/usr/bin/python3", "-c", script, std::to_string(server->port()), kUser, kPassword});
    }

    // Members are destroyed in reverse order, so the server object goes before the folder it
    // serves. Keep dir first.
    testsupport::TempDir dir;
    std::string root;
    std::unique_ptr<FtpdProcess> server;
};

} // namespace

// Runs a download, a name listing and an upload in each of the four ways to open a data
// connection, since each one takes another command and another path through the server.
TEST_F(FtpClientsTest, CurlInEveryDataMode)
{
    makeSampleTree(dir, "Documents");
    struct Mode {
        const char *name;
        std::vector<std::string> options;
    };
    // curl tries EPSV by itself; --disable-epsv makes it use PASV. --ftp-port switches to active
    // mode, where EPRT comes first and --disable-eprt leaves PORT.
    const std::vector<Mode> modes = {
        {"EPSV", {}},
        {"PASV", {"--disable-epsv"}},
        {"EPRT", {"--ftp-port", "127.0.0.1"}},
        {"PORT", {"--ftp-port", "127.0.0.1", "--disable-eprt"}},
    };
    std::string local = dir.write("local.bin", std::string(1'500'000, 'L'));
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.name);
        auto args = mode.options;
        args.push_back(url(server->port(), "/media/blob.bin"));
        auto download = runProcess(curl(args));
        EXPECT_EQ(download.exitCode, 0) << download.err;
        // Compared with == inside EXPECT_TRUE so that a failure prints the size received and not
        // three million bytes of binary.
        EXPECT_TRUE(download.out == readFile(root + "/media/blob.bin")) << download.out.size();

        args = mode.options;
        // --list-only makes curl ask with NLST in place of LIST, so the answer must hold no
        // permission column, which the second check below looks for.
        args.insert(args.end(), {"--list-only", url(server->port(), "/docs/")});
        auto names = runProcess(curl(args));
        EXPECT_EQ(names.exitCode, 0) << names.err;
        // Bare names, one a line (curl turns the line ends of a listing into LF).
        EXPECT_NE(names.out.find("guide with spaces.md\n"), std::string::npos) << names.out;
        EXPECT_EQ(names.out.find("rw-r--r--"), std::string::npos) << names.out;

        args = mode.options;
        // The target name carries the mode, so a file left by an earlier mode cannot make a failed
        // upload look successful.
        args.insert(args.end(), {"-T", local, url(server->port(), std::string("/docs/up-") + mode.name + ".bin")});
        auto upload = runProcess(curl(args));
        EXPECT_EQ(upload.exitCode, 0) << upload.err;
        EXPECT_EQ(readFile(root + "/docs/up-" + mode.name + ".bin"), readFile(local));
    }
}

TEST_F(FtpClientsTest, CurlQuotedCommandsAndCreatedFolders)
{
    makeSampleTree(dir, "Documents");
    // curl sends the -Q commands in the order given, before the transfer, and later ones build on
    // earlier ones: MKD makes the folder that RNTO moves into, and MFMT then dates the file under
    // its new name. The URL at the end gives curl the listing it runs after them.
    auto quoted = runProcess(curl({"-Q", "MKD made/here", "-Q", "RNFR readme.txt", "-Q", "RNTO made/here/moved.txt",
                                   "-Q", "DELE docs/deep", "-Q", "MFMT 20190101000000 made/here/moved.txt",
                                   url(server->port(), "/")}));
    EXPECT_EQ(quoted.exitCode, 0) << quoted.err;
    EXPECT_EQ(readFile(root + "/made/here/moved.txt"), "read me\n");
    EXPECT_FALSE(fs::exists(root + "/readme.txt"));
    EXPECT_FALSE(fs::exists(root + "/docs/deep"));
    // 1546300800 is 2019-01-01 00:00:00 UTC, so the stamp sent with MFMT has to be taken as UTC,
    // whatever time zone the machine uses.
    EXPECT_EQ(fs::last_write_time(root + "/made/here/moved.txt"),
              fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1546300800}}));

    // A refused quoted command fails the whole call and changes nothing.
    auto refused = runProcess(curl({"-Q", "DELE /", url(server->port(), "/")}));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(fs::is_directory(root + "/made"));

    std::string local = dir.write("note.txt", "created on the way");
    auto created = runProcess(curl({"--ftp-create-dirs", "-T", local, url(server->port(), "/new/a/b/note.txt")}));
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(readFile(root + "/new/a/b/note.txt"), "created on the way");
    // The same kind of upload without --ftp-create-dirs: curl sends no MKD, and the server must
    // refuse it without making the folder on its own.
    auto without = runProcess(curl({"-T", local, url(server->port(), "/missing/note.txt")}));
    EXPECT_NE(without.exitCode, 0);
    EXPECT_FALSE(fs::exists(root + "/missing"));
}

TEST_F(FtpClientsTest, LftpMirrorsBothWaysAndPutsUnderAnotherName)
{
    makeSampleTree(dir, "Documents");
    auto down = lftp("mirror / " + dir.file("mirror-down"));
    ASSERT_EQ(down.exitCode, 0) << down.err << down.out;
    // Compares names, contents and folders at once, so a missing empty folder or a cut file fails
    // here. The hidden folder is skipped on the server's side and checked for absence on the next
    // line.
    EXPECT_EQ(tree(dir.file("mirror-down")), tree(root, {".myDoc"}));
    EXPECT_FALSE(fs::exists(dir.file("mirror-down/.myDoc")));

    makeSampleTree(dir, "upload-src");
    dir.write("upload-src/extra/more.txt", "more");
    // With -R the mirror runs from local to remote. The source is a second sample tree outside the
    // shared folder, with one more file, so it cannot be mistaken for the tree that is already
    // there.
    auto up = lftp("mirror -R " + dir.file("upload-src") + " /uploaded");
    ASSERT_EQ(up.exitCode, 0) << up.err << up.out;
    EXPECT_EQ(tree(root + "/uploaded"), tree(dir.file("upload-src")));

    std::string local = dir.write("put-me.txt", "put with another name");
    auto put = lftp("put " + local + " -o 'docs/renamed on upload.txt'");
    ASSERT_EQ(put.exitCode, 0) << put.err << put.out;
    EXPECT_EQ(readFile(root + "/docs/renamed on upload.txt"), "put with another name");
}

TEST_F(FtpClientsTest, LftpMirrorsFilesStoredWithDecomposedNames)
{
    // "e" followed by CC 81, the combining acute accent, is the decomposed form; C3 A9 below is
    // the same letter as one character. lftp asks for each file by the name it was listed under,
    // so the server has to lead the composed name back to the decomposed entry.
    dir.write("Documents/Cafe\xCC\x81.txt", "cafe");
    dir.write("Documents/Re\xCC\x81sume\xCC\x81/cv.txt", "cv");
    auto down = lftp("set file:charset utf-8; mirror / " + dir.file("down"));
    ASSERT_EQ(down.exitCode, 0) << down.err << down.out;
    // Under the names the listing gave, composed.
    EXPECT_EQ(readFile(dir.file("down/Caf\xC3\xA9.txt")), "cafe");
    EXPECT_EQ(readFile(dir.file("down/R\xC3\xA9sum\xC3\xA9/cv.txt")), "cv");
}

TEST_F(FtpClientsTest, RmdRemovesOnlyEmptyFoldersAndRecursiveRemovalStillWorks)
{
    makeSampleTree(dir, "Documents");
    // Taken before the refused RMD, so the comparison shows that the folder lost nothing, not
    // merely that it still exists.
    auto before = tree(root + "/docs");
    auto refused = runProcess(curl({"-Q", "RMD docs", url(server->port(), "/")}));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(tree(root + "/docs"), before);
    auto removed = runProcess(curl({"-Q", "RMD empty", url(server->port(), "/")}));
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_FALSE(fs::exists(root + "/empty"));

    auto rmdir = lftp("rmdir media");
    EXPECT_NE(rmdir.exitCode, 0);
    EXPECT_TRUE(fs::exists(root + "/media/blob.bin"));
    // lftp empties a folder before it removes it.
    auto recursive = lftp("rm -r docs");
    EXPECT_EQ(recursive.exitCode, 0) << recursive.err << recursive.out;
    EXPECT_FALSE(fs::exists(root + "/docs"));
    EXPECT_TRUE(fs::exists(root + "/readme.txt"));
}

TEST_F(FtpClientsTest, FtplibReachesNamesThatBeginWithASpace)
{
    dir.write("Documents/notes.txt", "plain");
    // Differs from notes.txt by the leading space alone. Were the space dropped anywhere on the
    // way, the script would read "plain" and delete the wrong file.
    dir.write("Documents/ notes.txt", "spaced");
    const char *script = R"(
got = io.BytesIO()
ftp.retrbinary("RETR  notes.txt", got.write)
ftp.storbinary("STOR  new.txt", io.BytesIO(b"stored"))
ftp.delete(" notes.txt")
ftp.quit()
sys.stdout.write(got.getvalue().decode())
)";
    auto result = ftplib(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "spaced");
    EXPECT_EQ(readFile(root + "/ new.txt"), "stored");
    EXPECT_FALSE(fs::exists(root + "/new.txt"));
    EXPECT_FALSE(fs::exists(root + "/ notes.txt"));
    EXPECT_EQ(readFile(root + "/notes.txt"), "plain");
}

// Deleting every name that NLST answers for a pattern or a name, as
// ftplib's usual loop and the ftp client's "mdelete" do, deletes the
// matching files only, names that begin with a dash included; run a second
// time, when those names are gone, it deletes nothing.
TEST_F(FtpClientsTest, DeletingWhatAPatternListsLeavesEverythingElse)
{
    // delete_listed returns quietly on a 550 and on nothing else, so any other refusal ends the
    // script with an error. In the second round each listing has to be refused, because the names
    // it matched are gone.
    const char *ftplibScript = R"(
def delete_listed(pattern):
    try:
        names = ftp.nlst(pattern)
    except ftplib.error_perm as e:
        assert str(e).startswith("550"), e
        return
    for name in names:
        ftp.delete(name)
for round in range(2):
    for pattern in ("*.tmp", "sub/*.jpg", "-old", "-l", "-x notes.txt", "-t", "-a report.doc"):
        delete_listed(pattern)
try:
    ftp.nlst("nomatch*")
    sys.exit("a pattern that matches nothing was answered")
except ftplib.error_perm as e:
    assert str(e).startswith("550"), e
ftp.quit()
)";
    // The callables capture the fixture and the script by reference, so they may run only within
    // this test. Each is called after the folder has been rebuilt.
    struct Client {
        const char *name;
        std::function<ProcessResult()> run;
    };
    const std::vector<Client> clients = {
        {"ftplib",
         [&] {
             return ftplib(ftplibScript);
         }},
        // The ftp client, with prompts off, fed its commands.
        {"ftp mdelete",
         [&] {
             const std::string deletes = "mdelete *.tmp\nmdelete sub/*.jpg\nmdelete -old\nmdelete -l\n"
                                         "mdelete \"-x notes.txt\"\nmdelete -t\nmdelete \"-a report.doc\"\n";
             return runProcess({"ftp", "-n", "-p"}, "open 127.0.0.1 " + std::to_string(server->port()) +
                                                        "\nuser " + kUser + " \"" + kPassword +
                                                        "\"\nprompt off\n" + deletes + deletes + "quit\n");
         }},
    };
    for (const auto &client : clients) {
        SCOPED_TRACE(client.name);
        // The folder is emptied and refilled for each client while the server keeps running on the
        // same path. This removes .myDoc too, which is why the tree below is compared without a
        // skip list.
        fs::remove_all(root);
        fs::create_directories(root);
        dir.write("Documents/old.tmp", "o");
        dir.write("Documents/IMG_0001.jpg", "i");
        dir.write("Documents/notes.txt", "n");
        dir.write("Documents/sub/photo.jpg", "p");
        dir.write("Documents/sub/clip.tmp", "c");
        dir.write("Documents/-old", "d");
        dir.write("Documents/-l", "l");
        dir.write("Documents/-x notes.txt", "x");
        dir.write("Documents/-t", "t");
        dir.write("Documents/-a report.doc", "a");
        dir.write("Documents/report.doc", "r");
        dir.write("Documents/photos/2019/beach.jpg", "b");
        auto result = client.run();
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(tree(root), (std::map<std::string, std::string>{{"IMG_0001.jpg", "i"},
                                                                  {"notes.txt", "n"},
                                                                  {"report.doc", "r"},
                                                                  {"photos", "/"},
                                                                  {"photos/2019", "/"},
                                                                  {"photos/2019/beach.jpg", "b"},
                                                                  {"sub", "/"},
                                                                  {"sub/clip.tmp", "c"}}))
            << result.out << result.err;
    }
}

// ftplib's loop that deletes every name MLSD gives meets "." and ".."
// first: both are refused, and only the files of the folder go.
TEST_F(FtpClientsTest, DeletingEveryNameMlsdGivesLeavesTheFolderAndEverythingAboveIt)
{
    dir.write("Documents/p/c/one.txt", "1");
    dir.write("Documents/p/c/two.txt", "2");
    dir.write("Documents/p/sibling.txt", "s");
    dir.write("Documents/p/other/kept.txt", "k");
    dir.write("Documents/top.txt", "t");
    // ftplib collects the whole MLSD answer before it yields the first name, so the control
    // connection is free for the DELE commands sent inside the loop.
    const char *script = R"(
ftp.cwd("/p/c")
refused = []
for name, facts in ftp.mlsd():
    try:
        ftp.delete(name)
    except ftplib.error_perm as e:
        assert str(e).startswith("550"), e
        refused.append(name)
ftp.quit()
sys.stdout.write(" ".join(refused))
)";
    auto result = ftplib(script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, ". ..");
    // p/c stays as an empty folder: its two files went, while the refused "." and ".." spared the
    // folder itself, its sibling and everything in p.
    EXPECT_EQ(tree(root, {".myDoc"}), (std::map<std::string, std::string>{{"p", "/"},
                                                                          {"p/c", "/"},
                                                                          {"p/sibling.txt", "s"},
                                                                          {"p/other", "/"},
                                                                          {"p/other/kept.txt", "k"},
                                                                          {"top.txt", "t"}}));
}

// wget lists each folder with "LIST -a": beside an entry named "-a" it
// still gets the whole folder.
TEST_F(FtpClientsTest, WgetRecursiveDownload)
{
    makeSampleTree(dir, "Documents");
    dir.write("Documents/-a", "named like an option");
    dir.write("Documents/docs/-a", "here too");
    // -nH keeps wget from adding a folder named after the host, so what it saves under "wget" has
    // the same relative paths as the shared folder.
    auto result = runProcess({"wget", "-q", "-r", "-nH", "--ftp-user", kUser, "--ftp-password", kPassword, "-P",
                              dir.file("wget"), url(server->port(), "/")},
                             "", 180);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(tree(dir.file("wget")), tree(root, {".myDoc"}));
}

TEST_F(FtpClientsTest, OneGigabyteUpAndDownByteForByte)
{
    std::string original = dir.file("big.bin");
    // 1073741824 bytes is 1024 * 1024 * 1024. Random data has no repeats, so a block sent twice,
    // dropped or swapped makes cmp fail, and cmp compares the files without loading them into this
    // process.
    auto made = runProcess({"sh", "-c", "head -c 1073741824 /dev/urandom > '" + original + "'"}, "", 300);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto up = runProcess(curl({"-T", original, url(server->port(), "/big.bin")}), "", 900);
    ASSERT_EQ(up.exitCode, 0) << up.err;
    EXPECT_EQ(runProcess({"cmp", original, root + "/big.bin"}).exitCode, 0);
    std::string back = dir.file("back.bin");
    auto down = runProcess(curl({"-o", back, url(server->port(), "/big.bin")}), "", 900);
    ASSERT_EQ(down.exitCode, 0) << down.err;
    EXPECT_EQ(runProcess({"cmp", original, back}).exitCode, 0);
}
