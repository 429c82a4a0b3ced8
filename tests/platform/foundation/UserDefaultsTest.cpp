#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <thread>

using namespace platform;

namespace {

std::string run(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        out += "<failed>";
    return out;
}

TEST(UserDefaults, StandardLivesInTheContainersPreferencesFolder)
{
    testsupport::ScopedContainer container;
    auto &defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), container.home() + "/Library/Preferences/defaults.plist");
    EXPECT_FALSE(defaults.objectForKey("anything"));
    ASSERT_FALSE(defaults.setString("CURRENT_LANGUAGE_KEY", "de"));
    EXPECT_TRUE(fs::isRegularFile(defaults.filePath()));

    // A second container starts empty; the first one's file is untouched.
    {
        testsupport::ScopedContainer other;
        EXPECT_EQ(UserDefaults::standard().stringForKey("CURRENT_LANGUAGE_KEY"), "");
    }
    EXPECT_EQ(UserDefaults::standard().stringForKey("CURRENT_LANGUAGE_KEY"), "de");
}

TEST(UserDefaults, EveryChangeIsOnDiskAndReadableByAnotherReader)
{
    testsupport::TempDir dir;
    std::string file = dir.file("prefs/defaults.plist"); // the folder is made on first write
    UserDefaults defaults(file);
    ASSERT_FALSE(defaults.setString("name", "Grüße"));
    ASSERT_FALSE(defaults.setInteger("count", -12));
    ASSERT_FALSE(defaults.setDouble("volume", 0.75));
    ASSERT_FALSE(defaults.setBool("on", true));
    ASSERT_FALSE(defaults.setDate("when", 10.0));
    ASSERT_FALSE(defaults.setArray("list", PlistArray{1, "two"}));
    ASSERT_FALSE(defaults.setDictionary("map", PlistDict{{"k", "v"}}));
    ASSERT_FALSE(defaults.setString("gone", "x"));
    ASSERT_FALSE(defaults.removeObjectForKey("gone"));

    // No synchronize: each set has been written already.
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string out = run(python + " -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                   "print(sorted(d.keys())); print(d['name'], d['count'], d['volume'], d['on'], "
                                   "d['when'].isoformat(), d['list'], d['map'])\" " + file + " 2>&1");
    EXPECT_EQ(out, "['count', 'list', 'map', 'name', 'on', 'volume', 'when']\n"
                   "Grüße -12 0.75 True 2001-01-01T00:00:10 [1, 'two'] {'k': 'v'}\n");

    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("name"), "Grüße");
    EXPECT_EQ(again.integerForKey("count"), -12);
    EXPECT_EQ(again.doubleForKey("volume"), 0.75);
    EXPECT_TRUE(again.boolForKey("on"));
    EXPECT_EQ(again.dateForKey("when"), 10.0);
    EXPECT_EQ(again.arrayForKey("list"), (PlistArray{1, "two"}));
    EXPECT_EQ(again.dictionaryForKey("map"), (PlistDict{{"k", "v"}}));
    EXPECT_FALSE(again.objectForKey("gone"));
}

TEST(UserDefaults, ReadersConvertOrFallBackToZeroValues)
{
    testsupport::TempDir dir;
    UserDefaults defaults(dir.file("d.plist"));
    ASSERT_FALSE(defaults.setString("text number", "42"));
    ASSERT_FALSE(defaults.setString("yes", "YES"));
    ASSERT_FALSE(defaults.setInteger("seven", 7));
    ASSERT_FALSE(defaults.setBool("flag", true));
    EXPECT_EQ(defaults.integerForKey("text number"), 42);
    EXPECT_TRUE(defaults.boolForKey("yes"));
    EXPECT_EQ(defaults.stringForKey("seven"), "7");
    EXPECT_EQ(defaults.doubleForKey("seven"), 7.0);
    EXPECT_EQ(defaults.integerForKey("flag"), 1);
    EXPECT_EQ(defaults.stringForKey("missing"), "");
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_FALSE(defaults.dateForKey("seven"));
    EXPECT_TRUE(defaults.arrayForKey("seven").empty());
    EXPECT_TRUE(defaults.dictionaryForKey("missing").empty());
}

