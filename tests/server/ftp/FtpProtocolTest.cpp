// The FTP server's commands as a client sees them, against ftpd-tool (the
// server's own code in a child process), with the shared folder checked on
// disk after each change.
#include "FtpTestSupport.h"

#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <filesystem>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ftptest;

namespace {

// Each test starts with a fresh folder, its own server process and one control connection that is
// already logged in. Members are destroyed in reverse order, so the client goes first, then the
// server, then the folder; the declarations have to keep that order.
class FtpProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Listing tests count on exactly these entries. Music, a.txt and "name with spaces.txt"
        // are visible and .myDoc is not, so a plain LIST of the root says "total 3", and "total 4"
        // once a test has added a folder.
        dir.mkdir("Music/Live");
        dir.write("a.txt", "hello");
        dir.write("name with spaces.txt", "spaced");
        dir.write(".myDoc/pref.plist", "settings");
        server = std::make_unique<FtpdProcess>(dir.path(), "alice", "s3cret pass");
        client = std::make_unique<FtpClient>(server->port());
        ASSERT_TRUE(client->connected());
        client->login("alice", "s3cret pass");
    }

    testsupport::TempDir dir;
    std::unique_ptr<FtpdProcess> server;
    std::unique_ptr<FtpClient> client;
};

// One command with the reply it must get. An empty text means that the code alone is checked, for
// replies whose wording does not matter to the test.
struct Step {
    std::string command;
    int code;
    std::string text; // expected full last line when not empty
};

// All steps run on the same session, so what one leaves behind (the current folder, a pending
// RNFR) counts for the next, and their order is part of the test. A mismatch is recorded and the
// run goes on. It suits commands that get a single reply and need no data connection.
void runSteps(FtpClient &client, const std::vector<Step> &steps)
{
    for (const auto &step : steps) {
        Reply r = client.command(step.command);
        EXPECT_EQ(r.code, step.code) << step.command << " -> " << r.text();
        if (!step.text.empty()) {
            EXPECT_EQ(r.text(), step.text) << step.command;
        }
    }
}

} // namespace

TEST(FtpGreeting, WelcomeThenOnlySessionCommandsBeforeLogin)
{
    testsupport::TempDir dir;
    dir.write("a.txt", "x");
    FtpdProcess server(dir.path(), "alice", "pw");
    FtpClient client(server.port());
    EXPECT_EQ(client.greeting().text(), "220 ---------- Welcome to Mordax Free ---------- ");
    // Before login, SYST and NOOP are answered, commands that touch files get 530, and an unknown
    // word gets 500 just as it would later. PWD stands on both sides of the login to show that the
    // login is what changes the answer.
    runSteps(client, {
                         {"SYST", 215, "215 UNIX Type: L8"},
                         {"NOOP", 200, "200 NOOP command successful."},
                         {"PWD", 530, ""},
                         {"LIST", 530, ""},
                         {"RETR a.txt", 530, ""},
                         {"DELE a.txt", 530, ""},
                         {"CWD /", 530, ""},
                         {"BOGUS x", 500, "500 'BOGUS': command not understood."},
                         {"USER alice", 331, ""},
                         {"PASS pw", 230, "230 User alice logged in."},
                         {"PWD", 257, "257 \"/\" is the current directory."},
                     });
    // The DELE sent before login must have done nothing beyond its 530 reply.
    EXPECT_TRUE(fs::exists(dir.file("a.txt")));
}

TEST(FtpGreeting, FeatureListAndOptions)
{
    testsupport::TempDir dir;
    FtpdProcess server(dir.path(), "alice", "pw");
    FtpClient client(server.port());
    Reply feat = client.command("FEAT");
    // The frame of a multi-line reply: the first line has "211-", each feature begins with a
    // space, and "211 " with a space ends it. The comparison is exact, so adding a feature to the
    // server means adding it here, in the same position. FEAT is asked before login, as clients
    // do.
    std::vector<std::string> expected = {"211-Extensions supported:", " MDTM", " MFMT", " SIZE", " MLSD",
                                         " PASV", " EPSV", " UTF8", "211 End"};
    EXPECT_EQ(feat.lines, expected);
    client.login("alice", "pw");
    runSteps(client, {
                         {"OPTS UTF8 ON", 502, "502 Unknown command 'UTF8'"},
                         {"TYPE I", 200, "200 Type set to I"},
                         {"TYPE A", 200, "200 Type set to A"},
                         {"STAT", 211, "211 End of Status"},
                         {"", 500, "500 '': command not understood."},
                     });
}

TEST(FtpLogin, RefusalsAreCountedAndTheThirdClosesTheConnection)
{
    testsupport::TempDir dir;
    FtpdProcess server(dir.path(), "alice", "pw");
    FtpClient client(server.port());
    // This 503 does not count as a failed login. The two wrong passwords in the loop are refusals
    // one and two and mallory is the third; if the 503 counted, the server would already have
    // closed the connection during the loop.
    EXPECT_EQ(client.command("PASS pw").code, 503); // no USER yet
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(client.command("USER alice").code, 331);
        EXPECT_EQ(client.command("PASS wrong").code, 530);
        EXPECT_EQ(client.command("PWD").code, 530);
    }
    // An unknown user gets the same 331 as a real one, and the refusal comes with PASS, so the
    // replies do not tell whether the account exists.
    EXPECT_EQ(client.command("USER mallory").code, 331);
    EXPECT_EQ(client.command("PASS pw").code, 530); // right password, wrong user
    EXPECT_TRUE(client.closedByServer());

    // Another connection starts afresh; a new USER forgets a login.
    FtpClient second(server.port());
    second.login("alice", "pw");
    // USER on a logged-in connection ends that login at once: PWD is refused before any new PASS
    // has been sent.
    EXPECT_EQ(second.command("USER alice").code, 331);
    EXPECT_EQ(second.command("PWD").code, 530);
}

TEST(FtpLogin, PasswordWithSpacesAndCommandsWaitingBehindARefusal)
{
    testsupport::TempDir dir;
    // The password has two spaces between its words, and the refused attempt below has one. A
    // server that squeezed runs of spaces would let the wrong one in.
    FtpdProcess server(dir.path(), "bob", "two  words");
    FtpClient client(server.port());
    // Commands sent right behind a refused PASS are answered after it, in
    // order.
    client.sendRaw("USER bob\r\nPASS two words\r\nNOOP\r\n");
    // The three commands arrived in a single write. Replies have to come as 331, 530, 200: NOOP
    // waits behind the refusal and is neither lost nor answered ahead of it.
    EXPECT_EQ(client.readReply().code, 331);
    EXPECT_EQ(client.readReply().code, 530);
    EXPECT_EQ(client.readReply().code, 200);
    client.login("bob", "two  words");
}

TEST_F(FtpProtocolTest, FolderNavigation)
{
    // The steps walk one session. At the root CDUP succeeds and stays there, while "CWD .." is
    // refused. A failed CWD leaves the current folder alone, which the last PWD shows after a
    // missing folder and a plain file were tried.
    runSteps(*client, {
                          {"CWD /", 250, "250 OK. Current directory is /"},
                          {"CDUP", 250, "250 CDUP command successful."},
                          {"PWD", 257, "257 \"/\" is the current directory."},
                          {"CWD ..", 550, "550 CWD failed."},
                          {"CWD Music", 250, "250 OK. Current directory is /Music"},
                          {"CWD Live", 250, "250 OK. Current directory is /Music/Live"},
                          {"CWD ..", 250, "250 OK. Current directory is /Music"},
                          {"CWD ./Live/../Live", 250, "250 OK. Current directory is /Music/Live"},
                          {"CDUP", 250, "250 CDUP command successful."},
                          {"PWD", 257, "257 \"/Music\" is the current directory."},
                          {"CWD /Music/Live", 250, ""},
                          {"CWD /nothing", 550, "550 CWD failed."},
                          {"CWD /a.txt", 550, "550 CWD failed."},
                          {"PWD", 257, "257 \"/Music/Live\" is the current directory."},
                      });
}

