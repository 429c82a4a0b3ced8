/*
 * Checks the conversion of text between UTF-8 and many other encodings, and the registry that
 * describes those encodings. Conversions return an optional, and an empty one means that the input
 * was refused, not replaced or shortened. Tables feed the parameterized suites for exact bytes,
 * round trips and refusals, while other tests walk the whole registry. An encoding has a platform
 * number and a Core Foundation number, and ns turns the second into the first where a table lists
 * it. Several loops count what they really converted, so that they cannot pass by skipping
 * everything.
 */
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/Utf8.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace text = platform::text;
namespace enc = platform::text::encoding;
using text::CFStringEncoding;
using text::StringEncoding;

namespace {

// Writes bytes as upper-case pairs with single spaces, the form the KnownBytes table uses: 0xC3
// gives digits[12] and digits[3], "C3". The loop variable is unsigned because a negative char
// would index before the start of digits.
std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// Reverse of hex. It skips spaces and takes two digits at a time: in "C3 BC" the pairs start at 0
// and 3. The input must consist of complete pairs, since a lone last digit would become a byte of
// its own, and std::stoi throws on anything that does not start as a number.
std::string bytesFromHex(std::string_view h)
{
    std::string out;
    for (std::size_t i = 0; i < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// Lets the tables name an encoding by its Core Foundation number. An unknown number is reported as
// a failure and becomes 0, which is no valid platform number, as the mapping test further down
// checks. ASSERT cannot be used here because it returns without a value.
StringEncoding ns(CFStringEncoding cf)
{
    const auto converted = text::convertCFToNS(cf);
    EXPECT_TRUE(converted.has_value()) << "no platform number for CF " << std::hex << cf;
    return converted.value_or(0);
}

} // namespace

// ---- Exact bytes -------------------------------------------------------------

struct KnownBytes {
    StringEncoding encoding;
    // Expected text in UTF-8, the form that encode takes and decode returns.
    std::string text;
    std::string bytes; // hexadecimal
};

class TextEncodingKnownBytes : public ::testing::TestWithParam<KnownBytes> {};

TEST_P(TextEncodingKnownBytes, EncodesToTheseBytesAndDecodesThemBack)
{
    const auto &c = GetParam();
    const auto encoded = text::encode(c.text, c.encoding);
    ASSERT_TRUE(encoded.has_value()) << text::displayName(c.encoding);
    EXPECT_EQ(hex(*encoded), c.bytes) << text::displayName(c.encoding);
    // Decodes the bytes of the table and not those just encoded, so that an error made the same
    // way in both directions cannot cancel itself out.
    const auto decoded = text::decode(bytesFromHex(c.bytes), c.encoding);
    ASSERT_TRUE(decoded.has_value()) << text::displayName(c.encoding);
    EXPECT_EQ(*decoded, c.text);
}

// Some rows worked out: 😀 is U+1F600, and 0xF600 remains after taking off 0x10000, so the
// surrogates are D800 + 3D = D83D and DC00 + 200 = DE00. Unicode and UTF32 write a little-endian
// mark first, while the forms with a named byte order write none. HZ puts the GB bytes D6 D0
// between ~{ and ~} with the high bit cleared, as 56 50. UTF-7 writes U+2262 as ImI in base 64,
// between + and -.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextEncodingKnownBytes,
    ::testing::Values(
        KnownBytes{enc::UTF8, "Grüße", "47 72 C3 BC C3 9F 65"},
        KnownBytes{enc::ASCII, "Hi!", "48 69 21"},
        KnownBytes{enc::ISOLatin1, "Grüße", "47 72 FC DF 65"},
        KnownBytes{enc::WindowsCP1252, "€ äöå", "80 20 E4 F6 E5"},
        KnownBytes{enc::WindowsCP1250, "Příliš", "50 F8 ED 6C 69 9A"},
        KnownBytes{enc::ISOLatin2, "Příliš", "50 F8 ED 6C 69 B9"},
        KnownBytes{enc::WindowsCP1251, "Жук", "C6 F3 EA"},
        KnownBytes{enc::WindowsCP1253, "Ωμέγα", "D9 EC DD E3 E1"},
        KnownBytes{enc::WindowsCP1254, "şğ", "FE F0"},
        KnownBytes{enc::MacOSRoman, "€é", "DB 8E"},
        KnownBytes{enc::JapaneseEUC, "日本", "C6 FC CB DC"},
        KnownBytes{enc::ShiftJIS, "日本", "93 FA 96 7B"},
        KnownBytes{enc::ISO2022JP, "日本", "1B 24 42 46 7C 4B 5C 1B 28 42"},
        KnownBytes{enc::Unicode, "Aé", "FF FE 41 00 E9 00"},
        KnownBytes{enc::UTF16BigEndian, "A😀", "00 41 D8 3D DE 00"},
        KnownBytes{enc::UTF16LittleEndian, "A😀", "41 00 3D D8 00 DE"},
        KnownBytes{enc::UTF32, "A", "FF FE 00 00 41 00 00 00"},
        KnownBytes{enc::UTF32BigEndian, "😀", "00 01 F6 00"},
        KnownBytes{enc::UTF32LittleEndian, "😀", "00 F6 01 00"},
        KnownBytes{enc::NonLossyASCII, "a\\é€😀", "61 5C 5C 5C 33 35 31 5C 75 32 30 61 63 5C 75 64 38 33 64 5C 75 64 65 30 30"},
        KnownBytes{0x80000000 | text::cf::ShiftJIS, "日本", "93 FA 96 7B"},
        KnownBytes{0x80000000 | text::cf::GB_18030_2000, "中文😀", "D6 D0 CE C4 94 39 FC 36"},
        KnownBytes{0x80000000 | text::cf::GBK_95, "中文", "D6 D0 CE C4"},
        KnownBytes{0x80000000 | text::cf::Big5, "中文", "A4 A4 A4 E5"},
        KnownBytes{0x80000000 | text::cf::EUC_KR, "한국", "C7 D1 B1 B9"},
        KnownBytes{0x80000000 | text::cf::ISO_2022_KR, "한", "1B 24 29 43 0E 47 51 0F"},
        KnownBytes{0x80000000 | text::cf::KOI8_R, "Жук", "F6 D5 CB"},
        KnownBytes{0x80000000 | text::cf::KOI8_U, "Їж", "B7 D6"},
        KnownBytes{0x80000000 | text::cf::DOSRussian, "Жук", "86 E3 AA"},
        KnownBytes{0x80000000 | text::cf::MacCyrillic, "Жук", "86 F3 EA"},
        KnownBytes{0x80000000 | text::cf::ISOLatinGreek, "Ωμέγα", "D9 EC DD E3 E1"},
        KnownBytes{0x80000000 | text::cf::ISOLatinHebrew, "שלום", "F9 EC E5 ED"},
        KnownBytes{0x80000000 | text::cf::WindowsHebrew, "שלום", "F9 EC E5 ED"},
        KnownBytes{0x80000000 | text::cf::HZ_GB_2312, "中文", "7E 7B 56 50 4E 44 7E 7D"},
        KnownBytes{0x80000000 | text::cf::HZ_GB_2312, "a~b中", "61 7E 7E 62 7E 7B 56 50 7E 7D"},
        KnownBytes{0x80000000 | text::cf::UTF7, "A≢", "41 2B 49 6D 49 2D"},
        KnownBytes{0x80000400, "é", "82"})); // DOS Latin US, code page 437

// ---- Real text round trips ---------------------------------------------------

struct RoundTrip {
    // Also becomes the name of the test case, once its spaces are taken out.
    const char *language;
    std::string text;
    // Only the encodings particular to this language; the test itself adds the Unicode ones. An
    // empty list is allowed, as for the emoji.
    std::vector<StringEncoding> encodings;
};

class TextEncodingRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TextEncodingRoundTrip, TextSurvivesEncodeAndDecode)
{
    const auto &c = GetParam();
    // These eight can hold any of the texts, so each language is run through them as well. They
    // include NonLossyASCII, which escapes what ASCII lacks, and GB 18030, which covers all of
    // Unicode.
    const std::vector<StringEncoding> unicode = {enc::UTF8,  enc::Unicode,        enc::UTF16BigEndian,
                                                 enc::UTF32, enc::UTF32LittleEndian, enc::NonLossyASCII,
                                                 ns(text::cf::UTF7), ns(text::cf::GB_18030_2000)};
    auto all = c.encodings;
    all.insert(all.end(), unicode.begin(), unicode.end());
    for (StringEncoding e : all) {
        SCOPED_TRACE(text::displayName(e));
        const auto bytes = text::encode(c.text, e);
        ASSERT_TRUE(bytes.has_value());
        // A converter that merely copied its input in both directions would pass the round trip
        // below; comparing with the UTF-8 bytes catches it.
        if (e != enc::UTF8) {
            EXPECT_NE(*bytes, c.text) << "the text is not ASCII, so its bytes must differ from UTF-8";
        }
        const auto back = text::decode(*bytes, e);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.text);
    }
}

