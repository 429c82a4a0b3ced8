/*
 * Sets up the user manual on first launch and records that this was done. The manual's folder, not
 * the stored setting, decides whether the steps run: if it exists, the set-up ends before copying,
 * saving or marking anything.
 */
#include "util/Initialization.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resources.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"

#include <sys/xattr.h>

namespace fs = platform::fs;

namespace {

// The freedesktop.org extended attribute that asks backup tools to skip an
// item; the stand-in for the platform's "excluded from backup" flag.
constexpr const char *kBackupAttribute = "user.xdg.robots.backup";

} // namespace

bool Initialization::isInitialized()
{
    return AppPreference::sharedAppPreference()->boolForKey(kPrefInitialization);
}

void Initialization::initializeApp()
{
    std::string manualFolder = platform::path::stringByAppendingPathComponent(CommonUtils::getDocFolderPath(), "User Manual");
    if (fs::existsAtPath(manualFolder))
        return;
    (void)fs::createDirectory(manualFolder, true);
    // An empty resource path skips only the copy; the setting is still saved and the folder still
    // marked.
    std::string manual = platform::Resources::pathForResource("User Manual", "pdf");
    if (!manual.empty())
        (void)fs::copyItem(manual, platform::path::stringByAppendingPathComponent(manualFolder, "User Manual.pdf"));
    auto preferences = AppPreference::sharedAppPreference();
    preferences->setValueForKey(platform::PlistValue(true), kPrefInitialization);
    preferences->save();
    (void)addSkipBackupAttributeToItemAtURL(manualFolder);
}

bool Initialization::addSkipBackupAttributeToItemAtURL(const std::string &path)
{
    if (!fs::existsAtPath(path))
        return false;
    static const char kNo[] = "false";
    // The length leaves out the terminating null, so the attribute holds the five bytes "false".
    // Flags of 0 let setxattr create the attribute or replace an existing one.
    return setxattr(path.c_str(), kBackupAttribute, kNo, sizeof kNo - 1, 0) == 0;
}
