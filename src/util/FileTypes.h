// The file-type table: our own mapping from file-name extensions to type
// families and MIME types, standing in for the platform's uniform type
// identifiers. Each row names the families an extension's type conforms to,
// already closed under the platform's conformance (source code is plain text,
// plain text and HTML are text, ...). An extension missing from the table
// conforms to nothing and has no MIME type, as the platform's dynamic
// identifiers do. Lookups ignore case. Immutable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace filetypes {

enum Family : uint32_t {
    PDF = 1u << 0,           // com.adobe.pdf
    Image = 1u << 1,         // public.image
    Movie = 1u << 2,         // public.movie
    Audio = 1u << 3,         // public.audio
    Text = 1u << 4,          // public.text
    PlainText = 1u << 5,     // public.plain-text
    UTF8PlainText = 1u << 6, // public.utf8-plain-text
    SourceCode = 1u << 7,    // public.source-code
    HTML = 1u << 8,          // public.html
    WebArchive = 1u << 9,    // com.apple.webarchive
};

// True when the extension's type conforms to any of the families given.
bool conformsTo(const std::string &extension, uint32_t families);

// The preferred MIME type of the extension's type, if the table knows one.
std::optional<std::string> mimeType(const std::string &extension);

} // namespace filetypes
