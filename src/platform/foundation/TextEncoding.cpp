/*
 * Converts between UTF-8 or UTF-16 text and the bytes of many named encodings, refusing input that
 * does not fit instead of replacing it. A static table gives each encoding its numbers, names and
 * Backend; a Registry built from it on first use indexes the rows, and decode and encode switch on
 * the row's Backend to reach code here, iconv or ICU. UTF16Decoder decodes in pieces: construct,
 * optionally reserve, append until done or refused, then finish once. The registry and the iconv
 * byte tables are shared by the process, while converters are opened per conversion or per
 * decoder.
 */
#include "platform/foundation/TextEncoding.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Utf8.h"

namespace platform::text {
namespace {

// Which code converts a row's bytes. decode, encode and the UTF16Decoder constructor each switch
// on it. The constructor's default sends a value it does not name to the mode that keeps the bytes
// until the end, so a new value needs a case in decode and encode at least.
enum class Backend {
    None,          // listed and numbered, no converter on this system
    Ascii,         // 7-bit ASCII, checked here
    Utf8,          // validated here
    Utf16Bom,      // byte-order mark on write, either order on read
    Utf16BE,
    Utf16LE,
    Utf32Bom,
    Utf32BE,
    Utf32LE,
    NonLossyAscii, // ASCII with \ooo and \uXXXX escapes, done here
    Hz,            // HZ framing done here around glibc's GB 2312 (EUC-CN)
    Iconv,         // glibc iconv under the given name
    Icu,           // ICU converter under the given name
};

// One encoding of the table below. An empty ianaName means that it has no IANA name here.
// converter is read for the Iconv and Icu backends and is the name that library knows, which can
// differ from the row's other names: windows-1361 and Johab both use iconv's "JOHAB".
struct Row {
    // Must be unique in the table, since the index by number keeps the first row it meets.
    CFStringEncoding cf;
    const char *cfName;
    const char *displayName;
    const char *ianaName;
    const char *aliases; // further IANA names, space-separated, lower case
    Backend backend;
    const char *converter;
};

// The Mac OS encodings that have a converter go through ICU even where glibc
// has a table of the same name: ICU's tables are the current Mac OS ones
// (the euro sign at 0xDB in Mac OS Roman; Mac OS Cyrillic with the Ukrainian
// letters, which is what Mac OS Ukrainian became), glibc's predate them.
// glibc's Icelandic table puts D with stroke where Mac OS has eth, so Mac OS
// Icelandic has no converter here rather than a wrong one. ISO-2022-CN-EXT
// goes through ICU because glibc's decoder misreads CNS plane 2 characters.
// HZ is framed here: ICU's HZ decoder silently drops a truncated character.
const Row kRows[] = {
    {0x0100, "Unicode", "Unicode (UTF-16)", "UTF-16", "utf16 ucs-2 iso-10646-ucs-2 csunicode", Backend::Utf16Bom, ""},
    {0x08000100, "UTF8", "Unicode (UTF-8)", "UTF-8", "utf8 unicode-1-1-utf-8 unicode-2-0-utf-8 x-unicode20utf8", Backend::Utf8, ""},
    {0x10000100, "UTF16BE", "Unicode (UTF-16BE)", "UTF-16BE", "utf16be x-utf-16be", Backend::Utf16BE, ""},
    {0x14000100, "UTF16LE", "Unicode (UTF-16LE)", "UTF-16LE", "utf16le x-utf-16le", Backend::Utf16LE, ""},
    {0x0C000100, "UTF32", "Unicode (UTF-32)", "UTF-32", "utf32 ucs-4 iso-10646-ucs-4", Backend::Utf32Bom, ""},
    {0x18000100, "UTF32BE", "Unicode (UTF-32BE)", "UTF-32BE", "utf32be", Backend::Utf32BE, ""},
    {0x1C000100, "UTF32LE", "Unicode (UTF-32LE)", "UTF-32LE", "utf32le", Backend::Utf32LE, ""},
    {0x04000100, "UTF7", "Unicode (UTF-7)", "UTF-7", "utf7 unicode-1-1-utf-7 unicode-2-0-utf-7 csunicode11utf7", Backend::Iconv, "UTF-7"},
    {0x0A10, "UTF7_IMAP", "Unicode (UTF-7 IMAP)", "", "x-imap-utf-7 utf-7-imap", Backend::Iconv, "UTF-7-IMAP"},
    {0x0BFF, "NonLossyASCII", "Non-lossy ASCII", "", "", Backend::NonLossyAscii, ""},
    {0x0600, "ASCII", "Western (ASCII)", "US-ASCII", "ascii us iso646-us ansi_x3.4-1968 ansi_x3.4-1986 iso_646.irv:1991 cp367 ibm367 csascii iso-ir-6", Backend::Ascii, ""},
    {0x0000, "MacRoman", "Western (Mac OS Roman)", "macintosh", "mac macroman x-mac-roman csmacintosh windows-10000", Backend::Icu, "macintosh"},
    {0x0001, "MacJapanese", "Japanese (Mac OS)", "x-mac-japanese", "", Backend::None, ""},
    {0x0002, "MacChineseTrad", "Traditional Chinese (Mac OS)", "x-mac-trad-chinese", "x-mac-chinesetrad", Backend::None, ""},
    {0x0003, "MacKorean", "Korean (Mac OS)", "x-mac-korean", "", Backend::None, ""},
    {0x0004, "MacArabic", "Arabic (Mac OS)", "x-mac-arabic", "", Backend::None, ""},
    {0x0005, "MacHebrew", "Hebrew (Mac OS)", "x-mac-hebrew", "", Backend::None, ""},
    {0x0006, "MacGreek", "Greek (Mac OS)", "x-mac-greek", "windows-10006 macgreek", Backend::Icu, "x-mac-greek"},
    {0x0007, "MacCyrillic", "Cyrillic (Mac OS)", "x-mac-cyrillic", "maccyrillic mac-cyrillic windows-10007", Backend::Icu, "x-mac-cyrillic"},
    {0x0009, "MacDevanagari", "Devanagari (Mac OS)", "x-mac-devanagari", "", Backend::None, ""},
    {0x000A, "MacGurmukhi", "Gurmukhi (Mac OS)", "x-mac-gurmukhi", "", Backend::None, ""},
    {0x000B, "MacGujarati", "Gujarati (Mac OS)", "x-mac-gujarati", "", Backend::None, ""},
    {0x000C, "MacOriya", "Oriya (Mac OS)", "x-mac-oriya", "", Backend::None, ""},
    {0x000D, "MacBengali", "Bengali (Mac OS)", "x-mac-bengali", "", Backend::None, ""},
    {0x000E, "MacTamil", "Tamil (Mac OS)", "x-mac-tamil", "", Backend::None, ""},
    {0x000F, "MacTelugu", "Telugu (Mac OS)", "x-mac-telugu", "", Backend::None, ""},
    {0x0010, "MacKannada", "Kannada (Mac OS)", "x-mac-kannada", "", Backend::None, ""},
    {0x0011, "MacMalayalam", "Malayalam (Mac OS)", "x-mac-malayalam", "", Backend::None, ""},
    {0x0012, "MacSinhalese", "Sinhalese (Mac OS)", "x-mac-sinhalese", "", Backend::None, ""},
    {0x0013, "MacBurmese", "Burmese (Mac OS)", "x-mac-burmese", "", Backend::None, ""},
    {0x0014, "MacKhmer", "Khmer (Mac OS)", "x-mac-khmer", "", Backend::None, ""},
    {0x0015, "MacThai", "Thai (Mac OS)", "x-mac-thai", "", Backend::None, ""},
    {0x0016, "MacLaotian", "Laotian (Mac OS)", "x-mac-laotian", "", Backend::None, ""},
    {0x0017, "MacGeorgian", "Georgian (Mac OS)", "x-mac-georgian", "", Backend::None, ""},
    {0x0018, "MacArmenian", "Armenian (Mac OS)", "x-mac-armenian", "", Backend::None, ""},
    {0x0019, "MacChineseSimp", "Simplified Chinese (Mac OS)", "x-mac-simp-chinese", "x-mac-chinesesimp", Backend::None, ""},
    {0x001A, "MacTibetan", "Tibetan (Mac OS)", "x-mac-tibetan", "", Backend::None, ""},
    {0x001B, "MacMongolian", "Mongolian (Mac OS)", "x-mac-mongolian", "", Backend::None, ""},
    {0x001C, "MacEthiopic", "Ethiopic (Mac OS)", "x-mac-ethiopic", "", Backend::None, ""},
    {0x001D, "MacCentralEurRoman", "Central European (Mac OS)", "x-mac-centraleurroman", "x-mac-ce maccentraleurope windows-10029", Backend::Icu, "x-mac-centraleurroman"},
    {0x001E, "MacVietnamese", "Vietnamese (Mac OS)", "x-mac-vietnamese", "", Backend::None, ""},
    {0x001F, "MacExtArabic", "Extended Arabic (Mac OS)", "x-mac-extarabic", "", Backend::None, ""},
    {0x0021, "MacSymbol", "Symbol (Mac OS)", "x-mac-symbol", "", Backend::None, ""},
    {0x0022, "MacDingbats", "Dingbats (Mac OS)", "x-mac-dingbats", "", Backend::None, ""},
    {0x0023, "MacTurkish", "Turkish (Mac OS)", "x-mac-turkish", "windows-10081", Backend::Icu, "x-mac-turkish"},
    {0x0024, "MacCroatian", "Croatian (Mac OS)", "x-mac-croatian", "", Backend::None, ""},
    {0x0025, "MacIcelandic", "Icelandic (Mac OS)", "x-mac-icelandic", "", Backend::None, ""},
    {0x0026, "MacRomanian", "Romanian (Mac OS)", "x-mac-romanian", "", Backend::None, ""},
    {0x0027, "MacCeltic", "Celtic (Mac OS)", "x-mac-celtic", "", Backend::None, ""},
    {0x0028, "MacGaelic", "Gaelic (Mac OS)", "x-mac-gaelic", "", Backend::None, ""},
    {0x008C, "MacFarsi", "Farsi (Mac OS)", "x-mac-farsi", "", Backend::None, ""},
    {0x0098, "MacUkrainian", "Ukrainian (Mac OS)", "x-mac-ukrainian", "macukrainian mac-ukrainian", Backend::Icu, "x-mac-cyrillic"},
    {0x00EC, "MacInuit", "Inuit (Mac OS)", "x-mac-inuit", "", Backend::None, ""},
    {0x00FC, "MacVT100", "VT100 (Mac OS)", "", "", Backend::None, ""},
    {0x0A04, "MacRomanLatin1", "Western (Mac Mail)", "x-mac-roman-latin1", "", Backend::None, ""},
    {0x0201, "ISOLatin1", "Western (ISO Latin 1)", "ISO-8859-1", "iso8859-1 iso_8859-1 iso_8859-1:1987 iso-ir-100 latin1 l1 cp819 ibm819 csisolatin1", Backend::Iconv, "ISO-8859-1"},
    {0x0202, "ISOLatin2", "Central European (ISO Latin 2)", "ISO-8859-2", "iso8859-2 iso_8859-2 iso_8859-2:1987 iso-ir-101 latin2 l2 csisolatin2", Backend::Iconv, "ISO-8859-2"},
    {0x0203, "ISOLatin3", "Western (ISO Latin 3)", "ISO-8859-3", "iso8859-3 iso_8859-3 iso_8859-3:1988 iso-ir-109 latin3 l3 csisolatin3", Backend::Iconv, "ISO-8859-3"},
    {0x0204, "ISOLatin4", "Central European (ISO Latin 4)", "ISO-8859-4", "iso8859-4 iso_8859-4 iso_8859-4:1988 iso-ir-110 latin4 l4 csisolatin4", Backend::Iconv, "ISO-8859-4"},
    {0x0205, "ISOLatinCyrillic", "Cyrillic (ISO 8859-5)", "ISO-8859-5", "iso8859-5 iso_8859-5 iso_8859-5:1988 iso-ir-144 cyrillic csisolatincyrillic", Backend::Iconv, "ISO-8859-5"},
    {0x0206, "ISOLatinArabic", "Arabic (ISO 8859-6)", "ISO-8859-6", "iso8859-6 iso_8859-6 iso_8859-6:1987 iso-ir-127 ecma-114 asmo-708 arabic csisolatinarabic", Backend::Iconv, "ISO-8859-6"},
    {0x0207, "ISOLatinGreek", "Greek (ISO 8859-7)", "ISO-8859-7", "iso8859-7 iso_8859-7 iso_8859-7:1987 iso-ir-126 elot_928 ecma-118 greek greek8 csisolatingreek", Backend::Iconv, "ISO-8859-7"},
    {0x0208, "ISOLatinHebrew", "Hebrew (ISO 8859-8)", "ISO-8859-8", "iso8859-8 iso_8859-8 iso_8859-8:1988 iso-ir-138 hebrew csisolatinhebrew", Backend::Iconv, "ISO-8859-8"},
    {0x0209, "ISOLatin5", "Turkish (ISO Latin 5)", "ISO-8859-9", "iso8859-9 iso_8859-9 iso_8859-9:1989 iso-ir-148 latin5 l5 csisolatin5", Backend::Iconv, "ISO-8859-9"},
    {0x020A, "ISOLatin6", "Nordic (ISO Latin 6)", "ISO-8859-10", "iso8859-10 iso_8859-10 iso_8859-10:1992 iso-ir-157 latin6 l6 csisolatin6", Backend::Iconv, "ISO-8859-10"},
    {0x020B, "ISOLatinThai", "Thai (ISO 8859-11)", "ISO-8859-11", "iso8859-11 iso_8859-11", Backend::Iconv, "ISO-8859-11"},
    {0x020D, "ISOLatin7", "Baltic (ISO Latin 7)", "ISO-8859-13", "iso8859-13 iso_8859-13 latin7 l7", Backend::Iconv, "ISO-8859-13"},
    {0x020E, "ISOLatin8", "Celtic (ISO Latin 8)", "ISO-8859-14", "iso8859-14 iso_8859-14 iso_8859-14:1998 iso-ir-199 iso-celtic latin8 l8", Backend::Iconv, "ISO-8859-14"},
    {0x020F, "ISOLatin9", "Western (ISO Latin 9)", "ISO-8859-15", "iso8859-15 iso_8859-15 latin-9 latin9 l9", Backend::Iconv, "ISO-8859-15"},
    {0x0210, "ISOLatin10", "Romanian (ISO Latin 10)", "ISO-8859-16", "iso8859-16 iso_8859-16 iso_8859-16:2001 iso-ir-226 latin10 l10", Backend::Iconv, "ISO-8859-16"},
    {0x0400, "DOSLatinUS", "Latin-US (DOS)", "cp437", "ibm437 437 cspc8codepage437", Backend::Iconv, "CP437"},
    {0x0405, "DOSGreek", "Greek (DOS)", "cp737", "ibm737", Backend::Iconv, "CP737"},
    {0x0406, "DOSBalticRim", "Baltic (DOS)", "cp775", "ibm775 cspc775baltic", Backend::Iconv, "CP775"},
    {0x0410, "DOSLatin1", "Western (DOS Latin 1)", "cp850", "ibm850 850 cspc850multilingual", Backend::Iconv, "CP850"},
    {0x0411, "DOSGreek1", "Greek (DOS Greek 1)", "cp851", "ibm851 851", Backend::Iconv, "CP851"},
    {0x0412, "DOSLatin2", "Central European (DOS Latin 2)", "cp852", "ibm852 852 cspcp852", Backend::Iconv, "CP852"},
    {0x0413, "DOSCyrillic", "Cyrillic (DOS)", "cp855", "ibm855 855 csibm855", Backend::Iconv, "CP855"},
    {0x0414, "DOSTurkish", "Turkish (DOS)", "cp857", "ibm857 857 csibm857", Backend::Iconv, "CP857"},
    {0x0415, "DOSPortuguese", "Portuguese (DOS)", "cp860", "ibm860 860 csibm860", Backend::Iconv, "CP860"},
    {0x0416, "DOSIcelandic", "Icelandic (DOS)", "cp861", "ibm861 861 cp-is csibm861", Backend::Iconv, "CP861"},
    {0x0417, "DOSHebrew", "Hebrew (DOS)", "cp862", "ibm862 862 cspc862latinhebrew", Backend::Iconv, "CP862"},
    {0x0418, "DOSCanadianFrench", "Canadian French (DOS)", "cp863", "ibm863 863 csibm863", Backend::Iconv, "CP863"},
    {0x0419, "DOSArabic", "Arabic (DOS)", "cp864", "ibm864 csibm864", Backend::Iconv, "CP864"},
    {0x041A, "DOSNordic", "Nordic (DOS)", "cp865", "ibm865 865 csibm865", Backend::Iconv, "CP865"},
    {0x041B, "DOSRussian", "Russian (DOS)", "cp866", "ibm866 866 csibm866", Backend::Iconv, "CP866"},
    {0x041C, "DOSGreek2", "Greek (DOS Greek 2)", "cp869", "ibm869 869 cp-gr csibm869", Backend::Iconv, "CP869"},
    {0x041D, "DOSThai", "Thai (Windows, DOS)", "windows-874", "cp874 ibm874 x-ibm874 tis-620", Backend::Iconv, "CP874"},
    {0x0420, "DOSJapanese", "Japanese (Windows, DOS)", "cp932", "windows-31j cswindows31j ms932 windows-932", Backend::Iconv, "CP932"},
    {0x0421, "DOSChineseSimplif", "Simplified Chinese (Windows, DOS)", "cp936", "windows-936 ms936", Backend::Iconv, "CP936"},
    {0x0422, "DOSKorean", "Korean (Windows, DOS)", "cp949", "windows-949 ms949 uhc ks_c_5601-1987 ks_c_5601-1989 ksc_5601 korean csksc56011987", Backend::Iconv, "CP949"},
    {0x0423, "DOSChineseTrad", "Traditional Chinese (Windows, DOS)", "cp950", "windows-950 ms950", Backend::Iconv, "CP950"},
    {0x0500, "WindowsLatin1", "Western (Windows Latin 1)", "windows-1252", "cp1252 x-cp1252", Backend::Iconv, "CP1252"},
    {0x0501, "WindowsLatin2", "Central European (Windows Latin 2)", "windows-1250", "cp1250 x-cp1250", Backend::Iconv, "CP1250"},
    {0x0502, "WindowsCyrillic", "Cyrillic (Windows)", "windows-1251", "cp1251 x-cp1251", Backend::Iconv, "CP1251"},
    {0x0503, "WindowsGreek", "Greek (Windows)", "windows-1253", "cp1253 x-cp1253", Backend::Iconv, "CP1253"},
    {0x0504, "WindowsLatin5", "Turkish (Windows Latin 5)", "windows-1254", "cp1254 x-cp1254", Backend::Iconv, "CP1254"},
    {0x0505, "WindowsHebrew", "Hebrew (Windows)", "windows-1255", "cp1255 x-cp1255", Backend::Iconv, "CP1255"},
    {0x0506, "WindowsArabic", "Arabic (Windows)", "windows-1256", "cp1256 x-cp1256", Backend::Iconv, "CP1256"},
    {0x0507, "WindowsBalticRim", "Baltic (Windows)", "windows-1257", "cp1257 x-cp1257", Backend::Iconv, "CP1257"},
    {0x0508, "WindowsVietnamese", "Vietnamese (Windows)", "windows-1258", "cp1258 x-cp1258", Backend::Iconv, "CP1258"},
    {0x0510, "WindowsKoreanJohab", "Korean (Windows Johab)", "windows-1361", "cp1361", Backend::Iconv, "JOHAB"},
    {0x0601, "ANSEL", "Western (ANSEL)", "", "", Backend::None, ""},
    {0x0620, "JIS_X0201_76", "Japanese (JIS X 0201-76)", "JIS_X0201", "", Backend::None, ""},
    {0x0621, "JIS_X0208_83", "Japanese (JIS X 0208-83)", "JIS_C6226-1983", "jis_x0208-1983 iso-ir-87 x0208 csiso87jisx0208", Backend::None, ""},
    {0x0622, "JIS_X0208_90", "Japanese (JIS X 0208-90)", "", "", Backend::None, ""},
    {0x0623, "JIS_X0212_90", "Japanese (JIS X 0212-90)", "JIS_X0212-1990", "x0212 iso-ir-159 csiso159jisx02121990", Backend::None, ""},
    {0x0624, "JIS_C6226_78", "Japanese (JIS C 6226-78)", "JIS_C6226-1978", "iso-ir-42 csiso42jisc62261978", Backend::None, ""},
    {0x0628, "ShiftJIS_X0213", "Japanese (Shift JIS X0213)", "Shift_JISX0213", "shift_jis_x0213 shift_jis-2004 x-sjis-0213", Backend::Iconv, "SHIFT_JISX0213"},
    {0x0629, "ShiftJIS_X0213_MenKuTen", "Japanese (Shift JIS X0213 MenKuTen)", "", "", Backend::None, ""},
    {0x0630, "GB_2312_80", "Simplified Chinese (GB 2312-80)", "GB_2312-80", "iso-ir-58 chinese csiso58gb231280", Backend::None, ""},
    {0x0631, "GBK_95", "Simplified Chinese (GBK)", "GBK", "x-gbk", Backend::Iconv, "GBK"},
    {0x0632, "GB_18030_2000", "Simplified Chinese (GB 18030)", "GB18030", "gb-18030 gb18030-2000 gb18030-2005", Backend::Iconv, "GB18030"},
    {0x0640, "KSC_5601_87", "Korean (KS C 5601-87)", "", "", Backend::None, ""},
    {0x0641, "KSC_5601_92_Johab", "Korean (Johab)", "Johab", "", Backend::Iconv, "JOHAB"},
    {0x0651, "CNS_11643_92_P1", "Traditional Chinese (CNS 11643-92 P1)", "", "", Backend::None, ""},
    {0x0652, "CNS_11643_92_P2", "Traditional Chinese (CNS 11643-92 P2)", "", "", Backend::None, ""},
    {0x0653, "CNS_11643_92_P3", "Traditional Chinese (CNS 11643-92 P3)", "", "", Backend::None, ""},
    {0x0820, "ISO_2022_JP", "Japanese (ISO 2022-JP)", "ISO-2022-JP", "csiso2022jp", Backend::Iconv, "ISO-2022-JP"},
    {0x0821, "ISO_2022_JP_2", "Japanese (ISO 2022-JP-2)", "ISO-2022-JP-2", "csiso2022jp2", Backend::Iconv, "ISO-2022-JP-2"},
    {0x0822, "ISO_2022_JP_1", "Japanese (ISO 2022-JP-1)", "ISO-2022-JP-1", "", Backend::Icu, "ISO-2022-JP-1"},
    {0x0823, "ISO_2022_JP_3", "Japanese (ISO 2022-JP-3)", "ISO-2022-JP-3", "", Backend::Iconv, "ISO-2022-JP-3"},
    {0x0830, "ISO_2022_CN", "Chinese (ISO 2022-CN)", "ISO-2022-CN", "csiso2022cn", Backend::Iconv, "ISO-2022-CN"},
    {0x0831, "ISO_2022_CN_EXT", "Chinese (ISO 2022-CN-EXT)", "ISO-2022-CN-EXT", "", Backend::Icu, "ISO-2022-CN-EXT"},
    {0x0840, "ISO_2022_KR", "Korean (ISO 2022-KR)", "ISO-2022-KR", "csiso2022kr", Backend::Iconv, "ISO-2022-KR"},
    {0x0920, "EUC_JP", "Japanese (EUC)", "EUC-JP", "eucjp x-euc-jp ujis cseucpkdfmtjapanese extended_unix_code_packed_format_for_japanese", Backend::Iconv, "EUC-JP"},
    {0x0930, "EUC_CN", "Simplified Chinese (EUC)", "GB2312", "euc-cn euccn x-euc-cn csgb2312", Backend::Iconv, "EUC-CN"},
    {0x0931, "EUC_TW", "Traditional Chinese (EUC)", "x-euc-tw", "euc-tw euctw cns11643", Backend::Iconv, "EUC-TW"},
    {0x0940, "EUC_KR", "Korean (EUC)", "EUC-KR", "euckr cseuckr", Backend::Iconv, "EUC-KR"},
    {0x0A01, "ShiftJIS", "Japanese (Shift JIS)", "Shift_JIS", "shift-jis sjis x-sjis ms_kanji csshiftjis", Backend::Iconv, "SHIFT_JIS"},
    {0x0A02, "KOI8_R", "Cyrillic (KOI8-R)", "KOI8-R", "koi8r koi8 cskoi8r", Backend::Iconv, "KOI8-R"},
    {0x0A03, "Big5", "Traditional Chinese (Big 5)", "Big5", "big-5 big-five bigfive csbig5 cn-big5 x-x-big5", Backend::Iconv, "BIG5"},
    {0x0A05, "HZ_GB_2312", "Simplified Chinese (HZ GB 2312)", "HZ-GB-2312", "hz", Backend::Hz, ""},
    {0x0A06, "Big5_HKSCS_1999", "Traditional Chinese (Big 5 HKSCS)", "Big5-HKSCS", "big5hkscs big5-hkscs:1999", Backend::Iconv, "BIG5-HKSCS"},
    {0x0A07, "VISCII", "Vietnamese (VISCII)", "VISCII", "csviscii", Backend::Iconv, "VISCII"},
    {0x0A08, "KOI8_U", "Ukrainian (KOI8-U)", "KOI8-U", "koi8u", Backend::Iconv, "KOI8-U"},
    {0x0A09, "Big5_E", "Traditional Chinese (Big 5-E)", "Big5-E", "", Backend::None, ""},
    {0x0B01, "NextStepLatin", "Western (NextStep)", "x-nextstep", "nextstep", Backend::None, ""},
    {0x0B02, "NextStepJapanese", "Japanese (NextStep)", "", "", Backend::None, ""},
    {0x0C01, "EBCDIC_US", "Western (EBCDIC US)", "", "", Backend::Iconv, "EBCDIC-US"},
    {0x0C02, "EBCDIC_CP037", "Western (EBCDIC Latin 1)", "IBM037", "cp037 ebcdic-cp-us ebcdic-cp-ca ebcdic-cp-wt ebcdic-cp-nl csibm037", Backend::Iconv, "IBM037"},
};

// Platform numbers of their own; every other encoding is 0x80000000 | cf.
struct NsPair {
    // The number the platform gives the encoding directly, without the flag bit.
    StringEncoding ns;
    CFStringEncoding cf;
};
// Searched in order by nsForCF. ShiftJIS is paired with cf::DOSJapanese, so the table's own
// ShiftJIS row gets a flagged number instead.
constexpr NsPair kBuiltIn[] = {
    {encoding::ASCII, cf::ASCII},
    {encoding::NEXTSTEP, cf::NextStepLatin},
    {encoding::JapaneseEUC, cf::EUC_JP},
    {encoding::UTF8, cf::UTF8},
    {encoding::ISOLatin1, cf::ISOLatin1},
    {encoding::Symbol, 0x0021}, // MacSymbol
    {encoding::NonLossyASCII, cf::NonLossyASCII},
    {encoding::ShiftJIS, cf::DOSJapanese},
    {encoding::ISOLatin2, 0x0202},
    {encoding::Unicode, cf::Unicode},
    {encoding::WindowsCP1251, cf::WindowsCyrillic},
    {encoding::WindowsCP1252, cf::WindowsLatin1},
    {encoding::WindowsCP1253, cf::WindowsGreek},
    {encoding::WindowsCP1254, 0x0504}, // WindowsLatin5
    {encoding::WindowsCP1250, cf::WindowsLatin2},
    {encoding::ISO2022JP, cf::ISO_2022_JP},
    {encoding::MacOSRoman, cf::MacRoman},
};

// Marks a platform number that merely carries a CF number in its low bits: 0x0505 becomes
// 0x80000505.
constexpr StringEncoding kOtherFlag = 0x80000000;

// The search is linear, but runs once per row while Registry is built; later look-ups go through
// its maps.
StringEncoding nsForCF(CFStringEncoding value)
{
    for (const auto &pair : kBuiltIn)
        if (pair.cf == value)
            return pair.ns;
    return kOtherFlag | value;
}

// The cast to unsigned char is required, because std::tolower is undefined for the negative values
// a plain char can hold. Both the stored IANA names and the name searched for pass through here,
// which is what makes that look-up ignore case.
std::string lowered(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Look-up tables over kRows, filled once in the constructor and constant afterwards. The maps hold
// positions rather than pointers because infos may move its elements while it grows. Once it has
// stopped growing, pointers into it stay valid, and the public look-ups hand them out.
struct Registry {
    std::vector<EncodingInfo> infos;
    std::vector<const Row *> rows; // parallel to infos
    std::unordered_map<StringEncoding, std::size_t> byNS;
    std::unordered_map<CFStringEncoding, std::size_t> byCF;
    // Case counts here, unlike in byIANA. std::less<> lets find take a string_view without
    // building a string first.
    std::map<std::string, std::size_t, std::less<>> byCFName;
    std::map<std::string, std::size_t, std::less<>> byIANA; // lower case

    Registry()
    {
        for (const Row &row : kRows) {
            // Taken before the push_back calls, so it is the position this row gets in both
            // vectors.
            const std::size_t index = infos.size();
            // An encoding without a converter is still listed and can be looked up; the last value
            // is what tells it apart.
            infos.push_back(EncodingInfo{nsForCF(row.cf), row.cf, row.cfName, row.displayName, row.ianaName,
                                         row.backend != Backend::None});
            rows.push_back(&row);
            // emplace leaves an existing entry alone, so where two rows share a number or a name
            // the earlier row of the table wins.
            byNS.emplace(infos.back().encoding, index);
            byCF.emplace(row.cf, index);
            byCFName.emplace(row.cfName, index);
            // Without this test an empty name would be found, and would answer with the first
            // encoding that has none.
            if (*row.ianaName)
                byIANA.emplace(lowered(row.ianaName), index);
            std::string_view aliases = row.aliases;
            // Walks the space-separated list. With "mac macroman" the first turn enters "mac" and
            // drops four characters; the second finds no space, enters "macroman" and stops.
            while (!aliases.empty()) {
                const auto space = aliases.find(' ');
                const auto alias = aliases.substr(0, space);
                if (!alias.empty())
                    byIANA.emplace(lowered(alias), index);
                if (space == std::string_view::npos)
                    break;
                aliases.remove_prefix(space + 1);
            }
        }
        // Constant names the platform declares twice for one number.
        byCFName.emplace("UTF16", byCF.at(cf::UTF16));
        // at throws when the table has no such row, so the rows that these two extra names point
        // to must stay in it.
        byCFName.emplace("ShiftJIS_X0213_00", byCF.at(cf::ShiftJIS_X0213));
    }
};

const Registry &registry()
{
    // Built by the first caller. C++ makes other threads wait until a function-local static is
    // finished, and nothing changes it afterwards, so reading it needs no lock.
    static const Registry r;
    return r;
}

// Null for a number the table lacks. A row may also come back with Backend::None, which the
// callers have to treat as having no converter.
const Row *rowFor(StringEncoding encoding)
{
    const auto &r = registry();
    const auto it = r.byNS.find(encoding);
    return it == r.byNS.end() ? nullptr : r.rows[it->second];
}

// ---- Unicode helpers -------------------------------------------------------

void appendUTF8(std::string &out, char32_t c)
{
    // The length follows the size of the value: U+20AC falls in the three-byte case and gives E2
    // 82 AC. Nothing here rejects surrogates or values past U+10FFFF; the decoders have to do that
    // before they call.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Code points of text already known to be valid UTF-8.
std::u32string codePoints(std::string_view utf8)
{
    std::u32string out;
    // A code point takes at least one byte, so this is enough room.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many bytes follow, and they are read without a bounds check: for
        // E2 82 AC extra is 2 and the value becomes 0x20AC. This is why the text must be valid
        // already; encode checks it before it calls the functions that use this one.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(c);
        i += 1 + extra;
    }
    return out;
}

// True for the range that UTF-16 reserves for the halves of pairs, which no character has as its
// own number.
bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// ---- UTF-16 and UTF-32 ------------------------------------------------------

enum class Order { Big, Little };

// Builds the value from its most significant byte down in either order: the bytes FF FE read as
// 0xFFFE big-endian and as 0xFEFF little-endian. The caller makes sure that width bytes are there,
// counted from at.
std::uint32_t readUnit(std::string_view bytes, std::size_t at, int width, Order order)
{
    std::uint32_t v = 0;
    for (int k = 0; k < width; ++k) {
        const auto b = static_cast<unsigned char>(bytes[at + (order == Order::Big ? k : width - 1 - k)]);
        v = (v << 8) | b;
    }
    return v;
}

void writeUnit(std::string &out, std::uint32_t v, int width, Order order)
{
    for (int k = 0; k < width; ++k) {
        // The byte's place in the value. For width 2, big-endian uses the shifts 8 and then 0,
        // little-endian 0 and then 8.
        const int shift = 8 * (order == Order::Big ? width - 1 - k : k);
        out += static_cast<char>((v >> shift) & 0xFF);
    }
}

// Takes a byte-order mark off the front and answers the order it names;
// big-endian when there is none.
Order takeByteOrderMark(std::string_view &bytes, int width)
{
    // Input shorter than one unit cannot hold a mark and is left as it is for the caller's length
    // check.
    if (bytes.size() >= static_cast<std::size_t>(width)) {
        if (readUnit(bytes, 0, width, Order::Big) == 0xFEFF) {
            bytes.remove_prefix(width);
            return Order::Big;
        }
        // In UTF-16 these are the bytes FF FE, in UTF-32 FF FE 00 00. The big-endian reading was
        // tried first, and the two cannot both match.
        if (readUnit(bytes, 0, width, Order::Little) == 0xFEFF) {
            bytes.remove_prefix(width);
            return Order::Little;
        }
    }
    return Order::Big;
}

std::optional<std::string> decodeUTF16(std::string_view bytes, std::optional<Order> fixed)
{
    // With a fixed order a leading U+FEFF is not taken off, and comes out as a character of the
    // text.
    const Order order = fixed ? *fixed : takeByteOrderMark(bytes, 2);
    // An odd byte at the end is half a unit, and fails the whole text.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    // A unit of two bytes becomes at most three bytes of UTF-8, and a surrogate pair of four bytes
    // becomes four, so the result fits without growing.
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = readUnit(bytes, i, 2, order);
        if (c >= 0xDC00 && c <= 0xDFFF)
            return std::nullopt; // trailing surrogate without a leading one
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The pair needs four bytes from here; text that ends after the leading half fails.
            if (i + 4 > bytes.size())
                return std::nullopt;
            const char32_t low = readUnit(bytes, i + 2, 2, order);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each half carries ten bits of the distance from 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Skips one half of the pair; the loop's own step skips the other.
            i += 2;
        }
        appendUTF8(out, c);
    }
    return out;
}

// The text must be valid UTF-8, since codePoints does not check it. The mark is written as an
// ordinary unit and so takes the same byte order as the rest, which is how a reader can tell the
// order from it.
std::string encodeUTF16(std::string_view utf8, Order order, bool mark)
{
    std::string out;
    // One byte of UTF-8 never turns into more than one unit of two bytes; the other two are for
    // the mark.
    out.reserve(utf8.size() * 2 + 2);
    if (mark)
        writeUnit(out, 0xFEFF, 2, order);
    for (char32_t c : codePoints(utf8)) {
        if (c >= 0x10000) {
            // The reverse of the pairing in decodeUTF16: U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            writeUnit(out, 0xD800 + (c >> 10), 2, order);
            writeUnit(out, 0xDC00 + (c & 0x3FF), 2, order);
        } else {
            writeUnit(out, c, 2, order);
        }
    }
    return out;
}

// Works as decodeUTF16 does, except that a unit is a whole character. There are no pairs to join,
// so a surrogate value is an error in itself, as is anything past U+10FFFF.
std::optional<std::string> decodeUTF32(std::string_view bytes, std::optional<Order> fixed)
{
    const Order order = fixed ? *fixed : takeByteOrderMark(bytes, 4);
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    // Four bytes of input are one character, which takes at most four bytes in UTF-8.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const char32_t c = readUnit(bytes, i, 4, order);
        if (c > 0x10FFFF || isSurrogate(c))
            return std::nullopt;
        appendUTF8(out, c);
    }
    return out;
}

