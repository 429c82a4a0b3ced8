// Lookups in the resources folder (Container::shared().resourcesPath()).
// Answers are full paths, or "" / empty lists when nothing matches. Any
// thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

class Resources {
public:
    // "<resources>/<name>.<type>" ("<name>" when type is empty) when it
    // exists; name may itself carry the extension when type is empty.
    static std::string pathForResource(const std::string &name, const std::string &type);
    // The same inside a sub-folder of the resources.
    static std::string pathForResource(const std::string &name, const std::string &type,
                                       const std::string &subdirectory);
    // Inside "<lang>.lproj/" (optionally below subdirectory first).
    static std::string pathForResourceInLocalization(const std::string &name, const std::string &type,
                                                     const std::string &localization,
                                                     const std::string &subdirectory = "");
    // Every item with that extension (any extension when type is empty)
    // directly in the sub-folder ("" for the top), sorted by name.
    static std::vector<std::string> pathsForResourcesOfType(const std::string &type,
                                                            const std::string &subdirectory = "");
    // The localisations present: names of "<lang>.lproj" folders, sorted.
    static std::vector<std::string> localizations();

    // The resources folder itself.
    static std::string resourcePath();
};

} // namespace platform
