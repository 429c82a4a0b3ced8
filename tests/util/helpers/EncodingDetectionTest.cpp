/*
 * Checks how CommonUtils names the encoding of a text, both from a file path and from bytes in
 * memory. The sample texts are UTF-8 literals that iconv or Python's codecs turn into the bytes of
 * another character set; the detected number must match the expected one, and decoding with it
 * must give the literal back. Expected encodings are mostly written as CoreFoundation numbers,
 * which fromCF turns into the platform numbers that detection returns. Further tests cover input
 * without a verdict, files larger than one read block, links, and the table that maps character
 * set names to numbers.
 */
#include "util/CommonUtils.h"

#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"

#include "platform/foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <random>
#include <sys/stat.h>
#include <uchardet/uchardet.h>

namespace {

namespace text = platform::text;

// Sample texts, long enough for the detector to be sure of the language.
const std::string kGerman =
    "Sehr geehrte Damen und Herren, die Größe der Datei überschreitet das zulässige Maß. Über die Straße gehen wir mit äußerster Vorsicht. Müller und Schäfer prüfen die Lösung für Bürger.\n";
const std::string kSwedish =
    "Hej! Vi måste åka till sjön i kväll. Är det inte för kallt? Björnen åt blåbär i skogen och älgen gick över ängen. Både små och stora barn får följa med på äventyret.\n";
const std::string kRussian =
    "Привет, мир! Это пример текста на русском языке для проверки определения кодировки. Съешь же ещё этих мягких французских булок да выпей чаю. Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\n";
const std::string kJapanese =
    "日本語のテキストです。これは文字コードの判定を確認するための文章です。吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n";
const std::string kSimplifiedChinese =
    "这是一个用于测试字符编码检测的中文文本。我们希望检测器能够正确地识别简体中文的编码。北京是中华人民共和国的首都，也是全国的政治和文化中心。今天天气很好，我们去公园散步吧。\n";
const std::string kTraditionalChinese =
    "這是一個用於測試字元編碼偵測的中文文本。我們希望偵測器能夠正確地識別繁體中文的編碼。臺北是一個美麗的城市，有許多歷史悠久的建築和美味的小吃。今天天氣很好，我們去公園散步吧。\n";
const std::string kKorean =
    "한국어 텍스트입니다. 이것은 문자 인코딩 감지를 확인하기 위한 문장입니다. 서울은 대한민국의 수도이며 정치와 문화의 중심지입니다. 오늘은 날씨가 좋아서 공원에 산책하러 갑니다.\n";

// The text converted by iconv into another character set.
std::string convert(const std::string &utf8, const char *charset)
{
    // iconv_open takes the target set first and the source second.
    iconv_t cd = iconv_open(charset, "UTF-8");
    // The failure value is -1 cast to the handle type, not null. ADD_FAILURE records the error
    // without stopping; in the table tests it is the empty result that makes the caller's
    // assertion end the test.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert to " << charset;
        return {};
    }
    // Four output bytes per input byte cover the widest growth, an ASCII character becoming four
    // bytes in UTF-32. The extra 16 leave room for a byte order mark or shift sequences, so a
    // 100-byte text gets 416 bytes.
    std::string out(utf8.size() * 4 + 16, '\0');
    // iconv wants a pointer to non-const input although it only reads the text, hence the cast.
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    char *outAt = out.data();
    std::size_t outLeft = out.size();
    // Each call moves both pointers forward and lowers both counts, so the flush below continues
    // writing where this one stopped.
    std::size_t rc = iconv(cd, &in, &inLeft, &outAt, &outLeft);
    // Flush any shift state (ISO-2022 forms).
    if (rc != static_cast<std::size_t>(-1))
        rc = iconv(cd, nullptr, nullptr, &outAt, &outLeft);
    iconv_close(cd);
    // A count left in inLeft means the conversion stopped early, and a partly converted text would
    // make a misleading sample.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
        ADD_FAILURE() << "iconv failed for " << charset << ": errno " << errno;
        return {};
    }
    // Cuts the unused tail: with 416 bytes reserved and 316 left over, the result is 100 bytes
    // long.
    out.resize(out.size() - outLeft);
    return out;
}

