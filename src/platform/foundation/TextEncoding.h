// Text encodings: one registry of the platform's string encodings, with their
// Core Foundation numbers, display names and IANA character-set names, and
// strict conversion between bytes and UTF-8 text.
//
// Two numbering schemes exist and both are stored by the application:
// - a platform string encoding (`StringEncoding`): small numbers for the
//   built-in encodings (1 ASCII, 4 UTF-8, 10 UTF-16 with byte-order mark,
//   12 Windows-1252, ...), 0x90000100 and friends for the UTF-16 and UTF-32
//   forms, and 0x80000000 | cf for every other encoding;
// - a Core Foundation encoding (`CFStringEncoding`): the number of the
//   encoding's kCFStringEncoding... constant (0x08000100 UTF-8, 0x0500
//   Windows-1252, 0x0A01 Shift_JIS, ...).
// convertCFToNS and convertNSToCF translate between them.
//
// Conversions are strict: decode fails on any byte sequence that is invalid
// in the encoding or has no Unicode mapping, encode fails on any character the
// encoding cannot represent. Nothing is replaced, dropped or transliterated.
// Converters are glibc's iconv, or ICU where iconv lacks the encoding; UTF-8,
// UTF-16, UTF-32, ASCII and non-lossy ASCII are done here. Some encodings of
// the registry (for example NEXTSTEP, the Mac OS Symbol and most Mac OS
// script encodings) have no converter on this system: they are listed, named
// and numbered, but decode and encode answer nothing (`isAvailable` says so).
//
// Byte-order marks: UTF-16 (10) and UTF-32 (0x8C000100) write a byte-order
// mark followed by little-endian units and read either order (big-endian when
// there is no mark); the mark is not part of the text. The explicit BE and LE
// forms write no mark, and a leading U+FEFF they read stays in the text, as
// it does for UTF-8: the bytes round-trip unchanged.
//
// Pure functions over a constant table: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

using StringEncoding = std::uint32_t;   // a platform string-encoding number
using CFStringEncoding = std::uint32_t; // a Core Foundation encoding number

// Platform string encodings with a number of their own.
namespace encoding {
constexpr StringEncoding ASCII = 1;
constexpr StringEncoding NEXTSTEP = 2;
constexpr StringEncoding JapaneseEUC = 3;
constexpr StringEncoding UTF8 = 4;
constexpr StringEncoding ISOLatin1 = 5;
constexpr StringEncoding Symbol = 6;
constexpr StringEncoding NonLossyASCII = 7;
constexpr StringEncoding ShiftJIS = 8; // the Windows/DOS form (code page 932)
constexpr StringEncoding ISOLatin2 = 9;
constexpr StringEncoding Unicode = 10; // UTF-16 with byte-order mark
constexpr StringEncoding UTF16 = Unicode;
constexpr StringEncoding WindowsCP1251 = 11;
constexpr StringEncoding WindowsCP1252 = 12;
constexpr StringEncoding WindowsCP1253 = 13;
constexpr StringEncoding WindowsCP1254 = 14;
constexpr StringEncoding WindowsCP1250 = 15;
constexpr StringEncoding ISO2022JP = 21;
constexpr StringEncoding MacOSRoman = 30;
constexpr StringEncoding UTF16BigEndian = 0x90000100;
constexpr StringEncoding UTF16LittleEndian = 0x94000100;
constexpr StringEncoding UTF32 = 0x8C000100; // with byte-order mark
constexpr StringEncoding UTF32BigEndian = 0x98000100;
constexpr StringEncoding UTF32LittleEndian = 0x9C000100;
} // namespace encoding