TEST_F(FtpProtocolTest, MakeDeleteAndRename)
{
    // MKD makes missing parents and accepts a folder that already exists, but not a path through
    // the file a.txt. Each RNTO uses up the pending RNFR whether it succeeds or not, so a retry
    // needs a new RNFR. DELE on a folder removes its contents too: "DELE x" takes b.txt and y/z
    // along.
    runSteps(*client, {
                          {"MKD x/y/z", 250, "250 MKD command successful."},
                          {"MKD x/y/z", 250, "250 MKD command successful."},
                          {"MKD a.txt/sub", 550, "550 Error a.txt/sub not exists"},
                          {"RNFR a.txt", 350, "350 RNFR command successful."},
                          {"RNTO x/b.txt", 250, "250 RNTO command successful."},
                          {"RNFR nothing", 550, "550 RNFR command failed."},
                          {"RNTO anything", 550, "550 RNTO command failed."},
                          {"RNFR x/b.txt", 350, ""},
                          {"RNTO Music", 550, "550 RNTO command failed: Folder name has been taken."},
                          {"RNTO x/b.txt", 550, "550 RNTO command failed."}, // forgotten after the first RNTO
                          {"RNFR x/b.txt", 350, ""},
                          {"RNTO name with spaces.txt", 550, "550 RNTO command failed: File name has been taken."},
                          {"DELE name with spaces.txt", 250, "250 DELE name with spaces.txt successful."},
                          {"DELE x", 250, "250 DELE x successful."},
                          {"DELE x", 550, "550 x No such file or directory."},
                          {"DELE", 501, ""},
                      });
    EXPECT_FALSE(fs::exists(dir.file("a.txt")));
    EXPECT_FALSE(fs::exists(dir.file("x")));
    EXPECT_FALSE(fs::exists(dir.file("name with spaces.txt")));
    EXPECT_TRUE(fs::is_directory(dir.file("Music/Live")));
}

TEST_F(FtpProtocolTest, SizeTimesAndModificationTimes)
{
    // MFMT takes the first word as the time and the rest of the line as the name, so a name with
    // spaces needs no quoting. Month 13, a stamp of four digits and a missing name all get 500,
    // while a well-formed command for a file that is not there gets 550.
    runSteps(*client, {
                          {"SIZE a.txt", 213, "213 5"},
                          {"SIZE /name with spaces.txt", 213, "213 6"},
                          {"SIZE nothing", 550, "550 nothing No such file or directory."},
                          {"MFMT 20200102030405 name with spaces.txt", 213,
                           "213 Modify=20200102030405; name with spaces.txt"},
                          {"MDTM name with spaces.txt", 213, "213 20200102030405"},
                          {"MDTM nothing", 550, "550 No file named nothing"},
                          {"MFMT 20201302030405 a.txt", 500, "500 Invalid MFMT command"},
                          {"MFMT 2020 a.txt", 500, "500 Invalid MFMT command"},
                          {"MFMT 20200102030405", 500, "500 Invalid MFMT command"},
                          {"MFMT 20200102030405 nothing", 550, "550 No file named nothing"},
                      });
    struct stat st{};
    ASSERT_EQ(stat(dir.file("name with spaces.txt").c_str(), &st), 0);
    // 1577934245 is 2020-01-02 03:04:05 UTC. Reading the time from disk proves that it was really
    // set, and as UTC, which the MDTM reply alone would not show if both commands shifted it by
    // the same amount.
    EXPECT_EQ(st.st_mtime, 1577934245);
}

TEST_F(FtpProtocolTest, ListingsInEveryForm)
{
    dir.mkdir("empty");
    auto [listReply, list] = client->retrieve("LIST -la");
    EXPECT_EQ(listReply.code, 226);
    // The number counts the entries listed and is no size in blocks: a.txt, "name with
    // spaces.txt", Music and the new folder "empty" make 4, with .myDoc left out.
    EXPECT_EQ(list.rfind("total 4\r\n", 0), 0u) << list;
    // Group 1 is the type letter, group 3 the size and group 5 the name, which may hold spaces
    // because it runs to the end of the line. Group 4 accepts either a clock time or a year.
    std::regex line(R"(^([d-])(rwxr-xr-x|rw-r--r--)     0 +\S+ +\S+ +(\d+) [A-Z][a-z]{2} \d\d (\d\d:\d\d|\d{4}) (.+)$)");
    std::map<std::string, std::string> sizes;
    std::istringstream lines(list.substr(list.find("\r\n") + 2));
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // Type letter and size joined: "-5" below means a plain file of five bytes, not a negative
        // number. Entry lines must end in a bare LF, unlike the total line, since a '\r' left by
        // getline would keep "a.txt" from being found.
        sizes[m[5]] = m[1].str() + m[3].str();
    }
    EXPECT_EQ(sizes["a.txt"], "-5");
    EXPECT_EQ(sizes["name with spaces.txt"], "-6");
    EXPECT_EQ(sizes.count("Music"), 1u);
    EXPECT_EQ(sizes.count(".myDoc"), 0u);

    auto [nlstReply, names] = client->retrieve("NLST", true);
    EXPECT_EQ(nlstReply.code, 226);
    std::set<std::string> nameSet;
    std::istringstream nl(names);
    for (std::string l; std::getline(nl, l);) {
        ASSERT_FALSE(l.empty());
        // NLST, in contrast to the entries of LIST, ends each name with CR LF. The '\r' is
        // required here and then cut off before the name goes into the set.
        ASSERT_EQ(l.back(), '\r');
        nameSet.insert(l.substr(0, l.size() - 1));
    }
    EXPECT_EQ(nameSet, (std::set<std::string>{"a.txt", "name with spaces.txt", "Music", "empty"}));

    ASSERT_EQ(client->command("CWD empty").code, 250);
    // An empty folder is a successful listing with nothing in it, and NLST below answers an empty
    // text in the same way. Neither may be mistaken for a missing name, which gets 550.
    EXPECT_EQ(client->retrieve("LIST").second, "total 0\r\n");
    auto [mlsdReply, mlsd] = client->retrieve("MLSD");
    EXPECT_EQ(mlsdReply.code, 226);
    // MLSD gives the folder itself as cdir and its parent as pdir even when there is nothing else
    // to list, in this order and with LF line ends.
    EXPECT_TRUE(std::regex_match(mlsd, std::regex(R"(type=cdir;modify=\d{14}; \.\ntype=pdir;modify=\d{14}; \.\.\n)")))
        << mlsd;
    EXPECT_EQ(client->retrieve("NLST").second, "");

    auto [mlsdRoot, rootFacts] = client->retrieve("MLSD /");
    EXPECT_NE(rootFacts.find("type=file;size=5;modify="), std::string::npos);
    EXPECT_NE(rootFacts.find("; name with spaces.txt\n"), std::string::npos);
    EXPECT_NE(rootFacts.find("type=dir;modify="), std::string::npos);
    EXPECT_EQ(rootFacts.find(".myDoc"), std::string::npos);
    // No data connection has been opened for this command, and the answer is still 550 and not
    // 425: the name is checked first.
    EXPECT_EQ(client->command("MLSD /nothing").code, 550);

    Reply mlst = client->command("MLST /a.txt");
    ASSERT_EQ(mlst.code, 250);
    // MLST answers on the control connection: an opening line, one line of facts that begins with
    // a space, and the closing 250 line. The path comes back as it was asked for, with its slash.
    ASSERT_EQ(mlst.lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(mlst.lines[1], std::regex(R"( type=file;size=5;modify=\d{14}; /a\.txt)")))
        << mlst.lines[1];
    EXPECT_EQ(client->command("MLST nothing").code, 550);
    EXPECT_EQ(client->command("NOOP").code, 200); // nothing left over from MLST
}

namespace {

// The names a listing answers: every line of NLST, or the last column of
// every line of LIST after its "total N" line (which must count them).
std::set<std::string> listedNames(const std::string &text, bool longForm)
{
    // Being a set, it ignores the order of the listing. Duplicates collapse in it, so for LIST the
    // count check at the end also fails when a name is listed twice.
    std::set<std::string> names;
    std::istringstream lines(text);
    std::size_t count = 0;
    bool first = true;
    // The flag is cleared in the loop's own step, which the continue below still passes through,
    // so only the opening line is taken as the total.
    for (std::string l; std::getline(lines, l); first = false) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        if (longForm && first) {
            EXPECT_EQ(l.rfind("total ", 0), 0u) << l;
            count = std::stoul(l.substr(6));
            continue;
        }
        if (longForm) {
            std::istringstream fields(l);
            std::string field;
            // Skips the eight columns before the name: mode, links, owner, group, size, month,
            // day, and time or year. The rest of the line is then read in one go, which keeps the
            // spaces inside "-x notes.txt".
            for (int i = 0; i < 8; ++i)
                fields >> field;
            std::getline(fields >> std::ws, field);
            l = field;
        }
        names.insert(l);
    }
    if (longForm) {
        EXPECT_EQ(count, names.size()) << text;
    }
    return names;
}

} // namespace

