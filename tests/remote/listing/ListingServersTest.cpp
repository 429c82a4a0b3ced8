// Listing real servers: proftpd (MLSD), pyftpdlib (Unix LIST, its IIS-style
// listing, MLSD without "cdir" lines, a Latin 1 charset, LIST refused with
// 550) and OpenSSH (SFTP), through the FTP client's asynchronous and
// synchronous listings.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpWrapper.h"
#include "remote/WrapperPorxy.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

using namespace remotetest;
using testsupport::ProftpdServer;
using testsupport::PyFtpServer;
using testsupport::PyFtpOptions;
using testsupport::ServedFolder;
using testsupport::SshServer;

namespace {

constexpr uint64_t kFiveGiB = 5ULL << 30;
// 2024-01-02 03:04:05 UTC.
constexpr double kStamp = 1704164645;

KQMetadataPtr folderEntry(const std::string &url)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = url;
    e->isDir = true;
    return e;
}

std::vector<std::string> sortedNames(const KQMetadataList &entries)
{
    std::vector<std::string> out;
    for (const auto &entry : entries)
        out.push_back(entry->name);
    std::sort(out.begin(), out.end());
    return out;
}

void setTime(const std::string &path, double unixTime)
{
    ASSERT_FALSE(platform::fs::setModificationDate(path, platform::dateFromUnixTime(unixTime)));
}

// The same small tree on every server: a file with a space and a fixed
// date, a folder with a space, a hidden file, names that a careless parser
// would split, links to a file and to a folder, and a sparse 5 GiB file.
void fillTree(const ServedFolder &folder)
{
    setTime(folder.write("a b.txt", "hello"), kStamp);
    folder.mkdir("My Folder");
    setTime(folder.file("My Folder"), kStamp);
    folder.write(".profile", "x");
    folder.write("a=b;c.txt", "abc");
    folder.write("  lead.txt", "ld");
    ASSERT_EQ(::symlink("a b.txt", folder.file("song.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("My Folder", folder.file("folderlink").c_str()), 0);
    const std::string big = folder.write("big.iso", "");
    std::filesystem::resize_file(big, kFiveGiB);
}

class ListingTest : public ::testing::Test {
protected:
    // Lists through the asynchronous form and pumps the main loop until the
    // answer arrives.
    Call listAsync(const ServerInfoPtr &info, const std::string &url)
    {
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        auto delegate = std::make_shared<RecordingDelegate>();
        wrapper->setDelegate(delegate);
        wrapper->contentsOfDirectoryAtPath(folderEntry(url));
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return delegate->count("list") > 0; }, 300));
        auto calls = delegate->callsNamed("list");
        EXPECT_EQ(calls.size(), 1u);
        if (calls.empty())
            return {};
        EXPECT_TRUE(calls[0].onMainThread);
        return calls[0];
    }

    std::optional<KQMetadataList> listSync(const ServerInfoPtr &info, const std::string &url, platform::OptError &error)
    {
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        return wrapper->contentsOfDirectoryAtPathSyncError(folderEntry(url), &error);
    }

    RemoteTestHome home;
};

void expectCommonEntries(const KQMetadataList &entries, const ServerInfoPtr &info, const std::string &folderURL)
{
    auto file = entryNamed(entries, "a b.txt");
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isDir);
    EXPECT_EQ(file->fileSizeInBytes, 5u);
    EXPECT_EQ(file->path, folderURL + "a b.txt");
    EXPECT_EQ(file->fileExtension, "txt");
    EXPECT_EQ(file->fileType, KQFileTypeText);
    EXPECT_EQ(file->localPath, WrapperPorxy::cachePathForMetadataWithServerInfo(file, info));
    EXPECT_TRUE(platform::fs::isDirectory(platform::path::stringByDeletingLastPathComponent(file->localPath)));

    auto folder = entryNamed(entries, "My Folder");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDir);
    EXPECT_EQ(folder->path, folderURL + "My Folder");

    auto big = entryNamed(entries, "big.iso");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->fileSizeInBytes, kFiveGiB);

    // Names that hold ";", "=" or leading spaces list as themselves.
    EXPECT_TRUE(entryNamed(entries, "a=b;c.txt"));
    EXPECT_TRUE(entryNamed(entries, "  lead.txt"));
    EXPECT_TRUE(entryNamed(entries, ".profile"));
    for (const auto &e : entries) {
        EXPECT_NE(e->name, ".");
        EXPECT_NE(e->name, "..");
    }
}