// The same text is tried in encodings of different vendors and families, given by Core Foundation
// number where no constant is used. The texts hold only characters that every encoding in their
// row has, so a new row needs the same care: one missing character makes encode refuse the whole
// text.
INSTANTIATE_TEST_SUITE_P(
    Languages, TextEncodingRoundTrip,
    ::testing::Values(
        RoundTrip{"German", "Grüße aus Köln: Äpfel, Öl, Übermaß",
                  {enc::ISOLatin1, enc::WindowsCP1252, enc::MacOSRoman, ns(0x020F), ns(0x0410), ns(0x0C02)}},
        RoundTrip{"Swedish", "Räksmörgås och Ålänning",
                  {enc::ISOLatin1, enc::WindowsCP1252, enc::MacOSRoman, ns(0x020A), ns(0x041A)}},
        RoundTrip{"Russian", "Съешь же ещё этих мягких французских булок",
                  {enc::WindowsCP1251, ns(0x0205), ns(0x0A02), ns(0x0007), ns(0x041B), ns(0x0413)}},
        RoundTrip{"Ukrainian", "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!",
                  {ns(0x0A08), ns(0x0098), enc::WindowsCP1251}},
        RoundTrip{"Japanese", "いろはにほへと ちりぬるを 日本語のテキスト、カタカナ",
                  {enc::JapaneseEUC, enc::ShiftJIS, enc::ISO2022JP, ns(0x0A01), ns(0x0821), ns(0x0822),
                   ns(0x0823), ns(0x0628)}},
        RoundTrip{"Simplified Chinese", "我能吞下玻璃而不伤身体",
                  {ns(0x0930), ns(0x0631), ns(0x0421), ns(0x0A05), ns(0x0830)}},
        RoundTrip{"Traditional Chinese", "我能吞下玻璃而不傷身體",
                  {ns(0x0A03), ns(0x0A06), ns(0x0423), ns(0x0931), ns(0x0831)}},
        RoundTrip{"Korean", "다람쥐 헌 쳇바퀴에 타고파", {ns(0x0940), ns(0x0840), ns(0x0422), ns(0x0510)}},
        RoundTrip{"Greek", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
                  {enc::WindowsCP1253, ns(0x0207), ns(0x0006), ns(0x041C)}},
        RoundTrip{"Hebrew", "דג סקרן שט בים מאוכזב", {ns(0x0208), ns(0x0505), ns(0x0417)}},
        RoundTrip{"Arabic", "نص حكيم له سر قاطع", {ns(0x0206), ns(0x0506)}},
        RoundTrip{"Turkish", "Pijamalı hasta yağız şoföre çabucak güvendi",
                  {enc::WindowsCP1254, ns(0x0209), ns(0x0023), ns(0x0414)}},
        RoundTrip{"Czech", "Příliš žluťoučký kůň úpěl ďábelské ódy",
                  {enc::WindowsCP1250, enc::ISOLatin2, ns(0x001D), ns(0x0412)}},
        RoundTrip{"Thai", "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า", {ns(0x020B), ns(0x041D)}},
        RoundTrip{"Vietnamese", "Tiếng Việt có dấu", {ns(0x0A07)}},
        RoundTrip{"Icelandic", "Þú færð ávöxt", {ns(0x0416)}},
        RoundTrip{"Emoji", "smile 😀 and 🎉", {}}),
    [](const ::testing::TestParamInfo<RoundTrip> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "Simplified
        // Chinese" becomes "SimplifiedChinese". Names must also differ from each other within the
        // suite.
        std::string name = info.param.language;
        std::erase(name, ' ');
        return name;
    });