// Turns a CoreFoundation encoding number into the platform's own; 1282, for instance, becomes the
// built-in number for Windows-1251, as the last test confirms. A number without a counterpart
// fails the test and yields 0, so the caller can still finish its comparison.
text::StringEncoding fromCF(text::CFStringEncoding cf)
{
    auto ns = text::convertCFToNS(cf);
    EXPECT_TRUE(ns.has_value()) << "no platform number for CF " << cf;
    return ns.value_or(0);
}

// One row of the file table. The text is held by pointer to a constant of this file, so several
// rows can share a sample without copying it, and the label names both the file on disk and the
// failure trace.
struct FileCase {
    const char *label;
    const std::string *text;
    const char *charset;             // iconv's name of the file's character set
    text::StringEncoding expected;   // the answer the viewer must get
};

// GoogleTest builds a new fixture object for each test, so each has its own directory and file
// names need to be distinct only within one test.
class EncodingDetection : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(EncodingDetection, FilesInEachCharacterSetAreDetectedAndReadBackExactly)
{
    // The expected answer can be a wider relative of the file's own set. Letters stored as
    // ISO-8859-1 have the same bytes in Windows-1252, and EUC-KR text is also valid in code page
    // 949, so both read back exactly. For the files with a byte order mark, decoding must also
    // drop the mark, because the sample it is compared with has none.
    const FileCase cases[] = {
        {"german-latin1", &kGerman, "ISO-8859-1", text::encoding::WindowsCP1252},
        {"swedish-latin1", &kSwedish, "ISO-8859-1", text::encoding::WindowsCP1252},
        {"german-cp1252", &kGerman, "CP1252", text::encoding::WindowsCP1252},
        {"russian-cp1251", &kRussian, "CP1251", fromCF(text::cf::WindowsCyrillic)},
        {"russian-koi8r", &kRussian, "KOI8-R", fromCF(text::cf::KOI8_R)},
        {"russian-iso88595", &kRussian, "ISO-8859-5", fromCF(text::cf::ISOLatinCyrillic)},
        {"russian-ibm866", &kRussian, "IBM866", fromCF(text::cf::DOSRussian)},
        {"russian-maccyrillic", &kRussian, "MAC-CYRILLIC", fromCF(text::cf::MacCyrillic)},
        {"japanese-sjis", &kJapanese, "SHIFT_JIS", text::encoding::ShiftJIS},
        {"japanese-eucjp", &kJapanese, "EUC-JP", fromCF(text::cf::EUC_JP)},
        {"chinese-gb18030", &kSimplifiedChinese, "GB18030", fromCF(text::cf::GB_18030_2000)},
        {"chinese-big5", &kTraditionalChinese, "BIG5", fromCF(text::cf::Big5)},
        {"korean-euckr", &kKorean, "EUC-KR", fromCF(text::cf::DOSKorean)},
        {"german-utf16-bom", &kGerman, "UTF-16", text::encoding::Unicode},
        {"russian-utf16-bom", &kRussian, "UTF-16", text::encoding::Unicode},
        {"german-utf32-bom", &kGerman, "UTF-32", text::encoding::UTF32},
        {"japanese-utf8", &kJapanese, "UTF-8", text::encoding::UTF8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = convert(*c.text, c.charset);
        // A fatal assertion leaves the whole test, so the rows after a failed conversion are not
        // run, whereas a wrong verdict below lets the loop go on.
        ASSERT_FALSE(bytes.empty());
        std::string file = dir.write(std::string(c.label) + ".txt", bytes);

        text::StringEncoding found = CommonUtils::detectTextEncodingOfFilePath(file);
        EXPECT_EQ(found, c.expected) << "0x" << std::hex << found;
        // What the viewer would show: the bytes read in the detected
        // encoding give the original text back.
        auto decoded = text::decode(bytes, found);
        ASSERT_TRUE(decoded.has_value()) << text::displayName(found);
        EXPECT_EQ(*decoded, *c.text);

        // The same bytes in memory answer the same.
        EXPECT_EQ(CommonUtils::detectTextEncodingOfData(bytes), c.expected);
    }
}

// Texts for the single-byte character sets, long enough for the detector to
// tell the language and the set apart.
std::string twice(const std::string &line)
{
    // Repeating a line gives the detector more letters to weigh without adding a character that
    // the target set might lack.
    return line + line;
}
// The euro sign and the œ ligature tell two close sets apart: Windows-1252 stores them as 0x80 and
// 0x9C, ISO-8859-15 as 0xA4 and 0xBD. ISO-8859-1 has neither, so this text cannot be used for it.
const std::string kFrenchLatin9 = twice(
    "Le cœur de l'œuvre coûte 25 € : Ève et Noël ont mangé des crêpes à la fête. Où est passé l'ŒUVRE de Müller ? "
    "Ça déçoit énormément les élèves français, même à Noël, après l'été.\n");
// Serves four rows, because ISO-8859-2, Windows-1250, IBM852 and the Mac set hold the same Czech
// letters at different byte values.
const std::string kCzech = twice(
    "Příliš žluťoučký kůň úpěl ďábelské ódy. Dobrý den, tohle je český text pro ověření rozpoznávání kódování. "
    "Řekněte mi, kde je nádraží a jak se dostanu do města. Děkuji převelice.\n");
const std::string kEsperanto = twice(
    "Bonan tagon, ĉi tio estas esperanta teksto por kontroli la rekonon de kodoprezento. Eĥoŝanĝo ĉiuĵaŭde. "
    "La ĝardeno estas bela kaj la ŝipo naĝas sur la maro. Ĉu vi ŝatas ĝin?\n");
const std::string kLithuanian = twice(
    "Laba diena, tai yra lietuviškas tekstas, skirtas patikrinti koduotės atpažinimą. Šiandien ąžuolas žaliuoja, "
    "o vėjas pučia į šiaurę. Ūkininkas įsėjo grūdų į dirvą ir džiaugėsi.\n");
const std::string kFinnish = twice(
    "Hyvää päivää! Tämä on suomenkielinen esimerkkiteksti, jolla tarkistetaan merkistön tunnistus. Šakki ja "
    "žargoni ovat lainasanoja. Käyttäjä löysi äskettäin hyvän ratkaisun ongelmaan.\n");
const std::string kTurkish = twice(
    "İyi günler, bu karakter kodlamasının tanınmasını doğrulamak için Türkçe bir metindir. Şişli'de güzel bir "
    "gün geçirdik ve çay içtik. Öğretmen öğrencilere ödevlerini ağır ağır anlattı.\n");
// Spelled with the comma-below letters Ș and ț, which ISO-8859-16 holds; ISO-8859-2 has only the
// cedilla forms, so the text could not be written in it.
const std::string kRomanian = twice(
    "Bună ziua, acesta este un text în limba română pentru verificarea detectării codificării. Școala și țara "
    "noastră sunt frumoase. Împreună vom învăța multe lucruri interesante și noi.\n");
const std::string kGreek = twice(
    "Καλημέρα, αυτό είναι ένα ελληνικό κείμενο για τον έλεγχο της αναγνώρισης της κωδικοποίησης. Ξεσκεπάζω την "
    "ψυχοφθόρα βδελυγμία. Η Αθήνα είναι η πρωτεύουσα της Ελλάδας.\n");
// The accented capital Ά, the en dash and the ellipsis mark this as the Windows form. Ά is 0xA2 in
// Windows-1253 but 0xB6 in ISO-8859-7, and the other two do not exist in the ISO set.
const std::string kGreekWindows = twice(
    "Άνοιξη στην Αθήνα – «Καλημέρα», αυτό είναι ένα ελληνικό κείμενο για τον έλεγχο της αναγνώρισης της "
    "κωδικοποίησης… Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Άλλος ένας Άρης.\n");
const std::string kHebrew = twice(
    "שלום, זהו טקסט בעברית לבדיקת זיהוי קידוד התווים. היום יום יפה ואנחנו הולכים לטייל בפארק. ירושלים היא עיר "
    "עתיקה ויפה מאוד עם היסטוריה ארוכה ומעניינת.\n");
// The same text stored in visual order, as old Hebrew files are.
const std::string kHebrewVisual = twice(
    ".תניינעמו הכורא הירוטסיה םע דואמ הפיו הקיתע ריע איה םילשורי .קראפב לייטל םיכלוה ונחנאו הפי םוי םויה "
    ".םיוותה דודיק יוהיז תקידבל תירבעב טסקט והז ,םולש\n");
const std::string kArabic = twice(
    "مرحبا، هذا نص باللغة العربية للتحقق من التعرف على ترميز الأحرف. اليوم يوم جميل ونحن ذاهبون في نزهة في "
    "الحديقة. القاهرة مدينة كبيرة وجميلة ذات تاريخ طويل.\n");
const std::string kThai = twice(
    "สวัสดีครับ นี่คือข้อความภาษาไทยสำหรับตรวจสอบการรู้จำการเข้ารหัสอักขระ วันนี้อากาศดีมากและเราจะไปเดินเล่นในสวนสาธารณะ "
    "กรุงเทพมหานครเป็นเมืองหลวงของประเทศไทย\n");
// With the no-break spaces only ISO 8859-11 holds.
const std::string kThaiIso = twice(
    "สวัสดีครับ\u00a0นี่คือข้อความภาษาไทยสำหรับตรวจสอบการรู้จำการเข้ารหัสอักขระ\u00a0วันนี้อากาศดีมากและเราจะไปเดินเล่นในสวนสาธารณะ"
    "\u00a0กรุงเทพมหานครเป็นเมืองหลวงของประเทศไทย\n");
// With the quotes, dash and ellipsis only Windows code page 874 holds.
const std::string kThaiWindows = twice(
    "“สวัสดีครับ” – นี่คือข้อความภาษาไทยสำหรับตรวจสอบการรู้จำการเข้ารหัสอักขระ… วันนี้อากาศดีมากและเราจะไปเดินเล่นในสวนสาธารณะ "
    "กรุงเทพมหานครเป็นเมืองหลวงของประเทศไทย\n");
// VISCII stores each accented letter as one byte, while Windows-1258 splits many into a letter and
// a tone mark. Both rows compare against this one text, so decoding Windows-1258 has to join the
// pairs again.
const std::string kVietnamese = twice(
    "Xin chào, đây là văn bản tiếng Việt để kiểm tra việc nhận dạng bảng mã ký tự. Hôm nay trời đẹp và chúng "
    "tôi đi dạo trong công viên. Hà Nội là thủ đô của nước Việt Nam.\n");
// NEC and IBM extension characters (circled digits, a company sign) that
// only the Windows form of Shift_JIS holds.
const std::string kJapaneseWindows =
    "①②③ 日本語のテキストです。これは文字コードの判定を確認するための文章です。吾輩は猫である。名前はまだ無い。㈱ "
    "どこで生れたかとんと見当がつかぬ。\n";

// With a syllable only the Windows form (code page 949) holds.
const std::string kKoreanWindows = twice(
    "한국어 텍스트입니다. 이것은 문자 인코딩 감지를 확인하기 위한 문장입니다. 서울은 대한민국의 수도이며 정치와 "
    "문화의 중심지입니다. 오늘은 날씨가 좋아서 공원에 산책하러 갑니다. 똠방각하.\n");

// Writes the text in a character set with Python's codecs, as another
// program would have written the file. Vietnamese tone marks that have no
// precomposed character in the set (Windows-1258) follow their base letter,
// as Windows writes them.
std::string writeWithPython(const std::string &utf8, const std::string &codec, const std::string &file)
{
    static const char *const kScript = R"(
import sys, unicodedata
text, codec, path = bytes.fromhex(sys.argv[1]).decode('utf-8'), sys.argv[2], sys.argv[3]
tones = '\u0300\u0301\u0303\u0309\u0323'
def spelled(ch):
    try:
        ch.encode(codec)
        return ch
    except UnicodeEncodeError:
        parts = unicodedata.normalize('NFD', ch)
        tone = ''.join(c for c in parts if c in tones)
        return unicodedata.normalize('NFC', ''.join(c for c in parts if c not in tones)) + tone
open(path, 'wb').write(''.join(spelled(ch) for ch in text).encode(codec))
)";
    // The text travels as hex, two digits per byte, so 0xC3 becomes "c3". The argument is then
    // plain ASCII, and neither line breaks nor the locale can alter it.
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    // The loop variable must be unsigned: where char is signed, a byte such as 0xC3 would be
    // negative and the shift would index before the digits.
    for (unsigned char c : utf8) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    auto result = testsupport::runProgramCollecting({"/usr/bin/python3", "-c", kScript, hex, codec, file});
    EXPECT_EQ(result.exitCode, 0) << codec << ": " << result.err;
    // Reading the file back gives the caller exactly the bytes that detection by path will see.
    return testsupport::readFile(file);
}