TEST_F(ListingTest, ProftpdListsWithMlsdFacts)
{
    ProftpdServer server;
    fillTree(server.folder());
    auto info = home.serverFor(server);
    const Call call = listAsync(info, server.url());
    ASSERT_TRUE(call.entries) << (call.error ? call.error->localizedDescription : "");
    EXPECT_FALSE(call.error);
    expectCommonEntries(*call.entries, info, server.url());
    EXPECT_EQ(info->supportMLSD(), true);

    auto file = entryNamed(*call.entries, "a b.txt");
    ASSERT_TRUE(file->timestamp);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*file->timestamp), kStamp);
    EXPECT_EQ(file->unixModeString, "0644");
    EXPECT_FALSE(file->identifier.empty());
    // proftpd calls links "OS.unix=symlink": neither file nor folder, so
    // they stay files.
    auto link = entryNamed(*call.entries, "folderlink");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isDir);
    // The root folder path is learnt with the first listing.
    EXPECT_EQ(info->rootFolderPath(), server.loginPath());
}

TEST_F(ListingTest, PyftpdlibUnixListing)
{
    PyFtpOptions options;
    options.noMlsd = true;
    PyFtpServer server(options);
    fillTree(server.folder());
    auto info = home.serverFor(server);
    const Call call = listAsync(info, server.url());
    ASSERT_TRUE(call.entries) << (call.error ? call.error->localizedDescription : "");
    expectCommonEntries(*call.entries, info, server.url());

    auto file = entryNamed(*call.entries, "a b.txt");
    ASSERT_TRUE(file->timestamp);
    // An old date is listed with its year and no time.
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*file->timestamp), 1704153600);
    EXPECT_EQ(file->unixModeString, "");

    auto song = entryNamed(*call.entries, "song.mp3");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->symbolLinkTarget, "a b.txt");
    EXPECT_FALSE(song->isDir);
    EXPECT_EQ(song->fileType, KQFileTypeAudio);
    auto link = entryNamed(*call.entries, "folderlink");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->symbolLinkTarget, "My Folder");
    EXPECT_TRUE(link->isDir);

    // LIST over passive connections opened with PASV, never EPSV.
    EXPECT_GT(server.countCommands("LIST"), 0);
    EXPECT_EQ(server.countCommands("MLSD"), 0);
    EXPECT_GT(server.countCommands("PASV"), 0);
    EXPECT_EQ(server.countCommands("EPSV"), 0);
}

TEST_F(ListingTest, PyftpdlibWindowsListingKeepsHiddenEntries)
{
    PyFtpOptions options;
    options.noMlsd = true;
    options.dosListing = true;
    PyFtpServer server(options);
    fillTree(server.folder());
    auto info = home.serverFor(server);
    info->setValueForKey("no", SETTING_FTP_SHOW_HIDDEN_FILES);
    const Call call = listAsync(info, server.url());
    ASSERT_TRUE(call.entries) << (call.error ? call.error->localizedDescription : "");
    expectCommonEntries(*call.entries, info, server.url());
    auto folder = entryNamed(*call.entries, "My Folder");
    EXPECT_EQ(folder->fileSizeInBytes, 0u);
    auto file = entryNamed(*call.entries, "a b.txt");
    ASSERT_TRUE(file->timestamp);
    // The Windows form has minutes only, in the server's local time, read
    // in the device's time zone (the same machine here).
    EXPECT_NEAR(platform::unixTimeFromDate(*file->timestamp), kStamp, 60);
    EXPECT_EQ(file->unixModeString, "");
}