TEST(TextEncodingTest, EveryAvailableEncodingCarriesPlainLettersAndDigits)
{
    // Plain ASCII, which even encodings for a single script can hold, so one sample serves the
    // whole registry.
    const std::string sample = "Hello World 0123456789";
    int checked = 0;
    for (const auto &info : text::allEncodings()) {
        if (!info.available)
            continue;
        SCOPED_TRACE(std::string(info.displayName));
        const auto bytes = text::encode(sample, info.encoding);
        ASSERT_TRUE(bytes.has_value());
        const auto back = text::decode(*bytes, info.encoding);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, sample);
        ++checked;
    }
    // A lower bound and not an exact count, so adding encodings does not break it, yet a registry
    // whose entries became unavailable does.
    EXPECT_GE(checked, 80);
}

// The read into UTF-16 units agrees with the read into UTF-8 in every
// encoding: the same characters, and a refusal exactly where that one
// refuses (single-byte encodings decode through a table of their own).
TEST(TextEncodingTest, TheUTF16ReadAgreesWithTheUTF8ReadEverywhere)
{
    // Every byte alone, all 256 in a row, and real text of several scripts
    // as each encoding writes it.
    std::vector<std::string> common = {""};
    std::string all;
    // Each byte goes in twice: alone, which shows how a lead byte without its trail is treated,
    // and as part of the run of all 256. An int counter is needed, since an unsigned char would
    // wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        common.push_back(byte);
        all += byte;
    }
    common.push_back(all);
    // The letters at both ends show whether plain characters beside the difficult bytes are kept.
    common.push_back("a" + all + "z");
    const std::vector<std::string> texts = {"Съешь же ещё этих мягких булок\r\n", "Grüße aus Köln: Äpfel, Öl\n",
                                            "日本語のテキスト", "Ξεσκεπάζω την ψυχοφθόρα", "smile 😀 and 🎉",
                                            "שלום", "Příliš žluťoučký kůň", "我能吞下玻璃而不伤身体",
                                            "我能吞下玻璃而不傷身體", "다람쥐 헌 쳇바퀴에 타고파", "نص حكيم له سر قاطع",
                                            "เป็นมนุษย์สุดประเสริฐ", "Tiếng Việt có dấu", "Þú færð ávöxt"};
    int decodedSomewhere = 0;
    for (const auto &info : text::allEncodings()) {
        SCOPED_TRACE(std::string(info.displayName));
        auto cases = common;
        // A text the encoding cannot hold adds no case. The bytes are doubled so that whatever an
        // encoding writes at the start of a text also turns up in the middle: with Unicode the
        // second half begins with another FF FE.
        for (const auto &t : texts)
            if (auto bytes = text::encode(t, info.encoding))
                cases.push_back(*bytes + *bytes);
        for (const auto &bytes : cases) {
            const auto utf8 = text::decode(bytes, info.encoding);
            const auto units = text::decodeToUTF16(bytes, info.encoding);
            // Both reads must accept or both refuse. ASSERT stops here, because the comparison
            // below dereferences both results.
            ASSERT_EQ(utf8.has_value(), units.has_value()) << hex(bytes);
            if (!utf8)
                continue;
            EXPECT_EQ(*units, platform::utf16FromUTF8(*utf8)) << hex(bytes);
            // Adds 1 for each input that decoded to something comparable. The empty input is left
            // out, since it would raise the count without testing a conversion.
            decodedSomewhere += !bytes.empty();
        }
    }
    // If both reads refused everything they would still agree, and this bound is what would
    // notice.
    EXPECT_GT(decodedSomewhere, 5000);
    // Known units, and a byte Windows-1251 leaves undefined.
    EXPECT_EQ(text::decodeToUTF16("\xcf\xf0\xe8\xe2\xe5\xf2\r\n", enc::WindowsCP1251), u"Привет\r\n");
    EXPECT_FALSE(text::decodeToUTF16("ok \x98", enc::WindowsCP1251));
    EXPECT_EQ(text::decodeToUTF16("\x82\xa0\x82\xa2", enc::ShiftJIS), u"あい");
    EXPECT_FALSE(text::decodeToUTF16("\x82", enc::ShiftJIS)) << "a truncated character at the end";
}

