/*
 * Tests ZipFile both as a reader and as a writer. Archives made by Python or zip are listed and
 * read through it, and archives it writes are read back by unzip as well as by ZipFile itself.
 * Reading follows a fixed order: open, move to an entry, take its stream, read, and finish the
 * stream, which is where a wrong CRC is reported. Writing finishes each entry's stream before the
 * next one and closes the archive before anyone reads it.
 */
#include "browser/ZipFile.h"

#include "ArchiveTestKit.h"
#include "platform/foundation/Date.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <ctime>

using testsupport::TempDir;

namespace {

// Computes the expected CRC from the plain text, independently of what the archive records.
uint32_t crcOf(const std::string &data)
{
    return uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

TEST(ZipFile, ListsEveryEntryWithItsFacts)
{
    TempDir tmp;
    std::string archive = tmp.file("facts.zip");
    const std::string text(5000, 'x');
    archivekit::pythonZip(archive, {{"stored.txt", "stored bytes", false}, {"dir/deflated.txt", text}, {"empty", ""}});
    ZipFile zip(archive, ZipFile::ModeUnzip);
    EXPECT_EQ(zip.fileName(), archive);
    EXPECT_EQ(zip.numFilesInZip(), 3u);
    auto infos = zip.listFileInZipInfos();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].name, "stored.txt");
    EXPECT_EQ(infos[0].length, 12u);
    // A stored entry takes as many bytes in the archive as its content has, here 12, and reports
    // level 0.
    EXPECT_EQ(infos[0].size, 12u);
    EXPECT_EQ(infos[0].level, 0);
    EXPECT_EQ(infos[0].crc32, crcOf("stored bytes"));
    EXPECT_FALSE(infos[0].crypted);
    EXPECT_EQ(infos[1].name, "dir/deflated.txt");
    EXPECT_EQ(infos[1].length, 5000u);
    EXPECT_LT(infos[1].size, 100u);
    EXPECT_EQ(infos[1].level, -1); // zipfile's default level sets neither flag bit
    EXPECT_EQ(infos[2].length, 0u);
    // The entries' local time 2020-01-02 03:04:06.
    std::tm t{};
    // tm counts years from 1900 and months from 0. Zip times are local and carry no zone, so
    // mktime uses the machine's zone, with -1 leaving daylight saving to it. Zip times step by two
    // seconds, and 6 is even.
    t.tm_year = 120, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 6, t.tm_isdst = -1;
    EXPECT_EQ(infos[1].date, platform::dateFromUnixTime(double(std::mktime(&t))));
    zip.close();
}

TEST(ZipFile, ReadsABigEntryInWholeBufferChunks)
{
    TempDir tmp;
    std::string archive = tmp.file("big.zip");
    const std::string big = testsupport::randomBytes(3 * 1024 * 1024, 4);
    archivekit::pythonZip(archive, {{"big.bin", big}});
    ZipFile zip(archive, ZipFile::ModeUnzip);
    zip.goToFirstFileInZip();
    auto stream = zip.readCurrentFileInZip();
    // Reads of 1 MiB from a 3 MiB entry must give exactly 3 chunks, so each read has to fill the
    // buffer. The final read of 0 bytes ends the loop uncounted.
    std::vector<char> buffer(1 << 20);
    std::string got;
    int chunks = 0;
    for (int n; (n = stream->readDataWithBuffer(buffer.data(), unsigned(buffer.size()))) > 0; chunks++)
        got.append(buffer.data(), size_t(n));
    stream->finishedReading();
    EXPECT_EQ(chunks, 3);
    // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of random bytes.
    EXPECT_TRUE(got == big);
}

TEST(ZipFile, EncryptedEntryWithoutPasswordGivesCiphertextAndACrcErrorAtClose)
{
    TempDir tmp;
    tmp.write("s.txt", "the secret text, long enough to be more than a header\n");
    std::string archive = tmp.file("s.zip");
    // -0 stores the text uncompressed, so encryption alone can be what hides the word "secret".
    archivekit::run({"/bin/sh", "-c", "cd '" + tmp.path() + "' && /usr/bin/zip -q -0 -P pw s.zip s.txt"});
    ZipFile zip(archive, ZipFile::ModeUnzip);
    ASSERT_TRUE(zip.locateFileInZip("s.txt"));
    EXPECT_TRUE(zip.getCurrentFileInZipInfo().crypted);
    auto stream = zip.readCurrentFileInZip();
    char buffer[256];
    // The buffer is larger than the whole entry, so one read takes all of it and the CRC can be
    // judged when the stream is finished.
    int n = stream->readDataWithBuffer(buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, size_t(n)).find("secret"), std::string::npos);
    try {
        stream->finishedReading();
        FAIL() << "no CRC error";
    } catch (const ZipException &e) {
        EXPECT_EQ(e.error(), -105);
        EXPECT_EQ(std::string(e.what()), "Error closing '" + archive + "'");
    }
}