TEST(FtpListingArguments, NlstAndListAnswerExactlyWhatTheArgumentSelects)
{
    testsupport::TempDir dir;
    dir.write("old.tmp", "o");
    dir.write("IMG_0001.jpg", "i");
    dir.write("notes.txt", "n");
    dir.write("sub/photo.jpg", "p");
    dir.write("sub/clip.tmp", "c");
    // Names that read like options of ls.
    dir.write("-old", "d");
    dir.write("-l", "l");
    dir.write("-x notes.txt", "x");
    dir.write("report.doc", "r");
    dir.write("-a", "a");
    FtpdProcess server(dir.path(), "alice", "pw");
    FtpClient client(server.port());
    client.login("alice", "pw");

    using Names = std::set<std::string>;
    // The whole folder, names that look like options included. It is the expected answer for LIST
    // whenever its argument holds nothing but options.
    const Names root = {"old.tmp", "IMG_0001.jpg", "notes.txt", "sub", "-old", "-l", "-x notes.txt", "report.doc",
                        "-a"};
    // One argument with the answer that each of the two commands must give. Both are kept side by
    // side because they differ on purpose: "-a" names an entry for NLST and is an option for LIST.
    struct Case {
        std::string argument;
        std::optional<Names> nlst; // nothing: refused with 550
        std::optional<Names> list;
    };
    // NLST names each entry so that it reaches it from the current folder;
    // LIST of a folder shows the bare names, as "ls -l" does.
    const std::vector<Case> cases = {
        {"", root, root},
        {"*.tmp", Names{"old.tmp"}, Names{"old.tmp"}},
        {"IMG_*", Names{"IMG_0001.jpg"}, Names{"IMG_0001.jpg"}},
        {"sub", Names{"sub/photo.jpg", "sub/clip.tmp"}, Names{"photo.jpg", "clip.tmp"}},
        {"sub/*.jpg", Names{"sub/photo.jpg"}, Names{"sub/photo.jpg"}},
        {"nomatch*", std::nullopt, std::nullopt},
        // NLST takes no options: its argument is a name or a pattern, and a
        // name that is not there answers 550 whatever its first character,
        // so a client deleting what it is answered ("mdelete -t" once "-t"
        // is gone) deletes nothing. LIST takes every leading word that
        // begins with "-" for options of ls, whatever entries exist, and
        // lists the rest of the line: "LIST -a" is the folder, beside an
        // entry "-a" too.
        {"-la", std::nullopt, root},
        {"-la sub", std::nullopt, Names{"photo.jpg", "clip.tmp"}},
        {"-a -t *.[tj][mp]?", std::nullopt, Names{"old.tmp", "IMG_0001.jpg"}},
        {"-t", std::nullopt, root},
        {"-a report.doc", std::nullopt, Names{"report.doc"}},
        {"-a", Names{"-a"}, root},
        {"-ltr", std::nullopt, root},
        {"-lh", std::nullopt, root},
        {"-lS", std::nullopt, root},
        {"-old", Names{"-old"}, root},
        {"-l", Names{"-l"}, root},
        {"-x notes.txt", Names{"-x notes.txt"}, Names{"notes.txt"}},
        {"-la -old", std::nullopt, root},
        {"-l -a", std::nullopt, root},
        {"-*", Names{"-old", "-l", "-x notes.txt", "-a"}, root},
        {"-draft", std::nullopt, root},
        {"-rf", std::nullopt, root},
        // "--" ends the options of LIST: what follows is a name.
        {"-- -l", std::nullopt, Names{"-l"}},
        {"-la -- -x notes.txt", std::nullopt, Names{"-x notes.txt"}},
        {"sub/photo.jpg", Names{"sub/photo.jpg"}, Names{"sub/photo.jpg"}},
        {"missing", std::nullopt, std::nullopt},
        {"sub/nomatch*", std::nullopt, std::nullopt},
        {"missing/*", std::nullopt, std::nullopt},
    };
    // All cases run on one session, so a reply left over from one would upset the next. As an
    // example, "-a -t *.[tj][mp]?" for LIST drops two options and keeps a pattern that fits "tmp"
    // and "jpg", which gives old.tmp and IMG_0001.jpg but not sub.
    for (const auto &c : cases) {
        for (const std::string command : {"NLST", "LIST"}) {
            const std::string line = c.argument.empty() ? command : command + " " + c.argument;
            SCOPED_TRACE(line);
            // A reference into the case, empty when the command must be refused. The reply code is
            // checked before it is dereferenced, so a refusal never reaches the comparison of
            // names.
            const auto &expected = command == "NLST" ? c.nlst : c.list;
            auto [reply, text] = client.retrieve(line);
            if (!expected) {
                EXPECT_EQ(reply.code, 550) << reply.text();
                continue;
            }
            ASSERT_EQ(reply.code, 226) << reply.text();
            EXPECT_EQ(listedNames(text, command == "LIST"), *expected) << text;
        }
    }
    // From a subfolder, a pattern is taken there, and a path upwards is kept.
    ASSERT_EQ(client.command("CWD sub").code, 250);
    EXPECT_EQ(listedNames(client.retrieve("NLST *.jpg").second, false), Names{"photo.jpg"});
    // The pattern keeps its "../" in each answer, so a client can pass the name straight back in a
    // command from where it stands. report.doc does not fit "*.txt", so two names remain.
    EXPECT_EQ(listedNames(client.retrieve("NLST ../*.txt").second, false), (Names{"../notes.txt", "../-x notes.txt"}));
    EXPECT_EQ(client.command("NOOP").code, 200); // nothing left over
}

// Each name is composed on its own: one that is no valid UTF-8 goes out as
// it is stored, and the others are still listed composed.
TEST_F(FtpProtocolTest, DecomposedNamesAreListedComposed)
{
    dir.write("Cafe\xCC\x81.txt", "x"); // "e" + combining acute accent
    dir.write("Re\xCC\x81sume\xCC\x81/cv.txt", "cv");
    // The second pass adds a name with the lone byte EF, which is not valid UTF-8. A server that
    // converted the whole listing in one piece would fail on it and send the other names
    // decomposed, so the same checks run with and without it.
    for (bool besideLatin1 : {false, true}) {
        if (besideLatin1)
            dir.write("na\xEFve.txt", "latin-1"); // no valid UTF-8
        for (const char *command : {"LIST", "NLST", "MLSD"}) {
            SCOPED_TRACE(std::string(command) + (besideLatin1 ? " beside a Latin-1 name" : ""));
            auto [reply, text] = client->retrieve(command);
            EXPECT_NE(text.find("Caf\xC3\xA9.txt"), std::string::npos) << text;
            EXPECT_NE(text.find("R\xC3\xA9sum\xC3\xA9"), std::string::npos) << text;
            // The combining accent must not appear anywhere in the listing, which rules out that
            // an entry is sent in both forms.
            EXPECT_EQ(text.find("\xCC\x81"), std::string::npos) << text;
            EXPECT_EQ(text.find("na\xEFve.txt") != std::string::npos, besideLatin1) << text;
        }
    }
}

TEST_F(FtpProtocolTest, TransfersNeedADataConnection)
{
    for (const char *command : {"LIST", "NLST", "MLSD", "RETR a.txt", "STOR new.txt"})
        EXPECT_EQ(client->command(command).code, 425) << command;
    // STOR without a data connection must be refused before anything is created, so no empty file
    // stays behind.
    EXPECT_FALSE(fs::exists(dir.file("new.txt")));
    // A data connection serves one transfer only.
    EXPECT_EQ(client->retrieve("RETR a.txt").second, "hello");
    // The transfer just before used up its data connection, so the next command is back at 425
    // until a new one is announced.
    EXPECT_EQ(client->command("LIST").code, 425);
}

TEST_F(FtpProtocolTest, DownloadsOfEveryBlockShape)
{
    // The lengths are zero, exactly 1,024,000 and 2,500,000 bytes. In pieces of 1,024,000 the
    // second ends on a full piece, and the third takes two full ones and a rest of 452,000.
    std::string exactBlock(1'024'000, 'b');
    std::string severalBlocks;
    // The letters repeat every 26 bytes, and 1,024,000 leaves 16 when divided by 26, so a piece of
    // that size sent twice or skipped shifts the alphabet and fails the comparison.
    for (int i = 0; i < 2'500'000; ++i)
        severalBlocks += char('a' + i % 26);
    writeFile(dir.file("empty.bin"), "");
    writeFile(dir.file("block.bin"), exactBlock);
    writeFile(dir.file("blocks.bin"), severalBlocks);
    struct Case {
        const char *name;
        std::string bytes;
    };
    for (const auto &c : std::vector<Case>{{"empty.bin", ""}, {"block.bin", exactBlock}, {"blocks.bin", severalBlocks}}) {
        auto [reply, bytes] = client->retrieve(std::string("RETR ") + c.name);
        EXPECT_EQ(reply.text(), "226 Transfer complete.") << c.name;
        EXPECT_TRUE(bytes == c.bytes) << c.name << " got " << bytes.size() << " bytes";
    }
    // A folder is refused by name with 550 although no data connection is open, where an existing
    // file would get 425.
    EXPECT_EQ(client->command("RETR Music").code, 550); // a folder
    EXPECT_EQ(client->command("RETR nothing").text(), "550 nothing No such file or directory.");
    auto [spaced, bytes] = client->retrieve("RETR name with spaces.txt");
    EXPECT_EQ(bytes, "spaced");
}