// The name uchardet itself reports for the bytes.
std::string detectorName(const std::string &bytes)
{
    // The calls depend on this order. uchardet settles its verdict in uchardet_data_end, so the
    // name is asked for afterwards, and the name belongs to the detector, so it is copied into a
    // string before the delete. Without a verdict the name is empty.
    uchardet_t detector = uchardet_new();
    uchardet_handle_data(detector, bytes.data(), bytes.size());
    uchardet_data_end(detector);
    std::string name = uchardet_get_charset(detector);
    uchardet_delete(detector);
    return name;
}

TEST_F(EncodingDetection, EveryNameTheDetectorGivesReadsTheWrittenTextBack)
{
    struct Case {
        const char *detectorName;  // what uchardet reports for the file
        const std::string *text;
        const char *codec;         // Python's codec, or iconv's name after "iconv:"
        text::CFStringEncoding cf; // the encoding the viewer must read it in
    };
    // Some detector names appear twice, with a plain text and with one that needs the Windows
    // extension: TIS-620, SHIFT_JIS and UHC. Both rows expect the same wider code page, because
    // the name alone does not tell the two apart, and only the wider page can read characters such
    // as ① in the second text.
    const Case cases[] = {
        {"ISO-8859-1", &kGerman, "latin_1", text::cf::WindowsLatin1},
        {"WINDOWS-1252", &kFrenchLatin9, "cp1252", text::cf::WindowsLatin1},
        {"ISO-8859-15", &kFrenchLatin9, "iso8859_15", text::cf::ISOLatin9},
        {"ISO-8859-2", &kCzech, "iso8859_2", text::cf::ISOLatin2},
        {"WINDOWS-1250", &kCzech, "cp1250", text::cf::WindowsLatin2},
        {"IBM852", &kCzech, "cp852", text::cf::DOSLatin2},
        {"MAC-CENTRALEUROPE", &kCzech, "mac_latin2", text::cf::MacCentralEurRoman},
        {"ISO-8859-3", &kEsperanto, "iso8859_3", text::cf::ISOLatin3},
        {"ISO-8859-4", &kLithuanian, "iso8859_4", text::cf::ISOLatin4},
        {"ISO-8859-10", &kLithuanian, "iso8859_10", text::cf::ISOLatin6},
        {"ISO-8859-13", &kFinnish, "iso8859_13", text::cf::ISOLatin7},
        {"ISO-8859-9", &kTurkish, "iso8859_9", text::cf::ISOLatin5},
        {"ISO-8859-16", &kRomanian, "iso8859_16", text::cf::ISOLatin10},
        {"ISO-8859-5", &kRussian, "iso8859_5", text::cf::ISOLatinCyrillic},
        {"WINDOWS-1251", &kRussian, "cp1251", text::cf::WindowsCyrillic},
        {"KOI8-R", &kRussian, "koi8_r", text::cf::KOI8_R},
        {"IBM866", &kRussian, "cp866", text::cf::DOSRussian},
        {"IBM855", &kRussian, "cp855", text::cf::DOSCyrillic},
        {"MAC-CYRILLIC", &kRussian, "mac_cyrillic", text::cf::MacCyrillic},
        {"ISO-8859-7", &kGreek, "iso8859_7", text::cf::ISOLatinGreek},
        {"WINDOWS-1253", &kGreekWindows, "cp1253", text::cf::WindowsGreek},
        {"ISO-8859-8", &kHebrewVisual, "iso8859_8", text::cf::ISOLatinHebrew},
        {"WINDOWS-1255", &kHebrew, "cp1255", text::cf::WindowsHebrew},
        {"ISO-8859-6", &kArabic, "iso8859_6", text::cf::ISOLatinArabic},
        {"WINDOWS-1256", &kArabic, "cp1256", text::cf::WindowsArabic},
        {"TIS-620", &kThai, "tis_620", text::cf::DOSThai},
        {"TIS-620", &kThaiWindows, "cp874", text::cf::DOSThai},
        {"ISO-8859-11", &kThaiIso, "iso8859_11", text::cf::ISOLatinThai},
        {"WINDOWS-1258", &kVietnamese, "cp1258", text::cf::WindowsVietnamese},
        {"VISCII", &kVietnamese, "iconv:VISCII", text::cf::VISCII},
        {"SHIFT_JIS", &kJapanese, "shift_jis", text::cf::DOSJapanese},
        {"SHIFT_JIS", &kJapaneseWindows, "cp932", text::cf::DOSJapanese},
        {"EUC-JP", &kJapanese, "euc_jp", text::cf::EUC_JP},
        {"GB18030", &kSimplifiedChinese, "gb18030", text::cf::GB_18030_2000},
        {"BIG5", &kTraditionalChinese, "big5", text::cf::Big5},
        {"EUC-TW", &kTraditionalChinese, "iconv:EUC-TW", text::cf::EUC_TW},
        {"UHC", &kKorean, "euc_kr", text::cf::DOSKorean},
        {"UHC", &kKoreanWindows, "cp949", text::cf::DOSKorean},
        {"UTF-16", &kRussian, "utf_16", text::cf::UTF16},
        {"UTF-32", &kGerman, "utf_32", text::cf::UTF32},
    };
    int index = 0;
    for (const auto &c : cases) {
        // Numbering the rows ties a failure to its place in the table; the first row is
        // "0-latin_1", which is also its file name.
        const std::string label = std::to_string(index++) + "-" + c.codec;
        SCOPED_TRACE(label);
        // This only forms the path. The file comes into being below, through dir.write under the
        // same name or through the Python script.
        const std::string file = dir.file(label + ".txt");
        const std::string codec = c.codec;
        std::string bytes;
        // rfind with start position 0 can match only at the very beginning, so this tests for the
        // prefix. The prefix has six characters, and substr(6) turns "iconv:EUC-TW" into "EUC-TW".
        if (codec.rfind("iconv:", 0) == 0) {
            // Python has no codec for these sets.
            bytes = convert(*c.text, codec.substr(6).c_str());
            dir.write(label + ".txt", bytes);
        } else {
            bytes = writeWithPython(*c.text, codec, file);
        }
        ASSERT_FALSE(bytes.empty());
        // Checked before the verdict of CommonUtils: if uchardet reports another name for these
        // bytes, the row no longer tests the mapping it was written for, and the comparisons below
        // would mislead.
        ASSERT_EQ(detectorName(bytes), c.detectorName);

        const text::StringEncoding expected = fromCF(c.cf);
        const text::StringEncoding found = CommonUtils::detectTextEncodingOfFilePath(file);
        EXPECT_EQ(found, expected) << text::displayName(found) << " instead of " << text::displayName(expected);
        EXPECT_EQ(CommonUtils::detectTextEncodingOfData(bytes), expected);
        // Matching numbers alone would not show that the encoding can read this text, so the round
        // trip is checked as well.
        auto decoded = text::decode(bytes, found);
        ASSERT_TRUE(decoded.has_value()) << text::displayName(found);
        EXPECT_EQ(*decoded, *c.text);
    }
}