// Bytes handed over in pieces decode exactly as they do whole, whichever
// way the pieces split a character, in every encoding: the same text, and a
// refusal where the whole bytes are refused.
TEST(TextEncodingTest, BytesInPiecesDecodeAsTheyDoWhole)
{
    const std::vector<std::string> texts = {"Съешь ещё\r\n", "Grüße, Äpfel\n", "日本語のテキスト", "Ξεσκεπάζω",
                                            "smile 😀", "שלום", "Příliš kůň", "我能吞下玻璃", "다람쥐 헌", "نص حكيم",
                                            "เป็นมนุษย์", "Tiếng Việt"};
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    int split = 0;
    for (const auto &info : text::allEncodings()) {
        SCOPED_TRACE(std::string(info.displayName));
        // All the texts this encoding can hold, one after the other. It stays empty if there are
        // none, as for an encoding without a converter.
        std::string written;
        for (const auto &t : texts)
            if (auto bytes = text::encode(t, info.encoding))
                written += *bytes;
        // Three kinds of input: bytes the encoding wrote itself, every byte value in a row, and
        // written text followed by the bytes 0x80 to 0xFF, so that trouble may start only after a
        // long stretch of good text.
        for (const std::string &bytes : {written, "a" + all + "z", written + all.substr(0x80)}) {
            const auto whole = text::decodeToUTF16(bytes, info.encoding);
            // Decodes bytes with a new decoder, cut at the given offsets. They must rise and stay
            // within the size: for "abcd" the cuts 1 and 3 give the pieces "a", "bc" and "d". What
            // append returns is ignored on purpose, so a refusal in any piece has to show in the
            // result of finish.
            auto inPieces = [&](const std::vector<std::size_t> &cuts) {
                text::UTF16Decoder decoder(info.encoding);
                std::size_t from = 0;
                for (std::size_t cut : cuts) {
                    decoder.append(std::string_view(bytes).substr(from, cut - from));
                    from = cut;
                }
                // The rest after the last cut. Without cuts this is the whole input in one piece.
                decoder.append(std::string_view(bytes).substr(from));
                return decoder.finish();
            };
            std::vector<std::size_t> everyByte;
            // Tries each place where the input can be cut in two, so each multi-byte character,
            // escape and mark is split at all its inner positions. The whole input is decoded
            // again for each cut, so the time grows with the square of its length; keep the texts
            // short.
            for (std::size_t at = 1; at < bytes.size(); ++at) {
                everyByte.push_back(at);
                ASSERT_EQ(inPieces({at}), whole) << "split at " << at << " of " << hex(bytes);
            }
            // Here a decoder must carry an unfinished character over several calls: a four-byte
            // UTF-8 character arrives in four appends.
            ASSERT_EQ(inPieces(everyByte), whole) << "one byte at a time: " << hex(bytes);
            split += whole.has_value() && !bytes.empty();
        }
    }
    // Refusals that agree prove little, so a minimum number of inputs must really have decoded.
    EXPECT_GT(split, 100);
    // A character cut short by the end of the last piece is refused.
    text::UTF16Decoder cut(enc::UTF8);
    // 0xD0 begins a two-byte character whose second byte might come in the next piece, so append
    // still accepts it. Only finish can tell that nothing more follows.
    EXPECT_TRUE(cut.append("ok \xd0"));
    EXPECT_FALSE(cut.finish());
    text::UTF16Decoder bad(enc::WindowsCP1251);
    // 0x98 can be no part of any character in Windows-1251, so the refusal comes at once and not
    // only from finish.
    EXPECT_FALSE(bad.append("ok \x98"));
    EXPECT_FALSE(bad.append("fine")) << "nothing is taken after a refusal";
    EXPECT_FALSE(bad.finish());
}

TEST(TextEncodingTest, EmptyTextIsEmptyBytesEverywhere)
{
    for (const auto &info : text::allEncodings()) {
        if (!info.available)
            continue;
        // An empty optional is not equal to an empty string, so this demands success with no
        // bytes. It also means that the encodings that start with a byte-order mark write none for
        // empty text.
        EXPECT_EQ(text::encode("", info.encoding), std::string()) << info.displayName;
        EXPECT_EQ(text::decode("", info.encoding), std::string()) << info.displayName;
    }
}

// ---- Strictness --------------------------------------------------------------

TEST(TextEncodingTest, Latin1BytesAreNotUTF8ButDecodeAsLatin1)
{
    // The literal is split because e is a hexadecimal digit and would be read as part of the
    // escape \xDF.
    const std::string latin1 = "Gr\xFC\xDF" "e";
    // 0xFC cannot begin a character in UTF-8, so the bytes must be refused and not guessed to be
    // Latin 1.
    EXPECT_FALSE(text::decode(latin1, enc::UTF8).has_value());
    EXPECT_EQ(text::decode(latin1, enc::ISOLatin1), "Grüße");
    EXPECT_EQ(text::decode(latin1, enc::WindowsCP1252), "Grüße");
}

struct BadBytes {
    // Shown only when the check fails, to tell which kind of bad input was accepted.
    const char *what;
    StringEncoding encoding;
    std::string bytes;
};

class TextEncodingRejectsBytes : public ::testing::TestWithParam<BadBytes> {};

TEST_P(TextEncodingRejectsBytes, DecodeFailsInsteadOfReplacing)
{
    const auto &c = GetParam();
    EXPECT_FALSE(text::decode(c.bytes, c.encoding).has_value()) << c.what;
}

