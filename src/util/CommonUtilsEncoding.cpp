// CommonUtils: text-encoding detection with uchardet.
#include "util/CommonUtils.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf8.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace text = platform::text;

namespace {

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using Detector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter>;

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
    // The first row holding the name decides. Every name this system's
    // uchardet can report has a row, and each row names the encoding whose
    // converter gives the text back: Western European text named
    // "ISO-8859-1" is read as Windows-1252, its superset for text, while
    // "ISO-8859-15" (Latin 9) is read as itself, since its euro sign and
    // Œ/œ, Š/š, Ž/ž and Ÿ sit where Windows-1252 and Latin 1 have other
    // characters; Japanese named "SHIFT_JIS" and Korean named "UHC" are read
    // with their Windows supersets (code pages 932 and 949), which hold the
    // NEC and IBM extensions and the extra Hangul syllables that files
    // written on Windows carry; Thai named "TIS-620" is read as Windows code
    // page 874, its superset. ISO-2022 and HZ texts are 7-bit and answered
    // as UTF-8 before the detector sees them; their rows name their own
    // converters for a direct call. Names outside the table read as ASCII.
    static const Row rows[] = {
        {{"UTF-8"}, text::encoding::UTF8},
        {{"UTF-16", "Unicode"}, text::encoding::Unicode},
        {{"UTF-16BE"}, text::encoding::UTF16BigEndian},
        {{"UTF-16LE"}, text::encoding::UTF16LittleEndian},
        {{"UTF-32BE"}, text::encoding::UTF32BigEndian},
        {{"UTF-32LE"}, text::encoding::UTF32LittleEndian},
        {{"UTF-32"}, text::encoding::UTF32},
        {{"ISO-2022-CN"}, fromCF(text::cf::ISO_2022_CN)},
        {{"BIG5"}, fromCF(text::cf::Big5)},
        {{"EUC-TW", "x-euc-tw"}, fromCF(text::cf::EUC_TW)},
        {{"GB18030"}, fromCF(text::cf::GB_18030_2000)},
        {{"HZ-GB-2312"}, fromCF(text::cf::HZ_GB_2312)},
        {{"ISO-2022-JP"}, fromCF(text::cf::ISO_2022_JP)},
        {{"SHIFT_JIS"}, fromCF(text::cf::DOSJapanese)},
        {{"EUC-JP"}, fromCF(text::cf::EUC_JP)},
        {{"ISO-2022-KR"}, fromCF(text::cf::ISO_2022_KR)},
        {{"EUC-KR"}, fromCF(text::cf::EUC_KR)},
        {{"UHC"}, fromCF(text::cf::DOSKorean)},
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
        {{"WINDOWS-1252", "ISO-8859-1"}, text::encoding::WindowsCP1252},
        {{"ISO-8859-15"}, fromCF(text::cf::ISOLatin9)},
        {{"ISO-8859-2"}, fromCF(text::cf::ISOLatin2)},
        {{"WINDOWS-1250"}, fromCF(text::cf::WindowsLatin2)},
        {{"IBM852"}, fromCF(text::cf::DOSLatin2)},
        {{"MAC-CENTRALEUROPE"}, fromCF(text::cf::MacCentralEurRoman)},
        {{"ISO-8859-3"}, fromCF(text::cf::ISOLatin3)},
        {{"ISO-8859-4"}, fromCF(text::cf::ISOLatin4)},
        {{"ISO-8859-9"}, fromCF(text::cf::ISOLatin5)},
        {{"WINDOWS-1254"}, fromCF(text::cf::WindowsLatin5)},
        {{"ISO-8859-10"}, fromCF(text::cf::ISOLatin6)},
        {{"ISO-8859-13"}, fromCF(text::cf::ISOLatin7)},
        {{"WINDOWS-1257"}, fromCF(text::cf::WindowsBalticRim)},
        {{"ISO-8859-16"}, fromCF(text::cf::ISOLatin10)},
        {{"ISO-8859-6"}, fromCF(text::cf::ISOLatinArabic)},
        {{"WINDOWS-1256"}, fromCF(text::cf::WindowsArabic)},
        {{"TIS-620"}, fromCF(text::cf::DOSThai)},
        {{"ISO-8859-11"}, fromCF(text::cf::ISOLatinThai)},
        {{"WINDOWS-1258"}, fromCF(text::cf::WindowsVietnamese)},
        {{"VISCII"}, fromCF(text::cf::VISCII)},
    };
    for (const auto &row : rows)
        for (const char *name : row.names)
            if (equalsIgnoreCase(charsetName, name))
                return row.encoding;
    return text::encoding::ASCII;
}

text::StringEncoding CommonUtils::detectTextEncodingOfFilePath(const std::string &path)
{
    // Only a regular file (or a link to one) holds text to detect: a folder,
    // a pipe or a device is "no encoding found", refused by the open.
    auto file = platform::fs::UserFile::open(path);
    return file ? detectTextEncodingOfFile(*file) : 0;
}

text::StringEncoding CommonUtils::detectTextEncodingOfFile(const platform::fs::UserFile &file)
{
    // One bounded read from the start: the verdict on a sample, whatever
    // size the file has (a sparse file of tens of gigabytes included).
    std::string sample(size_t(std::min<uint64_t>(file.size(), kEncodingSampleBytes)), '\0');
    const long read = file.readAt(0, sample.data(), sample.size());
    if (read < 0)
        return 0;
    sample.resize(size_t(read));
    if (uint64_t(read) < file.size()) {
        // A character cut by the sample's end is not a fault of the text:
        // its lead byte and what follows of it go.
        size_t back = 0;
        while (back < 3 && back < sample.size() && (uint8_t(sample[sample.size() - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (back < sample.size() && (uint8_t(sample[sample.size() - 1 - back]) & 0xC0) == 0xC0)
            sample.resize(sample.size() - 1 - back);
    }
    return detectTextEncodingOfData(sample);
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