TEST_F(EncodingDetection, EmptyAndAsciiFilesAreUtf8)
{
    // An empty file is a readable text without content and answers UTF-8, unlike a missing file,
    // which answers 0. Pure ASCII bytes are valid UTF-8 as they stand.
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.write("empty.txt", "")), text::encoding::UTF8);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.write("ascii.txt", "plain ASCII text\nline two\n")),
              text::encoding::UTF8);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfData(""), text::encoding::UTF8);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfData("plain"), text::encoding::UTF8);
}

// A file of any size is judged on its start, read once: a sparse 64 GB file
// whose first part is text answers at once, and a character cut by the
// sample's end is no fault of the text.
TEST_F(EncodingDetection, AHugeFileIsJudgedOnItsStart)
{
    struct Case {
        const char *what;
        std::string start;
        text::StringEncoding expected;
    };
    // With a sample of N bytes, the letters fill positions 0 to N-2, the lead byte 0xC3 takes N-1
    // and its partner 0xA9 falls at N, just outside. The sample therefore ends in half a character
    // and must still count as UTF-8.
    std::string cut(CommonUtils::kEncodingSampleBytes - 1, 'a');
    // The space after \xA9 matters: a hex escape takes in all hex digits that follow, so a letter
    // such as "a" directly behind it would become part of the escape.
    cut += "\xC3\xA9 and on";
    std::string russian;
    while (russian.size() < CommonUtils::kEncodingSampleBytes + 4096) russian += kRussian + "\n";
    const Case cases[] = {
        {"UTF-8 cut by the sample's end", cut, text::encoding::UTF8},
        {"Windows-1251", convert(russian, "WINDOWS-1251"), fromCF(text::cf::WindowsCyrillic)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Five characters of the description keep spaces and the apostrophe out of the name,
        // giving "UTF-8.txt" and "Windo.txt".
        const std::string file = dir.write(std::string(c.what).substr(0, 5) + ".txt", c.start);
        // Growing a file with truncate adds a range that reads as zeros, and on a file system with
        // sparse files it takes up no space. The size is 64 times 2^30 bytes; the ull suffix is
        // needed because the shift would overflow a 32-bit int. Detection that read to the end
        // would have to go through all of it.
        ASSERT_EQ(::truncate(file.c_str(), off_t(64ull << 30)), 0);
        EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(file), c.expected);
    }
}