std::string encodeUTF32(std::string_view utf8, Order order, bool mark)
{
    std::string out;
    // Pure ASCII is the largest case, each byte becoming four; the four extra bytes are for the
    // mark.
    out.reserve(utf8.size() * 4 + 4);
    if (mark)
        writeUnit(out, 0xFEFF, 4, order);
    for (char32_t c : codePoints(utf8))
        writeUnit(out, c, 4, order);
    return out;
}

// ---- Non-lossy ASCII ---------------------------------------------------------
// ASCII stays as it is except the backslash, written "\\"; characters from
// U+0080 to U+00FF become a backslash and three octal digits; every other
// UTF-16 unit becomes "\u" and four hexadecimal digits (a character past
// U+FFFF as its two surrogates).

std::optional<std::string> decodeNonLossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    char32_t pendingHigh = 0; // a leading surrogate waiting for its partner (never 0)
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return std::nullopt;
        std::optional<char32_t> unit; // from a \u escape
        char32_t c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        if (c == '\\' && i + 1 < bytes.size()) {
            const char next = bytes[i + 1];
            if (next == '\\') {
                // c already holds the backslash that the doubled one stands for, so only the
                // length changes.
                length = 2;
            } else if (next == 'u' && i + 6 <= bytes.size()) {
                char32_t v = 0;
                bool ok = true;
                for (std::size_t k = i + 2; k < i + 6; ++k) {
                    // A bad digit does not fail the text: ok turns false, unit stays empty, and
                    // the backslash is read as itself with length 1.
                    const int h = platform::hexDigitValue(bytes[k]);
                    ok = ok && h >= 0;
                    v = (v << 4) | static_cast<char32_t>(h < 0 ? 0 : h);
                }
                if (ok) {
                    unit = v;
                    length = 6;
                }
            } else if (next >= '0' && next <= '3' && i + 4 <= bytes.size() && bytes[i + 2] >= '0' &&
                       bytes[i + 2] <= '7' && bytes[i + 3] >= '0' && bytes[i + 3] <= '7') {
                // A first digit of at most 3 keeps the value within one byte: \351 is 3 * 64 + 5 *
                // 8 + 1 = 233, which is U+00E9.
                c = static_cast<char32_t>((next - '0') * 64 + (bytes[i + 2] - '0') * 8 + (bytes[i + 3] - '0'));
                length = 4;
            }
            // Any other backslash stands for itself.
        }
        // A leading surrogate must be followed at once by the escape of a trailing one. An
        // ordinary character, another leading one or any other escape in its place fails the text.
        if (pendingHigh) {
            if (!unit || *unit < 0xDC00 || *unit > 0xDFFF)
                return std::nullopt;
            appendUTF8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (*unit - 0xDC00));
            pendingHigh = 0;
        } else if (unit && *unit >= 0xD800 && *unit <= 0xDBFF) {
            pendingHigh = *unit;
        } else if (unit && *unit >= 0xDC00 && *unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUTF8(out, unit ? *unit : c);
        }
        i += length;
    }
    // The text ended between the two halves of a pair.
    if (pendingHigh)
        return std::nullopt;
    return out;
}