TEST_F(FtpProtocolTest, ListingAskedBeforeTheClientConnectsArrivesOnConnect)
{
    Reply pasv = client->command("PASV");
    ASSERT_EQ(pasv.code, 227);
    int h1, h2, h3, h4, p1, p2;
    // All six numbers must be read, since the port is built from the last two: 195 and 80, for
    // instance, stand for 195 * 256 + 80 = 50000.
    ASSERT_EQ(sscanf(pasv.text().c_str() + pasv.text().find('('), "(%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2),
              6);
    EXPECT_EQ(pasv.text().substr(0, pasv.text().find('(')), "227 Entering Passive Mode ");
    EXPECT_EQ((std::vector<int>{h1, h2, h3, h4}), (std::vector<int>{127, 0, 0, 1}));
    // The 150 arrives although nobody has connected to the passive port yet. The server has to
    // hold the listing until the connection below is made, then send it and close.
    EXPECT_EQ(client->command("NLST").code, 150);
    int data = FtpClient::connectTo(uint16_t(p1 * 256 + p2));
    ASSERT_GE(data, 0);
    std::string names = FtpClient::readAll(data);
    close(data);
    EXPECT_NE(names.find("a.txt\r\n"), std::string::npos);
    EXPECT_EQ(client->readReply().code, 226);
}

TEST_F(FtpProtocolTest, UploadsLandWhereNamedAndKeepTheCurrentFolder)
{
    ASSERT_EQ(client->command("CWD Music").code, 250);
    EXPECT_EQ(client->store("STOR Live/song.mp3", "la la").text(), "226 Transfer complete.");
    EXPECT_EQ(readFile(dir.file("Music/Live/song.mp3")), "la la");
    // The upload went into Live, and the session must still stand in /Music: a path given to STOR
    // does not change the current folder.
    EXPECT_EQ(client->command("PWD").text(), "257 \"/Music\" is the current directory.");

    EXPECT_EQ(client->store("STOR /a.txt", "replaced").code, 226);
    EXPECT_EQ(readFile(dir.file("a.txt")), "replaced");
    struct stat st{};
    ASSERT_EQ(stat(dir.file("a.txt").c_str(), &st), 0);
    // 0044 is read permission for group and others. Looking for both bits catches an upload that
    // keeps the narrower mode of a temporary file.
    EXPECT_EQ(st.st_mode & 0044, 0044u) << "an uploaded file is readable like any other";

    // STOR does not make folders, unlike MKD. The next check makes sure that the file was not
    // dropped into the current folder under the last part of its path either.
    EXPECT_EQ(client->store("STOR new folder/x.txt", "x").code, 553); // folder part missing
    EXPECT_FALSE(fs::exists(dir.file("Music/x.txt")));
    // Bytes that differ from block to block, so that a block written twice or
    // out of order shows.
    std::string varied;
    // i * 31 alone would repeat every 253 bytes; i / 1000 moves the pattern on by one every
    // thousand bytes. Byte 999 is 103 and byte 1000 is 135, where the plain pattern would give
    // 134.
    for (uint32_t i = 0; i < 3'000'000; ++i)
        varied += char((i / 1000 + i * 31u) % 253u);
    EXPECT_EQ(client->store("STOR name with spaces.bin", varied).code, 226);
    EXPECT_TRUE(readFile(dir.file("Music/name with spaces.bin")) == varied);
    // An upload that closes without sending a byte is complete, and leaves a file of size zero.
    EXPECT_EQ(client->store("STOR empty.txt", "").code, 226);
    EXPECT_EQ(fs::file_size(dir.file("Music/empty.txt")), 0u);
}

TEST_F(FtpProtocolTest, AnUploadThatCannotBeMovedIntoPlaceIsReportedAsFailed)
{
    dir.mkdir("gone");
    int data = client->openPassive();
    ASSERT_GE(data, 0);
    // The 150 has to come first: with the folder already missing, STOR would be refused at once
    // with 553 and the failure at the end of the transfer would not be reached.
    EXPECT_EQ(client->command("STOR gone/file.bin").code, 150);
    fs::remove_all(dir.file("gone")); // the target folder disappears meanwhile
    FtpClient::writeAll(data, "payload");
    close(data);
    // All bytes arrived, but they cannot be put in place, so the reply must not be 226. The server
    // must not bring the removed folder back either, and the session stays usable.
    EXPECT_EQ(client->readReply().code, 451);
    EXPECT_FALSE(fs::exists(dir.file("gone")));
    EXPECT_EQ(client->command("NOOP").code, 200);
}

TEST_F(FtpProtocolTest, ActiveModeConnectsBackToTheClient)
{
    // One listening socket serves the three transfers below. Each of them still needs its own
    // PORT, EPRT or LPRT, because an announced address is good for one transfer.
    auto [listenFd, port] = FtpClient::listenActive();
    // The port goes out as two numbers, high byte first: 50000 becomes 195,80.
    EXPECT_EQ(client->command("PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256)).text(),
              "200 PORT command successful.");
    EXPECT_EQ(client->command("RETR a.txt").code, 150);
    int data = FtpClient::acceptOne(listenFd);
    ASSERT_GE(data, 0);
    EXPECT_EQ(FtpClient::readAll(data), "hello");
    close(data);
    EXPECT_EQ(client->readReply().code, 226);

    EXPECT_EQ(client->command("EPRT |1|127.0.0.1|" + std::to_string(port) + "|").text(),
              "200 EPRT command successful.");
    EXPECT_EQ(client->command("STOR active.txt").code, 150);
    data = FtpClient::acceptOne(listenFd);
    FtpClient::writeAll(data, "sent back");
    close(data);
    EXPECT_EQ(client->readReply().code, 226);
    EXPECT_EQ(readFile(dir.file("active.txt")), "sent back");

    // The LPRT form counts its parts: family 4, then 4 address bytes, then 2 port bytes.
    EXPECT_EQ(client->command("LPRT 4,4,127,0,0,1,2," + std::to_string(port / 256) + "," + std::to_string(port % 256))
                  .text(),
              "200 LPRT command successful.");
    EXPECT_EQ(client->command("NLST").code, 150);
    data = FtpClient::acceptOne(listenFd);
    EXPECT_NE(FtpClient::readAll(data).find("active.txt"), std::string::npos);
    close(data);
    EXPECT_EQ(client->readReply().code, 226);
    close(listenFd);

    // Each of these is malformed in its own way: no argument, too few numbers, 300 where a byte is
    // expected, a port that is no number, no port part, and an unknown protocol number 3. Which
    // 5xx code comes back is left open.
    for (const char *bad : {"PORT", "PORT 1,2,3", "PORT 127,0,0,1,300,1", "EPRT", "EPRT |1|127.0.0.1|x|",
                            "LPRT 4,4,127,0,0,1", "EPRT |3|127.0.0.1|2000|"})
        EXPECT_GE(client->command(bad).code, 500) << bad;
}

TEST_F(FtpProtocolTest, AClientThatDropsADownloadGetsOneFinalReply)
{
    // 30 MB is meant to be more than the socket buffers take in at once, so the server is still
    // sending when the client goes away.
    writeFile(dir.file("big.bin"), std::string(30'000'000, 'q'));
    int data = client->openPassive();
    ASSERT_GE(data, 0);
    EXPECT_EQ(client->command("RETR big.bin").code, 150);
    char buf[1000];
    // Reading at least one byte proves that the download has begun before the connection is
    // dropped.
    ASSERT_GT(read(data, buf, sizeof buf), 0);
    close(data); // gone before the end
    Reply final = client->readReply();
    // Both codes are accepted, since the end seen by the server depends on timing. What counts is
    // a single final reply: a second one would be read as the answer to NOOP below.
    EXPECT_TRUE(final.code == 426 || final.code == 226) << final.text();
    // Exactly one: the next reply belongs to the next command.
    EXPECT_EQ(client->command("NOOP").code, 200);
    EXPECT_EQ(client->retrieve("RETR a.txt").second, "hello");
}

// A file cut short while it is sent (another program truncating it) is no
// whole download: the transfer ends with a failure reply, never with
// "226 Transfer complete." after the bytes the file still had. The cut
// comes while the server is at most a few socket buffers into the file.
TEST_F(FtpProtocolTest, AFileCutShortWhileItIsSentEndsTheTransferAsFailed)
{
    const std::string path = dir.file("cut.bin");
    writeFile(path, "");
    // 256 << 20 is 268,435,456 bytes. The file is a hole that reads as zeros, so the size costs
    // neither disk space nor time.
    ASSERT_EQ(::truncate(path.c_str(), 256 << 20), 0); // sparse: nothing written
    int data = client->openPassive();
    ASSERT_GE(data, 0);
    EXPECT_EQ(client->command("RETR cut.bin").code, 150);
    std::string first(1 << 20, '\0');
    // MSG_WAITALL waits for the full first mebibyte, so the transfer is certainly under way when
    // the file is cut to 64 MiB on the next line.
    ASSERT_EQ(::recv(data, first.data(), first.size(), MSG_WAITALL), ssize_t(first.size()));
    ASSERT_EQ(::truncate(path.c_str(), 64 << 20), 0);
    const std::string rest = FtpClient::readAll(data);
    close(data);
    // Nothing beyond the new end of 67,108,864 bytes may be sent; padding the transfer up to the
    // old size would exceed this limit.
    EXPECT_LE(first.size() + rest.size(), size_t(64 << 20));
    Reply final = client->readReply();
    EXPECT_EQ(final.code, 451) << final.text();
    // The session goes on.
    EXPECT_EQ(client->retrieve("RETR a.txt").second, "hello");
}

// ABOR sent as a line, as urgent data (Python's ftplib) or after the Telnet
// interrupt and data mark as urgent data (the ftp client), with nothing
// running, during a download and during an upload: every command gets its
// reply, in order, and the session goes on.
TEST(FtpAbort, EveryCommandGetsItsReplyInOrderHoweverAborIsSent)
{
    testsupport::TempDir dir;
    {
        // More than every buffer between the server and a client that reads
        // nothing holds, so the download is still running.
        std::ofstream big(dir.file("big.bin"), std::ios::binary);
        const std::string block(1 << 20, 'b');
        for (int i = 0; i < 32; ++i)
            big << block;
    }
    FtpdProcess server(dir.path(), "alice", "pw");
    FtpClient client(server.port());
    client.login("alice", "pw");

    struct Way {
        const char *name;
        std::function<void(FtpClient &)> send;
    };
    const std::vector<Way> ways = {
        {"a line", [](FtpClient &c) { c.sendRaw("ABOR\r\n"); }},
        {"urgent data", [](FtpClient &c) { c.sendUrgent("ABOR\r\n"); }},
        {"Telnet IP and DM as urgent data",
         [](FtpClient &c) {
             // FF F4 is the Telnet interrupt, FF F2 the data mark, here split so that its first
             // byte is the last of the urgent data and its second opens the normal stream. The
             // literal "\xf2" stands apart from "ABOR" because A and B are hex digits and would be
             // taken into the escape.
             c.sendUrgent("\xff\xf4\xff");
             c.sendRaw("\xf2" "ABOR\r\n");
         }},
    };
    enum class Running { Nothing, Download, Upload };
    for (const auto &way : ways) {
        // Nine combinations run on one session, so each also checks that the one before it left no
        // stray reply and no transfer behind.
        for (Running running : {Running::Nothing, Running::Download, Running::Upload}) {
            SCOPED_TRACE(std::string(way.name) + (running == Running::Nothing    ? ", nothing running"
                                                  : running == Running::Download ? ", during RETR"
                                                                                 : ", during STOR"));
            int data = -1;
            if (running == Running::Download) {
                data = client.openPassive();
                ASSERT_GE(data, 0);
                ASSERT_EQ(client.command("RETR big.bin").code, 150);
            } else if (running == Running::Upload) {
                data = client.openPassive();
                ASSERT_GE(data, 0);
                ASSERT_EQ(client.command("STOR partial.bin").code, 150);
                // The data connection stays open after these bytes, so the server cannot take the
                // upload for finished. ABOR is what ends it.
                FtpClient::writeAll(data, "the first bytes of a file");
            }
            way.send(client);
            // With nothing running, ABOR gets a single 500. With a transfer running there are two
            // replies in a fixed order: 426 for the transfer and then 226 for ABOR itself.
            if (running == Running::Nothing) {
                EXPECT_EQ(client.readReply().text(), "500 'ABOR': command not understood.");
            } else {
                EXPECT_EQ(client.readReply().text(), "426 Connection closed; transfer aborted.");
                EXPECT_EQ(client.readReply().text(), "226 ABOR command successful.");
            }
            // Closed only after both replies have been read, so it is the ABOR that ended the
            // transfer and not the client hanging up.
            if (data >= 0)
                close(data);
            // PWD has a reply of its own kind, so a surplus or missing answer to ABOR shows here
            // as a wrong code.
            Reply pwd = client.command("PWD");
            EXPECT_EQ(pwd.code, 257) << pwd.text();
            EXPECT_FALSE(fs::exists(dir.file("partial.bin"))) << "an aborted upload was stored";
        }
    }
    EXPECT_EQ(client.command("NOOP").code, 200); // nothing left over
}

TEST_F(FtpProtocolTest, QuitSaysGoodbyeAndCloses)
{
    Reply quit = client->command("QUIT");
    // No transfer took place on this session, hence zero bytes and zero files. The hyphen marks a
    // reply of several lines, whose last line is the goodbye.
    EXPECT_EQ(quit.lines.front(), "221- Data traffic for this session was 0 bytes in 0 files");
    EXPECT_EQ(quit.text(), "221 Thank you for using the FTP service on localhost.");
    EXPECT_TRUE(client->closedByServer());
}

// A QUIT that arrives while a transfer runs waits for it: the upload whose
// bytes have all been sent is stored and answered, the download is sent
// whole, and only then come the goodbye and the close.
TEST(FtpQuit, ATransferRunningAtQuitIsFinishedAndAnsweredFirst)
{
    testsupport::TempDir dir;
    std::string big(20'000'000, '\0');
    // The same kind of pattern as in the client tests: a period of 251 bytes, so that pieces out
    // of place show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919u) % 251u);
    writeFile(dir.file("big.bin"), big);
    FtpdProcess server(dir.path(), "alice", "pw");

    enum class Kind { Store, Retrieve };
    struct Case {
        const char *name;
        Kind kind;
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"STOR 10 KB", Kind::Store, 10'000},
        {"STOR 2 MB", Kind::Store, 2'000'000},
        {"RETR 20 MB", Kind::Retrieve, big.size()},
    };
    // Each case runs twice, with QUIT sent while the transfer may still be running and with QUIT
    // sent after its 226. A new connection is needed every time, because QUIT ends the session.
    for (const auto &c : cases) {
        for (const bool quitAtOnce : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quitAtOnce ? ", QUIT at once" : ", QUIT after the 226"));
            FtpClient client(server.port());
            client.login("alice", "pw");
            int data = client.openPassive();
            ASSERT_GE(data, 0);
            // Empty in the second round, so the sendRaw calls below add nothing there and QUIT is
            // sent later through command().
            const std::string quit = quitAtOnce ? "QUIT\r\n" : "";
            std::string received;
            if (c.kind == Kind::Store) {
                ASSERT_EQ(client.command("STOR up.bin").code, 150);
                // The data connection is closed before QUIT goes out. All bytes have left the
                // client by then, but the server may not have read them yet, and it must not drop
                // them.
                FtpClient::writeAll(data, big.substr(0, c.size));
                close(data);
                client.sendRaw(quit);
            } else {
                // The command and the QUIT in one write.
                client.sendRaw("RETR big.bin\r\n" + quit);
                EXPECT_EQ(client.readReply().code, 150);
                received = FtpClient::readAll(data);
                close(data);
            }
            // The transfer's own reply has to come before the goodbye, in both rounds.
            Reply done = client.readReply();
            EXPECT_EQ(done.text(), "226 Transfer complete.");
            Reply goodbye = quitAtOnce ? client.readReply() : client.command("QUIT");
            EXPECT_EQ(goodbye.text(), "221 Thank you for using the FTP service on localhost.");
            EXPECT_TRUE(client.closedByServer());
            if (c.kind == Kind::Store) {
                EXPECT_TRUE(readFile(dir.file("up.bin")) == big.substr(0, c.size)) << "the upload was not stored whole";
                // Removed so that the next upload has to create the file again and cannot pass on
                // the strength of this one.
                fs::remove(dir.file("up.bin"));
            } else {
                EXPECT_EQ(received.size(), big.size());
                EXPECT_TRUE(received == big) << "the download differs";
            }
        }
    }
}