// The rows with zero bytes give std::string a length, as it would otherwise stop at the first
// zero: "\x00\x41\x00" would be empty and decode without trouble. In the UTF-8 rows C0 AF spells
// the slash 0x2F in two bytes instead of one, ED A0 80 stands for the surrogate U+D800, and F4 90
// 80 80 for 0x110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextEncodingRejectsBytes,
    ::testing::Values(
        BadBytes{"UTF-8 overlong slash", enc::UTF8, "\xC0\xAF"},
        BadBytes{"UTF-8 encoded surrogate", enc::UTF8, "\xED\xA0\x80"},
        BadBytes{"UTF-8 truncated at the end", enc::UTF8, "ok\xE2\x82"},
        BadBytes{"UTF-8 past U+10FFFF", enc::UTF8, "\xF4\x90\x80\x80"},
        BadBytes{"UTF-8 stray continuation byte", enc::UTF8, "a\x80z"},
        BadBytes{"ASCII with the high bit", enc::ASCII, "caf\xE9"},
        BadBytes{"Windows-1252 unassigned 0x81", enc::WindowsCP1252, "a\x81z"},
        BadBytes{"Shift_JIS lead byte without its trail", enc::ShiftJIS, "\x93\xFA\x96"},
        BadBytes{"EUC-JP invalid pair", enc::JapaneseEUC, "\xA4\x21\xFF"},
        BadBytes{"ISO-8859-3 unassigned 0xA5", ns(0x0203), "\xA5"},
        BadBytes{"ISO-2022-JP byte with the high bit", enc::ISO2022JP, "\xA4\xA2"},
        BadBytes{"Big5 truncated", ns(text::cf::Big5), "\xA4"},
        BadBytes{"UTF-16 odd length", enc::UTF16BigEndian, std::string("\x00\x41\x00", 3)},
        BadBytes{"UTF-16 lone trailing surrogate", enc::UTF16LittleEndian, std::string("\x00\xDC", 2)},
        BadBytes{"UTF-16 leading surrogate at the end", enc::Unicode, "\xFE\xFF\xD8\x3D"},
        BadBytes{"UTF-32 past U+10FFFF", enc::UTF32BigEndian, std::string("\x00\x11\x00\x00", 4)},
        BadBytes{"UTF-32 surrogate", enc::UTF32LittleEndian, std::string("\x00\xD8\x00\x00", 4)},
        BadBytes{"UTF-32 length not a multiple of four", enc::UTF32, std::string("\x00\x00\x41", 3)},
        BadBytes{"non-lossy ASCII with the high bit", enc::NonLossyASCII, "\xE9"},
        BadBytes{"non-lossy ASCII lone surrogate escape", enc::NonLossyASCII, "\\ud83d!"},
        BadBytes{"HZ unterminated escape", ns(text::cf::HZ_GB_2312), "~{VP~"},
        BadBytes{"HZ half a character", ns(text::cf::HZ_GB_2312), "~{VPN~}"},
        BadBytes{"HZ unknown escape", ns(text::cf::HZ_GB_2312), "a~xb"},
        BadBytes{"HZ byte with the high bit", ns(text::cf::HZ_GB_2312), "\xD6\xD0"},
        BadBytes{"ISO-2022-CN-EXT half a character", ns(0x0831), "\x1B$)G\x0E" "c"},
        BadBytes{"unknown encoding", 0x12345, "abc"},
        BadBytes{"encoding without a converter here", enc::NEXTSTEP, "abc"}));

struct Unmappable {
    const char *what;
    StringEncoding encoding;
    // Text in UTF-8, apart from two rows that hold invalid UTF-8 on purpose.
    std::string text;
};

class TextEncodingRejectsText : public ::testing::TestWithParam<Unmappable> {};

// One character that does not fit refuses the whole text, even when the rest could be written, as
// with "abc " before the Japanese.
TEST_P(TextEncodingRejectsText, EncodeFailsInsteadOfDroppingOrTransliterating)
{
    const auto &c = GetParam();
    EXPECT_FALSE(text::encode(c.text, c.encoding).has_value()) << c.what;
}

// U+2212 is the minus sign; Windows-1252 has similar dashes, and none of them may be put in its
// place. The row from UTF-8 to UTF-8 shows that the input is checked even where the bytes would
// need no change. The Symbol row has plain letters, so it is the encoding that is refused and not
// the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextEncodingRejectsText,
    ::testing::Values(
        Unmappable{"Japanese into Windows-1252", enc::WindowsCP1252, "abc 日本"},
        Unmappable{"Greek into Windows-1252", enc::WindowsCP1252, "Ω"},
        Unmappable{"a dash Windows-1252 lacks", enc::WindowsCP1252, "a\u2212b"},
        Unmappable{"euro sign into ISO-8859-1", enc::ISOLatin1, "5 €"},
        Unmappable{"umlaut into ASCII", enc::ASCII, "Grüße"},
        Unmappable{"emoji into Shift_JIS", enc::ShiftJIS, "😀"},
        Unmappable{"Cyrillic into ISO-8859-2", enc::ISOLatin2, "Ж"},
        Unmappable{"Chinese into KOI8-R", ns(text::cf::KOI8_R), "中"},
        Unmappable{"Japanese into Mac OS Greek (ICU)", ns(0x0006), "日"},
        Unmappable{"Korean into ISO-2022-JP", enc::ISO2022JP, "한"},
        Unmappable{"invalid UTF-8 input", enc::UTF16LittleEndian, "\xC0\xAF"},
        Unmappable{"invalid UTF-8 input to UTF-8", enc::UTF8, "a\xFF"},
        Unmappable{"encoding without a converter here", enc::Symbol, "abc"}));

// ---- Byte-order marks ----------------------------------------------------------

TEST(TextEncodingTest, UnicodeWithMarkReadsEitherOrderAndBigEndianWithoutMark)
{
    // The mark only selects the byte order and does not appear in the text, so this line and the
    // next give the same result.
    EXPECT_EQ(text::decode(bytesFromHex("FE FF 00 41 00 E9"), enc::Unicode), "Aé");
    EXPECT_EQ(text::decode(bytesFromHex("FF FE 41 00 E9 00"), enc::Unicode), "Aé");
    EXPECT_EQ(text::decode(bytesFromHex("00 41 00 E9"), enc::Unicode), "Aé");
    // FF FE 00 00 could also begin little-endian UTF-16, but the caller names the encoding, so the
    // four bytes are read as a UTF-32 mark.
    EXPECT_EQ(text::decode(bytesFromHex("00 00 FE FF 00 00 00 41"), enc::UTF32), "A");
    EXPECT_EQ(text::decode(bytesFromHex("FF FE 00 00 41 00 00 00"), enc::UTF32), "A");
    // The explicit forms keep a leading U+FEFF as text, so bytes round-trip.
    const std::string withMark = bytesFromHex("FE FF 00 41");
    // With the byte order already named, FE FF is an ordinary U+FEFF, which is EF BB BF in UTF-8.
    // Dropping it would make the encode below return two bytes instead of the original four.
    const auto kept = text::decode(withMark, enc::UTF16BigEndian);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, "\xEF\xBB\xBF" "A");
    EXPECT_EQ(text::encode(*kept, enc::UTF16BigEndian), withMark);
}

