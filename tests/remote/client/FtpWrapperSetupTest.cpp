// What every operation of the FTP client shares and that needs no server:
// the root URL of a record, the charset of names, the bytes of URLs and
// commands, and the texts made of libcurl's failures and of PWD replies.
#include "remote/FtpWrapper.h"
#include "tests/remote/client/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace clienttest;

// Pins down the text conversions the client's operations build on, each as a table of inputs and
// expected results. Those that depend on the record, such as the root URL and the server charset,
// get it through makeServer and setValueForKey before the wrapper is made. The others are static
// and work on strings alone. Together they cover the way from an address to a URL, from names to
// the bytes sent, and from a server's reply back to a folder.
TEST(FtpWrapperSetupTest, RootEntryFollowsTheAddressAndProtocol)
{
    // A scheme written in the address wins over the protocol setting and comes out in lower case;
    // without one the protocol decides, and an unknown protocol means ftp. Blanks and line breaks
    // around the address are dropped. A slash is added only where none ends the address, so "h//"
    // keeps both of its own.
    struct Case {
        std::string address;
        const char *protocol;
        std::string suffix;
        std::string path;
    } cases[] = {
        {" FTPS://host:990/ ", SETTING_PROTOCOL_FTP, "", "ftps://host:990/"},
        {"host", SETTING_PROTOCOL_SFTP, "", "sftp://host/"},
        {"host", SETTING_PROTOCOL_FTP, "", "ftp://host/"},
        {"host", SETTING_PROTOCOL_FTPS, "", "ftps://host/"},
        {"host", "something else", "", "ftp://host/"},
        {"sftp://h:2222", SETTING_PROTOCOL_FTPS, "", "sftp://h:2222/"},
        {"Ftp://h/", SETTING_PROTOCOL_SFTP, "", "ftp://h/"},
        {"h//", SETTING_PROTOCOL_FTP, "", "ftp://h//"},
        {"nas", SETTING_PROTOCOL_FTP, "local", "ftp://nas.local/"},
        {"[::1]:2221", SETTING_PROTOCOL_FTP, "", "ftp://[::1]:2221/"},
        {"\n10.0.0.7\t", SETTING_PROTOCOL_SFTP, "", "sftp://10.0.0.7/"},
    };
    for (const auto &c : cases) {
        auto info = makeServer(c.address, c.protocol, std::string("user"), std::string("secret"));
        // The record holds the suffix without a dot, which is added when the host is built: "nas"
        // and "local" give "nas.local".
        if (!c.suffix.empty())
            info->setValueForKey(c.suffix, SMB_DOMAIN_SUFFIX_KEY);
        auto root = FtpWrapper::rootFolderWithServerInfo(info);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->path, c.path) << c.address;
        EXPECT_EQ(root->name, "/");
        EXPECT_TRUE(root->isDir);
        // Credentials never enter the URL.
        EXPECT_EQ(root->path.find("secret"), std::string::npos);
        // The base URL that commands run against has to match the path of the root entry, or the
        // two would name different places.
        EXPECT_EQ(FtpWrapper::initWithServerInfo(info)->baseServerURL(), c.path);
    }
}

TEST(FtpWrapperSetupTest, ServerCharsetComesFromTheSettingOrIsUtf8)
{
    // The setting is a CFStringEncoding number in decimal text, and the whole text must be that
    // number: "latin1", "513 " with its blank and an unknown number all fall back to UTF-8. An
    // encoding without an NSStringEncoding constant of its own is its CF number with the top bit
    // set, so 2561, which is 0xA01, becomes 0x80000A01.
    struct Case {
        std::optional<std::string> setting;
        platform::text::CFStringEncoding cf;
        platform::text::StringEncoding ns;
    } cases[] = {
        {std::nullopt, platform::text::cf::UTF8, platform::text::encoding::UTF8},
        {std::string(""), platform::text::cf::UTF8, platform::text::encoding::UTF8},
        {std::string("513"), platform::text::cf::ISOLatin1, platform::text::encoding::ISOLatin1},
        {std::string("134217984"), platform::text::cf::UTF8, platform::text::encoding::UTF8},
        {std::string("2561"), platform::text::cf::ShiftJIS, 0x80000A01u},
        {std::string("99999999"), platform::text::cf::UTF8, platform::text::encoding::UTF8},
        {std::string("latin1"), platform::text::cf::UTF8, platform::text::encoding::UTF8},
        {std::string("513 "), platform::text::cf::UTF8, platform::text::encoding::UTF8},
    };
    for (const auto &c : cases) {
        auto info = makeServer("h");
        // A missing setting and an empty one are separate cases, so the key is left out altogether
        // for the first.
        if (c.setting)
            info->setValueForKey(*c.setting, SETTING_FTP_SERVER_CHARSET);
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        EXPECT_EQ(wrapper->kcfEncodingFromSetting(), c.cf) << c.setting.value_or("(none)");
        EXPECT_EQ(wrapper->nsEncodingFromSetting(), c.ns) << c.setting.value_or("(none)");
    }
}