TEST_F(FtpProtocolTest, RmdRemovesOnlyAnEmptyFolder)
{
    dir.mkdir("empty");
    dir.mkdir("also empty");
    dir.write("full/keep.txt", "keep");
    // Each 550 names its reason: not empty, not a folder, not there. XRMD is the same command and
    // is reported as RMD. The second "RMD empty" shows that the first really removed the folder,
    // and a missing argument gets 501.
    runSteps(*client, {
                          {"RMD full", 550, "550 full: Directory not empty."},
                          {"XRMD full", 550, "550 full: Directory not empty."},
                          {"RMD a.txt", 550, "550 a.txt: Not a directory."},
                          {"RMD nothing", 550, "550 nothing No such file or directory."},
                          {"RMD", 501, ""},
                          {"RMD empty", 250, "250 RMD empty successful."},
                          {"RMD empty", 550, "550 empty No such file or directory."},
                          {"XRMD also empty", 250, "250 RMD also empty successful."},
                      });
    EXPECT_EQ(readFile(dir.file("full/keep.txt")), "keep");
    EXPECT_TRUE(fs::exists(dir.file("a.txt")));
    EXPECT_FALSE(fs::exists(dir.file("empty")));
    EXPECT_FALSE(fs::exists(dir.file("also empty")));
    // DELE still removes a folder with what it holds.
    EXPECT_EQ(client->command("DELE full").code, 250);
    EXPECT_FALSE(fs::exists(dir.file("full")));
}

