/*
 * Checks where the application's folders lie inside its container and which of them are created
 * merely by asking for their path. It also covers emptying the temporary folder, picking a free
 * file name, converting between full and container-relative paths, and the form of generated
 * identifiers. Tests that touch folders open a ScopedContainer first, because the folder getters
 * answer relative to the container in force. Several getters have the side effect of creating
 * their folder, so checks that something is absent must come before the call.
 */
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/CommonUtils.h"

#include <gtest/gtest.h>

#include <regex>

#include <fcntl.h>
#include <unistd.h>

namespace fs = platform::fs;
namespace path = platform::path;

TEST(FolderLayout, FoldersLieInTheContainerAndAreCreatedOnDemand)
{
    testsupport::ScopedContainer container;
    const std::string home = container.home();
    std::string docs = CommonUtils::getDocFolderPath();
    EXPECT_EQ(docs, path::normalizeSlashes(platform::Container::shared().documentsPath()));
    EXPECT_EQ(CommonUtils::getAppFolderPath(), path::stringByDeletingLastPathComponent(docs));

    // This has to precede the getter: it proves that the call below created both ".myDoc" and the
    // "db" folder inside it.
    ASSERT_FALSE(fs::existsAtPath(docs + "/.myDoc"));
    std::string dbFolder = CommonUtils::getDBFolderPath();
    EXPECT_EQ(dbFolder, docs + "/.myDoc/db");
    EXPECT_TRUE(fs::isDirectory(docs + "/.myDoc"));
    EXPECT_TRUE(fs::isDirectory(dbFolder));

    std::string cache = CommonUtils::getAppCacheFolderPath();
    EXPECT_EQ(cache, CommonUtils::getCacheFolderPath() + "/myCache");
    EXPECT_TRUE(fs::isDirectory(cache));
    EXPECT_EQ(CommonUtils::getADsPath(), cache + "/ads");
    EXPECT_TRUE(fs::isDirectory(cache + "/ads"));
}

TEST(FolderLayout, TemporaryFolderIsTheContainersOwnNeverTheSharedTmp)
{
    testsupport::ScopedContainer container;
    std::string temp = CommonUtils::getAppTempPath();
    EXPECT_EQ(path::lastPathComponent(temp), "Mordax Free");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The added slash stops a folder that merely shares the home folder's prefix
    // from passing.
    EXPECT_EQ(temp.rfind(container.home() + "/", 0), 0u) << temp;
    EXPECT_EQ(path::stringByDeletingLastPathComponent(temp),
              path::normalizeSlashes(platform::Container::shared().tmpPath()));
    EXPECT_TRUE(fs::isDirectory(temp));
}

TEST(FolderLayout, CleaningTheTemporaryFolderEmptiesIt)
{
    testsupport::ScopedContainer container;
    std::string temp = CommonUtils::getAppTempPath();
    ASSERT_FALSE(fs::writeFileAtomically(temp + "/staged.bin", "data"));
    // A nested folder is added beside the file so that cleaning has to work recursively.
    ASSERT_FALSE(fs::createDirectory(temp + "/sub/deeper"));
    CommonUtils::cleanAppTempDir();
    // The folder itself must survive; only its contents go.
    EXPECT_TRUE(fs::isDirectory(temp));
    auto contents = fs::contentsOfDirectory(temp);
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->empty());
}

TEST(FolderLayout, CleaningAMissingTemporaryFolderCreatesNothing)
{
    testsupport::ScopedContainer container;
    // The path is put together by hand because getAppTempPath would create the folder and defeat
    // the test.
    std::string temp = path::normalizeSlashes(platform::Container::shared().tmpPath()) + "/Mordax Free";
    ASSERT_FALSE(fs::existsAtPath(temp));
    CommonUtils::cleanAppTempDir();
    EXPECT_FALSE(fs::existsAtPath(temp));
}

