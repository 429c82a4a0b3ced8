/*
 * Builds the encoding lists from fixed tables of names, looking up each name's number as its row
 * is added. The tables hold the runs that the lists share, and the builders place the differing
 * rows between them, so a change to a shared table shows in every list. Each list is built once
 * into a function-local static, and callers get a reference to it. The look-ups by value scan a
 * list from the top, so row order decides which name a shared value shows.
 */
#include "util/TextEncodingOptions.h"

#include "platform/foundation/TextEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace text = platform::text;

namespace {

// Names shown for constants of another name.
struct DisplayName {
    std::string_view name;
    text::CFStringEncoding value;
};
// A name listed here is also the row's title, so its spelling must match the tables and the
// builders exactly. KoreanJohab, for one, is resolved here to WindowsKoreanJohab.
constexpr DisplayName kDisplayNames[] = {
    {"Chinese GB_18030", text::cf::GB_18030_2000},
    {"Chinese Big5", text::cf::Big5},
    {"Central Europe (Windows-1250)", text::cf::WindowsLatin2},
    {"Cyrillic (Windows-1251)", text::cf::WindowsCyrillic},
    {"KoreanJohab", text::cf::WindowsKoreanJohab},
};

// The encodings after the automatic row, in the order of the lists. The text
// viewer's picker leaves out MacRoman (its 0 is the automatic row's) and the
// Windows-1250 row, and names Windows-1251 by its constant.
constexpr std::string_view kHead[] = {"UTF8"};
// Order matters beyond looks: Unicode stands before UTF16, with which it shares a number, so a
// look-up by value answers Unicode.
constexpr std::string_view kCommon1[] = {
    "WindowsLatin1", "ISOLatin1", "NextStepLatin", "ASCII", "Unicode", "NonLossyASCII", "UTF16", "UTF16BE", "UTF16LE",
    "UTF32", "UTF32BE", "UTF32LE", "Chinese GB_18030", "Chinese Big5", "MacJapanese", "MacChineseTrad", "MacKorean",
    "MacArabic", "MacHebrew", "MacGreek", "MacCyrillic", "MacDevanagari", "MacGurmukhi", "MacGujarati", "MacOriya",
    "MacBengali", "MacTamil", "MacTelugu", "MacKannada", "MacMalayalam", "MacSinhalese", "MacBurmese", "MacKhmer",
    "MacThai", "MacLaotian", "MacGeorgian", "MacArmenian", "MacChineseSimp", "MacTibetan", "MacMongolian",
    "MacEthiopic", "MacCentralEurRoman", "MacVietnamese", "MacExtArabic", "MacSymbol", "MacDingbats", "MacTurkish",
    "MacCroatian", "MacIcelandic", "MacRomanian", "MacCeltic", "MacGaelic", "MacFarsi", "MacUkrainian", "MacInuit",
    "MacVT100", "ISOLatin2", "ISOLatin3", "ISOLatin4", "ISOLatinCyrillic", "ISOLatinArabic", "ISOLatinGreek",
    "ISOLatinHebrew", "ISOLatin5", "ISOLatin6", "ISOLatinThai", "ISOLatin7", "ISOLatin8", "ISOLatin9", "ISOLatin10",
    "DOSLatinUS", "DOSGreek", "DOSBalticRim", "DOSLatin1", "DOSGreek1", "DOSLatin2", "DOSCyrillic", "DOSTurkish",
    "DOSPortuguese", "DOSIcelandic", "DOSHebrew", "DOSCanadianFrench", "DOSArabic", "DOSNordic", "DOSRussian",
    "DOSGreek2", "DOSThai", "DOSJapanese", "DOSChineseSimplif", "DOSKorean", "DOSChineseTrad"};
constexpr std::string_view kCommon2[] = {
    "WindowsGreek", "WindowsLatin5", "WindowsHebrew", "WindowsArabic", "WindowsBalticRim", "WindowsVietnamese",
    "KoreanJohab", "ANSEL", "JIS_X0201_76", "JIS_X0208_83", "JIS_X0208_90", "JIS_X0212_90", "JIS_C6226_78",
    "ShiftJIS_X0213", "ShiftJIS_X0213_MenKuTen", "GB_2312_80", "GBK_95", "KSC_5601_87", "KSC_5601_92_Johab",
    "CNS_11643_92_P1", "CNS_11643_92_P2", "CNS_11643_92_P3", "ISO_2022_JP", "ISO_2022_JP_2", "ISO_2022_JP_1",
    "ISO_2022_JP_3", "ISO_2022_CN", "ISO_2022_CN_EXT", "ISO_2022_KR", "EUC_JP", "EUC_CN", "EUC_TW", "EUC_KR",
    "ShiftJIS", "KOI8_R", "MacRomanLatin1", "HZ_GB_2312", "Big5_HKSCS_1999", "VISCII", "KOI8_U", "Big5_E",
    "NextStepJapanese", "EBCDIC_US", "EBCDIC_CP037", "UTF7", "UTF7_IMAP", "ShiftJIS_X0213_00"};

// Tries the display names first, then the registry of constant names. It runs while a list is
// being built, so an unknown name stops the program when that list is first asked for.
text::CFStringEncoding valueOfName(std::string_view name)
{
    for (const auto &d : kDisplayNames)
        if (d.name == name) return d.value;
    if (const auto *info = text::encodingInfoForCFName(name)) return info->cfEncoding;
    // The tables above are fixed: a name the registry does not know is a
    // broken build, not a condition to carry on from.
    std::fprintf(stderr, "TextEncodingOptions: no encoding named %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

// The array is taken by reference so that its length is deduced; a table can grow without a count
// to keep in step.
template <std::size_t N>
void append(std::vector<TextEncodingOption> &rows, const std::string_view (&names)[N])
{
    for (auto name : names) rows.push_back({std::string(name), static_cast<int64_t>(valueOfName(name))});
}

// With the automatic row, UTF8 is at index 1, MacRoman at 2 and WindowsLatin1 at 3; without it
// each moves up by one. An index is therefore good only for the list it came from.
std::vector<TextEncodingOption> buildSelection(bool withAutomatic)
{
    std::vector<TextEncodingOption> rows;
    if (withAutomatic) rows.push_back({"Automatic", -1});
    append(rows, kHead);
    rows.push_back({"MacRoman", static_cast<int64_t>(valueOfName("MacRoman"))});
    append(rows, kCommon1);
    rows.push_back({"Central Europe (Windows-1250)", static_cast<int64_t>(valueOfName("Central Europe (Windows-1250)"))});
    rows.push_back({"Cyrillic (Windows-1251)", static_cast<int64_t>(valueOfName("Cyrillic (Windows-1251)"))});
    append(rows, kCommon2);
    return rows;
}

} // namespace

const std::vector<TextEncodingOption> &TextEncodingOptions::textViewerOptions()
{
    static const std::vector<TextEncodingOption> rows = [] {
        // Value 0 means automatic detection here but MacRoman in the selection lists, so a value
        // must be looked up in the list it was chosen from.
        std::vector<TextEncodingOption> r{{"Automatic Detect", 0}};
        append(r, kHead);
        append(r, kCommon1);
        r.push_back({"WindowsCyrillic", static_cast<int64_t>(valueOfName("WindowsCyrillic"))});
        append(r, kCommon2);
        return r;
    }();
    return rows;
}

const std::vector<TextEncodingOption> &TextEncodingOptions::selectionOptions(bool disableAutomaticEncoding)
{
    // Both lists are built on the first call, whichever is asked for. They live until the program
    // ends, so the reference stays valid and switching the flag costs nothing.
    static const std::vector<TextEncodingOption> withAutomatic = buildSelection(true);
    static const std::vector<TextEncodingOption> withoutAutomatic = buildSelection(false);
    return disableAutomaticEncoding ? withoutAutomatic : withAutomatic;
}

// A plain scan from the top; the first match wins, which settles values that two rows share. An
// empty list gives no index.
std::optional<std::size_t> TextEncodingOptions::indexOfValue(const std::vector<TextEncodingOption> &options, int64_t value)
{
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value) return i;
    return std::nullopt;
}

std::optional<std::string> TextEncodingOptions::nameOfValue(const std::vector<TextEncodingOption> &options, int64_t value)
{
    // Goes through indexOfValue so that the name and the index for a value belong to the same row.
    if (auto i = indexOfValue(options, value)) return options[*i].name;
    return std::nullopt;
}
