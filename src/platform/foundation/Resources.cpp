/*
 * Turns resource names into full paths below the folder that Container names. The single-item
 * look-ups build a folder and then share lookup, which checks the name, joins it with its type and
 * answers the path if something exists there. The two listing methods read a directory and filter
 * its entries by extension. Names and sub-folders are checked as text before the disk is touched,
 * and a refusal looks the same to the caller as a missing item.
 */
#include "platform/foundation/Resources.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

#include <algorithm>

namespace platform {

namespace {

// A name or folder that would step out of the resources folder is refused.
bool isSafeRelative(const std::string &relative)
{
    if (!relative.empty() && relative.front() == '/')
        return false;
    // Whole components are compared, so "a/../b" is refused while a name such as "a..b" passes.
    for (const auto &part : path::pathComponents(relative)) {
        if (part == "..")
            return false;
    }
    return true;
}

std::string fileName(const std::string &name, const std::string &type)
{
    if (type.empty())
        return name;
    return name + "." + type;
}

std::string lookup(const std::string &folder, const std::string &name, const std::string &type)
{
    // The name may hold slashes and so reach into a sub-folder; the type may not, since the check
    // for ".." covers the name alone.
    if (name.empty() || !isSafeRelative(name) || type.find('/') != std::string::npos)
        return {};
    std::string candidate = path::stringByAppendingPathComponent(folder, fileName(name, type));
    return fs::existsAtPath(candidate) ? candidate : std::string();
}

} // namespace

std::string Resources::resourcePath()
{
    return Container::shared().resourcesPath();
}

std::string Resources::pathForResource(const std::string &name, const std::string &type)
{
    return lookup(resourcePath(), name, type);
}

std::string Resources::pathForResource(const std::string &name, const std::string &type,
                                       const std::string &subdirectory)
{
    if (!isSafeRelative(subdirectory))
        return {};
    return lookup(path::stringByAppendingPathComponent(resourcePath(), subdirectory), name, type);
}

std::string Resources::pathForResourceInLocalization(const std::string &name, const std::string &type,
                                                     const std::string &localization,
                                                     const std::string &subdirectory)
{
    if (localization.empty() || !isSafeRelative(subdirectory) || localization.find('/') != std::string::npos ||
        localization == "..")
        return {};
    std::string folder = path::stringByAppendingPathComponent(resourcePath(), subdirectory);
    // With "fr", "Localizable" and "strings" the path looked up ends in
    // "fr.lproj/Localizable.strings".
    folder = path::stringByAppendingPathComponent(folder, localization + ".lproj");
    return lookup(folder, name, type);
}

std::vector<std::string> Resources::pathsForResourcesOfType(const std::string &type, const std::string &subdirectory)
{
    std::vector<std::string> out;
    if (!isSafeRelative(subdirectory))
        return out;
    std::string folder = path::stringByAppendingPathComponent(resourcePath(), subdirectory);
    auto names = fs::contentsOfDirectory(folder);
    if (!names)
        return out;
    // Entries keep the order contentsOfDirectory gave, and nothing here sorts them. A folder whose
    // name has the extension is listed like a file.
    for (const auto &name : *names) {
        if (type.empty() || path::pathExtension(name) == type)
            out.push_back(path::stringByAppendingPathComponent(folder, name));
    }
    return out;
}

std::vector<std::string> Resources::localizations()
{
    std::vector<std::string> out;
    auto names = fs::contentsOfDirectory(resourcePath());
    if (!names)
        return out;
    for (const auto &name : *names) {
        std::string full = path::stringByAppendingPathComponent(resourcePath(), name);
        // A plain file that happens to end in .lproj is passed over; the folder "fr.lproj" gives
        // "fr".
        if (path::pathExtension(name) == "lproj" && fs::isDirectory(full, true))
            out.push_back(path::stringByDeletingPathExtension(name));
    }
    return out;
}

} // namespace platform