namespace {

// Relative path -> contents ("/" for a folder) of everything below folder.
std::map<std::string, std::string> treeOf(const std::string &folder)
{
    // Keyed by relative path with the contents as value, so comparing one snapshot before and one
    // after catches anything removed, moved or overwritten, the hidden settings folder included.
    std::map<std::string, std::string> result;
    for (auto &e : fs::recursive_directory_iterator(folder))
        result[fs::relative(e.path(), folder).string()] = e.is_directory() ? "/" : readFile(e.path().string());
    return result;
}

} // namespace

// Nothing a client names by dots is removed, replaced or moved, nor the
// current folder or a folder above it by any spelling: a client deleting
// every name MLSD gives ("." and ".." come first) keeps the folder it
// stands in and everything beside it.
TEST_F(FtpProtocolTest, DotsAndTheFoldersAClientStandsInAreNeverRemovedReplacedOrMoved)
{
    dir.write("p/c/file.txt", "f");
    dir.write("p/c/sub/inner.txt", "i");
    dir.write("p/sibling.txt", "s");
    dir.write("p/other/kept.txt", "k");
    dir.write("Cafe\xCC\x81/in/x.txt", "x"); // stored decomposed
    // Taken before the first command. The refused commands are checked against it twice below, so
    // a refusal that still changed something fails the test.
    const auto before = treeOf(dir.path());
    ASSERT_EQ(client->command("CWD /p/c").code, 250);
    std::vector<Step> refused;
    for (const std::string line : {"DELE .", "DELE ..", "DELE sub/..", "DELE ./", "DELE ../c", "DELE /p", "DELE /",
                                   "DELE ../other/.", "RMD .", "RMD ..", "RMD sub/..", "RNFR ..", "RNFR .",
                                   "MKD .", "MKD ..", "MKD sub/..", "STOR ..", "STOR ."}) {
        // The argument is everything after the first space, because the reply must repeat it just
        // as it was typed: "DELE sub/.." is answered "550 sub/..: Permission denied."
        const std::string argument = line.substr(line.find(' ') + 1);
        refused.push_back({line, 550, "550 " + argument + ": Permission denied."});
    }
    runSteps(*client, refused);
    // The RNTO to ".." is refused and also drops the pending RNFR, so the next RNTO fails for lack
    // of one even though its name would be fine.
    runSteps(*client, {
                          {"RNFR file.txt", 350, ""},
                          {"RNTO ..", 550, "550 ..: Permission denied."},
                          {"RNTO elsewhere.txt", 550, "550 RNTO command failed."}, // the refusal forgot the RNFR
                      });
    EXPECT_EQ(treeOf(dir.path()), before);
    // The same folder by another spelling is the same folder.
    ASSERT_EQ(client->command("CWD /Cafe\xCC\x81/in").code, 250);
    // The session stands in the folder by its decomposed name, and these commands spell it
    // composed. Comparing the spellings byte by byte would miss that both mean the same folder.
    runSteps(*client, {
                          {"DELE /Caf\xC3\xA9", 550, "550 /Caf\xC3\xA9: Permission denied."},
                          {"RNFR ../../Caf\xC3\xA9/in", 550, "550 ../../Caf\xC3\xA9/in: Permission denied."},
                      });
    EXPECT_EQ(treeOf(dir.path()), before);
    // What lies below or beside is the client's to change.
    ASSERT_EQ(client->command("CWD /p/c").code, 250);
    // Order matters here: RMD takes an empty folder only, so inner.txt has to go before sub. The
    // new name moved.txt is relative, so the sibling ends up in /p/c.
    runSteps(*client, {
                          {"DELE sub/inner.txt", 250, ""},
                          {"RMD sub", 250, ""},
                          {"DELE ../other", 250, ""},
                          {"RNFR ../sibling.txt", 350, ""},
                          {"RNTO moved.txt", 250, ""},
                      });
    EXPECT_FALSE(fs::exists(dir.file("p/c/sub")));
    EXPECT_FALSE(fs::exists(dir.file("p/other")));
    EXPECT_EQ(readFile(dir.file("p/c/moved.txt")), "s");
}

TEST_F(FtpProtocolTest, ANameBeginningWithASpaceIsAFileOfItsOwn)
{
    dir.write("notes.txt", "plain");
    // The two contents differ in length, 7 against 5, so the SIZE reply alone tells which of the
    // files was meant.
    dir.write(" notes.txt", "spaced!");
    // One space separates the command from its argument; the second belongs
    // to the name.
    EXPECT_EQ(client->retrieve("RETR  notes.txt").second, "spaced!");
    EXPECT_EQ(client->command("SIZE  notes.txt").text(), "213 7");
    EXPECT_EQ(client->store("STOR  notes.txt", "replaced").code, 226);
    EXPECT_EQ(readFile(dir.file(" notes.txt")), "replaced");
    EXPECT_EQ(readFile(dir.file("notes.txt")), "plain");
    EXPECT_EQ(client->command("DELE  notes.txt").code, 250);
    EXPECT_FALSE(fs::exists(dir.file(" notes.txt")));
    EXPECT_EQ(readFile(dir.file("notes.txt")), "plain");
    // The spaced file is gone now. The name must be reported as missing and must not fall back to
    // notes.txt.
    EXPECT_EQ(client->command("DELE  notes.txt").code, 550);
    EXPECT_EQ(client->command("MKD  lead").code, 250);
    EXPECT_TRUE(fs::is_directory(dir.file(" lead")));
    EXPECT_FALSE(fs::exists(dir.file("lead")));
}

TEST_F(FtpProtocolTest, NamesStoredDecomposedAreReachedByTheNameTheListingShows)
{
    // CC 81 is the accent as a character of its own after the "e"; C3 A9 is the accented letter in
    // one. Files are written in the first form and asked for in the second, which is the one a
    // listing shows.
    const std::string decomposedFile = "Cafe\xCC\x81.txt", composedFile = "Caf\xC3\xA9.txt";
    const std::string decomposedFolder = "Re\xCC\x81sume\xCC\x81", composedFolder = "R\xC3\xA9sum\xC3\xA9";
    dir.write(decomposedFile, "cafe");
    dir.write(decomposedFolder + "/cv.txt", "cv");
    dir.write("gone" + decomposedFile, "x");
    dir.write("up" + decomposedFile, "old");

    auto [reply, names] = client->retrieve("NLST");
    ASSERT_NE(names.find(composedFile + "\r\n"), std::string::npos) << names;
    // The composed name has to work for each kind of command: SIZE answers 4 for "cafe", a folder
    // is found in the middle of a path, and RNFR moves the decomposed file itself, whose old name
    // is gone afterwards.
    runSteps(*client, {
                          {"SIZE " + composedFile, 213, "213 4"},
                          {"MDTM " + composedFile, 213, ""},
                          {"SIZE /" + composedFolder + "/cv.txt", 213, "213 2"},
                          {"CWD " + composedFolder, 250, "250 OK. Current directory is /" + composedFolder},
                          {"CWD /", 250, ""},
                          {"DELE gone" + composedFile, 250, ""},
                          {"RNFR " + composedFile, 350, ""},
                          {"RNTO renamed.txt", 250, ""},
                      });
    EXPECT_EQ(client->retrieve("RETR " + composedFolder + "/cv.txt").second, "cv");
    EXPECT_FALSE(fs::exists(dir.file("gone" + decomposedFile)));
    EXPECT_FALSE(fs::exists(dir.file(decomposedFile)));
    EXPECT_EQ(readFile(dir.file("renamed.txt")), "cafe");
    // An upload under the shown name replaces the file it stands for instead
    // of adding a second entry that lists under the same name.
    EXPECT_EQ(client->store("STOR up" + composedFile, "new").code, 226);
    EXPECT_EQ(readFile(dir.file("up" + decomposedFile)), "new");
    // No second file in composed form may appear; the new contents went into the entry that was
    // there.
    EXPECT_FALSE(fs::exists(dir.file("up" + composedFile)));

    // Exact bytes come first when both forms are on disk.
    dir.write("both" + composedFile, "composed");
    dir.write("both" + decomposedFile, "decomposed");
    // With both forms on disk, each name opens the file stored under exactly its bytes, so neither
    // hides the other.
    EXPECT_EQ(client->retrieve("RETR both" + composedFile).second, "composed");
    EXPECT_EQ(client->retrieve("RETR both" + decomposedFile).second, "decomposed");
}