TEST(UserDefaults, RegisteredDefaultsAnswerOnlyForAbsentKeysAndAreNotSaved)
{
    testsupport::TempDir dir;
    std::string file = dir.file("d.plist");
    UserDefaults defaults(file);
    defaults.registerDefaults(PlistDict{{"Sort Type", 1}, {"Sort Order", 2}});
    EXPECT_EQ(defaults.integerForKey("Sort Type"), 1);
    ASSERT_FALSE(defaults.setInteger("Sort Type", 3));
    EXPECT_EQ(defaults.integerForKey("Sort Type"), 3);
    ASSERT_FALSE(defaults.removeObjectForKey("Sort Type"));
    EXPECT_EQ(defaults.integerForKey("Sort Type"), 1);
    auto stored = readPropertyList(file);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->asDict()->empty());
}

TEST(UserDefaults, RefusedValueKeepsThePreviousOne)
{
    testsupport::TempDir dir;
    UserDefaults defaults(dir.file("d.plist"));
    ASSERT_FALSE(defaults.setString("name", "good"));
    auto error = defaults.setString("name", "\xFF not UTF-8");
    ASSERT_TRUE(error);
    EXPECT_EQ(defaults.stringForKey("name"), "good");
    EXPECT_EQ(UserDefaults(dir.file("d.plist")).stringForKey("name"), "good");
    // Setting "no value" removes the key.
    ASSERT_FALSE(defaults.setObject("name", PlistValue()));
    EXPECT_FALSE(defaults.objectForKey("name"));
}

TEST(UserDefaults, UnreadableFileReadsEmptyAndIsKeptAsideOnTheNextWrite)
{
    testsupport::TempDir dir;
    std::string file = dir.write("d.plist", "this is not a property list");
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.objectForKey("x"));
    EXPECT_EQ(*fs::readFile(file), "this is not a property list"); // reading alone changes nothing
    ASSERT_FALSE(defaults.setInteger("x", 1));
    EXPECT_EQ(*fs::readFile(file + ".unreadable"), "this is not a property list");
    EXPECT_EQ(UserDefaults(file).integerForKey("x"), 1);
}

TEST(UserDefaults, FailedWriteIsReportedAndTheValueStaysInMemory)
{
    testsupport::TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    UserDefaults defaults(dir.file("blocker/d.plist"));
    auto error = defaults.setBool("x", true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    EXPECT_TRUE(defaults.boolForKey("x"));
    EXPECT_TRUE(defaults.synchronize().has_value());
}

// Two stores on one file, each with its own copy in memory: each write
// carries only its own keys, so neither copy brings back a value the other
// changed or removed since it was read.
TEST(UserDefaults, TwoWritersOfOneFileNeverUndoEachOthersChanges)
{
    testsupport::TempDir dir;
    std::string file = dir.file("d.plist");
    {
        UserDefaults first(file);
        ASSERT_FALSE(first.setBool("locked", true));
        ASSERT_FALSE(first.setString("question", "pet"));
    }
    UserDefaults a(file), b(file);
    ASSERT_FALSE(a.setBool("locked", false));
    ASSERT_FALSE(a.removeObjectForKey("question"));
    ASSERT_FALSE(b.setInteger("sort", 2));
    ASSERT_FALSE(b.synchronize());

    UserDefaults reread(file);
    EXPECT_FALSE(reread.boolForKey("locked"));
    EXPECT_FALSE(reread.objectForKey("question"));
    EXPECT_EQ(reread.integerForKey("sort"), 2);
    // The stale copy took in what the file holds.
    EXPECT_FALSE(b.boolForKey("locked"));
    EXPECT_FALSE(b.objectForKey("question"));
    EXPECT_EQ(a.integerForKey("sort"), 0); // a has not written since
}

TEST(UserDefaults, ConcurrentWritersAndReadersKeepEveryValue)
{
    testsupport::TempDir dir;
    std::string file = dir.file("d.plist");
    UserDefaults defaults(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 25; ++i) {
                defaults.setInteger("t" + std::to_string(t) + "-" + std::to_string(i), i);
                defaults.integerForKey("t0-0");
                defaults.dictionaryRepresentation();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    UserDefaults reread(file);
    EXPECT_EQ(reread.dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(reread.integerForKey("t3-24"), 24);
}

} // namespace