// Core Foundation encoding numbers that callers name in code.
namespace cf {
constexpr CFStringEncoding MacRoman = 0x0000;
constexpr CFStringEncoding MacCyrillic = 0x0007;
constexpr CFStringEncoding MacCentralEurRoman = 0x001D;
constexpr CFStringEncoding Unicode = 0x0100;
constexpr CFStringEncoding UTF16 = 0x0100;
constexpr CFStringEncoding ISOLatin1 = 0x0201;
constexpr CFStringEncoding ISOLatin2 = 0x0202;
constexpr CFStringEncoding ISOLatin3 = 0x0203;
constexpr CFStringEncoding ISOLatin4 = 0x0204;
constexpr CFStringEncoding ISOLatinCyrillic = 0x0205;
constexpr CFStringEncoding ISOLatinArabic = 0x0206;
constexpr CFStringEncoding ISOLatinGreek = 0x0207;
constexpr CFStringEncoding ISOLatinHebrew = 0x0208;
constexpr CFStringEncoding ISOLatin5 = 0x0209;
constexpr CFStringEncoding ISOLatin6 = 0x020A;
constexpr CFStringEncoding ISOLatinThai = 0x020B;
constexpr CFStringEncoding ISOLatin7 = 0x020D;
constexpr CFStringEncoding ISOLatin9 = 0x020F;
constexpr CFStringEncoding ISOLatin10 = 0x0210;
constexpr CFStringEncoding DOSLatin2 = 0x0412;
constexpr CFStringEncoding DOSCyrillic = 0x0413;
constexpr CFStringEncoding DOSRussian = 0x041B;
constexpr CFStringEncoding DOSThai = 0x041D;
constexpr CFStringEncoding DOSJapanese = 0x0420;
constexpr CFStringEncoding DOSKorean = 0x0422;
constexpr CFStringEncoding WindowsLatin1 = 0x0500;
constexpr CFStringEncoding WindowsLatin2 = 0x0501;
constexpr CFStringEncoding WindowsCyrillic = 0x0502;
constexpr CFStringEncoding WindowsGreek = 0x0503;
constexpr CFStringEncoding WindowsLatin5 = 0x0504;
constexpr CFStringEncoding WindowsHebrew = 0x0505;
constexpr CFStringEncoding WindowsArabic = 0x0506;
constexpr CFStringEncoding WindowsBalticRim = 0x0507;
constexpr CFStringEncoding WindowsVietnamese = 0x0508;
constexpr CFStringEncoding WindowsKoreanJohab = 0x0510;
constexpr CFStringEncoding ASCII = 0x0600;
constexpr CFStringEncoding ShiftJIS_X0213 = 0x0628;
constexpr CFStringEncoding GBK_95 = 0x0631;
constexpr CFStringEncoding GB_18030_2000 = 0x0632;
constexpr CFStringEncoding ISO_2022_JP = 0x0820;
constexpr CFStringEncoding ISO_2022_CN = 0x0830;
constexpr CFStringEncoding ISO_2022_KR = 0x0840;
constexpr CFStringEncoding EUC_JP = 0x0920;
constexpr CFStringEncoding EUC_TW = 0x0931;
constexpr CFStringEncoding EUC_KR = 0x0940;
constexpr CFStringEncoding ShiftJIS = 0x0A01;
constexpr CFStringEncoding KOI8_R = 0x0A02;
constexpr CFStringEncoding Big5 = 0x0A03;
constexpr CFStringEncoding HZ_GB_2312 = 0x0A05;
constexpr CFStringEncoding Big5_HKSCS_1999 = 0x0A06;
constexpr CFStringEncoding VISCII = 0x0A07;
constexpr CFStringEncoding KOI8_U = 0x0A08;
constexpr CFStringEncoding NextStepLatin = 0x0B01;
constexpr CFStringEncoding NonLossyASCII = 0x0BFF;
constexpr CFStringEncoding UTF7 = 0x04000100;
constexpr CFStringEncoding UTF8 = 0x08000100;
constexpr CFStringEncoding UTF32 = 0x0C000100;
constexpr CFStringEncoding UTF16BE = 0x10000100;
constexpr CFStringEncoding UTF16LE = 0x14000100;
constexpr CFStringEncoding UTF32BE = 0x18000100;
constexpr CFStringEncoding UTF32LE = 0x1C000100;
constexpr CFStringEncoding InvalidId = 0xFFFFFFFF;
} // namespace cf