// The server keeps what it learnt of a folder's decomposed names between
// commands: every change made beside it (by the application, another
// process) is seen by the next command, whatever its kind; with a watch on
// the folder, and by the folder's times alone when no watch can be had.
TEST(FtpDecomposedNames, AreFoundAfterEveryChangeMadeBesideTheServer)
{
    // The same changes are played through twice, each time with a new folder and server. The
    // --unwatched-names option selects the second way of noticing them.
    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "no watch to be had");
        testsupport::TempDir d;
        FtpdProcess server(d.path(), "alice", "pw",
                           watched ? std::vector<std::string>{} : std::vector<std::string>{"--unwatched-names"});
        FtpClient c(server.port());
        ASSERT_TRUE(c.connected());
        c.login("alice", "pw");
        const std::string decomposed = "Cafe\xCC\x81.txt", composed = "Caf\xC3\xA9.txt";
        const std::string otherDecomposed = "Nai\xCC\x88ve.txt", otherComposed = "Na\xC3\xAFve.txt";
        d.mkdir("f");
        // Each call is a new command on the same session, so a wrong answer here means that
        // something learnt earlier was used after it had become out of date.
        auto size = [&](const std::string &name) { return c.command("SIZE f/" + name).text(); };
        // Asked while the folder is still empty, so the server has already looked into it and has
        // to notice that the file created next is new.
        EXPECT_EQ(size(composed), "550 f/" + composed + " No such file or directory.");
        d.write("f/" + decomposed, "1234"); // created
        EXPECT_EQ(size(composed), "213 4");
        fs::rename(d.file("f/" + decomposed), d.file("f/" + otherDecomposed)); // moved within
        EXPECT_EQ(size(composed), "550 f/" + composed + " No such file or directory.");
        EXPECT_EQ(size(otherComposed), "213 4");
        fs::rename(d.file("f/" + otherDecomposed), d.file(otherDecomposed)); // moved out
        EXPECT_EQ(size(otherComposed), "550 f/" + otherComposed + " No such file or directory.");
        fs::rename(d.file(otherDecomposed), d.file("f/" + decomposed)); // moved in
        EXPECT_EQ(size(composed), "213 4");
        fs::remove(d.file("f/" + decomposed)); // removed
        EXPECT_EQ(size(composed), "550 f/" + composed + " No such file or directory.");
        // Two names swapped in one step (as "mv --exchange" does), in one
        // folder and across two: each name still leads to what it holds now.
        auto exchange = [&](const std::string &a, const std::string &b) {
            // RENAME_EXCHANGE swaps the two entries in one step. No name appears or disappears, so
            // a check for new or missing names would not notice the change.
            return ::renameat2(AT_FDCWD, d.file(a).c_str(), AT_FDCWD, d.file(b).c_str(), RENAME_EXCHANGE);
        };
        // Three different sizes make the swaps traceable. In f the names start at 4 and 2 and in g
        // at 6. After the first swap f holds 2 and 4; after the second, f's other name gives 6 and
        // g's gives 4.
        d.write("f/" + decomposed, "1234");
        d.write("f/" + otherDecomposed, "12");
        d.write("g/" + otherDecomposed, "123456");
        EXPECT_EQ(size(composed), "213 4");
        EXPECT_EQ(size(otherComposed), "213 2");
        EXPECT_EQ(c.command("SIZE g/" + otherComposed).text(), "213 6");
        ASSERT_EQ(exchange("f/" + decomposed, "f/" + otherDecomposed), 0) << std::strerror(errno);
        EXPECT_EQ(size(composed), "213 2");
        EXPECT_EQ(size(otherComposed), "213 4");
        ASSERT_EQ(exchange("f/" + otherDecomposed, "g/" + otherDecomposed), 0) << std::strerror(errno);
        EXPECT_EQ(size(otherComposed), "213 6");
        EXPECT_EQ(c.command("SIZE g/" + otherComposed).text(), "213 4");
        fs::remove(d.file("f/" + decomposed));
        fs::remove(d.file("f/" + otherDecomposed));
        // The folder itself replaced by another of the same name.
        d.write("f/" + decomposed, "12");
        // Makes the server look into the old folder before it is removed. The new folder has the
        // same path but is another one, with other names in it, and nothing learnt of the old may
        // be used.
        EXPECT_EQ(size(composed), "213 2");
        fs::remove_all(d.file("f"));
        d.write("f/" + otherDecomposed, "123");
        EXPECT_EQ(size(composed), "550 f/" + composed + " No such file or directory.");
        EXPECT_EQ(size(otherComposed), "213 3");
        // Uploads under the shown name still replace the entry they stand for.
        EXPECT_EQ(c.store("STOR f/" + otherComposed, "new").code, 226);
        EXPECT_EQ(readFile(d.file("f/" + otherDecomposed)), "new");
        EXPECT_FALSE(fs::exists(d.file("f/" + otherComposed)));
    }
}

TEST_F(FtpProtocolTest, NamesWithControlCharactersAreRefusedSoNoListingIsForged)
{
    // A line feed followed by fact text would be a made-up entry in MLSD.
    const std::string forged = "evil\ntype=file;size=1;modify=20200101000000; forged.txt";
    // The flag tells whether the command needs a data connection. Those go through store(), the
    // others through command().
    struct Case {
        std::string command;
        bool data;
    };
    const std::vector<Case> cases = {
        {"STOR " + forged, true},     {"STOR cr\rname.txt", true}, {"STOR tab\tname.txt", true},
        {"MKD " + forged, false},     {"MKD sub/new\ndir", false},  {"MKD bell\x07", false},
    };
    // The forbidden character is a line feed, a carriage return, a tab or a bell, in a file or a
    // folder name and also in the last part of a path. All get the same 553, and the reply does
    // not repeat the name.
    for (const auto &c : cases) {
        Reply r = c.data ? client->store(c.command, "payload") : client->command(c.command);
        EXPECT_EQ(r.text(), "553 File name not allowed.") << c.command;
    }
    EXPECT_EQ(client->command("RNFR a.txt").code, 350);
    EXPECT_EQ(client->command("RNTO " + forged).text(), "553 File name not allowed.");
    EXPECT_EQ(client->command("RNTO b.txt").code, 550) << "the refused RNTO forgets the RNFR as any other";
    EXPECT_EQ(readFile(dir.file("a.txt")), "hello");

    // The whole folder is compared, not just the refused names, so a leftover such as the "sub" of
    // "MKD sub/new\ndir" would show too. Sorting is needed because the iterator gives no fixed
    // order.
    std::vector<std::string> onDisk;
    for (auto &e : fs::recursive_directory_iterator(dir.path()))
        onDisk.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::string>{".myDoc", ".myDoc/pref.plist", "Music", "Music/Live", "a.txt",
                                                "name with spaces.txt"}));
    auto [mlsdReply, facts] = client->retrieve("MLSD");
    EXPECT_EQ(facts.find("forged.txt"), std::string::npos) << facts;
    // Still usable after the refusals.
    EXPECT_EQ(client->store("STOR plain.txt", "fine").code, 226);
    EXPECT_EQ(readFile(dir.file("plain.txt")), "fine");
}