TEST_F(ListingTest, HiddenEntriesFollowTheServerSetting)
{
    struct Case {
        std::optional<std::string> setting;
        bool listed;
    } cases[] = {{std::string("no"), false}, {std::string("NO"), false}, {std::string("YES"), true}, {std::nullopt, true}};

    ProftpdServer mlsdServer;
    mlsdServer.folder().write(".profile", "x");
    PyFtpOptions options;
    options.noMlsd = true;
    PyFtpServer listServer(options);
    listServer.folder().write(".profile", "x");
    for (const auto &c : cases) {
        for (bool mlsd : {true, false}) {
            auto info = mlsd ? home.serverFor(mlsdServer) : home.serverFor(listServer);
            info->setValueForKey(c.setting, SETTING_FTP_SHOW_HIDDEN_FILES);
            platform::OptError error;
            auto entries = listSync(info, mlsd ? mlsdServer.url() : listServer.url(), error);
            ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
            EXPECT_EQ(entryNamed(*entries, ".profile") != nullptr, c.listed)
                << (mlsd ? "MLSD " : "LIST ") << c.setting.value_or("(none)");
        }
    }
}

TEST_F(ListingTest, SftpListsLongNamesWithLinkTargets)
{
    SshServer server;
    fillTree(server.folder());
    auto info = home.serverFor(server);
    const std::string url = server.url() + server.folder().path().substr(1) + "/";
    const Call call = listAsync(info, url);
    ASSERT_TRUE(call.entries) << (call.error ? call.error->localizedDescription : "");
    expectCommonEntries(*call.entries, info, url);
    auto song = entryNamed(*call.entries, "song.mp3");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->symbolLinkTarget, "a b.txt");
    EXPECT_FALSE(song->isDir);
    auto link = entryNamed(*call.entries, "folderlink");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isDir);
    // SFTP asks no FTP capabilities.
    EXPECT_FALSE(info->supportMLSD());
}

TEST_F(ListingTest, SftpMissingFolderIsAnErrorNotAnEmptyFolder)
{
    SshServer server;
    auto info = home.serverFor(server);
    platform::OptError error;
    auto entries = listSync(info, server.url() + server.folder().path().substr(1) + "/missing/", error);
    EXPECT_FALSE(entries);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "SMB");
    EXPECT_EQ(error->code, 78);
}

TEST_F(ListingTest, ErrorsCarryLibcurlsResultAndText)
{
    PyFtpOptions options;
    options.noMlsd = true;
    PyFtpServer server(options);

    // A missing folder: the change into it fails.
    platform::OptError error;
    auto missing = listSync(home.serverFor(server), server.url() + "missing/", error);
    EXPECT_FALSE(missing);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "SMB");
    EXPECT_EQ(error->code, 9);
    EXPECT_FALSE(error->localizedDescription.empty());

    // A refused login: 67, which makes the browsers ask for a login.
    auto wrong = makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), "wrong password");
    error.reset();
    const Call call = listAsync(wrong, server.url());
    EXPECT_FALSE(call.entries);
    ASSERT_TRUE(call.error);
    EXPECT_EQ(call.error->code, 67);
}

TEST_F(ListingTest, ListRefusedWith550IsAnEmptyFolder)
{
    PyFtpOptions options;
    options.noMlsd = true;
    options.listReply = 550;
    PyFtpServer server(options);
    server.folder().mkdir("empty");
    const Call call = listAsync(home.serverFor(server), server.url() + "empty/");
    ASSERT_TRUE(call.entries) << (call.error ? call.error->localizedDescription : "");
    EXPECT_TRUE(call.entries->empty());
    EXPECT_FALSE(call.error);
}