TEST(TextEncodingTest, NonLossyASCIIReadsItsEscapes)
{
    // Three octal digits name one character: 351 is 3 * 64 + 5 * 8 + 1 = 233, which is U+00E9.
    EXPECT_EQ(text::decode("caf\\351", enc::NonLossyASCII), "café");
    // The hexadecimal digits are read in either case, though encode writes them in lower case.
    EXPECT_EQ(text::decode("\\u20AC \\u20ac", enc::NonLossyASCII), "€ €");
    // Two escapes in a row join into one character. A first half without its partner is among the
    // refused inputs above.
    EXPECT_EQ(text::decode("\\ud83d\\ude00", enc::NonLossyASCII), "😀");
    // The C++ literals double each backslash: the decoder sees two of them and returns one.
    EXPECT_EQ(text::decode("a\\\\b", enc::NonLossyASCII), "a\\b");
    // A backslash that starts no escape stands for itself.
    EXPECT_EQ(text::decode("C:\\temp \\u12 \\9", enc::NonLossyASCII), "C:\\temp \\u12 \\9");
}

TEST(TextEncodingTest, HZReadsItsTildeEscapes)
{
    const StringEncoding hz = ns(text::cf::HZ_GB_2312);
    // Shows the three escapes in turn: ~~ is a tilde, ~{ and ~} enclose two-byte characters, and a
    // tilde before a line feed vanishes together with it, joining a and b. Inside the braces V and
    // P are 0x56 and 0x50, which with the high bit set are the GB bytes D6 D0, 中.
    EXPECT_EQ(text::decode("~~ and ~{VPND~} and a~\nb", hz), "~ and 中文 and ab");
    EXPECT_EQ(text::decode("~{VPND", hz), "中文") << "GB mode may run to the end of the text";
    // The traditional form 傷 is meant here; the simplified 伤 is a different character.
    EXPECT_FALSE(text::encode("傷", hz).has_value()) << "a character outside GB 2312";
}

// ---- Numbers, names and look-ups -----------------------------------------------

TEST(TextEncodingTest, PlatformAndCoreFoundationNumbersMapBothWays)
{
    const std::pair<StringEncoding, CFStringEncoding> table[] = {
        {1, 0x0600},          {2, 0x0B01},          {3, 0x0920},          {4, 0x08000100},
        {5, 0x0201},          {6, 0x0021},          {7, 0x0BFF},          {8, 0x0420},
        {9, 0x0202},          {10, 0x0100},         {11, 0x0502},         {12, 0x0500},
        {13, 0x0503},         {14, 0x0504},         {15, 0x0501},         {21, 0x0820},
        {30, 0x0000},         {0x90000100, 0x10000100}, {0x94000100, 0x14000100}, {0x8C000100, 0x0C000100},
        {0x98000100, 0x18000100}, {0x9C000100, 0x1C000100}, {0x84000100, 0x04000100}, {0x80000A01, 0x0A01},
        {0x80000632, 0x0632}, {0x80000631, 0x0631}, {0x80000A03, 0x0A03}, {0x80000A06, 0x0A06},
        {0x80000940, 0x0940}, {0x80000A02, 0x0A02}, {0x80000007, 0x0007}, {0x8000041B, 0x041B},
        {0x80000413, 0x0413}, {0x80000205, 0x0205}, {0x80000207, 0x0207}, {0x80000208, 0x0208},
        {0x80000505, 0x0505}, {0x80000931, 0x0931}, {0x80000840, 0x0840}, {0x80000A05, 0x0A05},
        {0x80000A08, 0x0A08}, {0x8000020F, 0x020F}, {0x80000510, 0x0510}, {0x80000628, 0x0628},
    };
    // Checking both directions on each row shows that the two numbers belong to each other alone.
    // Larger platform numbers are the Core Foundation number with the top bit set, as 0x80000A01
    // for 0x0A01, while the small ones follow no formula: 8 stands for 0x0420.
    for (const auto &[nsValue, cfValue] : table) {
        EXPECT_EQ(text::convertCFToNS(cfValue), nsValue) << std::hex << "CF 0x" << cfValue;
        EXPECT_EQ(text::convertNSToCF(nsValue), cfValue) << std::hex << "NS 0x" << nsValue;
    }
    EXPECT_FALSE(text::convertCFToNS(0x1234).has_value());
    EXPECT_FALSE(text::convertCFToNS(text::cf::InvalidId).has_value());
    // 0 must stay invalid, because ns returns it when a conversion fails.
    EXPECT_FALSE(text::convertNSToCF(0).has_value());
    EXPECT_FALSE(text::convertNSToCF(99).has_value());
    // The top bit alone does not make a number valid; what remains must be a known Core Foundation
    // number.
    EXPECT_FALSE(text::convertNSToCF(0x80000000 | 0x1234).has_value());
}

TEST(TextEncodingTest, RegistryNumbersAndNamesAreUniqueAndConsistent)
{
    // The numbers serve as look-up keys and the display names tell entries apart for people, so
    // none of them may occur twice.
    std::set<StringEncoding> nsSeen;
    std::set<CFStringEncoding> cfSeen;
    std::set<std::string_view> displaySeen;
    for (const auto &info : text::allEncodings()) {
        SCOPED_TRACE(std::string(info.cfName));
        // The second member of the result of insert is false if the value was already there, which
        // is how a duplicate shows.
        EXPECT_TRUE(nsSeen.insert(info.encoding).second);
        EXPECT_TRUE(cfSeen.insert(info.cfEncoding).second);
        EXPECT_TRUE(displaySeen.insert(info.displayName).second) << info.displayName;
        // Addresses are compared, not contents: the look-ups must return the registry's own entry,
        // so allEncodings has to hand out that same storage and not a copy.
        EXPECT_EQ(text::encodingInfo(info.encoding), &info);
        EXPECT_EQ(text::encodingInfoForCF(info.cfEncoding), &info);
        EXPECT_EQ(text::encodingInfoForCFName(info.cfName), &info);
        EXPECT_EQ(text::isAvailable(info.encoding), info.available);
        // An entry may lack an IANA name. Where it has one, the name must lead back to this
        // entry's number, so two entries cannot share a name.
        if (!info.ianaName.empty()) {
            EXPECT_EQ(text::cfEncodingForIANAName(info.ianaName), info.cfEncoding) << info.ianaName;
        }
    }
}