TEST_F(EncodingDetection, NothingToReadAnswersUnknown)
{
    // The answer 0 stands for no encoding at all. A path that does not exist, a directory and an
    // empty path all have to return it in the normal way.
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.file("missing.txt")), 0u);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.mkdir("folder")), 0u);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(""), 0u);
}

TEST_F(EncodingDetection, BytesTheDetectorHasNoVerdictOnAnswerUnknown)
{
    // Noise from a fixed generator, and a few high bytes alone: neither is
    // UTF-8 and the detector names no character set for them.
    std::string noise;
    // The C++ standard fixes the output of mt19937 for a given seed, so the noise is the same
    // bytes on each run and platform, and the verdict cannot vary by chance.
    std::mt19937 generator(20140301);
    for (int i = 0; i < 5000; ++i)
        noise.push_back(static_cast<char>(generator() & 0xFF));
    // The second sample consists of continuation bytes without a lead byte, which is never valid
    // UTF-8. Both passes use the same file name, the second replacing the first file's content.
    for (const std::string &bytes : {noise, std::string("\x80\x81\x82\x83")}) {
        // The expected 0 differs from what the name table gives: encodingFromCharsetname answers 1
        // for an empty name. Detection must therefore notice the absent verdict and not simply
        // look the empty name up.
        EXPECT_EQ(CommonUtils::detectTextEncodingOfData(bytes), 0u);
        EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.write("noise.bin", bytes)), 0u);
    }
}