// The listing forms of other servers, served as they are by a scripted
// server that holds the files: every entry lists with its size and date,
// and the guard that New Text File and Rename ask before they send finds a
// listed name taken (and a free one free).
TEST_F(ListingTest, ListingsOfOtherServersListEveryEntryAndGuardTheirNames)
{
    struct Case {
        const char *label;
        std::string text;
        bool localTime; // Windows forms give the server's local time
        int year, month, day, hour, minute;
    };
    const Case cases[] = {
        {"windows 24-hour",
         "12-16-25  07:54       <DIR>          sub\r\n12-16-25  19:54                   14 note.txt\r\n", true, 2025,
         12, 16, 19, 54},
        {"windows 12-hour",
         "12-16-25  07:54PM       <DIR>          sub\r\n12-16-25  07:54PM                   14 note.txt\r\n", true,
         2025, 12, 16, 19, 54},
        {"iis four-digit year",
         "12-16-2025  07:26PM       <DIR>          sub\r\n12-16-2025  07:26PM                   14 note.txt\r\n", true,
         2025, 12, 16, 19, 26},
        {"unix english",
         "drwxr-xr-x 2 ftp ftp 4096 Dec 16  2025 sub\r\n-rw-r--r-- 1 ftp ftp 14 Dec 16  2025 note.txt\r\n", false,
         2025, 12, 16, 0, 0},
        {"unix german",
         "drwxr-xr-x 2 ftp ftp 4096 Dez 16  2025 sub\r\n-rw-r--r-- 1 ftp ftp 14 M\xc3\xa4r 16  2025 note.txt\r\n",
         false, 2025, 3, 16, 0, 0},
        {"unix french",
         "drwxr-xr-x 2 ftp ftp 4096 d\xc3\xa9" "c. 16  2025 sub\r\n-rw-r--r-- 1 ftp ftp 14 f\xc3\xa9vr. 16  2025 "
         "note.txt\r\n",
         false, 2025, 2, 16, 0, 0},
        {"numeric month",
         "drwxr-xr-x 2 1000 1000 4096 12 16  2025 sub\r\n-rw-r--r-- 1 1000 1000 14 10 16  2025 note.txt\r\n", false,
         2025, 10, 16, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        PyFtpOptions options;
        options.noMlsd = true;
        options.listText = c.text;
        PyFtpServer server(options);
        server.folder().write("note.txt", "fourteen bytes");
        server.folder().mkdir("sub");
        const ServerInfoPtr info = home.serverFor(server);

        platform::OptError error;
        auto entries = listSync(info, server.url(), error);
        ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
        ASSERT_EQ(entries->size(), 2u);
        auto note = entryNamed(*entries, "note.txt");
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->isDir);
        EXPECT_EQ(note->fileSizeInBytes, 14u);
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_isdst = -1;
        const double expected = static_cast<double>(c.localTime ? std::mktime(&tm) : timegm(&tm));
        ASSERT_TRUE(note->timestamp);
        EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*note->timestamp), expected);
        auto sub = entryNamed(*entries, "sub");
        ASSERT_TRUE(sub);
        EXPECT_TRUE(sub->isDir);

        auto wrapper = FtpWrapper::initWithServerInfo(info);
        platform::OptError existsError;
        EXPECT_EQ(wrapper->nameExistsInFolderSyncError(folderEntry(server.url()), "note.txt", &existsError), true);
        EXPECT_EQ(wrapper->nameExistsInFolderSyncError(folderEntry(server.url()), "free.txt", &existsError), false);
        EXPECT_FALSE(existsError);
    }
}

