// CommonUtils: text-encoding detection with uchardet.
#include "util/CommonUtils.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf8.h"

#include <uchardet/uchardet.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace text = platform::text;

namespace {

constexpr std::size_t kBlockSize = 65536;

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using Detector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter>;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The platform string encoding of a Core Foundation encoding number.
text::StringEncoding fromCF(text::CFStringEncoding cf)
{
    return text::convertCFToNS(cf).value_or(0x80000000u | cf);
}

// The detector's verdict, once the data has ended: the name it reports, or
// nothing when it has none.
std::optional<std::string> verdict(uchardet_t detector)
{
    uchardet_data_end(detector);
    const char *name = uchardet_get_charset(detector);
    if (!name || !*name)
        return std::nullopt;
    return std::string(name);
}

} // namespace

text::StringEncoding CommonUtils::encodingFromCharsetname(std::string_view charsetName)
{
    struct Row {
        std::initializer_list<const char *> names;
        text::StringEncoding encoding;
    };
    // The first row holding the name decides. Besides the names older
    // detectors reported, the rows hold the ones this system's uchardet
    // reports: Western European text as "ISO-8859-1" or "ISO-8859-15" (read
    // as Windows-1252, their superset for text), Mac Cyrillic as
    // "MAC-CYRILLIC", Korean as "UHC", and UTF-32 with a byte-order mark as
    // "UTF-32"; without them such files would be read as ASCII, wrongly.
    static const Row rows[] = {
        {{"UTF-8"}, text::encoding::UTF8},
        {{"UTF-16", "Unicode"}, text::encoding::Unicode},
        {{"UTF-16BE"}, text::encoding::UTF16BigEndian},
        {{"UTF-16LE"}, text::encoding::UTF16LittleEndian},
        {{"UTF-32BE"}, text::encoding::UTF32BigEndian},
        {{"UTF-32LE"}, text::encoding::UTF32LittleEndian},
        {{"UTF-32"}, text::encoding::UTF32},
        {{"ISO-2022-CN"}, fromCF(text::cf::GB_18030_2000)},
        {{"BIG5"}, fromCF(text::cf::Big5)},
        {{"EUC-TW", "x-euc-tw"}, fromCF(text::cf::EUC_TW)},
        {{"GB18030", "HZ-GB-2312"}, fromCF(text::cf::GB_18030_2000)},
        {{"ISO-2022-JP"}, fromCF(text::cf::ISO_2022_JP)},
        {{"SHIFT_JIS"}, fromCF(text::cf::ShiftJIS)},
        {{"EUC-JP"}, fromCF(text::cf::EUC_JP)},
        {{"ISO-2022-KR"}, fromCF(text::cf::ISO_2022_KR)},
        {{"EUC-KR", "UHC"}, fromCF(text::cf::EUC_KR)},
        {{"ISO-8859-5"}, fromCF(text::cf::ISOLatinCyrillic)},
        {{"KOI8-R"}, fromCF(text::cf::KOI8_R)},
        {{"WINDOWS-1251"}, fromCF(text::cf::WindowsCyrillic)},
        {{"MACCYRILLIC", "MAC-CYRILLIC"}, fromCF(text::cf::MacCyrillic)},
        {{"IBM866"}, fromCF(text::cf::DOSRussian)},
        {{"IBM855"}, fromCF(text::cf::DOSCyrillic)},
        {{"ISO-8859-7"}, fromCF(text::cf::ISOLatinGreek)},
        {{"WINDOWS-1253"}, fromCF(text::cf::WindowsGreek)},
        {{"ISO-8859-8"}, fromCF(text::cf::ISOLatinHebrew)},
        {{"WINDOWS-1255"}, fromCF(text::cf::WindowsHebrew)},
        {{"WINDOWS-1252", "ISO-8859-1", "ISO-8859-15"}, text::encoding::WindowsCP1252},
    };
    for (const auto &row : rows)
        for (const char *name : row.names)
            if (equalsIgnoreCase(charsetName, name))
                return row.encoding;
    return text::encoding::ASCII;
}

text::StringEncoding CommonUtils::detectTextEncodingOfFilePath(const std::string &path)
{
    // Only a regular file (or a link to one) holds text to detect: a folder
    // or a device is "no encoding found", never read.
    if (!platform::fs::existsAtPath(path) || !platform::fs::isRegularFile(path, true))
        return 0;

    auto whole = platform::fs::readFile(path);
    if (whole && platform::isValidUTF8(*whole))
        return text::encoding::UTF8;
    whole.reset(); // the detector reads the file again in blocks

    Detector detector(uchardet_new());
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!detector || !file)
        return 0;
    std::vector<char> buffer(kBlockSize);
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // A refused block ends the detection with UTF-8: the answer for ASCII
        // text would be ASCII, but ASCII text is UTF-8 and was answered above.
        if (n > 0 && uchardet_handle_data(detector.get(), buffer.data(), n) != 0)
            return text::encoding::UTF8;
        if (n < buffer.size()) {
            if (std::ferror(file.get()))
                return 0;
            break;
        }
    }
    auto name = verdict(detector.get());
    return name ? encodingFromCharsetname(*name) : 0;
}

text::StringEncoding CommonUtils::detectTextEncodingOfData(std::string_view bytes)
{
    if (platform::isValidUTF8(bytes))
        return text::encoding::UTF8;
    Detector detector(uchardet_new());
    if (!detector)
        return 0;
    // Refused bytes: UTF-8 (ASCII bytes are UTF-8 and were answered above).
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return text::encoding::UTF8;
    auto name = verdict(detector.get());
    return name ? encodingFromCharsetname(*name) : 0;
}
