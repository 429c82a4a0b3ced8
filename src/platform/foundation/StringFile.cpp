/*
 * Joins the file reader and writer to the encoding converters and words their failures as Cocoa
 * errors. Reading comes in two shapes: whole bytes decoded to UTF-8, or blocks fed to a
 * UTF16Decoder while they are read, where the path overload opens the file and hands it to the
 * overload that takes an open one. Writing encodes first and then replaces the file. The error
 * pointer may be null, and is left alone on success.
 */
#include "platform/foundation/StringFile.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

#include <algorithm>
#include <cerrno>

namespace platform::text {

namespace {

// An encoding without a display name appears in messages as its decimal number.
std::string encodingName(StringEncoding encoding)
{
    std::string name = displayName(encoding);
    return name.empty() ? std::to_string(encoding) : name;
}

Error cocoaError(int code, const std::string &description)
{
    return makeError(kCocoaErrorDomain, code, description);
}

// The Cocoa error of a failed read: a missing file has its own, any other
// failure keeps the file system's.
Error readFailure(const std::string &path, const Error &readError)
{
    // The code is compared as an errno value, so a missing file is recognised only while the
    // readers report errors that way.
    if (readError.code != ENOENT)
        return readError;
    return cocoaError(kFileReadNoSuchFileError,
                      "The file “" + path::lastPathComponent(path) + "” couldn’t be opened because there is no such file.");
}

Error decodeFailure(const std::string &path, StringEncoding encoding)
{
    return cocoaError(kFileReadInapplicableStringEncodingError, "The file “" + path::lastPathComponent(path) +
                                                                    "” couldn’t be opened using text encoding " +
                                                                    encodingName(encoding) + ".");
}

} // namespace

std::optional<std::string> stringWithContentsOfFile(const std::string &path, StringEncoding encoding, Error *error)
{
    Error readError;
    auto bytes = fs::readFile(path, &readError);
    if (!bytes) {
        if (error)
            *error = readFailure(path, readError);
        return std::nullopt;
    }
    auto text = decode(*bytes, encoding);
    if (!text && error)
        *error = decodeFailure(path, encoding);
    return text;
}

std::optional<std::u16string> utf16StringWithContentsOfFile(const fs::UserFile &file, const std::string &name,
                                                            StringEncoding encoding, Error *error)
{
    // Each block is decoded as it arrives, so the file's bytes are never
    // held whole beside their text. The read stops at the size the file had
    // when it was opened; the first invalid byte ends it.
    UTF16Decoder decoder(encoding);
    // Room is set aside once from the size known at opening, capped at the reader's bound.
    decoder.reserve(static_cast<std::size_t>(std::min(file.size(), fs::kWholeReadBound)));
    if (!file.readBlocks([&](std::string_view block) { return decoder.append(block); })) {
        if (error)
            *error = fs::posixError(errno, "Cannot read " + name);
        return std::nullopt;
    }
    // A refused block leaves the decoder failed, so finish answers nothing, as it does when the
    // file ends inside a character.
    auto text = decoder.finish();
    if (!text && error)
        *error = decodeFailure(name, encoding);
    return text;
}

std::optional<std::u16string> utf16StringWithContentsOfFile(const std::string &path, StringEncoding encoding,
                                                            Error *error)
{
    Error readError;
    auto file = fs::UserFile::open(path, fs::kWholeReadBound, &readError);
    if (!file) {
        if (error)
            *error = readFailure(path, readError);
        return std::nullopt;
    }
    // The whole path serves as the name: a decode error shortens it to its last component, a read
    // error shows it in full.
    return utf16StringWithContentsOfFile(*file, path, encoding, error);
}

OptError writeStringToFileAtomically(const std::string &path, std::string_view utf8, StringEncoding encoding)
{
    auto bytes = encode(utf8, encoding);
    // The text is converted before the disk is touched, so text that does not fit the encoding
    // fails without a write.
    if (!bytes)
        return cocoaError(kFileWriteInapplicableStringEncodingError,
                          "The file “" + path::lastPathComponent(path) + "” couldn’t be saved using text encoding " +
                              encodingName(encoding) + ".");
    return fs::writeFileAtomically(path, *bytes);
}

} // namespace platform::text