TEST(ZipFile, FailuresAreThrownWithTheirReasons)
{
    TempDir tmp;
    // Turns a ZipException into its message and a normal return into a marker text, so one
    // comparison covers both outcomes. Other exceptions pass through and fail the test.
    auto reason = [](auto &&f) {
        try {
            f();
        } catch (const ZipException &e) {
            return std::string(e.what());
        }
        return std::string("<nothing thrown>");
    };
    std::string missing = tmp.file("missing.zip");
    EXPECT_EQ(reason([&] { ZipFile z(missing, ZipFile::ModeUnzip); }), "Can't open '" + missing + "'");
    EXPECT_EQ(reason([&] { ZipFile z(missing, 7); }), "Unknown mode 7");
    std::string made = tmp.file("made.zip");
    ZipFile writer(made, ZipFile::ModeCreate);
    EXPECT_EQ(reason([&] { writer.numFilesInZip(); }), "Operation not permitted without Unzip mode");
    EXPECT_EQ(reason([&] { writer.goToFirstFileInZip(); }), "Operation not permitted without Unzip mode");
    EXPECT_EQ(reason([&] { writer.readCurrentFileInZip(); }), "Operation not permitted without Unzip mode");
    // Gives the archive one entry, with no data, for the reader checks below.
    writer.writeFileInZipWithName("only.txt", 0)->finishedWriting();
    writer.close();
    ZipFile reader(made, ZipFile::ModeUnzip);
    EXPECT_EQ(reason([&] { reader.writeFileInZipWithName("x", 0); }), "Operation not permitted with Unzip mode");
    EXPECT_EQ(reader.numFilesInZip(), 1u);
    EXPECT_FALSE(reader.locateFileInZip("x"));
    EXPECT_TRUE(reader.locateFileInZip("only.txt"));
    // The call before this one moved to the only entry, so there is no next one; that is a false
    // result and not an exception.
    EXPECT_FALSE(reader.goToNextFileInZip());
    std::string junk = tmp.write("junk.zip", "PK but not a zip archive");
    EXPECT_EQ(reason([&] { ZipFile z(junk, ZipFile::ModeUnzip); }), "Can't open '" + junk + "'");
}

TEST(ZipFile, WritesArchivesThatUnzipReads)
{
    TempDir tmp;
    std::string made = tmp.file("w.zip");
    {
        ZipFile writer(made, ZipFile::ModeCreate);
        auto a = writer.writeFileInZipWithName("a.txt", 9);
        a->writeData(std::string(3000, 'a'));
        a->finishedWriting();
        auto b = writer.writeFileInZipWithName("sub/b.txt", 0);
        b->writeData("bee");
        b->finishedWriting();
        writer.close();
    }
    {
        // Append mode must keep the two entries already there, so c.txt becomes the third.
        ZipFile appender(made, ZipFile::ModeAppend);
        auto c = appender.writeFileInZipWithName("c.txt", platform::dateFromUnixTime(1600000000), 1);
        c->writeData("sea");
        c->finishedWriting();
        appender.close();
    }
    EXPECT_EQ(archivekit::unzipContents(made, "a.txt"), std::string(3000, 'a'));
    EXPECT_EQ(archivekit::unzipContents(made, "sub/b.txt"), "bee");
    EXPECT_EQ(archivekit::unzipContents(made, "c.txt"), "sea");
    ZipFile reader(made, ZipFile::ModeUnzip);
    auto infos = reader.listFileInZipInfos();
    ASSERT_EQ(infos.size(), 3u);
    // The level is recovered from the archive for 9, 0 and 1, while Python's default level in the
    // listing test reads as -1.
    EXPECT_EQ(infos[0].level, 9);
    EXPECT_EQ(infos[1].level, 0);
    EXPECT_EQ(infos[2].level, 1);
    // An even number of seconds, so it survives the two-second steps of zip times.
    EXPECT_EQ(infos[2].date, platform::dateFromUnixTime(1600000000));
}

} // namespace