TEST(FtpWrapperSetupTest, UrlBytesEscapeOnlyThePathInTheServerCharset)
{
    // Scheme, host and port stay as they are, so the brackets of "[::1]" survive there but are
    // escaped in a path. The path is first turned into the server's charset and then escaped byte
    // by byte: the letter in the first two rows is C3 84 in UTF-8 and C4 in Latin-1, which gives
    // "%C3%84" or "%C4". Slashes and the characters -_.~*:@ are left alone.
    struct Case {
        const char *charset; // nullptr: UTF-8
        std::string url;
        std::string bytes;
    } cases[] = {
        {nullptr, "ftp://h/\xC3\x84 b.txt", "ftp://h/%C3%84%20b.txt"},
        {"513", "ftp://h/\xC3\x84 b.txt", "ftp://h/%C4%20b.txt"},
        {nullptr, "ftp://[::1]:2221/a b/", "ftp://[::1]:2221/a%20b/"},
        {nullptr, "ftp://h/a#b?c%d", "ftp://h/a%23b%3Fc%25d"},
        {nullptr, "ftp://h/!'();&=+$,[]", "ftp://h/%21%27%28%29%3B%26%3D%2B%24%2C%5B%5D"},
        {nullptr, "sftp://h:22/-_.~*:@/x", "sftp://h:22/-_.~*:@/x"},
        {nullptr, "ftp://h/line\nbreak", "ftp://h/line%0Abreak"},
        // A name the charset cannot hold is still escaped (in UTF-8), so a
        // "#" in it can never cut the path short.
        {"513", "ftp://h/\xE2\x82\xAC#1", "ftp://h/%E2%82%AC%231"},
        {nullptr, "ftp://h", "ftp://h"},
        {nullptr, "", ""},
    };
    for (const auto &c : cases) {
        auto info = makeServer("h");
        if (c.charset)
            info->setValueForKey(std::string(c.charset), SETTING_FTP_SERVER_CHARSET);
        EXPECT_EQ(FtpWrapper::initWithServerInfo(info)->cStringForURL(c.url), c.bytes) << c.url;
    }
}

TEST(FtpWrapperSetupTest, CommandBytesUseTheServerCharsetWhenItCanHoldThem)
{
    auto latin = makeServer("h");
    latin->setValueForKey(std::string("513"), SETTING_FTP_SERVER_CHARSET);
    auto utf8 = makeServer("h");
    // Commands get the charset but no percent escapes, unlike URLs: the two UTF-8 bytes become the
    // single byte C4.
    EXPECT_EQ(FtpWrapper::initWithServerInfo(latin)->cStringForCmd("MKD \xC3\x84"), "MKD \xC4");
    EXPECT_EQ(FtpWrapper::initWithServerInfo(utf8)->cStringForCmd("MKD \xC3\x84"), "MKD \xC3\x84");
    // Latin-1 has no euro sign, so the command keeps its UTF-8 bytes rather than losing the
    // character.
    EXPECT_EQ(FtpWrapper::initWithServerInfo(latin)->cStringForCmd("MKD \xE2\x82\xAC"), "MKD \xE2\x82\xAC");
}