std::string encodeNonLossy(std::string_view utf8)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() * 2);
    // Writes four hexadecimal digits, the highest first, so unit must fit in 16 bits. U+20AC takes
    // the digits 2, 0, a and c.
    auto writeU = [&](char32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(unit >> shift) & 0xF];
    };
    for (char32_t c : codePoints(utf8)) {
        // The backslash has to be doubled, or decodeNonLossy could take it and the characters
        // after it for an escape.
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x100) {
            // Three digits are written even when fewer would do, because the decoder expects
            // exactly three: U+00E9 becomes \351 and U+0080 becomes \200.
            out += '\\';
            out += static_cast<char>('0' + ((c >> 6) & 7));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else if (c < 0x10000) {
            writeU(c);
        } else {
            writeU(0xD800 + ((c - 0x10000) >> 10));
            writeU(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// ---- iconv -------------------------------------------------------------------

// Runs the converter over the input, appending its output: whole units into
// a std::string (UTF-8) or a std::u16string (UTF-16 in host order). With no
// input it writes the shift sequence that returns a stateful encoding to its
// initial state. No transliteration and no skipping: an invalid or
// unmappable sequence (EILSEQ), or a conversion iconv itself counts as
// irreversible, fails; so does input that ends inside a character (EINVAL),
// unless more input follows: then the unfinished bytes are left in input.
template <typename Out>
bool runIconv(iconv_t cd, std::string_view *input, Out &out, bool more)
{
    // Converted through a small buffer and appended: the output's room is
    // only reserved, never zero-filled up front.
    using Unit = typename Out::value_type;
    // Aligned for Unit because the bytes iconv writes are read back as such units below.
    alignas(Unit) char buffer[64 * 1024];
    // iconv asks for a pointer to non-const input but does not write through it, hence the cast.
    char *in = input ? const_cast<char *>(input->data()) : nullptr;
    std::size_t inLeft = input ? input->size() : 0;
    for (;;) {
        char *outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = input ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                         : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        // Saved before append, whose allocation may change errno.
        const int failure = errno;
        // iconv writes whole characters, so the output is whole units.
        out.append(reinterpret_cast<const Unit *>(buffer), static_cast<std::size_t>(outPtr - buffer) / sizeof(Unit));
        // Updated on each turn, so that after the return the caller finds the bytes that were not
        // consumed. UTF16Decoder::append keeps them for the next piece.
        if (input)
            *input = std::string_view(in, inLeft);
        if (result == static_cast<std::size_t>(-1)) {
            if (failure == E2BIG)
                continue; // the buffer is full: drain it and go on
            // EINVAL means that the input stops inside a character, which is fine while more is to
            // come and an error at the end. EILSEQ fails in both cases.
            return failure == EINVAL && more;
        }
        // A conversion iconv counts as irreversible is a substitution. (The
        // final shift sequence may be counted too; that is fine.)
        return !input || result == 0;
    }
}

// In glibc iconv_t is a pointer to void, which is what lets a unique_ptr own it.
struct IconvCloser {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr openIconv(const char *to, const char *from)
{
    // iconv_open signals failure with -1 and not with null. Mapping that to null lets the callers
    // test the pointer, and keeps iconv_close from being called on a descriptor that was not
    // opened.
    iconv_t cd = iconv_open(to, from);
    return IconvPtr(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// The whole input converted, a large text in one pass over its bytes and
// about its converted size in memory.
template <typename Out>
std::optional<Out> convertWithIconv(const char *from, const char *to, std::string_view input)
{
    IconvPtr cd = openIconv(to, from);
    if (!cd)
        return std::nullopt;
    Out out;
    // A first guess at the size: three bytes of UTF-8 per input byte, or one UTF-16 unit per byte,
    // and a little more. The string still grows when a conversion needs it to.
    out.reserve(sizeof(typename Out::value_type) == 1 ? input.size() * 3 + 32 : input.size() + 16);
    // The second call, without input, makes the converter write what it still owes, such as the
    // escape that returns ISO-2022-JP to ASCII. It has to come after the input and on the same
    // converter, as it depends on the state the input left.
    if (!runIconv(cd.get(), &input, out, false) || !runIconv<Out>(cd.get(), nullptr, out, false))
        return std::nullopt;
    return out;
}

// iconv's name for UTF-16 in this machine's byte order, without a mark.
constexpr const char *kHostUTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The 256 characters of a single-byte encoding, read off iconv one byte at a
// time so a long text is decoded by table look-up. An encoding has a table
// only when every byte on its own either converts, reversibly, to exactly
// one UTF-16 unit with nothing held back, or is refused as invalid: a byte
// that opens a longer sequence, shifts state, or is held to combine with
// the next one disqualifies it, so such encodings keep going through iconv.
struct ByteTable {
    // The character of each byte value. It is 0 where invalid is set, so the flag has to be looked
    // at to tell a refused byte from a real U+0000.
    char16_t units[256];
    bool invalid[256];
};

// Tries each byte value alone on one converter and answers null as soon as one rules the table
// out. In EUC-JP, for example, a lead byte on its own ends inside a character, which iconv reports
// as EINVAL and not as EILSEQ, so that encoding gets no table.
std::unique_ptr<ByteTable> makeByteTable(const char *from)
{
    IconvPtr converter = openIconv(kHostUTF16, from);
    if (!converter)
        return nullptr;
    iconv_t cd = converter.get();
    auto table = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
        // Back to the initial state, so that the effect of one byte cannot reach the next trial.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(b);
        char *in = &byte;
        std::size_t inLeft = 1;
        // Room for more than the single unit allowed, so that a byte giving two units shows up as
        // such and not as a full buffer.
        char16_t produced[4];
        char *outPtr = reinterpret_cast<char *>(produced);
        std::size_t outLeft = sizeof produced;
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (result == static_cast<std::size_t>(-1)) {
            // Only a plain refusal marks the byte as invalid. Another error, or output written
            // before the error, rules out the whole table.
            if (errno != EILSEQ || outLeft != sizeof produced)
                return nullptr;
            table->invalid[b] = true;
            table->units[b] = 0;
            continue;
        }
        // The byte must be used up, converted reversibly, and have given exactly two bytes of
        // output.
        if (result != 0 || inLeft != 0 || sizeof produced - outLeft != sizeof(char16_t))
            return nullptr;
        // Asks the converter for anything it still holds after the byte, to be written behind the
        // unit already produced. Even one byte of output here means that the encoding keeps
        // something between characters, which a table cannot show.
        char *flushPtr = reinterpret_cast<char *>(produced + 1);
        std::size_t flushLeft = sizeof produced - sizeof(char16_t);
        if (iconv(cd, nullptr, nullptr, &flushPtr, &flushLeft) != 0 || flushLeft != sizeof produced - sizeof(char16_t))
            return nullptr;
        table->invalid[b] = false;
        table->units[b] = produced[0];
    }
    return table;
}

// The table of an iconv encoding, built once; nullptr when it has none.
const ByteTable *byteTableFor(const char *from)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::unique_ptr<ByteTable>> tables;
    // Held while the table is built, so two threads cannot both build it. The pointer returned may
    // be used after the lock is gone: entries are not removed, and each table has its own
    // allocation, which a rehash of the map does not move.
    std::lock_guard<std::mutex> hold(lock);
    auto it = tables.find(from);
    // A null result is stored as well, so an encoding without a table is tried once and not at
    // each new decoder.
    if (it == tables.end())
        it = tables.emplace(from, makeByteTable(from)).first;
    return it->second.get();
}

// The ASCII bytes as a table: 0x80 and up are refused.
const ByteTable &asciiTable()
{
    // Gives ASCII the same shape as the iconv tables, so that one decoding mode serves both.
    static const ByteTable table = [] {
        ByteTable t{};
        for (int b = 0; b < 256; ++b) {
            t.units[b] = b < 0x80 ? static_cast<char16_t>(b) : u'\0';
            t.invalid[b] = b >= 0x80;
        }
        return t;
    }();
    return table;
}

// Appends the characters of the bytes; false when one is refused.
bool appendWithTable(const ByteTable &table, std::string_view bytes, std::u16string &out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    // Blocks of bytes mapped without a branch into a buffer that stays in
    // cache, each block checked once and appended.
    constexpr std::size_t kBlock = 8192;
    char16_t units[kBlock];
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t count = std::min(bytes.size() - at, kBlock);
        bool bad = false;
        for (std::size_t i = 0; i < count; ++i) {
            // A refused byte does not stop the loop: its unit is 0 and its flag is gathered in
            // bad, and the block is then judged as a whole. This keeps the inner loop free of
            // exits.
            units[i] = table.units[in[at + i]];
            bad |= table.invalid[in[at + i]];
        }
        // Earlier blocks are already in out by now, so after false it holds only a part of the
        // text. UTF16Decoder::append throws it away.
        if (bad)
            return false;
        out.append(units, count);
    }
    return true;
}

// Where UTF-8 bytes stop being whole characters: the start of a last
// character whose lead byte asks for more bytes than follow it.
std::size_t wholeUTF8Length(std::string_view bytes)
{
    const std::size_t n = bytes.size();
    // Looks back at most three bytes for the last lead byte. With 61 E2 82 the byte 82 is a
    // continuation, then E2 asks for three bytes and has two, so the answer is 1 and the last two
    // bytes wait for the next piece.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        // A byte that is no proper lead counts as needing one. It therefore stays in the part that
        // is handed to validation, and is refused there instead of being held.
        const std::size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? n - back : n;
    }
    // Reached when there are no bytes, or when the ones looked at are all continuations. Three of
    // them may end a whole four-byte character such as F0 9F 98 80, and otherwise the text is
    // malformed; validation of the full length tells which.
    return n;
}

// ---- ICU ---------------------------------------------------------------------

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first invalid, unmappable or truncated
// sequence instead of substituting.
ConverterPtr openStrictConverter(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Unless told otherwise ICU puts in substitution characters and goes on. These calls do
    // nothing once status holds a failure, so the one test after them covers both.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // A fallback maps a character to a similar one in one direction only, so the text would not
    // read back as it was.
    ucnv_setFallback(converter.get(), false);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

std::optional<std::u16string> decodeUnitsWithIcu(const char *name, std::string_view bytes)
{
    auto converter = openStrictConverter(name);
    // ICU takes lengths as int32_t. The bound keeps the casts below exact and leaves headroom for
    // the converted length.
    if (!converter || bytes.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // A first call without a buffer measures the result. Having no room, it reports
    // U_BUFFER_OVERFLOW_ERROR when there is output, so that status is expected here, and any other
    // failure means that the bytes do not convert.
    const auto length = ucnv_toUChars(converter.get(), nullptr, 0, bytes.data(), static_cast<int32_t>(bytes.size()),
                                      &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    // One unit more than needed lets ICU write its terminating zero; the resize at the end takes
    // it off again.
    std::u16string units(static_cast<std::size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    // The second pass has to start from the initial state, not from where measuring left a
    // stateful encoding such as ISO-2022-JP-1.
    ucnv_resetToUnicode(converter.get());
    ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                  static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    units.resize(static_cast<std::size_t>(length));
    return units;
}

std::optional<std::string> decodeWithIcu(const char *name, std::string_view bytes)
{
    // Goes through UTF-16, the form that ICU converters work with. The step to UTF-8 then follows
    // the same pattern of measuring first and filling afterwards, with one byte of room for the
    // terminating zero.
    auto units = decodeUnitsWithIcu(name, bytes);
    if (!units)
        return std::nullopt;
    std::string out;
    int32_t outLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &outLength, units->data(), static_cast<int32_t>(units->size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(outLength) + 1);
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, units->data(),
                static_cast<int32_t>(units->size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

std::optional<std::string> encodeWithIcu(const char *name, std::string_view utf8)
{
    // Takes the text to UTF-16 first and from there to the encoding, measuring before filling both
    // times. unitCount is the length without the terminating zero, so the converter is given that
    // and not units.size(), which would encode the zero as a character.
    auto converter = openStrictConverter(name);
    if (!converter || utf8.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t unitCount = 0;
    u_strFromUTF8(nullptr, 0, &unitCount, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::u16string units(static_cast<std::size_t>(unitCount) + 1, u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &unitCount, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    status = U_ZERO_ERROR;
    const auto length = ucnv_fromUChars(converter.get(), nullptr, 0, units.data(), unitCount, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    status = U_ZERO_ERROR;
    // Measuring may have left a stateful converter in a shifted state, while the real output has
    // to begin in the initial one.
    ucnv_resetFromUnicode(converter.get());
    ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), units.data(), unitCount, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// ---- HZ ----------------------------------------------------------------------
// ASCII text in which "~{" switches to GB 2312 characters written as pairs of
// 7-bit bytes and "~}" switches back; "~~" is a tilde and "~" before a line
// break joins lines. The GB 2312 bytes themselves go through glibc's EUC-CN.

std::optional<std::string> decodeHZ(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    bool gbMode = false;
    // Gathered until the stretch ends, so that a converter is opened once per stretch and not once
    // per character.
    std::string run; // EUC-CN bytes of the current GB stretch
    auto flushRun = [&]() -> bool {
        if (run.empty())
            return true;
        auto converted = convertWithIconv<std::string>("EUC-CN", "UTF-8", run);
        run.clear();
        if (!converted)
            return false;
        out += *converted;
        return true;
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80)
            return std::nullopt;
        // Tested before a pair is read, so in GB mode a tilde where a character would begin is
        // taken for an escape. In "~{VPND~}" the pairs VP and ND become D6 D0 and CE C4, which
        // EUC-CN reads as U+4E2D and U+6587.
        if (b == '~') {
            if (i + 1 >= bytes.size())
                return std::nullopt;
            const char next = bytes[i + 1];
            if (!gbMode && next == '~') {
                out += '~';
            } else if (!gbMode && next == '{') {
                gbMode = true;
            } else if (!gbMode && next == '\n') {
                // line continuation: nothing
            } else if (gbMode && next == '}') {
                // The converted stretch has to go into out before any ASCII that follows it, or
                // the text would come out of order.
                if (!flushRun())
                    return std::nullopt;
                gbMode = false;
            } else {
                // Any other escape fails the text. That includes "~~", "~{" and a joined line
                // inside a GB stretch, and "~}" outside one.
                return std::nullopt;
            }
            i += 2;
            continue;
        }
        if (!gbMode) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size())
            return std::nullopt;
        const auto trail = static_cast<unsigned char>(bytes[i + 1]);
        // The range is that of the 94 rows and columns of a GB 2312 plane, so a space or a line
        // break inside a GB stretch is refused.
        if (b < 0x21 || b > 0x7E || trail < 0x21 || trail > 0x7E)
            return std::nullopt;
        // EUC-CN is the same code with the top bit set on both bytes.
        run += static_cast<char>(b | 0x80);
        run += static_cast<char>(trail | 0x80);
        i += 2;
    }
    // Text that ends without "~}" is accepted, but its last stretch still has to be converted.
    if (gbMode && !flushRun())
        return std::nullopt;
    return out;
}

std::optional<std::string> encodeHZ(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            // A single tilde would open an escape when the text is read back.
            if (utf8[i] == '~')
                out += "~~";
            else
                out += utf8[i];
            ++i;
            continue;
        }
        std::size_t end = i;
        // The bytes of a multi-byte character all have the top bit set, so a stretch begins and
        // ends on a character boundary and can be converted on its own.
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80)
            ++end;
        const auto gb = convertWithIconv<std::string>("UTF-8", "EUC-CN", utf8.substr(i, end - i));
        if (!gb)
            return std::nullopt;
        out += "~{";
        for (char c : *gb) {
            const auto byte = static_cast<unsigned char>(c);
            // A converted byte outside A1 to FE cannot be half of a GB 2312 pair, so the text is
            // refused.
            if (byte < 0xA1 || byte > 0xFE)
                return std::nullopt;
            out += static_cast<char>(byte & 0x7F);
        }
        out += "~}";
        i = end;
    }
    return out;
}

} // namespace

// ---- Registry look-ups ---------------------------------------------------------

const std::vector<EncodingInfo> &allEncodings()
{
    // In the order of the table, with the encodings that have no converter included.
    return registry().infos;
}

// Null for an unknown number. The result points into the registry, so the caller does not free it
// and may keep it while the process runs.
const EncodingInfo *encodingInfo(StringEncoding encoding)
{
    const auto &r = registry();
    const auto it = r.byNS.find(encoding);
    return it == r.byNS.end() ? nullptr : &r.infos[it->second];
}

const EncodingInfo *encodingInfoForCF(CFStringEncoding cfEncoding)
{
    const auto &r = registry();
    const auto it = r.byCF.find(cfEncoding);
    return it == r.byCF.end() ? nullptr : &r.infos[it->second];
}

// The match is exact, case included, and also finds the two extra names that Registry adds after
// the rows.
const EncodingInfo *encodingInfoForCFName(std::string_view cfName)
{
    const auto &r = registry();
    const auto it = r.byCFName.find(cfName);
    return it == r.byCFName.end() ? nullptr : &r.infos[it->second];
}

// Answers for encodings without a converter as well; no value means that the table lacks the
// number.
std::optional<StringEncoding> convertCFToNS(CFStringEncoding cfEncoding)
{
    const auto *info = encodingInfoForCF(cfEncoding);
    if (!info)
        return std::nullopt;
    return info->encoding;
}

std::optional<CFStringEncoding> convertNSToCF(StringEncoding encoding)
{
    const auto *info = encodingInfo(encoding);
    if (!info)
        return std::nullopt;
    return info->cfEncoding;
}

std::optional<CFStringEncoding> cfEncodingForIANAName(std::string_view name)
{
    const auto &r = registry();
    // The map holds the main names and the aliases alike: "Latin1" and "iso-8859-1" both lead to
    // 0x0201.
    const auto it = r.byIANA.find(lowered(name));
    if (it == r.byIANA.end())
        return std::nullopt;
    return r.infos[it->second].cfEncoding;
}

// Empty for an unknown encoding and also for one that has no IANA name, so the result does not
// tell the two apart.
std::string ianaNameForCF(CFStringEncoding cfEncoding)
{
    const auto *info = encodingInfoForCF(cfEncoding);
    return info ? std::string(info->ianaName) : std::string();
}

// Empty for an unknown number, in which case the error texts of StringFile.cpp show the number
// itself.
std::string displayName(StringEncoding encoding)
{
    const auto *info = encodingInfo(encoding);
    return info ? std::string(info->displayName) : std::string();
}

// False for an unknown encoding and also for a listed one with Backend::None.
bool isAvailable(StringEncoding encoding)
{
    const auto *info = encodingInfo(encoding);
    return info && info->available;
}

// ---- Conversions -----------------------------------------------------------------

std::optional<std::string> decode(std::string_view bytes, StringEncoding encoding)
{
    // An unknown number, a missing converter and invalid bytes all come back as no value. A caller
    // that has to tell them apart can ask isAvailable.
    const Row *row = rowFor(encoding);
    if (!row)
        return std::nullopt;
    switch (row->backend) {
    case Backend::None:
        return std::nullopt;
    case Backend::Ascii:
        if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return std::nullopt;
        return std::string(bytes);
    case Backend::Utf8:
        if (!isValidUTF8(bytes))
            return std::nullopt;
        return std::string(bytes);
    // No order is passed, so a mark at the front decides, and big-endian holds when there is none.
    // The fixed-order cases pass theirs and look for no mark.
    case Backend::Utf16Bom:
        return decodeUTF16(bytes, std::nullopt);
    case Backend::Utf16BE:
        return decodeUTF16(bytes, Order::Big);
    case Backend::Utf16LE:
        return decodeUTF16(bytes, Order::Little);
    case Backend::Utf32Bom:
        return decodeUTF32(bytes, std::nullopt);
    case Backend::Utf32BE:
        return decodeUTF32(bytes, Order::Big);
    case Backend::Utf32LE:
        return decodeUTF32(bytes, Order::Little);
    case Backend::NonLossyAscii:
        return decodeNonLossy(bytes);
    case Backend::Hz:
        return decodeHZ(bytes);
    case Backend::Iconv:
        // Empty input is settled before a converter is opened, so it gives empty text even where
        // opening one would fail.
        if (bytes.empty())
            return std::string();
        return convertWithIconv<std::string>(row->converter, "UTF-8", bytes);
    case Backend::Icu:
        if (bytes.empty())
            return std::string();
        return decodeWithIcu(row->converter, bytes);
    }
    return std::nullopt;
}

std::optional<std::u16string> decodeToUTF16(std::string_view bytes, StringEncoding encoding)
{
    UTF16Decoder decoder(encoding);
    decoder.reserve(bytes.size());
    // The whole text goes in as a single piece. The answer can be ignored, because a refusal
    // leaves the decoder failed and finish then returns nothing.
    decoder.append(bytes);
    return decoder.finish();
}

// How the decoder takes its pieces.
enum class PieceMode {
    Failed, // unknown encoding, or the bytes so far are invalid
    Table,  // single-byte: each piece through the table
    Utf8,   // validated and converted piece by piece
    Iconv,  // one converter across the pieces
    Whole,  // the pieces kept and decoded together at the end
};

// What a decoder keeps between calls. The constructor sets mode, and afterwards it changes only to
// Failed, which is final. In the Utf8 and Iconv modes held carries at most the bytes of a
// character cut off by the end of a piece, while out grows with the text decoded so far.
struct UTF16Decoder::State {
    PieceMode mode = PieceMode::Failed;
    StringEncoding encoding = 0;
    const Row *row = nullptr;
    // Not owned: it points at a table that outlives the decoder.
    const ByteTable *table = nullptr;
    IconvPtr cd; // opened with the first bytes
    std::u16string out;
    std::string held; // an unfinished last character; in Whole mode every byte

    // The bytes to decode now: what was held, then the piece.
    std::string_view join(std::string_view piece)
    {
        // With nothing held the piece is used in place and not copied. Otherwise the view points
        // into held, and must not be used once hold has replaced it.
        if (held.empty())
            return piece;
        held.append(piece);
        return held;
    }
    // The copy is made before held is assigned, which matters because rest may point into held
    // itself.
    void hold(std::string_view rest) { held = std::string(rest); }
};

UTF16Decoder::UTF16Decoder(StringEncoding encoding) : state_(std::make_unique<State>())
{
    State &s = *state_;
    s.encoding = encoding;
    s.row = rowFor(encoding);
    // The mode stays Failed, so append and finish both refuse.
    if (!s.row)
        return;
    switch (s.row->backend) {
    case Backend::Ascii:
        s.mode = PieceMode::Table;
        s.table = &asciiTable();
        break;
    case Backend::Utf8:
        s.mode = PieceMode::Utf8;
        break;
    case Backend::Iconv:
        s.table = byteTableFor(s.row->converter);
        // There is no table for an encoding with longer sequences or shift states, nor when the
        // converter cannot be opened. In the last case the decoder still starts in Iconv mode, and
        // the first piece with bytes in it fails.
        s.mode = s.table ? PieceMode::Table : PieceMode::Iconv;
        break;
    default:
        // Takes in Backend::None as well. append accepts bytes for it, and the failure shows when
        // finish calls decode.
        s.mode = PieceMode::Whole;
        break;
    }
}

UTF16Decoder::~UTF16Decoder() = default;

void UTF16Decoder::reserve(std::size_t bytes)
{
    // Optional, and a matter of speed only: the strings grow without it. The count goes to
    // whichever string the mode fills, raw bytes in held or decoded units in out.
    State &s = *state_;
    if (s.mode == PieceMode::Whole)
        s.held.reserve(bytes);
    else if (s.mode != PieceMode::Failed) {
        s.out.reserve(bytes); // no more units than bytes in these encodings
        platform::adviseHugePages(s.out.data(), s.out.capacity() * sizeof(char16_t));
    }
}

bool UTF16Decoder::append(std::string_view piece)
{
    State &s = *state_;
    // An empty piece changes nothing and reports whether the decoder is still usable.
    if (piece.empty() || s.mode == PieceMode::Failed)
        return s.mode != PieceMode::Failed;
    bool ok = true;
    switch (s.mode) {
    case PieceMode::Failed:
        break;
    case PieceMode::Whole:
        // Nothing is checked yet, as the text is decoded in one go from start to end. Invalid
        // bytes therefore show only in finish, even though this answers true.
        s.held.append(piece);
        break;
    case PieceMode::Table:
        ok = appendWithTable(*s.table, piece, s.out);
        break;
    case PieceMode::Utf8: {
        // With E2 82 in one piece and AC in the next, the first call converts nothing and holds
        // two bytes; the second joins them to E2 82 AC and appends U+20AC.
        const std::string_view bytes = s.join(piece);
        const std::string_view whole = bytes.substr(0, wholeUTF8Length(bytes));
        ok = isValidUTF8(whole);
        if (ok) {
            s.out.append(utf16FromUTF8(whole));
            // Comes after the conversion because whole may point into held, which this replaces.
            s.hold(bytes.substr(whole.size()));
        }
        break;
    }
    case PieceMode::Iconv: {
        // One converter serves all the pieces, since its shift state has to carry over from each
        // to the next.
        if (!s.cd)
            s.cd = openIconv(kHostUTF16, s.row->converter);
        std::string_view bytes = s.join(piece);
        // more is set, so bytes cut off inside a character are not refused but left in the view,
        // and held for the next piece.
        ok = s.cd && runIconv(s.cd.get(), &bytes, s.out, true);
        if (ok)
            s.hold(bytes);
        break;
    }
    }
    // A refusal is final: the text so far and the held bytes are dropped, and later calls find the
    // mode Failed.
    if (!ok) {
        s.mode = PieceMode::Failed;
        s.out = std::u16string();
        s.held = std::string();
    }
    return ok;
}

std::optional<std::u16string> UTF16Decoder::finish()
{
    // Settles what only the end of the input can show, then moves the text out of the state, so
    // the decoder is used up and a second call would not give the text again.
    State &s = *state_;
    switch (s.mode) {
    case PieceMode::Failed:
        return std::nullopt;
    case PieceMode::Table:
        break;
    case PieceMode::Utf8:
        if (!s.held.empty())
            return std::nullopt; // the last character is unfinished
        break;
    case PieceMode::Iconv:
        // Held bytes here are a character that was never completed. cd is null when no bytes came,
        // and then there is nothing to flush; otherwise the call without input brings out a
        // character the converter kept back to combine with a next one.
        if (!s.held.empty() || (s.cd && !runIconv<std::u16string>(s.cd.get(), nullptr, s.out, false)))
            return std::nullopt;
        break;
    case PieceMode::Whole: {
        const std::string bytes = std::move(s.held);
        // ICU gives UTF-16 directly, so the way through UTF-8 that the other backends of this mode
        // take is left out. Empty input needs no converter, as in decode.
        if (s.row->backend == Backend::Icu)
            return bytes.empty() ? std::u16string() : decodeUnitsWithIcu(s.row->converter, bytes);
        auto text = decode(bytes, s.encoding);
        if (!text)
            return std::nullopt;
        return utf16FromUTF8(*text);
    }
    }
    // The text is reached through a reference, so without std::move it would be copied.
    return std::move(s.out);
}

std::optional<std::string> encode(std::string_view utf8, StringEncoding encoding)
{
    const Row *row = rowFor(encoding);
    // Validation comes before the switch because codePoints reads continuation bytes without
    // looking at the length, and because the Utf8 case returns its input unchanged.
    if (!row || row->backend == Backend::None || !isValidUTF8(utf8))
        return std::nullopt;
    switch (row->backend) {
    case Backend::None:
        return std::nullopt;
    case Backend::Ascii:
        if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return std::nullopt;
        return std::string(utf8);
    case Backend::Utf8:
        return std::string(utf8);
    // Empty text gives no bytes at all and not a lone mark. Any other text needs the mark, because
    // decode takes unmarked bytes for big-endian.
    case Backend::Utf16Bom:
        // Little-endian after the mark, as the platform's own devices write it.
        return utf8.empty() ? std::string() : encodeUTF16(utf8, Order::Little, true);
    // No mark is written with a fixed order, and decode would not take one off: it would become a
    // character of the text.
    case Backend::Utf16BE:
        return encodeUTF16(utf8, Order::Big, false);
    case Backend::Utf16LE:
        return encodeUTF16(utf8, Order::Little, false);
    case Backend::Utf32Bom:
        return utf8.empty() ? std::string() : encodeUTF32(utf8, Order::Little, true);
    case Backend::Utf32BE:
        return encodeUTF32(utf8, Order::Big, false);
    case Backend::Utf32LE:
        return encodeUTF32(utf8, Order::Little, false);
    case Backend::NonLossyAscii:
        return encodeNonLossy(utf8);
    case Backend::Hz:
        return encodeHZ(utf8);
    case Backend::Iconv:
        if (utf8.empty())
            return std::string();
        // One character that the encoding lacks fails the whole text; no part of the result is
        // returned.
        return convertWithIconv<std::string>("UTF-8", row->converter, utf8);
    case Backend::Icu:
        if (utf8.empty())
            return std::string();
        return encodeWithIcu(row->converter, utf8);
    }
    // Every case above returns, so this is reached only by a value outside the enumeration.
    return std::nullopt;
}

} // namespace platform::text