TEST(TextEncodingTest, EveryEncodingTheDetectorCanNameIsThereAndUsable)
{
    // UTF-16 and UTF-32 forms, Chinese, Japanese, Korean, Cyrillic, Greek and
    // Hebrew encodings the character-set detector reports.
    const CFStringEncoding detected[] = {0x0100, 0x10000100, 0x14000100, 0x18000100, 0x1C000100, 1586, 2563,
                                         2353,   2080,       2561,       2336,       2112,       2368, 517,
                                         2562,   1282,       7,          1051,       1043,       519,  1283,
                                         520,    1285,       0x0500,     0x08000100};
    // The list mixes decimal and hexadecimal notation for the same kind of number: 1586 is 0x0632
    // and 2563 is 0x0A03. Being listed is not enough, since an entry may have no converter, so
    // available is checked as well.
    for (CFStringEncoding cfValue : detected) {
        const auto *info = text::encodingInfoForCF(cfValue);
        ASSERT_NE(info, nullptr) << cfValue;
        EXPECT_TRUE(info->available) << info->displayName;
    }
}

TEST(TextEncodingTest, EveryConstantNameOfTheEncodingPickerResolves)
{
    const char *names[] = {
        "UTF8", "MacRoman", "WindowsLatin1", "ISOLatin1", "NextStepLatin", "ASCII", "Unicode", "NonLossyASCII",
        "UTF16", "UTF16BE", "UTF16LE", "UTF32", "UTF32BE", "UTF32LE", "MacJapanese", "MacChineseTrad",
        "MacKorean", "MacArabic", "MacHebrew", "MacGreek", "MacCyrillic", "MacDevanagari", "MacGurmukhi",
        "MacGujarati", "MacOriya", "MacBengali", "MacTamil", "MacTelugu", "MacKannada", "MacMalayalam",
        "MacSinhalese", "MacBurmese", "MacKhmer", "MacThai", "MacLaotian", "MacGeorgian", "MacArmenian",
        "MacChineseSimp", "MacTibetan", "MacMongolian", "MacEthiopic", "MacCentralEurRoman", "MacVietnamese",
        "MacExtArabic", "MacSymbol", "MacDingbats", "MacTurkish", "MacCroatian", "MacIcelandic", "MacRomanian",
        "MacCeltic", "MacGaelic", "MacFarsi", "MacUkrainian", "MacInuit", "MacVT100", "ISOLatin2", "ISOLatin3",
        "ISOLatin4", "ISOLatinCyrillic", "ISOLatinArabic", "ISOLatinGreek", "ISOLatinHebrew", "ISOLatin5",
        "ISOLatin6", "ISOLatinThai", "ISOLatin7", "ISOLatin8", "ISOLatin9", "ISOLatin10", "DOSLatinUS",
        "DOSGreek", "DOSBalticRim", "DOSLatin1", "DOSGreek1", "DOSLatin2", "DOSCyrillic", "DOSTurkish",
        "DOSPortuguese", "DOSIcelandic", "DOSHebrew", "DOSCanadianFrench", "DOSArabic", "DOSNordic",
        "DOSRussian", "DOSGreek2", "DOSThai", "DOSJapanese", "DOSChineseSimplif", "DOSKorean", "DOSChineseTrad",
        "WindowsCyrillic", "WindowsGreek", "WindowsLatin5", "WindowsHebrew", "WindowsArabic", "WindowsBalticRim",
        "WindowsVietnamese", "ANSEL", "JIS_X0201_76", "JIS_X0208_83", "JIS_X0208_90", "JIS_X0212_90",
        "JIS_C6226_78", "ShiftJIS_X0213", "ShiftJIS_X0213_MenKuTen", "GB_2312_80", "GBK_95", "KSC_5601_87",
        "KSC_5601_92_Johab", "CNS_11643_92_P1", "CNS_11643_92_P2", "CNS_11643_92_P3", "ISO_2022_JP",
        "ISO_2022_JP_2", "ISO_2022_JP_1", "ISO_2022_JP_3", "ISO_2022_CN", "ISO_2022_CN_EXT", "ISO_2022_KR",
        "EUC_JP", "EUC_CN", "EUC_TW", "EUC_KR", "ShiftJIS", "KOI8_R", "MacRomanLatin1", "HZ_GB_2312",
        "Big5_HKSCS_1999", "VISCII", "KOI8_U", "Big5_E", "NextStepJapanese", "EBCDIC_US", "EBCDIC_CP037",
        "UTF7", "UTF7_IMAP", "ShiftJIS_X0213_00", "GB_18030_2000", "Big5", "WindowsLatin2",
        "WindowsKoreanJohab"};
    // EXPECT lets the loop go on, so one run reports all the names that do not resolve.
    for (const char *name : names)
        EXPECT_NE(text::encodingInfoForCFName(name), nullptr) << name;

    // Different names may lead to one number: Unicode and UTF16 both give 0x0100, and both
    // ShiftJIS_X0213 names give 0x0628. Since the registry holds each number once, the look-up
    // must accept further names besides an entry's own cfName.
    const std::pair<const char *, CFStringEncoding> values[] = {
        {"UTF8", 0x08000100}, {"MacRoman", 0},          {"Unicode", 0x0100},        {"UTF16", 0x0100},
        {"GB_18030_2000", 0x0632}, {"Big5", 0x0A03},    {"WindowsLatin2", 0x0501},  {"WindowsCyrillic", 0x0502},
        {"WindowsKoreanJohab", 0x0510}, {"ShiftJIS_X0213", 0x0628}, {"ShiftJIS_X0213_00", 0x0628},
        {"MacFarsi", 0x8C},   {"MacVT100", 0xFC},       {"UTF7_IMAP", 0x0A10},      {"EBCDIC_CP037", 0x0C02},
    };
    for (const auto &[name, value] : values) {
        const auto *info = text::encodingInfoForCFName(name);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_EQ(info->cfEncoding, value) << name;
    }
    EXPECT_EQ(text::encodingInfoForCFName("utf8"), nullptr) << "constant names are matched exactly";
    // A descriptive name is no constant name, even though Big5 alone would be found.
    EXPECT_EQ(text::encodingInfoForCFName("Chinese Big5"), nullptr);
}

