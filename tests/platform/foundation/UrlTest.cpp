#include "platform/foundation/Url.h"

#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

namespace url = platform::url;

namespace {

TEST(Url, StrictEscapingKeepsOnlyTheSafeCharacters)
{
    struct Case {
        const char *input;
        const char *expected;
    } cases[] = {
        {"ftp://host/a b.txt", "ftp://host/a%20b.txt"},
        {"ftp://u@host:21/dir/", "ftp://u@host:21/dir/"},
        {"!'();&=+$,?%#[]", "%21%27%28%29%3B%26%3D%2B%24%2C%3F%25%23%5B%5D"},
        {"-_.~*/:@", "-_.~*/:@"},
        {"Grüße", "Gr%C3%BC%C3%9Fe"},
        {"100%", "100%25"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(url::percentEscape(c.input, url::kStrictURLAllowedCharacters), c.expected) << c.input;
}

TEST(Url, PathEscapingKeepsSubDelimitersButEscapesQueryAndFragment)
{
    EXPECT_EQ(url::stringByAddingPercentEscapes("/a b/c&d=e+f/?#%"), "/a%20b/c&d=e+f/%3F%23%25");
    EXPECT_EQ(url::stringByAddingPercentEscapes("/日本"), "/%E6%97%A5%E6%9C%AC");
}

TEST(Url, UnescapeRoundTripsAndRefusesMalformedInput)
{
    std::string original = "/dir with space/Grüße & 100%?#";
    auto back = url::percentUnescape(url::stringByAddingPercentEscapes(original));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, original);
    EXPECT_EQ(url::percentUnescape("%41%62c"), "Abc");
    EXPECT_EQ(url::percentUnescape("%c3%a9"), "\xC3\xA9"); // lower-case hex is fine
    for (const char *bad : {"%", "%4", "abc%zz", "%G1", "%FF", "%C3"})
        EXPECT_FALSE(url::percentUnescape(bad)) << bad;
}

TEST(Url, FileURLRoundTrip)
{
    EXPECT_EQ(url::fileURLWithPath("/tmp/a b/Grüße.txt"), "file:///tmp/a%20b/Gr%C3%BC%C3%9Fe.txt");
    EXPECT_EQ(url::fileURLWithPath("/tmp/dir/"), "file:///tmp/dir/");
    EXPECT_EQ(url::fileURLWithPath("/"), "file:///");
    EXPECT_EQ(url::fileURLWithPath("rel/x"), "file://" + url::stringByAddingPercentEscapes(platform::fs::currentDirectoryPath() + "/rel/x"));

    EXPECT_EQ(url::pathFromFileURL("file:///tmp/a%20b/Gr%C3%BC%C3%9Fe.txt"), "/tmp/a b/Grüße.txt");
    EXPECT_EQ(url::pathFromFileURL("file://localhost/etc/hosts"), "/etc/hosts");
    EXPECT_EQ(url::pathFromFileURL(url::fileURLWithPath("/x/100% #1")), "/x/100% #1");
    for (const char *bad : {"http://host/x", "file://otherhost/x", "file:///bad%zz", "file:///a%00b", "/tmp/x", "file://"})
        EXPECT_FALSE(url::pathFromFileURL(bad)) << bad;
}

TEST(Url, ParsesFullURL)
{
    auto u = url::parseURL("FTPS://us%40er:p%3Ass@example.org:2221/dir/a%20b?x=1&y=2#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "ftps");
    EXPECT_EQ(u->user, "us@er");
    EXPECT_EQ(u->password, "p:ss");
    EXPECT_EQ(u->host, "example.org");
    EXPECT_EQ(u->port, 2221);
    EXPECT_EQ(u->path, "/dir/a%20b");
    EXPECT_EQ(u->query, "x=1&y=2");
    EXPECT_EQ(u->fragment, "top");
}

TEST(Url, ParsesIPv6LiteralsAndMinimalForms)
{
    auto v6 = url::parseURL("sftp://root@[::1]:2222/home");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 2222);
    EXPECT_EQ(v6->user, "root");
    EXPECT_EQ(v6->path, "/home");

    auto v6NoPort = url::parseURL("ftp://[fe80::1%25eth0]/");
    ASSERT_TRUE(v6NoPort);
    EXPECT_EQ(v6NoPort->host, "fe80::1%25eth0");
    EXPECT_EQ(v6NoPort->port, 0);
    EXPECT_EQ(v6NoPort->path, "/");

    auto bare = url::parseURL("ftp://host");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host, "host");
    EXPECT_EQ(bare->path, "");
    EXPECT_EQ(bare->port, 0);
    EXPECT_EQ(bare->user, "");

    EXPECT_EQ(url::hostForURL("::1"), "[::1]");
    EXPECT_EQ(url::hostForURL("[::1]"), "[::1]");
    EXPECT_EQ(url::hostForURL("example.org"), "example.org");
}

TEST(Url, RefusesMalformedURLs)
{
    for (const char *bad : {"", "no scheme here", "://host", "1ftp://host", "ftp://[::1/x", "ftp://[::1]x/",
                            "ftp://host:99999/", "ftp://host:12a/", "ftp://host:1234567/", "ftp://us%zzer@host/"})
        EXPECT_FALSE(url::parseURL(bad)) << bad;
}

} // namespace
