// Archive entry names as an archive stores them: the bytes are decoded under
// one of the locales whose legacy character sets the decoder knows (the
// first input byte picks it), then checked as a path to write below the
// extraction folder. The raw bytes also go to the path check directly.
//
// A crash: a decoded name that is not UTF-8 or holds a NUL; a strict UTF-8
// name that does not come back unchanged; an accepted path with a component
// that is empty, ".", "..", holds a separator or a NUL, or that leaves the
// target folder once joined to it.
#include "FuzzKit.h"

#include "browser/ArchiveEntryNames.h"
#include "platform/foundation/Utf8.h"

#include <array>
#include <filesystem>
#include <string>

namespace {

constexpr std::array<const char *, 6> kLocales = {"en_US", "zh_CN", "ja_JP", "zh_TW", "ko_KR", ""};

// Promises of relativePath about every name it accepts.
void checkPath(const std::string &name, const std::optional<std::vector<std::string>> &parts)
{
    if (!parts)
        return;
    fuzzkit::check(!parts->empty(), "an accepted path has no component", name);
    const bool nameHasNul = name.find('\0') != std::string::npos;
    std::filesystem::path joined("/target");
    for (const auto &part : *parts) {
        fuzzkit::check(!part.empty() && part != "." && part != "..", "an accepted component is not a name", name);
        fuzzkit::check(part.find('/') == std::string::npos, "an accepted component holds a separator", name);
        // A component between backslashes is what a Windows archiver meant
        // as a folder: ".." there climbs as well.
        size_t start = 0;
        while (start <= part.size()) {
            size_t end = part.find('\\', start);
            if (end == std::string::npos)
                end = part.size();
            fuzzkit::check(part.compare(start, end - start, "..") != 0, "an accepted component climbs", name);
            start = end + 1;
        }
        if (!nameHasNul)
            fuzzkit::check(part.find('\0') == std::string::npos, "an accepted component holds a NUL", name);
        joined /= part;
    }
    const std::string normal = joined.lexically_normal().string();
    fuzzkit::check(normal.rfind("/target/", 0) == 0 && normal.size() > 8, "an accepted path leaves the target", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string locale = kLocales[data[0] % kLocales.size()];
    const std::string_view stored = fuzzkit::text(data + 1, size - 1);

    const auto name = ArchiveEntryNames::decode(stored, locale);
    const std::string_view cut = stored.substr(0, stored.find('\0'));
    if (platform::isValidUTF8(cut))
        fuzzkit::check(name && *name == cut, "a UTF-8 name did not come back unchanged", cut);
    if (name) {
        fuzzkit::check(platform::isValidUTF8(*name), "a decoded name is not UTF-8", *name);
        fuzzkit::check(name->find('\0') == std::string::npos, "a decoded name holds a NUL", *name);
        checkPath(*name, ArchiveEntryNames::relativePath(*name));
    }

    const std::string raw(stored);
    checkPath(raw, ArchiveEntryNames::relativePath(raw));
    return 0;
}
