// Command lines of the remote commands: the parts of an entry URL, the
// absolute "CWD" at the head of every FTP list, SFTP quoting, and refusal of
// line breaks and of anything but an octal mode before a command is built.
#include "remote/FtpCommandLines.h"
#include "remote/RemoteError.h"

#include <gtest/gtest.h>

using namespace ftpcommands;

// Checks the functions that turn an entry URL into FTP command lists and SFTP command lines,
// comparing strings without any server. A URL is split by partsOfEntryURL, the parts go to a
// builder, and the text that comes back is compared exactly. The builders share one contract: on
// success they return a value and leave the error empty, on refusal they return nothing and fill
// in the error passed to them.
TEST(CommandLinesTest, EntryURLIsSplitIntoPathParentAndName)
{
    struct Case {
        std::string url, urlPath, parentURL, parentPath, name;
    } cases[] = {
        {"ftp://h/a b/c", "/a b/c", "ftp://h/a b/", "/a b", "c"},
        // Entry paths hold names as sent: a "%41" in a name is not "A".
        {"ftp://h/100%41/c%20d/", "/100%41/c%20d", "ftp://h/100%41/", "/100%41", "c%20d"},
        {"sftp://127.0.0.1:22/top", "/top", "sftp://127.0.0.1:22/", "/", "top"},
        {"ftps://h/x/y/z.txt", "/x/y/z.txt", "ftps://h/x/y/", "/x/y", "z.txt"},
    };
    for (const auto &c : cases) {
        auto parts = partsOfEntryURL(c.url);
        ASSERT_TRUE(parts) << c.url;
        EXPECT_EQ(parts->urlPath, c.urlPath) << c.url;
        EXPECT_EQ(parts->parentURL, c.parentURL) << c.url;
        EXPECT_EQ(parts->parentPath, c.parentPath) << c.url;
        EXPECT_EQ(parts->name, c.name) << c.url;
    }
    // These URLs name no entry: no path, only the root, no scheme, or a last component of "..".
    // The answer is an empty optional, so a caller must test it before dereferencing.
    for (const char *bad : {"ftp://h", "ftp://h/", "no scheme/a", "ftp://h/a/.."})
        EXPECT_FALSE(partsOfEntryURL(bad)) << bad;

    // Folder URLs, the root included, for the target of a move.
    EXPECT_EQ(folderURLPath("ftp://h/"), "/");
    // A host without a path counts as the root folder here, although partsOfEntryURL refuses the
    // same URL as an entry.
    EXPECT_EQ(folderURLPath("ftp://h"), "/");
    EXPECT_EQ(folderURLPath("sftp://h:22/srv/a b/"), "/srv/a b");
    EXPECT_FALSE(folderURLPath("no scheme"));
}

TEST(CommandLinesTest, EveryFtpListStartsWithCwdToTheAbsoluteParent)
{
    const auto e = *partsOfEntryURL("ftp://h/p q/n");
    platform::OptError err;
    // The root path and the entry's parent are joined: "/home/u" and "/p q" give "/home/u/p q",
    // while the root "/" adds nothing. The name then stands alone, relative to the folder just
    // entered, and its spaces need no quoting.
    EXPECT_EQ(*ftpCreateFolder("/home/u", e, &err), (std::vector<std::string>{"CWD /home/u/p q", "MKD n"}));
    EXPECT_EQ(*ftpDeleteFile("/", e, &err), (std::vector<std::string>{"CWD /p q", "DELE n"}));
    EXPECT_EQ(*ftpRemoveFolder("/", e, &err), (std::vector<std::string>{"CWD /p q", "RMD n"}));
    EXPECT_EQ(*ftpRename("/", e, "m", &err), (std::vector<std::string>{"CWD /p q", "RNFR n", "RNTO m"}));
    // A root path that ends in a slash must not double it: "/home/u/" and "/p q" still give
    // "/home/u/p q".
    EXPECT_EQ(*ftpChmod("/home/u/", e, "644", &err), (std::vector<std::string>{"CWD /home/u/p q", "SITE CHMOD 644 n"}));
    // A move into the root of a server whose root folder path is "/" names
    // the target with two leading slashes.
    EXPECT_EQ(*ftpMove("/", e, "/", &err), (std::vector<std::string>{"CWD /p q", "RNFR n", "RNTO //n"}));
    // The RNTO target is absolute because the CWD has already left the root: "/home/u" + "/q" +
    // "/n".
    EXPECT_EQ(*ftpMove("/home/u", e, "/q", &err), (std::vector<std::string>{"CWD /home/u/p q", "RNFR n", "RNTO /home/u/q/n"}));
    EXPECT_FALSE(err);
}