// The guard asks the server about the name itself: a file the listing does
// not show (a line no parser reads) and a file whose name differs only in
// case on a server that matches names without regard to case are both
// taken, so New Text File "report.txt" never empties "Report.txt". A name
// the server refuses is not taken for free: the folder lists no name whose
// answers would show what its refusal means.
TEST_F(ListingTest, TheNameGuardAsksTheServerAboutTheNameItself)
{
    PyFtpOptions options;
    options.noMlsd = true;
    options.caseInsensitive = true;
    options.listText = "Report.txt  2048  a line in a form no parser reads\r\n";
    PyFtpServer server(options);
    server.folder().write("Report.txt", std::string(2048, 'r'));
    server.folder().write("hidden-from-the-listing.txt", "h");
    auto wrapper = FtpWrapper::initWithServerInfo(home.serverFor(server));
    platform::OptError error;
    EXPECT_EQ(wrapper->nameExistsInFolderSyncError(folderEntry(server.url()), "report.txt", &error), true);
    EXPECT_EQ(wrapper->nameExistsInFolderSyncError(folderEntry(server.url()), "hidden-from-the-listing.txt", &error),
              true);
    EXPECT_FALSE(error);
    EXPECT_EQ(wrapper->nameExistsInFolderSyncError(folderEntry(server.url()), "other.txt", &error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription,
              "The server will not say whether \"other.txt\" is in this folder; nothing was changed");
    EXPECT_EQ(server.folder().read("Report.txt"), std::string(2048, 'r'));
}

// A server whose FEAT lists MLST but which refuses MLSD is listed by LIST,
// and MLSD is not asked again for the rest of the session; proftpd denying
// MLSD and MLST with <Limit> lists the same way.
TEST_F(ListingTest, AServerThatRefusesMlsdIsListedByList)
{
    for (const char *reply : {"550 Permission denied.", "500 Unknown command.", "502 Not implemented."}) {
        SCOPED_TRACE(reply);
        PyFtpOptions options;
        options.refusals = {{"MLSD", reply}};
        PyFtpServer server(options);
        server.folder().write("a.txt", "a");
        server.folder().mkdir("sub");
        server.folder().write("sub/b.txt", "bb");
        auto info = home.serverFor(server);
        const Call first = listAsync(info, server.url());
        ASSERT_TRUE(first.entries) << (first.error ? first.error->localizedDescription : "");
        EXPECT_EQ(sortedNames(*first.entries), (std::vector<std::string>{"a.txt", "sub"}));
        EXPECT_EQ(info->supportMLSD(), false);
        const Call second = listAsync(info, server.url() + "sub/");
        ASSERT_TRUE(second.entries);
        EXPECT_EQ(sortedNames(*second.entries), (std::vector<std::string>{"b.txt"}));
        EXPECT_EQ(server.countCommands("MLSD"), 1);
        EXPECT_EQ(server.countCommands("LIST"), 2);
    }
    testsupport::ProftpdOptions options;
    options.deniedCommands = {"MLSD", "MLST"};
    ProftpdServer proftpd(options);
    proftpd.folder().write("a.txt", "a");
    auto info = home.serverFor(proftpd);
    const Call call = listAsync(info, proftpd.url());
    ASSERT_TRUE(call.entries) << (call.error ? call.error->localizedDescription : "");
    EXPECT_EQ(sortedNames(*call.entries), (std::vector<std::string>{"a.txt"}));
}

// On a server whose MLSD lists folders, a folder that refuses MLSD for its
// permissions (write-only) is listed by LIST alone, and shows nothing; the
// other folders are still listed by MLSD, hidden files and all (the
// server's plain LIST would leave those out).
TEST_F(ListingTest, AFolderThatRefusesMlsdChangesNotHowOtherFoldersAreListed)
{
    testsupport::ProftpdOptions options;
    options.plainListHidesDotFiles = true;
    ProftpdServer server(options);
    server.folder().write(".env", "E=1");
    server.folder().write("a.txt", "a");
    server.folder().write("drop/report.txt", "r");
    ASSERT_EQ(chmod(server.folder().file("drop").c_str(), 0311), 0);
    auto info = home.serverFor(server);
    const std::vector<std::string> rootNames = {".env", "a.txt", "drop"};
    const Call first = listAsync(info, server.url());
    ASSERT_TRUE(first.entries) << (first.error ? first.error->localizedDescription : "");
    EXPECT_EQ(sortedNames(*first.entries), rootNames);
    const Call drop = listAsync(info, server.url() + "drop/");
    ASSERT_TRUE(drop.entries) << (drop.error ? drop.error->localizedDescription : "");
    EXPECT_TRUE(drop.entries->empty());
    EXPECT_EQ(info->supportMLSD(), true);
    const Call again = listAsync(info, server.url());
    ASSERT_TRUE(again.entries) << (again.error ? again.error->localizedDescription : "");
    EXPECT_EQ(sortedNames(*again.entries), rootNames);
}

TEST_F(ListingTest, EmptyMlsdFoldersListAsEmpty)
{
    // proftpd sends only the "cdir" and "pdir" lines, pyftpdlib nothing.
    ProftpdServer proftpd;
    proftpd.folder().mkdir("empty");
    PyFtpServer pyftpd;
    pyftpd.folder().mkdir("empty");
    for (auto [info, url] : {std::pair{home.serverFor(proftpd), proftpd.url()},
                             std::pair{home.serverFor(pyftpd), pyftpd.url()}}) {
        const Call call = listAsync(info, url + "empty/");
        ASSERT_TRUE(call.entries) << url;
        EXPECT_TRUE(call.entries->empty()) << url;
        EXPECT_EQ(info->supportMLSD(), true) << url;
    }
}

// A name whose bytes are Latin 1 ("café.txt" with the single byte 0xE9).
const std::string kLatin1Name = "caf\xe9.txt";
const std::string kCafeUtf8 = "caf\xc3\xa9.txt";
// Its Mac OS Roman reading: 0xE9 is "È".
const std::string kCafeMacRoman = "caf\xc3\x88.txt";

// Lists url twice: with the server charset ISO Latin 1 the name reads
// right; with UTF-8 the bytes are not valid, so the name is their Mac OS
// Roman reading, and every other entry still lists.
void expectLatin1Readings(RemoteTestHome &home, const ServerInfoPtr &latin1, const ServerInfoPtr &utf8,
                          const std::string &url, bool otherEntry)
{
    latin1->setValueForKey(std::to_string(platform::text::cf::ISOLatin1), SETTING_FTP_SERVER_CHARSET);
    platform::OptError error;
    auto entries = FtpWrapper::initWithServerInfo(latin1)->contentsOfDirectoryAtPathSyncError(
        folderEntry(url), &error);
    ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
    EXPECT_TRUE(entryNamed(*entries, kCafeUtf8)) << url;

    entries = FtpWrapper::initWithServerInfo(utf8)->contentsOfDirectoryAtPathSyncError(folderEntry(url), &error);
    ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
    EXPECT_TRUE(entryNamed(*entries, kCafeMacRoman)) << url;
    if (otherEntry) {
        EXPECT_TRUE(entryNamed(*entries, "plain.txt")) << url;
    }
}

TEST_F(ListingTest, Latin1NamesOverMlsd)
{
    // proftpd sends the name's bytes as they are on disk.
    ProftpdServer server;
    server.folder().write(kLatin1Name, "x");
    server.folder().write("plain.txt", "x");
    expectLatin1Readings(home, home.serverFor(server), home.serverFor(server), server.url(), true);
}

TEST_F(ListingTest, Latin1NamesOverSftp)
{
    SshServer server;
    server.folder().write(kLatin1Name, "x");
    server.folder().write("plain.txt", "x");
    expectLatin1Readings(home, home.serverFor(server), home.serverFor(server),
                         server.url() + server.folder().path().substr(1) + "/", true);
}

TEST_F(ListingTest, Latin1NamesInAWindowsListing)
{
    // pyftpdlib writes its Windows-form listing in the charset it is given.
    PyFtpOptions options;
    options.encoding = "latin-1";
    options.noMlsd = true;
    options.dosListing = true;
    PyFtpServer server(options);
    server.folder().write(kCafeUtf8, "x");
    expectLatin1Readings(home, home.serverFor(server), home.serverFor(server), server.url(), false);
}

TEST_F(ListingTest, CancelledListingDeliversNothing)
{
    // A slow data connection keeps the listing running while it is cancelled.
    PyFtpOptions options;
    options.noMlsd = true;
    options.throttleBytesPerSecond = 2000;
    PyFtpServer server(options);
    for (int i = 0; i < 100; ++i)
        server.folder().write("file-with-a-long-name-number-" + std::to_string(i) + ".txt", "x");
    auto info = home.serverFor(server);

    auto wrapper = FtpWrapper::initWithServerInfo(info);
    auto delegate = std::make_shared<RecordingDelegate>();
    wrapper->setDelegate(delegate);
    wrapper->contentsOfDirectoryAtPath(folderEntry(server.url()));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return server.countCommands("LIST") > 0; }, 300));
    wrapper->cancelListContents();

    // A second listing on the same session runs only once the first has let
    // go of the session lock.
    auto after = FtpWrapper::initWithServerInfo(info);
    auto afterDelegate = std::make_shared<RecordingDelegate>();
    after->setDelegate(afterDelegate);
    after->contentsOfDirectoryAtPath(folderEntry(server.url() + "missing/"));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return afterDelegate->count("list") > 0; }, 300));
    platform::MainLoop::drain();
    EXPECT_TRUE(delegate->calls().empty());
    EXPECT_FALSE(wrapper->folderList());
}

