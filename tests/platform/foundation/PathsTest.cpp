/*
 * Pins down the exact text that the platform::path functions return, mainly at the edges: root,
 * empty strings, doubled or trailing slashes, and names that begin or end with a dot. Functions of
 * one argument run through checkTable, those of two through BinaryCase tables, and the rest
 * through single expectations. The paths are plain text and need not exist on disk. The tilde test
 * changes HOME for the process and puts it back at its end.
 */
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace path = platform::path;

namespace {

struct UnaryCase {
    const char *input;
    const char *expected;
};

// Takes a plain function pointer, so a function under test must accept a string_view and return a
// std::string by value. The name is passed along for the failure message, since the pointer cannot
// supply it.
void checkTable(const char *name, std::string (*fn)(std::string_view), std::initializer_list<UnaryCase> cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(fn(c.input), c.expected) << name << "(\"" << c.input << "\")";
}

TEST(Paths, LastPathComponent)
{
    // Trailing slashes are dropped before the last component is taken, so "scratch///" gives
    // "scratch". A path made of slashes alone still answers "/".
    checkTable("lastPathComponent", path::lastPathComponent,
               {{"/tmp/scratch.tiff", "scratch.tiff"},
                {"/tmp/scratch", "scratch"},
                {"/tmp/", "tmp"},
                {"scratch///", "scratch"},
                {"a//b", "b"},
                {"/", "/"},
                {"//", "/"},
                {"", ""},
                {"plain", "plain"}});
}

TEST(Paths, PathExtensionComesOnlyFromTheLastComponent)
{
    // A dot at the start of a name marks no extension: ".bashrc" has none, while ".scratch.tiff"
    // has "tiff". Dots in a parent directory do not count either, as "/x.y/z" shows.
    checkTable("pathExtension", path::pathExtension,
               {{"/tmp/scratch.tiff", "tiff"},
                {"a.tar.gz", "gz"},
                {".scratch.tiff", "tiff"},
                {"/tmp/.bashrc", ""},
                {".bashrc", ""},
                {"/x.y/z", ""},
                {"/tmp/", ""},
                {"/scratch.tiff/", "tiff"},
                {"/scratch..tiff", "tiff"},
                {"name.", ""},
                {"..", ""},
                {"/", ""},
                {"", ""}});
}

TEST(Paths, DeletingPathExtension)
{
    // One extension goes at a time, so "a.tar.gz" becomes "a.tar". ".tiff" stays whole, and a
    // trailing slash goes even when there is no extension to delete.
    checkTable("stringByDeletingPathExtension", path::stringByDeletingPathExtension,
               {{"/tmp/scratch.tiff", "/tmp/scratch"},
                {"/tmp/", "/tmp"},
                {"scratch.bundle/", "scratch"},
                {"scratch..tiff", "scratch."},
                {".tiff", ".tiff"},
                {"a.tar.gz", "a.tar"},
                {"/x.y/z", "/x.y/z"},
                {"/", "/"},
                {"", ""}});
}

TEST(Paths, DeletingLastPathComponent)
{
    // The root is its own parent, while a single relative name has an empty one. In "/tmp/" the
    // trailing slash goes first, which leaves "/tmp" and so the parent "/".
    checkTable("stringByDeletingLastPathComponent", path::stringByDeletingLastPathComponent,
               {{"/tmp/scratch.tiff", "/tmp"},
                {"/tmp/lock/", "/tmp"},
                {"/tmp/", "/"},
                {"/tmp", "/"},
                {"/", "/"},
                {"scratch.tiff", ""},
                {"a/b//", "a"},
                {"//a", "/"},
                {"", ""}});
}

TEST(Paths, StandardizingRemovesDotsAndResolvesParentsTextually)
{
    // In "/a/b/../../.." the first two parents lead up to the root and the third has no effect
    // there. "./" answers "." so that a path that was not empty does not become empty.
    checkTable("stringByStandardizingPath", path::stringByStandardizingPath,
               {{"/a/./b", "/a/b"},
                {"/a/b/../c", "/a/c"},
                {"/a/b/../../..", "/"},
                {"/..", "/"},
                {"//a//b/", "/a/b"},
                {"a/./b/", "a/b"},
                {"a/../b", "a/../b"}, // relative parents cannot be resolved
                {"./", "."},
                {"", ""}});
}

struct BinaryCase {
    const char *base;
    const char *argument;
    const char *expected;
};

TEST(Paths, AppendingPathComponentJoinsWithOneSlash)
{
    // Slashes are trimmed on both sides of the joint: "/tmp//" with "/a/" gives "/tmp/a". An empty
    // base adds no slash, which would turn a relative path into an absolute one. An empty
    // component still tidies the base, so "/tmp/" becomes "/tmp".
    for (const auto &c : std::initializer_list<BinaryCase>{{"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
                                                           {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
                                                           {"/", "scratch.tiff", "/scratch.tiff"},
                                                           {"", "scratch.tiff", "scratch.tiff"},
                                                           {"/tmp//", "/a/", "/tmp/a"},
                                                           {"/tmp/", "", "/tmp"},
                                                           {"/", "", "/"},
                                                           {"", "", ""},
                                                           {"a", "b/c", "a/b/c"}})
        EXPECT_EQ(path::stringByAppendingPathComponent(c.base, c.argument), c.expected)
            << "(\"" << c.base << "\", \"" << c.argument << "\")";
}

TEST(Paths, AppendingPathExtension)
{
    // The base comes back without an extension when it has no name to carry one ("/" and "") or
    // when the extension is empty or contains a slash. A trailing slash is dropped first, so
    // "/tmp/" becomes "/tmp.tiff".
    for (const auto &c : std::initializer_list<BinaryCase>{{"/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff"},
                                                           {"/tmp/", "tiff", "/tmp.tiff"},
                                                           {"/tmp/scratch.", "tiff", "/tmp/scratch..tiff"},
                                                           {"scratch", "tiff", "scratch.tiff"},
                                                           {"a", "", "a"},
                                                           {"/", "tiff", "/"},
                                                           {"", "tiff", ""},
                                                           {"a", "b/c", "a"}})
        EXPECT_EQ(path::stringByAppendingPathExtension(c.base, c.argument), c.expected)
            << "(\"" << c.base << "\", \"" << c.argument << "\")";
}

TEST(Paths, PathComponents)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(path::pathComponents("tmp/scratch"), (V{"tmp", "scratch"}));
    EXPECT_EQ(path::pathComponents("/tmp/scratch"), (V{"/", "tmp", "scratch"}));
    // A trailing slash yields a final "/" component, just as a leading one yields the first. The
    // bare root below still gives a single entry, and doubled leading slashes count once.
    EXPECT_EQ(path::pathComponents("/tmp/scratch/"), (V{"/", "tmp", "scratch", "/"}));
    EXPECT_EQ(path::pathComponents("a/b/"), (V{"a", "b", "/"}));
    EXPECT_EQ(path::pathComponents("//tmp"), (V{"/", "tmp"}));
    EXPECT_EQ(path::pathComponents("/"), (V{"/"}));
    EXPECT_EQ(path::pathComponents(""), V{});
}

TEST(Paths, IsAbsolutePath)
{
    EXPECT_TRUE(path::isAbsolutePath("/a"));
    EXPECT_TRUE(path::isAbsolutePath("/"));
    // A leading tilde counts as absolute before it has been expanded.
    EXPECT_TRUE(path::isAbsolutePath("~/a"));
    EXPECT_FALSE(path::isAbsolutePath("a/b"));
    EXPECT_FALSE(path::isAbsolutePath("./a"));
    EXPECT_FALSE(path::isAbsolutePath(""));
}

TEST(Paths, TildeExpandsToHome)
{
    const char *saved = std::getenv("HOME");
    // Copied before setenv, which may invalidate the text that saved points to. Afterwards saved
    // only tells whether HOME was set at all.
    std::string previous = saved ? saved : "";
    // The trailing slash is deliberate: the results below must not carry it over or double it.
    setenv("HOME", "/home/someone/", 1);
    EXPECT_EQ(path::stringByExpandingTildeInPath("~"), "/home/someone");
    EXPECT_EQ(path::stringByExpandingTildeInPath("~/Documents"), "/home/someone/Documents");
    // The tilde is expanded before the parents are resolved: "/home/someone/a/../b" becomes
    // "/home/someone/b".
    EXPECT_EQ(path::stringByStandardizingPath("~/a/../b"), "/home/someone/b");
    EXPECT_EQ(path::stringByExpandingTildeInPath("/x/~"), "/x/~");
    // An unknown user leaves the path as it was.
    EXPECT_EQ(path::stringByExpandingTildeInPath("~no-such-user-here/x"), "~no-such-user-here/x");
    // A named user's directory does not come from HOME; this line expects root's home to be /root.
    EXPECT_EQ(path::stringByExpandingTildeInPath("~root/x"), "/root/x");
    if (saved)
        setenv("HOME", previous.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