// One encoding of the registry.
struct EncodingInfo {
    StringEncoding encoding;      // platform number
    CFStringEncoding cfEncoding;  // Core Foundation number
    std::string_view cfName;      // the constant's name without "kCFStringEncoding": "UTF8", "DOSJapanese"
    std::string_view displayName; // as the platform shows it: "Unicode (UTF-8)"
    std::string_view ianaName;    // preferred IANA character-set name; empty when there is none
    bool available;               // decode and encode work on this system
};

// Every encoding of the registry in a fixed order: the Unicode forms and
// ASCII first, then the Mac OS, ISO, DOS, Windows and the other encodings.
// Each platform number and each Core Foundation number appears once.
const std::vector<EncodingInfo> &allEncodings();

// Look-ups; nullptr for a number or name the registry does not hold.
const EncodingInfo *encodingInfo(StringEncoding encoding);
const EncodingInfo *encodingInfoForCF(CFStringEncoding cfEncoding);
// By constant name, exactly as written ("WindowsLatin1"); also the aliases
// the platform declares ("UTF16" for "Unicode", "ShiftJIS_X0213_00").
const EncodingInfo *encodingInfoForCFName(std::string_view cfName);

// CFStringConvertEncodingToNSStringEncoding and its inverse; nothing for a
// number the registry does not hold.
std::optional<StringEncoding> convertCFToNS(CFStringEncoding cfEncoding);
std::optional<CFStringEncoding> convertNSToCF(StringEncoding encoding);

// CFStringConvertIANACharSetNameToEncoding: the preferred names and the usual
// aliases ("latin1", "cp1252", "x-sjis", "utf8", ...), compared without
// regard to case. Nothing for an unknown name.
std::optional<CFStringEncoding> cfEncodingForIANAName(std::string_view name);
// CFStringConvertEncodingToIANACharSetName; empty when there is none.
std::string ianaNameForCF(CFStringEncoding cfEncoding);

// The display name of a platform encoding; empty for an unknown number.
std::string displayName(StringEncoding encoding);

// True when decode and encode can work with the encoding here.
bool isAvailable(StringEncoding encoding);

// Bytes in the encoding to UTF-8 text; nothing when the bytes are not valid
// in the encoding (a truncated sequence at the end included) or the
// encoding is unknown or unavailable.
std::optional<std::string> decode(std::string_view bytes, StringEncoding encoding);

// The same conversion to UTF-16 units (as a text storage holds them),
// written straight into the result: single-byte encodings go through a
// table of their 256 characters, the others through their converter's
// UTF-16 output. Fails exactly where decode fails.
std::optional<std::u16string> decodeToUTF16(std::string_view bytes, StringEncoding encoding);

// The same conversion for bytes that arrive in pieces (a file read block by
// block), appended to one growing result so the bytes are never needed
// whole. Pieces may split a character anywhere: the single-byte encodings,
// ASCII, UTF-8 and the other iconv encodings decode piece by piece and hold
// back only an unfinished character; the rest keep the pieces and decode
// them at the end. The result is exactly decodeToUTF16 of the pieces joined.
class UTF16Decoder {
public:
    explicit UTF16Decoder(StringEncoding encoding);
    ~UTF16Decoder();
    UTF16Decoder(const UTF16Decoder &) = delete;
    UTF16Decoder &operator=(const UTF16Decoder &) = delete;

    // Room for the text of this many bytes, when their number is known.
    void reserve(std::size_t bytes);
    // Takes the next piece; false once the bytes so far are not valid in
    // the encoding (further pieces are then ignored).
    bool append(std::string_view piece);
    // The text of all pieces; nothing when they are not valid in the
    // encoding (a character left unfinished included), or the encoding is
    // unknown or unavailable. Call once.
    std::optional<std::u16string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// UTF-8 text to bytes in the encoding; nothing when the text is not valid
// UTF-8, when a character cannot be represented, or when the encoding is
// unknown or unavailable.
std::optional<std::string> encode(std::string_view utf8, StringEncoding encoding);

} // namespace platform::text
