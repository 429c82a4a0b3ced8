#include "platform/foundation/StringFile.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

#include <cerrno>

namespace platform::text {

namespace {

std::string encodingName(StringEncoding encoding)
{
    std::string name = displayName(encoding);
    return name.empty() ? std::to_string(encoding) : name;
}

Error cocoaError(int code, const std::string &description)
{
    return makeError(kCocoaErrorDomain, code, description);
}

// Reads the file and hands its bytes to decode, with the Cocoa errors of a
// missing file and of bytes the encoding refuses.
template <typename Decode>
auto readAndDecode(const std::string &path, StringEncoding encoding, Error *error, Decode decode)
    -> decltype(decode(std::string_view()))
{
    const std::string name = path::lastPathComponent(path);
    Error readError;
    auto bytes = fs::readFile(path, &readError);
    if (!bytes) {
        if (error) {
            *error = readError.code == ENOENT
                         ? cocoaError(kFileReadNoSuchFileError,
                                      "The file “" + name + "” couldn’t be opened because there is no such file.")
                         : readError;
        }
        return std::nullopt;
    }
    auto text = decode(std::string_view(*bytes));
    if (!text && error)
        *error = cocoaError(kFileReadInapplicableStringEncodingError,
                            "The file “" + name + "” couldn’t be opened using text encoding " + encodingName(encoding) + ".");
    return text;
}

} // namespace

std::optional<std::string> stringWithContentsOfFile(const std::string &path, StringEncoding encoding, Error *error)
{
    return readAndDecode(path, encoding, error, [&](std::string_view bytes) { return decode(bytes, encoding); });
}

std::optional<std::u16string> utf16StringWithContentsOfFile(const std::string &path, StringEncoding encoding,
                                                            Error *error)
{
    return readAndDecode(path, encoding, error, [&](std::string_view bytes) { return decodeToUTF16(bytes, encoding); });
}

OptError writeStringToFileAtomically(const std::string &path, std::string_view utf8, StringEncoding encoding)
{
    auto bytes = encode(utf8, encoding);
    if (!bytes)
        return cocoaError(kFileWriteInapplicableStringEncodingError,
                          "The file “" + path::lastPathComponent(path) + "” couldn’t be saved using text encoding " +
                              encodingName(encoding) + ".");
    return fs::writeFileAtomically(path, *bytes);
}

} // namespace platform::text
