/*
 * Checks where the home folder and its subfolders lie, that the keychain folder is private, and
 * how resource files are looked up by name, type, folder and language. The container is one shared
 * object, so tests that change its home or resources folder hold a ScopedContainer that puts the
 * former state back. The default home depends on environment variables, which ScopedEnv sets and
 * restores around each case. The resource tests build a small tree in a temporary folder and
 * compare full paths; a lookup that finds nothing answers an empty string.
 */
#include "platform/foundation/Container.h"
#include "mordax_build_config.h"
#include "platform/foundation/Resources.h"

#include "platform/foundation/FileManager.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        const char *old = std::getenv(name);
        // Copied before the variable is changed, since the pointer from getenv may not survive
        // setenv. An empty previous_ records that the variable was not set, so the destructor
        // unsets it instead of leaving an empty value.
        if (old)
            previous_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

TEST(Container, SetHomeCreatesTheLayoutWithAPrivateKeychain)
{
    testsupport::ScopedContainer scoped;
    auto &c = Container::shared();
    EXPECT_EQ(c.home(), scoped.home());
    EXPECT_EQ(c.documentsPath(), scoped.home() + "/Documents");
    EXPECT_EQ(c.cachesPath(), scoped.home() + "/Library/Caches");
    EXPECT_EQ(c.preferencesPath(), scoped.home() + "/Library/Preferences");
    EXPECT_EQ(c.keychainPath(), scoped.home() + "/Library/Keychain");
    EXPECT_EQ(c.tmpPath(), scoped.home() + "/tmp");
    for (const auto &dir : {c.documentsPath(), c.cachesPath(), c.preferencesPath(), c.keychainPath(), c.tmpPath()})
        EXPECT_TRUE(fs::isDirectory(dir)) << dir;
    EXPECT_EQ(fs::attributesOfItem(c.keychainPath())->permissions, 0700u);
}

TEST(Container, ExistingKeychainFolderIsMadePrivate)
{
    testsupport::TempDir dir;
    ASSERT_FALSE(fs::createDirectory(dir.file("home/Library/Keychain"), true, 0777));
    // The umask usually cuts the mode given at creation, so it is set again to be sure the folder
    // starts out open to everyone.
    ASSERT_FALSE(fs::setPermissions(dir.file("home/Library/Keychain"), 0777));
    testsupport::ScopedContainer scoped; // restores the home afterwards
    ASSERT_FALSE(Container::shared().setHome(dir.file("home")));
    EXPECT_EQ(fs::attributesOfItem(dir.file("home/Library/Keychain"))->permissions, 0700u);
}

TEST(Container, ScopedContainerRestoresThePreviousHome)
{
    testsupport::ScopedContainer outer;
    {
        testsupport::ScopedContainer inner;
        EXPECT_EQ(Container::shared().home(), inner.home());
        // The two homes must differ, or the check after the inner scope would pass without
        // anything being restored.
        EXPECT_NE(inner.home(), outer.home());
    }
    EXPECT_EQ(Container::shared().home(), outer.home());
}

TEST(Container, SetHomeReportsAHomeThatCannotBeMade)
{
    testsupport::TempDir dir;
    dir.write("file", "x");
    testsupport::ScopedContainer scoped;
    // A regular file stands where a folder is needed, so making the home below it fails with
    // ENOTDIR.
    auto error = Container::shared().setHome(dir.file("file/home"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ENOTDIR);
}

TEST(Container, DefaultHomeFollowsXdgDataHome)
{
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(Container::defaultHome(), "/srv/data/mordax");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        // With XDG_DATA_HOME unset the path is built from HOME, with .local/share put in between.
        ScopedEnv home("HOME", "/home/tester");
        EXPECT_EQ(Container::defaultHome(), "/home/tester/.local/share/mordax");
    }
    {
        // A relative XDG_DATA_HOME is invalid and ignored.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
        ScopedEnv home("HOME", "/home/tester");
        EXPECT_EQ(Container::defaultHome(), "/home/tester/.local/share/mordax");
    }
}