TEST_F(ListingTest, ServerNamesNeverLeaveTheCacheFolder)
{
    // Names a hostile server might send, as an MLSD body and as LIST lines.
    auto info = makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    const std::string folderURL = "ftp://127.0.0.1:1/d/";
    auto mlsd = wrapper->parseMLSDListingWithFolderPath("type=file;size=1; ..\r\n"
                                                        "type=dir; .\r\n"
                                                        "type=file;size=1; ../../etc/passwd\r\n"
                                                        "type=file;size=1; a/b\r\n"
                                                        "type=file;size=1; \r\n"
                                                        "type=cdir; /d\r\n"
                                                        "type=file;size=1; ok\r\n",
                                                        folderURL);
    ASSERT_EQ(mlsd.size(), 1u);
    EXPECT_EQ(mlsd[0]->name, "ok");
    auto unix = wrapper->parseFolderListingWithFolderPath(
        "-rw-r--r-- 1 u g 1 Jan 02  2024 ../../../x\r\n"
        "-rw-r--r-- 1 u g 1 Jan 02  2024 ..\r\n"
        "drwxr-xr-x 1 u g 1 Jan 02  2024 .\r\n"
        "-rw-r--r-- 1 u g 1 Jan 02  2024 ok\r\n",
        folderURL);
    ASSERT_EQ(unix.size(), 1u);
    EXPECT_EQ(unix[0]->name, "ok");
    auto dos = wrapper->parseIISFolderListingWithFolderPath(
        {"01-02-24  03:04AM <DIR>                ..", "01-02-24  03:04AM                    1 a/../../b",
         "01-02-24  03:04AM                    1 ok"},
        folderURL);
    ASSERT_EQ(dos.size(), 1u);
    EXPECT_EQ(dos[0]->name, "ok");
    const std::string root = WrapperPorxy::cacheRootFolderWithServerInfo(info);
    for (const auto *list : {&mlsd, &unix, &dos})
        EXPECT_EQ((*list)[0]->localPath, root + "/127.0.0.1:1/d/ok");
}

} // namespace