TEST_F(EncodingDetection, LargeFilesAreFedToTheDetectorInBlocks)
{
    // Several 64 KiB blocks of Windows-1251 text, with the only non-ASCII
    // text starting after the first block.
    std::string utf8(70000, 'x');
    utf8.push_back('\n');
    while (utf8.size() < 600000)
        utf8 += kRussian;
    std::string bytes = convert(utf8, "CP1251");
    // Cyrillic letters shrink from two bytes to one in Windows-1251, so the size is checked again
    // after converting. Even if the 530000 bytes of Russian were halved to 265000, the 70000
    // letters in front keep the total above the 262144 of four blocks.
    ASSERT_GT(bytes.size(), 4u * 65536);
    std::string file = dir.write("large.txt", bytes);
    auto found = CommonUtils::detectTextEncodingOfFilePath(file);
    EXPECT_EQ(found, fromCF(text::cf::WindowsCyrillic));
    EXPECT_EQ(text::decode(bytes, found), utf8);
}

TEST_F(EncodingDetection, ASymbolicLinkToATextFileIsFollowed)
{
    std::string target = dir.write("latin1.txt", convert(kGerman, "ISO-8859-1"));
    std::string link = dir.file("link.txt");
    // Detection has to judge the file behind the link; a check that stopped at the link itself
    // would not see a regular file.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(link), text::encoding::WindowsCP1252);
}

