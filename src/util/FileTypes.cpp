/*
 * Answers questions about a file's type from its extension, using one constant table. Both public
 * functions go through find, which lowercases the extension and looks it up in a hash index;
 * conformsTo then tests the row's family bits and mimeType copies out its MIME string. The index
 * is built from the table on the first lookup and is only read after that, so calls need no lock.
 * A new type needs just a new row, but that row must spell out its families in full, because no
 * code here derives one from another.
 */
#include "util/FileTypes.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace filetypes {
namespace {

// Holds only literals and a number, so the table can be constexpr. Its rows live as long as the
// program, which lets find hand out plain pointers to them.
struct Row {
    // Lower case and without the dot. find lowers the extension it is asked for but not this
    // string, so a row written as "PDF" would never be found.
    const char *extension;
    // Family bits joined with |. Zero is a valid value for a known type outside all families:
    // "zip" conforms to nothing yet has a MIME type.
    uint32_t families;
    const char *mime; // null when the type has none
};

// Conformance closures used below.
constexpr uint32_t kPlain = Text | PlainText;
// 16 + 32 + 128 = 176. With the SourceCode bit alone, asking whether "cpp" is Text or PlainText
// would answer false.
constexpr uint32_t kSource = Text | PlainText | SourceCode;
// 16 + 256 = 272, without the PlainText bit: "html" is Text but not PlainText.
constexpr uint32_t kHtml = Text | HTML;

// The table. Families follow the platform's registry of the same extensions;
// office and archive formats conform to none of the families (they are
// recognised by fixed extension lists in CommonUtils). "mkv" is registered
// as a movie here, as on platforms that know it; CommonUtils::isMovie still
// refuses it. "csv" is delimited text but not plain text, so it classifies
// as an office (Excel) file.
constexpr Row kRows[] = {
    // Documents
    {"pdf", PDF, "application/pdf"},
    {"rtf", Text, "text/rtf"},
    {"rtfd", Text, nullptr},
    {"csv", Text, "text/csv"},
    {"tsv", Text, "text/tab-separated-values"},
    {"xml", Text, "application/xml"},
    {"json", Text, "application/json"},
    {"webarchive", WebArchive, "application/x-webarchive"},
    {"html", kHtml, "text/html"},
    {"htm", kHtml, "text/html"},
    {"shtml", kHtml, "text/html"},
    {"xhtml", kHtml, "application/xhtml+xml"},
    {"doc", 0, "application/msword"},
    {"docx", 0, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", 0, "application/vnd.ms-excel"},
    {"xlsx", 0, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", 0, "application/vnd.ms-powerpoint"},
    {"pptx", 0, "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ppsx", 0, "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"key", 0, "application/x-iwork-keynote-sffkey"},
    {"keynote", 0, "application/x-iwork-keynote-sffkey"},
    {"numbers", 0, "application/x-iwork-numbers-sffnumbers"},
    {"pages", 0, "application/x-iwork-pages-sffpages"},
    {"epub", 0, "application/epub+zip"},
    // Archives
    {"zip", 0, "application/zip"},
    {"rar", 0, "application/x-rar-compressed"},
    {"cbr", 0, "application/vnd.comicbook-rar"},
    {"7z", 0, "application/x-7z-compressed"},
    {"tar", 0, "application/x-tar"},
    {"gz", 0, "application/gzip"},
    {"tgz", 0, "application/gzip"},
    {"bz2", 0, "application/x-bzip2"},
    // Plain text
    {"txt", kPlain, "text/plain"},
    {"text", kPlain, "text/plain"},
    {"log", kPlain, "text/plain"},
    {"md", kPlain, "text/markdown"},
    {"markdown", kPlain, "text/markdown"},
    {"ini", kPlain, "text/plain"},
    {"cfg", kPlain, "text/plain"},
    {"conf", kPlain, "text/plain"},
    {"yaml", kPlain, "application/x-yaml"},
    {"yml", kPlain, "application/x-yaml"},
    {"strings", kPlain, "text/plain"},
    // Source code
    {"c", kSource, "text/x-c"},
    {"h", kSource, "text/x-c"},
    {"cc", kSource, "text/x-c++src"},
    {"cpp", kSource, "text/x-c++src"},
    {"cxx", kSource, "text/x-c++src"},
    {"c++", kSource, "text/x-c++src"},
    {"hh", kSource, "text/x-c++hdr"},
    {"hpp", kSource, "text/x-c++hdr"},
    {"hxx", kSource, "text/x-c++hdr"},
    {"m", kSource, "text/x-objcsrc"},
    {"mm", kSource, "text/x-objcsrc"},
    {"java", kSource, "text/x-java-source"},
    {"js", kSource, "application/javascript"},
    {"ts", kSource, nullptr},
    {"py", kSource, "text/x-python-script"},
    {"rb", kSource, "text/x-ruby-script"},
    {"pl", kSource, "text/x-perl-script"},
    {"pm", kSource, "text/x-perl-script"},
    {"php", kSource, "text/php"},
    {"sh", kSource, "application/x-sh"},
    {"bash", kSource, "application/x-sh"},
    {"zsh", kSource, "application/x-sh"},
    {"csh", kSource, "application/x-csh"},
    {"swift", kSource, nullptr},
    {"go", kSource, nullptr},
    {"rs", kSource, nullptr},
    {"cs", kSource, nullptr},
    {"lua", kSource, "text/x-lua"},
    {"sql", kSource, "application/sql"},
    {"s", kSource, nullptr},
    {"asm", kSource, nullptr},
    {"pas", kSource, nullptr},
    {"scala", kSource, nullptr},
    {"kt", kSource, nullptr},
    {"r", kSource, nullptr},
    {"tcl", kSource, "application/x-tcl"},
    {"diff", kSource, "text/x-diff"},
    {"patch", kSource, "text/x-diff"},
    {"make", kSource, nullptr},
    {"mk", kSource, nullptr},
    // Images
    {"jpg", Image, "image/jpeg"},
    {"jpeg", Image, "image/jpeg"},
    {"jpe", Image, "image/jpeg"},
    {"jfif", Image, "image/jpeg"},
    {"png", Image, "image/png"},
    {"gif", Image, "image/gif"},
    {"bmp", Image, "image/bmp"},
    {"tif", Image, "image/tiff"},
    {"tiff", Image, "image/tiff"},
    {"ico", Image, "image/vnd.microsoft.icon"},
    {"heic", Image, "image/heic"},
    {"heif", Image, "image/heif"},
    {"webp", Image, "image/webp"},
    {"svg", Image, "image/svg+xml"},
    {"psd", Image, "image/vnd.adobe.photoshop"},
    {"tga", Image, "image/x-tga"},
    // Movies
    {"mov", Movie, "video/quicktime"},
    {"qt", Movie, "video/quicktime"},
    {"mp4", Movie, "video/mp4"},
    {"m4v", Movie, "video/x-m4v"},
    {"mpv", Movie, "video/mpeg"},
    {"3gp", Movie, "video/3gpp"},
    {"3gpp", Movie, "video/3gpp"},
    {"3g2", Movie, "video/3gpp2"},
    {"avi", Movie, "video/avi"},
    {"mpg", Movie, "video/mpeg"},
    {"mpeg", Movie, "video/mpeg"},
    {"m2v", Movie, "video/mpeg"},
    {"mts", Movie, "video/mp2t"},
    {"m2ts", Movie, "video/mp2t"},
    {"wmv", Movie, "video/x-ms-wmv"},
    {"flv", Movie, "video/x-flv"},
    {"webm", Movie, "video/webm"},
    {"ogv", Movie, "video/ogg"},
    {"mkv", Movie, "video/x-matroska"},
    // Audio
    {"mp3", Audio, "audio/mpeg"},
    {"m4a", Audio, "audio/x-m4a"},
    {"m4b", Audio, "audio/x-m4b"},
    {"m4r", Audio, "audio/x-m4r"},
    {"aac", Audio, "audio/aac"},
    {"wav", Audio, "audio/wav"},
    {"aif", Audio, "audio/aiff"},
    {"aiff", Audio, "audio/aiff"},
    {"aifc", Audio, "audio/aiff"},
    {"caf", Audio, "audio/x-caf"},
    {"flac", Audio, "audio/flac"},
    {"ogg", Audio, "audio/ogg"},
    {"oga", Audio, "audio/ogg"},
    {"opus", Audio, "audio/opus"},
    {"wma", Audio, "audio/x-ms-wma"},
    {"amr", Audio, "audio/amr"},
    {"mid", Audio, "audio/midi"},
    {"midi", Audio, "audio/midi"},
    {"au", Audio, "audio/basic"},
    {"snd", Audio, "audio/basic"},
};

// Returns the table's own row, or null for an unknown extension. The caller does not own the row,
// and the pointer stays valid.
const Row *find(const std::string &extension)
{
    // Built once, by the first caller; the language makes other threads wait until a
    // function-local static is ready. The keys are views of the table's string literals, so no
    // text is copied and none can go out of scope.
    static const std::unordered_map<std::string_view, const Row *> index = [] {
        std::unordered_map<std::string_view, const Row *> m;
        // The reference matters: with a copy, &row would point at a loop variable that is gone
        // after each pass. If an extension stood in two rows, emplace would keep the first and
        // ignore the second.
        for (const Row &row : kRows)
            m.emplace(row.extension, &row);
        return m;
    }();
    // A name without an extension ends here, before the copy and the lookup; no row has an empty
    // key.
    if (extension.empty())
        return nullptr;
    std::string lower(extension);
    // Turns "JPG" into "jpg". The lambda takes unsigned char because std::tolower is undefined for
    // negative values, which bytes of non-ASCII names can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = index.find(lower);
    return it == index.end() ? nullptr : it->second;
}

} // namespace

// One shared bit is enough. For "cpp" and Image | Text, 176 & 18 = 16, so the answer is true; a
// caller that needs two families at once must ask twice. No row carries UTF8PlainText, so asking
// for that bit alone is false for every extension.
bool conformsTo(const std::string &extension, uint32_t families)
{
    const Row *row = find(extension);
    return row && (row->families & families) != 0;
}

std::optional<std::string> mimeType(const std::string &extension)
{
    const Row *row = find(extension);
    // Covers both an unknown extension and a known one without a MIME type, such as "swift". It
    // also keeps a null pointer from reaching the std::string constructor below.
    if (!row || !row->mime)
        return std::nullopt;
    return std::string(row->mime);
}

} // namespace filetypes