namespace {

TEST(UnixListingEntries, LinksAreFilesOnlyWhenTheirTargetIsATypeTheViewersOpen)
{
    initCurlOnce();
    testsupport::ScopedContainer container;
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p"));
    auto entries = wrapper->parseFolderListingWithFolderPath(
        "total 3\r\n"
        "lrwxrwxrwx 1 u g 11 Dec  1 10:00 tune -> music/a.mp3\r\n"
        "lrwxrwxrwx 1 u g  9 Dec  1 10:00 clip.mov -> archive.tgz\r\n"
        "lrwxrwxrwx 1 u g  5 Dec  1 10:00 music -> /srv/music\r\n"
        "srwxrwxrwx 1 u g  0 Dec  1 10:00 socket\r\n",
        "ftp://127.0.0.1:1/");
    ASSERT_EQ(entries.size(), 4u);
    // A link to an mp3 is a file, typed by its own name (which has no
    // extension here).
    EXPECT_FALSE(entries[0]->isDir);
    EXPECT_EQ(entries[0]->symbolLinkTarget, "music/a.mp3");
    EXPECT_EQ(entries[0]->fileExtension, "");
    EXPECT_EQ(entries[0]->fileType, KQFileTypeUnknown);
    // A link to something no viewer opens is taken for a folder, whatever
    // its own name says.
    EXPECT_TRUE(entries[1]->isDir);
    EXPECT_TRUE(entries[2]->isDir);
    EXPECT_EQ(entries[2]->symbolLinkTarget, "/srv/music");
    // Other kinds are neither folders nor typed files.
    EXPECT_FALSE(entries[3]->isDir);
    EXPECT_EQ(entries[3]->fileType, KQFileTypeUnclassified);
    EXPECT_EQ(entries[3]->fileSizeInBytes, 0u);
}

} // namespace