TEST_F(FtpProtocolTest, NamesCarryingTheStagingMarkAreRefusedAndLookAlikesAreTheClientsOwn)
{
    // A server on a container whose staging mark is known: its writes under
    // way carry the mark, and no client may reach or make such a name.
    testsupport::TempDir home;
    const std::string mark = "5a5a5a5a0f0f0f0f";
    // Has to be on disk before the server below is started with this home folder.
    home.write("Library/Staging.mark", mark + "\n");
    // The fixture's connection belongs to the first server, so it is closed before that server is
    // replaced, and a new one is logged in afterwards.
    client.reset();
    server = std::make_unique<FtpdProcess>(dir.path(), "alice", "s3cret pass", std::vector<std::string>{"--home", home.path()});
    client = std::make_unique<FtpClient>(server->port());
    ASSERT_TRUE(client->connected());
    client->login("alice", "s3cret pass");

    // The refused form: a leading dot, the name, ".tmp-", the 16 digits of the mark and 16 more.
    const std::string staged = ".draft.txt.tmp-" + mark + "0123456789abcdef";
    struct Case {
        std::string command;
        bool data;
    };
    const std::vector<Case> cases = {
        {"STOR " + staged, true},
        {"STOR Music/" + staged, true},
        {"MKD .pics.tmp-" + mark + "fedcba9876543210", false},
        {"MKD Music/.pics.tmp-" + mark + "0123456789abcdef/inner", false},
    };
    // Refused for files and folders alike, and wherever the marked name stands in the path: at the
    // root, inside Music, or as a parent in front of "inner".
    for (const auto &c : cases) {
        Reply r = c.data ? client->store(c.command, "payload") : client->command(c.command);
        EXPECT_EQ(r.code, 553) << c.command;
    }
    EXPECT_EQ(client->command("RNFR a.txt").code, 350);
    EXPECT_EQ(client->command("RNTO " + staged).code, 553);
    EXPECT_EQ(readFile(dir.file("a.txt")), "hello");

    std::vector<std::string> onDisk;
    for (auto &e : fs::recursive_directory_iterator(dir.path()))
        onDisk.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<std::string>{".myDoc", ".myDoc/pref.plist", "Music", "Music/Live", "a.txt",
                                                "name with spaces.txt"}));
    // Names of the same form without the mark (a file another program
    // staged, an archive's entry) are the client's own: kept and listed.
    for (const std::string name : {".draft.txt.tmp-0123456789abcdef", ".x.tmp-ffffffffffffffff0123456789abcdef",
                                   ".draft.txt.tmp-0123", "draft.txt.tmp-0123456789abcdef"}) {
        // The look-alikes miss the form in different ways: no mark, another 16 digits in its
        // place, too few digits, or no leading dot. SIZE shows that they can be reached again
        // after the upload.
        EXPECT_EQ(client->store("STOR " + name, "mine").code, 226) << name;
        EXPECT_EQ(readFile(dir.file(name)), "mine") << name;
        EXPECT_EQ(client->command("SIZE " + name).code, 213) << name;
    }
}

TEST_F(FtpProtocolTest, NamesOnDiskWithLineBreaksNeverReachAReplyOrAListingLine)
{
    // Files made by something other than this server (an unpacked archive).
    const std::string lf = "evil\ntype=file;size=1;modify=20200101000000; forged.txt";
    const std::string cr = "car\rriage.txt";
    const std::string crlf = "both\r\n-rw-r--r-- 1 x x 1 Jan 01 2020 forged.txt";
    for (const auto &name : {lf, cr, crlf})
        dir.write(name, "odd");
    // The entries that fit on one line. The three odd files must be missing from LIST, NLST and
    // MLSD, and none of them may add a line that looks like an entry.
    const std::set<std::string> listable = {"a.txt", "name with spaces.txt", "Music"};

    // Every listing names exactly the entries that can be listed.
    auto namesIn = [](const std::string &listing, const std::function<std::string(const std::string &)> &nameOf) {
        std::set<std::string> names;
        std::istringstream lines(listing);
        for (std::string l; std::getline(lines, l);) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            names.insert(nameOf(l));
        }
        return names;
    };
    auto [listReply, list] = client->retrieve("LIST");
    EXPECT_EQ(listReply.code, 226);
    // A line that does not have eight columns and a name is kept as "unparsed: ..." and not
    // dropped, so half of a broken name makes the comparison fail and shows up in its output.
    auto listed = namesIn(list.substr(list.find("\r\n") + 2), [](const std::string &l) {
        std::smatch m;
        return std::regex_match(l, m, std::regex(R"(^\S+ +\S+ +\S+ +\S+ +\S+ +\S+ +\S+ +\S+ (.*)$)")) ? m[1].str()
                                                                                                   : "unparsed: " + l;
    });
    EXPECT_EQ(listed, listable) << list;
    // The total must leave out the unlisted names as well: 3, although the folder holds six
    // visible entries.
    EXPECT_EQ(list.rfind("total 3\r\n", 0), 0u) << list;
    auto [nlstReply, nlst] = client->retrieve("NLST");
    EXPECT_EQ(nlstReply.code, 226);
    EXPECT_EQ(namesIn(nlst, [](const std::string &l) { return l; }), listable) << nlst;
    auto [mlsdReply, mlsd] = client->retrieve("MLSD");
    EXPECT_EQ(mlsdReply.code, 226);
    auto facts = namesIn(mlsd, [](const std::string &l) { return l.substr(l.find("; ") + 2); });
    facts.erase(".");
    facts.erase("..");
    EXPECT_EQ(facts, listable) << mlsd;

    // Commands naming them: every reply is whole lines, each a reply line or
    // (inside a multi-line reply) a line that begins with a space.
    std::vector<std::string> commands;
    // DELE comes last for each name, because the commands before it need the file to be there
    // still.
    for (const auto &name : {lf, cr, crlf})
        for (const char *word : {"MLST ", "SIZE ", "MDTM ", "RETR ", "RMD ", "XYZZY ", "DELE "})
            commands.push_back(word + name);
    commands.push_back("XY\nZZY a.txt");
    commands.push_back("XY\rZZY a.txt");
    for (const auto &line : commands) {
        // One line may lead to more than one reply, as a CR LF inside a name splits it into two
        // commands. The NOOP behind it marks the end: replies are read until its answer has come.
        client->sendRaw(line + "\r\nNOOP\r\n");
        std::vector<std::string> lines;
        for (;;) {
            Reply r = client->readReply();
            // Code 0 stands for no reply. Stopping here keeps the loop from waiting for a NOOP
            // answer that will not come.
            ASSERT_NE(r.code, 0) << line;
            lines.insert(lines.end(), r.lines.begin(), r.lines.end());
            if (r.text() == "200 NOOP command successful.")
                break;
        }
        for (const auto &l : lines) {
            EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << line;
            // A line is either three digits followed by a space or hyphen, or begins with a space.
            // The rest of a name that spilled onto a line of its own would match neither.
            EXPECT_TRUE(std::regex_match(l, std::regex(R"(^(\d{3}[ -].*| .*)$)"))) << line << " -> " << l;
        }
    }
    // DELE still removed the files it could name in one line.
    EXPECT_FALSE(fs::exists(dir.file(lf)));
    EXPECT_FALSE(fs::exists(dir.file(cr)));
    EXPECT_TRUE(fs::exists(dir.file(crlf))) << "a CR LF ends the command line inside the name";
}

TEST_F(FtpProtocolTest, PwdDoublesEveryQuoteSoFtplibReadsTheExactPath)
{
    // Quotes inside a name, a nested folder whose whole name is one quote, and two quotes side by
    // side. In the reply q""q has to be written with four quotes, or ftplib would give back a
    // shorter path.
    const std::vector<std::string> folders = {"say \"hi\" there", "say \"hi\" there/\"", "q\"\"q"};
    for (const auto &folder : folders)
        dir.mkdir(folder);
    const char *script = R"(
import ftplib, sys
ftp = ftplib.FTP()
ftp.connect('127.0.0.1', int(sys.argv[1]))
ftp.login(sys.argv[2], sys.argv[3])
for folder in sys.argv[4:]:
    ftp.cwd('/' + folder)
    sys.stdout.write(ftp.pwd() + '\n')
ftp.quit()
)";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, std::to_string(server->port()), "alice",
                                     "s3cret pass"};
    // The folders are passed as separate arguments from sys.argv[4] on, so their quotes need no
    // escaping in the script. The parent "say "hi" there" is made before the folder inside it, and
    // the answers come back in this same order.
    argv.insert(argv.end(), folders.begin(), folders.end());
    auto result = runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string expected;
    for (const auto &folder : folders)
        expected += "/" + folder + "\n";
    EXPECT_EQ(result.out, expected);
}