TEST(Container, ResourcesDefaultToTheBuildsFolder)
{
    testsupport::ScopedContainer scoped;
    EXPECT_EQ(Container::shared().resourcesPath(), MORDAX_DEFAULT_RESOURCES);
    // The trailing slash is dropped: /x/y/ is answered as /x/y.
    Container::shared().setResourcesPath("/x/y/");
    EXPECT_EQ(Container::shared().resourcesPath(), "/x/y");
    Container::shared().resetResourcesPath();
    EXPECT_EQ(Container::shared().resourcesPath(), MORDAX_DEFAULT_RESOURCES);
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = dir_.mkdir("res");
        dir_.write("res/pref.plist", "x");
        dir_.write("res/User Manual.pdf", "x");
        dir_.write("res/README", "x");
        dir_.write("res/Themes/Dark.tmTheme", "x");
        dir_.write("res/Themes/Light.tmTheme", "x");
        dir_.write("res/Themes/notes.txt", "x");
        dir_.write("res/en.lproj/Localizable.strings", "x");
        dir_.write("res/de.lproj/Localizable.strings", "x");
        dir_.write("res/zh-Hans.lproj/Localizable.strings", "x");
        // Lies beside the resources folder, as the target that lookups with ".." must not reach.
        dir_.write("secret.txt", "outside");
        Container::shared().setResourcesPath(root_);
    }

    testsupport::ScopedContainer scoped_; // restores the resources folder
    testsupport::TempDir dir_;
    std::string root_;
};

TEST_F(ResourcesTest, FindsResourcesByNameTypeAndFolder)
{
    EXPECT_EQ(Resources::pathForResource("pref", "plist"), root_ + "/pref.plist");
    EXPECT_EQ(Resources::pathForResource("User Manual", "pdf"), root_ + "/User Manual.pdf");
    EXPECT_EQ(Resources::pathForResource("README", ""), root_ + "/README");
    // With an empty type the name is taken whole, so it may carry its own extension.
    EXPECT_EQ(Resources::pathForResource("pref.plist", ""), root_ + "/pref.plist");
    EXPECT_EQ(Resources::pathForResource("Dark", "tmTheme", "Themes"), root_ + "/Themes/Dark.tmTheme");
    EXPECT_EQ(Resources::pathForResource("missing", "plist"), "");
    // Subfolders are not searched unless one is named: Dark.tmTheme lies in Themes.
    EXPECT_EQ(Resources::pathForResource("Dark", "tmTheme"), "");
    EXPECT_EQ(Resources::pathForResource("", ""), "");
}

TEST_F(ResourcesTest, ListsByTypeAndLocalisations)
{
    // The paths come sorted by name and notes.txt is left out by its type, while an empty type
    // below lists all three files.
    EXPECT_EQ(Resources::pathsForResourcesOfType("tmTheme", "Themes"),
              (std::vector<std::string>{root_ + "/Themes/Dark.tmTheme", root_ + "/Themes/Light.tmTheme"}));
    EXPECT_EQ(Resources::pathsForResourcesOfType("tmTheme", "Nothing"), std::vector<std::string>{});
    EXPECT_EQ(Resources::pathsForResourcesOfType("", "Themes").size(), 3u);
    // The languages are the folder names without .lproj, sorted, so de comes before en though it
    // was written later.
    EXPECT_EQ(Resources::localizations(), (std::vector<std::string>{"de", "en", "zh-Hans"}));
    EXPECT_EQ(Resources::pathForResourceInLocalization("Localizable", "strings", "de"),
              root_ + "/de.lproj/Localizable.strings");
    // A language without a folder gives an empty string; no other language steps in.
    EXPECT_EQ(Resources::pathForResourceInLocalization("Localizable", "strings", "sv"), "");
    EXPECT_EQ(Resources::pathForResource("en", "lproj"), root_ + "/en.lproj");
}

TEST_F(ResourcesTest, NamesCannotStepOutOfTheResourcesFolder)
{
    // Proves that the file can be reached by this path, so the empty answer for "../secret" comes
    // from the lookup refusing the step out and not from a missing file.
    ASSERT_TRUE(fs::existsAtPath(root_ + "/../secret.txt"));
    EXPECT_EQ(Resources::pathForResource("../secret", "txt"), "");
    EXPECT_EQ(Resources::pathForResource("secret", "txt", ".."), "");
    EXPECT_EQ(Resources::pathForResource("secret", "txt", "/"), "");
    EXPECT_EQ(Resources::pathForResourceInLocalization("secret", "txt", "../x"), "");
    EXPECT_TRUE(Resources::pathsForResourcesOfType("txt", "..").empty());
}

} // namespace