TEST(TextEncodingTest, IANANamesAreLookedUpWithoutRegardToCase)
{
    // Several spellings may share a number, as cp932 and Windows-31J do. Shift_JIS leads to 0x0A01
    // and not to their 0x0420, so the two must stay apart although both are forms of Shift JIS.
    const std::pair<const char *, CFStringEncoding> table[] = {
        {"utf-8", 0x08000100},      {"UTF8", 0x08000100},     {"Shift_JIS", 0x0A01},   {"SHIFT_JIS", 0x0A01},
        {"x-sjis", 0x0A01},         {"windows-1252", 0x0500}, {"CP1252", 0x0500},      {"ISO-8859-1", 0x0201},
        {"Latin1", 0x0201},         {"us-ascii", 0x0600},     {"GB2312", 0x0930},      {"gb18030", 0x0632},
        {"GBK", 0x0631},            {"big5", 0x0A03},         {"Big5-HKSCS", 0x0A06},  {"EUC-KR", 0x0940},
        {"euc-jp", 0x0920},         {"EUC-TW", 0x0931},       {"iso-2022-jp", 0x0820}, {"ISO-2022-KR", 0x0840},
        {"koi8-r", 0x0A02},         {"KOI8-U", 0x0A08},       {"x-mac-cyrillic", 0x0007}, {"IBM866", 0x041B},
        {"IBM855", 0x0413},         {"iso-8859-5", 0x0205},   {"ISO-8859-7", 0x0207},  {"iso-8859-8", 0x0208},
        {"windows-1251", 0x0502},   {"Windows-1253", 0x0503}, {"windows-1255", 0x0505}, {"HZ-GB-2312", 0x0A05},
        {"utf-16", 0x0100},         {"UTF-16BE", 0x10000100}, {"utf-16le", 0x14000100}, {"UTF-32", 0x0C000100},
        {"macintosh", 0x0000},      {"cp932", 0x0420},        {"Windows-31J", 0x0420}, {"utf-7", 0x04000100},
    };
    for (const auto &[name, value] : table)
        EXPECT_EQ(text::cfEncodingForIANAName(name), value) << name;
    EXPECT_FALSE(text::cfEncodingForIANAName("no-such-charset").has_value());
    // Entries are allowed to have no IANA name, and an empty search must not match one of those.
    EXPECT_FALSE(text::cfEncodingForIANAName("").has_value());
    // Only case is ignored. Spaces around a name are not trimmed, so a caller has to do that
    // first.
    EXPECT_FALSE(text::cfEncodingForIANAName("utf-8 ").has_value());

    // The way back gives one spelling per number, whichever alias was looked up: "UTF8" is found
    // as 0x08000100, and that number returns "UTF-8".
    EXPECT_EQ(text::ianaNameForCF(0x08000100), "UTF-8");
    EXPECT_EQ(text::ianaNameForCF(0x0500), "windows-1252");
    EXPECT_EQ(text::ianaNameForCF(0x0A01), "Shift_JIS");
    // Unlike the look-up by name, which returns an optional, this one answers an unknown number
    // with an empty string.
    EXPECT_EQ(text::ianaNameForCF(0x1234), "");
}

TEST(TextEncodingTest, DisplayNamesAreThePlatformsOwn)
{
    // These texts also form part of the error messages for files, so changing one changes what
    // those messages say.
    const std::pair<StringEncoding, const char *> table[] = {
        {enc::UTF8, "Unicode (UTF-8)"},
        {enc::WindowsCP1252, "Western (Windows Latin 1)"},
        {enc::Unicode, "Unicode (UTF-16)"},
        {enc::ISOLatin1, "Western (ISO Latin 1)"},
        {enc::MacOSRoman, "Western (Mac OS Roman)"},
        {enc::JapaneseEUC, "Japanese (EUC)"},
        {enc::WindowsCP1251, "Cyrillic (Windows)"},
        {0x80000A01, "Japanese (Shift JIS)"},
        {0x80000632, "Simplified Chinese (GB 18030)"},
        {0x80000A03, "Traditional Chinese (Big 5)"},
        {0x80000A02, "Cyrillic (KOI8-R)"},
        {enc::UTF16BigEndian, "Unicode (UTF-16BE)"},
    };
    for (const auto &[value, name] : table)
        EXPECT_EQ(text::displayName(value), name);
    // An unknown number gives an empty name and no failure, so a caller that must tell the
    // difference should look at encodingInfo.
    EXPECT_EQ(text::displayName(0x12345), "");
}

TEST(TextEncodingTest, EncodingsWithoutAConverterAreListedButRefuseWork)
{
    const auto *nextstep = text::encodingInfo(enc::NEXTSTEP);
    // Must be an ASSERT, as the next lines use the pointer.
    ASSERT_NE(nextstep, nullptr);
    EXPECT_FALSE(nextstep->available);
    EXPECT_EQ(nextstep->displayName, "Western (NextStep)");
    EXPECT_FALSE(text::isAvailable(enc::NEXTSTEP));
    // Plain letters would fit almost any encoding, so the refusal can only come from the missing
    // converter.
    EXPECT_FALSE(text::decode("abc", enc::NEXTSTEP).has_value());
    EXPECT_FALSE(text::encode("abc", enc::NEXTSTEP).has_value());
    // An unregistered number answers false just like a listed encoding without a converter; only
    // encodingInfo tells the two apart.
    EXPECT_FALSE(text::isAvailable(0x12345));
    EXPECT_TRUE(text::isAvailable(enc::UTF8));
}
