#include "util/CommonUtils.h"

#include "tests/support/common/TempDir.h"

#include "platform/foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <random>
#include <sys/stat.h>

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
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot convert to " << charset;
        return {};
    }
    std::string out(utf8.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    char *outAt = out.data();
    std::size_t outLeft = out.size();
    std::size_t rc = iconv(cd, &in, &inLeft, &outAt, &outLeft);
    // Flush any shift state (ISO-2022 forms).
    if (rc != static_cast<std::size_t>(-1))
        rc = iconv(cd, nullptr, nullptr, &outAt, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
        ADD_FAILURE() << "iconv failed for " << charset << ": errno " << errno;
        return {};
    }
    out.resize(out.size() - outLeft);
    return out;
}

text::StringEncoding fromCF(text::CFStringEncoding cf)
{
    auto ns = text::convertCFToNS(cf);
    EXPECT_TRUE(ns.has_value()) << "no platform number for CF " << cf;
    return ns.value_or(0);
}

struct FileCase {
    const char *label;
    const std::string *text;
    const char *charset;             // iconv's name of the file's character set
    text::StringEncoding expected;   // the answer the viewer must get
};

class EncodingDetection : public ::testing::Test {
protected:
    testsupport::TempDir dir;
};

TEST_F(EncodingDetection, FilesInEachCharacterSetAreDetectedAndReadBackExactly)
{
    const FileCase cases[] = {
        {"german-latin1", &kGerman, "ISO-8859-1", text::encoding::WindowsCP1252},
        {"swedish-latin1", &kSwedish, "ISO-8859-1", text::encoding::WindowsCP1252},
        {"german-cp1252", &kGerman, "CP1252", text::encoding::WindowsCP1252},
        {"russian-cp1251", &kRussian, "CP1251", fromCF(text::cf::WindowsCyrillic)},
        {"russian-koi8r", &kRussian, "KOI8-R", fromCF(text::cf::KOI8_R)},
        {"russian-iso88595", &kRussian, "ISO-8859-5", fromCF(text::cf::ISOLatinCyrillic)},
        {"russian-ibm866", &kRussian, "IBM866", fromCF(text::cf::DOSRussian)},
        {"russian-maccyrillic", &kRussian, "MAC-CYRILLIC", fromCF(text::cf::MacCyrillic)},
        {"japanese-sjis", &kJapanese, "SHIFT_JIS", fromCF(text::cf::ShiftJIS)},
        {"japanese-eucjp", &kJapanese, "EUC-JP", fromCF(text::cf::EUC_JP)},
        {"chinese-gb18030", &kSimplifiedChinese, "GB18030", fromCF(text::cf::GB_18030_2000)},
        {"chinese-big5", &kTraditionalChinese, "BIG5", fromCF(text::cf::Big5)},
        {"korean-euckr", &kKorean, "EUC-KR", fromCF(text::cf::EUC_KR)},
        {"german-utf16-bom", &kGerman, "UTF-16", text::encoding::Unicode},
        {"russian-utf16-bom", &kRussian, "UTF-16", text::encoding::Unicode},
        {"german-utf32-bom", &kGerman, "UTF-32", text::encoding::UTF32},
        {"japanese-utf8", &kJapanese, "UTF-8", text::encoding::UTF8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = convert(*c.text, c.charset);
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

TEST_F(EncodingDetection, EmptyAndAsciiFilesAreUtf8)
{
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.write("empty.txt", "")), text::encoding::UTF8);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.write("ascii.txt", "plain ASCII text\nline two\n")),
              text::encoding::UTF8);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfData(""), text::encoding::UTF8);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfData("plain"), text::encoding::UTF8);
}

TEST_F(EncodingDetection, NothingToReadAnswersUnknown)
{
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.file("missing.txt")), 0u);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(dir.mkdir("folder")), 0u);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(""), 0u);
}

TEST_F(EncodingDetection, BytesTheDetectorHasNoVerdictOnAnswerUnknown)
{
    // Noise from a fixed generator, and a few high bytes alone: neither is
    // UTF-8 and the detector names no character set for them.
    std::string noise;
    std::mt19937 generator(20140301);
    for (int i = 0; i < 5000; ++i)
        noise.push_back(static_cast<char>(generator() & 0xFF));
    for (const std::string &bytes : {noise, std::string("\x80\x81\x82\x83")}) {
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
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CommonUtils::detectTextEncodingOfFilePath(link), text::encoding::WindowsCP1252);
}

TEST(EncodingFromCharsetName, EveryRowOfTheTableInAnyCase)
{
    struct Case {
        const char *name;
        text::StringEncoding expected;
    };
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
        {"ISO-2022-CN", fromCF(1586)},
        {"BIG5", fromCF(2563)},
        {"Big5", fromCF(2563)},
        {"EUC-TW", fromCF(2353)},
        {"x-euc-tw", fromCF(2353)},
        {"GB18030", fromCF(1586)},
        {"gb18030", fromCF(1586)},
        {"HZ-GB-2312", fromCF(1586)},
        {"ISO-2022-JP", fromCF(2080)},
        {"SHIFT_JIS", fromCF(2561)},
        {"Shift_JIS", fromCF(2561)},
        {"EUC-JP", fromCF(2336)},
        {"ISO-2022-KR", fromCF(2112)},
        {"EUC-KR", fromCF(2368)},
        {"UHC", fromCF(2368)},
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
        {"iso-8859-15", 12},
        // Names the table does not hold read as ASCII.
        {"x-mac-cyrillic", 1},
        {"TIS-620", 1},
        {"ASCII", 1},
        {"", 1},
        {"UTF-8 ", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommonUtils::encodingFromCharsetname(c.name), c.expected) << "[" << c.name << "]";

    // The Cyrillic and Windows numbers are the platform's own built-in ones.
    EXPECT_EQ(CommonUtils::encodingFromCharsetname("windows-1251"), text::encoding::WindowsCP1251);
    EXPECT_EQ(CommonUtils::encodingFromCharsetname("EUC-JP"), text::encoding::JapaneseEUC);
}

} // namespace
