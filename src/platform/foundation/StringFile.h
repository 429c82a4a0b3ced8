// Reading a text file in a given string encoding and writing text to a file
// in one, as the platform's string class does (stringWithContentsOfFile:
// encoding:error: and writeToFile:atomically:encoding:error:), with its
// Cocoa errors:
// - 260 "The file “name” couldn’t be opened because there is no such file."
//   (and the file-system error's own text for other read failures);
// - 261 "The file “name” couldn’t be opened using text encoding Display
//   Name." when the bytes are not valid in the encoding;
// - 517 "The file “name” couldn’t be saved using text encoding Display
//   Name." when a character of the text has no form in the encoding.
// Conversion is strict (TextEncoding.h): nothing is replaced, dropped or
// transliterated. The write is atomic: on any failure the file on disk is as
// it was. Any thread.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserFile.h"

#include <optional>
#include <string>

namespace platform::text {

constexpr const char *kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr int kFileReadNoSuchFileError = 260;
constexpr int kFileReadInapplicableStringEncodingError = 261;
constexpr int kFileWriteInapplicableStringEncodingError = 517;

// The file's text as UTF-8; nothing with the error on failure.
std::optional<std::string> stringWithContentsOfFile(const std::string &path, StringEncoding encoding,
                                                    Error *error = nullptr);

// The same read as UTF-16 units, decoded straight into the result (for a
// text view's storage); the same errors.
std::optional<std::u16string> utf16StringWithContentsOfFile(const std::string &path, StringEncoding encoding,
                                                            Error *error = nullptr);

// The same decode through a file already opened (within the reader's
// bound): the bytes read are those of the opened file, never the path's
// again. name is the file's name in the errors.
std::optional<std::u16string> utf16StringWithContentsOfFile(const fs::UserFile &file, const std::string &name,
                                                            StringEncoding encoding, Error *error = nullptr);

// Encodes the UTF-8 text and replaces the file with it atomically.
OptError writeStringToFileAtomically(const std::string &path, std::string_view utf8, StringEncoding encoding);

} // namespace platform::text