TEST(EncodingFromCharsetName, EveryRowOfTheTableInAnyCase)
{
    struct Case {
        const char *name;
        text::StringEncoding expected;
    };
    // The expected values are written as numbers, so a changed constant in text::encoding cannot
    // alter both sides of the comparison at once. Pairs such as "BIG5" and "Big5" show that case
    // is ignored, but otherwise the whole name must match: "UTF-8 " with a trailing space gives 1.
    // Related names can have separate answers, as EUC-KR and UHC do here, or share one, as
    // ISO-8859-1 and WINDOWS-1252 share 12.
    const Case cases[] = {
        {"UTF-8", 4},
        {"utf-8", 4},
        {"UTF-16", 10},
        {"Unicode", 10},
        {"UTF-16BE", 0x90000100},
        {"UTF-16LE", 0x94000100},
        {"UTF-32BE", 0x98000100},
        {"UTF-32LE", 0x9C000100},
        {"UTF-32", 0x8C000100},
        {"ISO-2022-CN", fromCF(0x0830)},
        {"BIG5", fromCF(2563)},
        {"Big5", fromCF(2563)},
        {"EUC-TW", fromCF(2353)},
        {"x-euc-tw", fromCF(2353)},
        {"GB18030", fromCF(1586)},
        {"gb18030", fromCF(1586)},
        {"HZ-GB-2312", fromCF(0x0A05)},
        {"ISO-2022-JP", fromCF(2080)},
        {"SHIFT_JIS", 8},
        {"Shift_JIS", 8},
        {"EUC-JP", fromCF(2336)},
        {"ISO-2022-KR", fromCF(2112)},
        {"EUC-KR", fromCF(2368)},
        {"UHC", fromCF(0x0422)},
        {"ISO-8859-5", fromCF(517)},
        {"KOI8-R", fromCF(2562)},
        {"WINDOWS-1251", fromCF(1282)},
        {"windows-1251", fromCF(1282)},
        {"MACCYRILLIC", fromCF(7)},
        {"MAC-CYRILLIC", fromCF(7)},
        {"IBM866", fromCF(1051)},
        {"IBM855", fromCF(1043)},
        {"ISO-8859-7", fromCF(519)},
        {"WINDOWS-1253", fromCF(1283)},
        {"ISO-8859-8", fromCF(520)},
        {"WINDOWS-1255", fromCF(1285)},
        {"WINDOWS-1252", 12},
        {"ISO-8859-1", 12},
        {"iso-8859-15", fromCF(0x020F)},
        {"TIS-620", fromCF(0x041D)},
        {"IBM852", fromCF(0x0412)},
        {"MAC-CENTRALEUROPE", fromCF(0x001D)},
        {"WINDOWS-1257", fromCF(0x0507)},
        {"VISCII", fromCF(0x0A07)},
        // Names the table does not hold read as ASCII.
        {"x-mac-cyrillic", 1},
        {"ASCII", 1},
        {"", 1},
        {"UTF-8 ", 1},
    };
    // The brackets in the message make an empty name or a trailing space visible when a row fails.
    for (const auto &c : cases)
        EXPECT_EQ(CommonUtils::encodingFromCharsetname(c.name), c.expected) << "[" << c.name << "]";

    // The Cyrillic and Windows numbers are the platform's own built-in ones.
    EXPECT_EQ(CommonUtils::encodingFromCharsetname("windows-1251"), text::encoding::WindowsCP1251);
    // The table above expects fromCF(2336) for the same name, so together the two checks show that
    // the conversion of 2336 ends at the built-in number.
    EXPECT_EQ(CommonUtils::encodingFromCharsetname("EUC-JP"), text::encoding::JapaneseEUC);
}

} // namespace