TEST(FtpWrapperSetupTest, AddressAndPathOfAFullPath)
{
    // The scheme is dropped and the port stays with the address. Backslashes count as slashes, and
    // a full path without a path part gives "/", never an empty path, even when the address itself
    // is empty.
    struct Case {
        std::string full, address, path;
    } cases[] = {
        {"ftp://h:21/a/b.txt", "h:21", "/a/b.txt"},
        {"h/a", "h", "/a"},
        {"ftp://h", "h", "/"},
        {"ftp:\\\\h\\dir\\f", "h", "/dir/f"},
        {"", "", "/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FtpWrapper::pureAddressFromFullPath(c.full), c.address) << c.full;
        EXPECT_EQ(FtpWrapper::purePathFromFullPath(c.full), c.path) << c.full;
    }
}

TEST(FtpWrapperSetupTest, CommandFailuresReadAsTheClientsTexts)
{
    // Both the code and the text matter. A quote error is told apart by the number in its text:
    // 550 and 500 get texts of their own, while 553 passes through unchanged. A timeout goes by
    // its code, because "5500 milliseconds" contains "550" and would otherwise read as a denied
    // permission.
    struct Case {
        CURLcode result;
        std::string curlText, description;
    } cases[] = {
        {CURLE_QUOTE_ERROR, "QUOT command failed with 550", "Permission denied"},
        {CURLE_LOGIN_DENIED, "Access denied: 530", "Access denied"},
        {CURLE_QUOTE_ERROR, "QUOT command failed with 500", "Failed to execute command on server with error code 500"},
        {CURLE_QUOTE_ERROR, "QUOT command failed with 553", "QUOT command failed with 553"},
        {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 5500 milliseconds", "Operation Time Out"},
        {CURLE_OPERATION_TIMEDOUT, "", "Operation Time Out"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FtpWrapper::commandErrorDescription(c.result, c.curlText), c.description) << c.curlText;

    // An empty error buffer (libcurl leaves it so for a refused host key)
    // falls back to libcurl's text for the code.
    EXPECT_EQ(FtpWrapper::curlErrorText(CURLE_PEER_FAILED_VERIFICATION, ""),
              curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    // Text in the buffer wins over libcurl's general text for the code.
    EXPECT_EQ(FtpWrapper::curlErrorText(CURLE_PEER_FAILED_VERIFICATION, "buffer text"), "buffer text");
}

TEST(FtpWrapperSetupTest, PwdRepliesNameTheFolder)
{
    // The folder is the first quoted text of a 257 reply, and a doubled quote inside it stands for
    // one quote. Lines of earlier replies in the same buffer are passed over. The flag tells a
    // real "/" from the fallback: a reply naming "/" and one without quotes both give "/", but
    // only the first names a folder.
    struct Case {
        std::string reply, folder;
        bool named;
    } cases[] = {
        {"257 \"/home/ann\" is the current directory", "/home/ann", true},
        {"220 hello\r\n230 ok\r\n257 \"/srv/ftp\" is current\r\n", "/srv/ftp", true},
        {"  257 \"/x\"", "/x", true},
        {"257 \"/a \"\"quoted\"\" name\" is current", "/a \"quoted\" name", true},
        {"257 \"/x\" created \"y\"", "/x", true},
        {"257 \"/\" is current", "/", true},
        {"257 no quotes here", "/", false},
        {"257 \"\" empty", "/", false},
        {"257 \"/unterminated", "/", false},
        {"250 \"/not-pwd\"", "/", false},
        {"", "/", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FtpWrapper::folderFromPwdReply(c.reply), c.folder) << c.reply;
        // Only a folder the reply names is one; "/" is then not assumed.
        const auto named = FtpWrapper::folderNamedByPwdReply(c.reply);
        // A caller that must not mistake a useless reply for the root folder needs this form,
        // which stays empty where the other one answers "/".
        EXPECT_EQ(named.has_value(), c.named) << c.reply;
        if (named) {
            EXPECT_EQ(*named, c.folder) << c.reply;
        }
    }
}

TEST(FtpWrapperSetupTest, RootFromWorkingDirectoryAndUrlPath)
{
    // The URL's path is taken off the end of the working directory, and what remains is the root:
    // "/home/ann/docs" less "/docs" is "/home/ann". If nothing remains, the root is "/". A path of
    // "/", a missing path or one that does not match leaves the working directory as it is.
    struct Case {
        std::string pwd;
        std::optional<std::string> urlPath;
        std::string root;
    } cases[] = {
        {"/home/ann", std::string("/"), "/home/ann"},
        {"/home/ann/docs", std::string("/docs"), "/home/ann"},
        {"/docs", std::string("/docs"), "/"},
        {"/home/ann", std::nullopt, "/home/ann"},
        {"/home/ann", std::string("/elsewhere"), "/home/ann"},
        // The same folder name twice: cut at the end, not at the first one.
        {"/a/docs/b/docs", std::string("/docs"), "/a/docs/b"},
        {"/srv/x/y/x/y", std::string("/x/y"), "/srv/x/y"},
        // A name that only ends like the path is not the path.
        {"/home/mydocs", std::string("/docs"), "/home/mydocs"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FtpWrapper::rootFromWorkingDirectory(c.pwd, c.urlPath), c.root) << c.pwd;
}
