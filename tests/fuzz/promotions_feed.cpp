// The promotions feed as the server sends it: the JSON body read into
// records, and each record's image name checked as the file name it becomes
// in the ads folder and in the image URL.
//
// A crash: a record whose status is not active; an accepted image name that
// could leave the ads folder or change the URL's path (a separator, a NUL,
// "." or ".."); an escaped name holding anything but unreserved characters
// and escapes.
#include "FuzzKit.h"

#include "app/ADService.h"
#include "platform/foundation/Url.h"

#include <string>

namespace {

bool isUnreservedOrEscape(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '%';
}

void checkImageName(const std::string &name)
{
    if (!ADService::isPlainImageName(name))
        return;
    fuzzkit::check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                   "an accepted image name holds a separator or a NUL", name);
    fuzzkit::check(name != "." && name != "..", "an accepted image name names a folder", name);
    const std::string escaped = platform::url::percentEscape(name, "-._~");
    for (char c : escaped)
        fuzzkit::check(isUnreservedOrEscape(c), "an escaped image name holds a reserved character", escaped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string body(fuzzkit::text(data, size));
    auto ads = ADService::parseADs(body);
    if (!ads)
        return 0;
    for (const ADData &ad : *ads) {
        fuzzkit::check(ad.status == ADData::kStatusActive, "a feed record is not active", ad.title);
        checkImageName(ad.imageName);
    }
    return 0;
}