TEST(CommandLinesTest, SftpPathsAreQuotedWithQuotesAndBackslashesEscaped)
{
    const auto e = *partsOfEntryURL("sftp://h/d/a \"b\"");
    platform::OptError err;
    EXPECT_EQ(*sftpCreateFolder(e, &err), "mkdir \"/d/a \\\"b\\\"\"");
    EXPECT_EQ(*sftpDelete(e, false, &err), "rm \"/d/a \\\"b\\\"\"");
    EXPECT_EQ(*sftpDelete(e, true, &err), "rmdir \"/d/a \\\"b\\\"\"");
    // Only the last component is replaced, so the parent "/d" stays, and the backslash of the new
    // name is doubled.
    EXPECT_EQ(*sftpRename(e, "c\\d", &err), "rename \"/d/a \\\"b\\\"\" \"/d/c\\\\d\"");
    EXPECT_EQ(*sftpMove(e, "/t", &err), "rename \"/d/a \\\"b\\\"\" \"/t/a \\\"b\\\"\"");
    EXPECT_EQ(*sftpChmod(e, "0755", &err), "chmod 0755 \"/d/a \\\"b\\\"\"");
    EXPECT_FALSE(err);
}

TEST(CommandLinesTest, LineBreaksNeverReachACommand)
{
    const auto good = *partsOfEntryURL("ftp://h/p/n");
    // The explicit length 3 keeps the NUL byte; built from the literal alone, the string would end
    // after "a" and be acceptable.
    for (const std::string &bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        // The parts are altered after parsing, so the refusal has to come from the builders and
        // not from partsOfEntryURL.
        auto badEntry = good;
        badEntry.urlPath = "/p/" + bad;
        badEntry.name = bad;
        platform::OptError err;
        EXPECT_FALSE(ftpCreateFolder("/", badEntry, &err));
        ASSERT_TRUE(err);
        EXPECT_EQ(err->domain, "SMB");
        EXPECT_EQ(err->code, kRemoteErrorUnsafeCommand);
        // Without the reset, the error of the previous call would satisfy the next check.
        err.reset();
        EXPECT_FALSE(ftpRename("/", good, bad, &err));
        EXPECT_TRUE(err);
        err.reset();
        EXPECT_FALSE(sftpRename(good, bad, &err));
        EXPECT_TRUE(err);
        err.reset();
        EXPECT_FALSE(sftpDelete(badEntry, false, &err));
        EXPECT_TRUE(err);
        err.reset();
        EXPECT_FALSE(ftpMove("/", good, "/q" + bad, &err));
        EXPECT_TRUE(err);
    }
}

TEST(CommandLinesTest, OnlyOneToFourOctalDigitsAreAMode)
{
    const auto e = *partsOfEntryURL("ftp://h/p/n");
    for (const char *ok : {"7", "644", "0755", "1777"})
        EXPECT_TRUE(isValidMode(ok)) << ok;
    for (const char *bad : {"", "8", "64a", "12345", "644 x", "u+x", "644\nDELE n", "-1", " 644"}) {
        EXPECT_FALSE(isValidMode(bad)) << bad;
        platform::OptError err;
        EXPECT_FALSE(ftpChmod("/", e, bad, &err)) << bad;
        ASSERT_TRUE(err) << bad;
        EXPECT_EQ(err->code, kRemoteErrorUnsafeCommand);
        EXPECT_EQ(err->localizedDescription, "The permission mode must be one to four octal digits");
        err.reset();
        EXPECT_FALSE(sftpChmod(e, bad, &err)) << bad;
        EXPECT_TRUE(err) << bad;
    }
}
