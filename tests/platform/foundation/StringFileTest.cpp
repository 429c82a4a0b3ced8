// Reading and writing text files in a string encoding.
#include "platform/foundation/StringFile.h"

#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace text = platform::text;

// Returns the bytes unconverted, so that a test can check the encoding on disk. A file that cannot
// be opened gives an empty string, just as an empty file does.
std::string slurp(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// a following read. Earlier content is replaced.
void spit(const std::string &file, const std::string &bytes) { std::ofstream(file, std::ios::binary) << bytes; }

TEST(StringFile, ReadsAndWritesInTheEncoding)
{
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/ru.txt";
    spit(file, "\xcf\xf0\xe8\xe2\xe5\xf2\r\n"); // "Привет" in Windows-1251
    platform::Error error;
    auto textRead = text::stringWithContentsOfFile(file, text::encoding::WindowsCP1251, &error);
    ASSERT_TRUE(textRead);
    EXPECT_EQ(*textRead, "Привет\r\n");
    EXPECT_EQ(text::utf16StringWithContentsOfFile(file, text::encoding::WindowsCP1251, &error), u"Привет\r\n");
    // The write returns an error or nothing, so false means success here, the reverse of the reads
    // above.
    EXPECT_FALSE(text::writeStringToFileAtomically(file, *textRead + "!", text::encoding::WindowsCP1251));
    EXPECT_EQ(slurp(file), "\xcf\xf0\xe8\xe2\xe5\xf2\r\n!");
}

TEST(StringFile, BytesInvalidInTheEncodingFailTheRead)
{
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/bad.txt";
    spit(file, "ok \xff\xfe");
    platform::Error error;
    EXPECT_FALSE(text::stringWithContentsOfFile(file, text::encoding::UTF8, &error));
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    // Code 261 goes with bytes that do not fit the encoding, 260 with a file that is not there.
    // Both reads share one error object, so the second must overwrite what the first left in it.
    EXPECT_EQ(error.code, 261);
    EXPECT_EQ(error.localizedDescription, "The file “bad.txt” couldn’t be opened using text encoding Unicode (UTF-8).");

    EXPECT_FALSE(text::stringWithContentsOfFile(dir.path() + "/none.txt", text::encoding::UTF8, &error));
    EXPECT_EQ(error.code, 260);
    EXPECT_EQ(error.localizedDescription, "The file “none.txt” couldn’t be opened because there is no such file.");

    // The read into UTF-16 units fails the same ways.
    platform::Error unitsError;
    // In Windows-1251 0xFF is я and 0xFE is ю, which shows that the UTF-8 failure comes from the
    // encoding asked for and not from reading the file.
    EXPECT_EQ(text::utf16StringWithContentsOfFile(file, text::encoding::WindowsCP1251, &unitsError), u"ok яю")
        << "the same bytes are letters in Windows-1251";
    EXPECT_FALSE(text::utf16StringWithContentsOfFile(file, text::encoding::UTF8, &unitsError));
    EXPECT_EQ(unitsError.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(unitsError.code, 261);
    EXPECT_EQ(unitsError.localizedDescription,
              "The file “bad.txt” couldn’t be opened using text encoding Unicode (UTF-8).");
    EXPECT_FALSE(text::utf16StringWithContentsOfFile(dir.path() + "/none.txt", text::encoding::UTF8, &unitsError));
    EXPECT_EQ(unitsError.code, 260);
    EXPECT_EQ(unitsError.localizedDescription, "The file “none.txt” couldn’t be opened because there is no such file.");
}

// A file longer than one read block, with characters of every width
// straddling the block ends, reads whole; one bad byte at the very end
// still fails the whole read.
TEST(StringFile, ALargeFileReadsWholeAcrossReadBlocks)
{
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/big.txt";
    struct Case {
        text::StringEncoding encoding;
        std::string line; // bytes of the line
        std::u16string units;
        std::string badEnd; // bytes refused at the end of the file
    };
    // Each badEnd is wrong for its own encoding: 0x98 is undefined in Windows-1251, E6 97 is 日 (E6
    // 97 A5) without its last byte, 0x82 is a Shift_JIS lead byte with no trail, and 0xC0 does not
    // fit in ASCII's 7 bits.
    const std::vector<Case> cases = {
        {text::encoding::WindowsCP1251, "\xcf\xf0\xe8\xe2\xe5\xf2 \r\n", u"Привет \r\n", "\x98"},
        {text::encoding::UTF8, "a\xd0\x96\xe6\x97\xa5\xf0\x9f\x98\x80\n", u"aЖ日😀\n", "\xe6\x97"},
        {text::encoding::ShiftJIS, "x\x82\xa0\x82\xa2\n", u"xあい\n", "\x82"},
        {text::encoding::ASCII, "plain text\n", u"plain text\n", "\xc0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text::displayName(c.encoding));
        std::string bytes;
        std::u16string expected;
        // Only whole lines are added, so the file ends on a complete character, a little past 300
        // KiB. The 11-byte UTF-8 line is repeated 27928 times, which gives 307208 bytes and 167568
        // units, 6 to a line because 😀 takes two.
        while (bytes.size() < 300 * 1024) {
            bytes += c.line;
            expected += c.units;
        }
        spit(file, bytes);
        platform::Error error;
        auto units = text::utf16StringWithContentsOfFile(file, c.encoding, &error);
        ASSERT_TRUE(units);
        // Compared inside EXPECT_TRUE so that a mismatch prints two lengths instead of two huge
        // texts.
        EXPECT_TRUE(*units == expected) << "lengths " << units->size() << " and " << expected.size();
        spit(file, bytes + c.badEnd);
        EXPECT_FALSE(text::utf16StringWithContentsOfFile(file, c.encoding, &error));
        EXPECT_EQ(error.code, 261);
        EXPECT_EQ(error.localizedDescription, "The file “big.txt” couldn’t be opened using text encoding " +
                                                  text::displayName(c.encoding) + ".");
    }
}

TEST(StringFile, ACharacterTheEncodingCannotHoldFailsTheWriteAndLeavesTheFile)
{
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/latin.txt";
    spit(file, "caf\xe9");
    // Neither transliterated ("?", "e") nor dropped: the write fails.
    for (const char *edit : {"café ☃", "Привет", "日本"}) {
        // The first edit fails only at its last character, so a write that put out characters
        // while still converting would already have changed the file.
        auto error = text::writeStringToFileAtomically(file, edit, text::encoding::WindowsCP1252);
        // Must be an ASSERT, as the checks below dereference the error.
        ASSERT_TRUE(error) << edit;
        EXPECT_EQ(error->code, 517);
        EXPECT_EQ(error->localizedDescription,
                  "The file “latin.txt” couldn’t be saved using text encoding " +
                      text::displayName(text::encoding::WindowsCP1252) + ".");
        EXPECT_EQ(slurp(file), "caf\xe9");
    }
}

} // namespace