TEST(FolderLayout, UniqueFileNames)
{
    testsupport::ScopedContainer container;
    std::string folder = container.dir().mkdir("names");
    struct Case {
        std::vector<std::string> taken;
        std::string name;
        std::string expected;
    };
    // The number starts at 2 and goes before the last extension only: "x.tar.gz" splits into
    // "x.tar" and "gz", giving "x.tar-2.gz". A leading dot does not start an extension, so
    // ".hidden" becomes ".hidden-2". With "b.txt" and "b-2.txt" taken, the first free number is 3.
    const Case cases[] = {
        {{}, "free.txt", "free.txt"},
        {{"a.txt"}, "a.txt", "a-2.txt"},
        {{"b.txt", "b-2.txt"}, "b.txt", "b-3.txt"},
        {{"plain"}, "plain", "plain-2"},
        {{"plain2", "plain2-2"}, "plain2", "plain2-3"},
        {{"x.tar.gz"}, "x.tar.gz", "x.tar-2.gz"},
        {{".hidden"}, ".hidden", ".hidden-2"},
        {{"dir.d"}, "dir.d", "dir-2.d"}, // a folder occupies a name too
    };
    // The cases share one folder and nothing is removed between them, so a new row needs a name
    // that no earlier row has used. This is why "plain" and "plain2" differ.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &taken : c.taken) {
            if (taken == "dir.d")
                ASSERT_FALSE(fs::createDirectory(folder + "/" + taken));
            else
                ASSERT_FALSE(fs::writeFileAtomically(folder + "/" + taken, "x"));
        }
        EXPECT_EQ(CommonUtils::getUniqueFileNameFilename(folder, c.name), folder + "/" + c.expected);
    }
}

TEST(FolderLayout, UniqueFileNameNeverAnswersATakenNameWhenAllNumbersAreUsed)
{
    testsupport::ScopedContainer container;
    std::string folder = container.dir().mkdir("full");
    // The assertion inside needs a function returning void, and on failure it leaves only the
    // lambda, not the test.
    auto touch = [](const std::string &file) {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << file;
        ::close(fd);
    };
    touch(folder + "/f.txt");
    // Together with "f.txt" this takes 9,999 names: the plain one and the numbers 2 to 9999.
    for (int n = 2; n <= 9999; ++n)
        touch(folder + "/f-" + std::to_string(n) + ".txt");
    std::string answer = CommonUtils::getUniqueFileNameFilename(folder, "f.txt");
    // The form of the fallback name is left open. It must be unused, lie in the same folder and
    // keep the extension.
    EXPECT_FALSE(fs::existsAtPath(answer)) << answer;
    EXPECT_EQ(path::stringByDeletingLastPathComponent(answer), folder);
    EXPECT_EQ(path::pathExtension(answer), "txt");
}

TEST(FolderLayout, RelativePathsRemoveTheContainerPrefix)
{
    testsupport::ScopedContainer container;
    std::string app = CommonUtils::getAppFolderPath();
    std::string containerName = path::lastPathComponent(app);
    struct Case {
        std::string full;
        std::string relative;
        bool insideContainer;
    };
    // The prefix is removed once, at the front and on a folder boundary. A global replace would
    // damage the row that repeats the container's name, and a bare prefix test would cut the
    // "-other" row.
    const Case cases[] = {
        {app + "/Documents/a.txt", "/Documents/a.txt", true},
        {app + "/Library/Caches/myCache/S/host/b.pdf", "/Library/Caches/myCache/S/host/b.pdf", true},
        // A name that contains the container folder's name is kept whole.
        {app + "/Documents/" + containerName + "/notes " + containerName + ".txt",
         "/Documents/" + containerName + "/notes " + containerName + ".txt", true},
        // Outside the container, or a sibling folder sharing the prefix.
        {"/elsewhere/file.txt", "/elsewhere/file.txt", false},
        {app + "-other/Documents/c.txt", app + "-other/Documents/c.txt", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CommonUtils::getRelativeFilePath(c.full), c.relative) << c.full;
        // Only paths that were shortened are converted back, and the round trip must give the
        // original text.
        if (c.insideContainer) {
            EXPECT_EQ(CommonUtils::getFullFilePath(c.relative), c.full);
        }
    }
}

TEST(FolderLayout, ServerIdentifiersAreUpperCaseUuids)
{
    // The whole string has to match, so lower-case digits, braces or surrounding text would fail.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::string first = CommonUtils::generateUUID();
    std::string second = CommonUtils::generateUUID();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
}

TEST(FolderLayout, NoICloud)
{
    // No container is opened: these answers do not depend on one.
    EXPECT_FALSE(CommonUtils::isSinginICloud());
    EXPECT_FALSE(CommonUtils::getCloudURL().has_value());
    EXPECT_FALSE(CommonUtils::isICloudPath("/anything"));
}
