/*
 * Builds zip and RAR archives with command-line tools, Python and rar4Archive, damages some of
 * them at chosen bytes, and checks what FileCompressor makes of them. The usual path is
 * extractExpecting: it records the temporary tree, extracts, and demands that the tree differ by
 * exactly the listed entries, so a stray file outside the target folder fails just as a missing
 * one does. The SmallDisk tests and the last test run the unarchive tool as a child process
 * instead, since they need a mount namespace or the tool's exit status and output. The locale
 * override is shared by the whole process, so the Extraction fixture clears it after each test.
 */
#include "browser/FileCompressor.h"

#include "ArchiveTestKit.h"
#include "Rar4Writer.h"
#include "platform/foundation/Locale.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/common/UserFileCases.h"
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <zlib.h>

using archivekit::Tree;
using testsupport::TempDir;

namespace {

// Gives each test a fresh temporary folder with a Documents folder in it. Archives lie in
// Documents, which is also the destination, so the folder made by an extraction appears beside its
// archive.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override { docs = tmp.mkdir("Documents"); }
    // GoogleTest calls this even after a failed assertion, so a locale set by one test can't
    // change how the next one decodes names.
    void TearDown() override { platform::Locale::setCurrentLocaleIdentifierForTesting(std::nullopt); }

    // Extracts archive (inside the documents folder) there and checks that the
    // whole temporary tree grew by exactly `added` (paths relative to the
    // temporary folder).
    void extractExpecting(const std::string &archive, const std::string &folder, const Tree &added)
    {
        // Must come after the test has placed the archive and any folders that take its name, and
        // before the extraction; otherwise those would count as added.
        Tree before = archivekit::snapshot(tmp.path());
        auto made = FileCompressor().decompressFile(archive, docs);
        // Guards the dereference below. A failed ASSERT returns from this helper only, so the
        // calling test still runs its remaining lines.
        ASSERT_TRUE(made);
        EXPECT_EQ(*made, tmp.file(folder));
        Tree expected = archivekit::grown(before, added);
        // The target folder is entered here, so callers list only what is inside it; an empty
        // `added` therefore means that an empty folder is expected.
        expected[folder] = "d";
        EXPECT_EQ(archivekit::snapshot(tmp.path()), expected);
    }

    TempDir tmp;
    std::string docs;
};

// Matches the form in which a snapshot holds a regular file: "f:" and then its whole contents,
// while a folder is just "d".
std::string file(const std::string &contents) { return "f:" + contents; }

// The zip reader makes folders only as parents of files that have content. Neither empty.txt nor
// empty-folder is in the expected tree, although both are in the source folder.
TEST_F(Extraction, ZipToolArchiveGivesItsFilesButNoEmptyFileOrFolder)
{
    TempDir src;
    src.write("a.txt", "alpha\n");
    src.write("sub/deeper/b.txt", "beta\n");
    src.write("empty.txt", "");
    src.mkdir("empty-folder");
    std::string archive = tmp.file("Documents/Photos.zip");
    // Running zip from inside the source folder stores relative names such as sub/deeper/b.txt.
    // The archive itself lies outside that folder, so it isn't packed into itself.
    archivekit::run({"/bin/sh", "-c", "cd '" + src.path() + "' && /usr/bin/zip -qr '" + archive + "' ."});

    extractExpecting(archive, "Documents/Photos",
                     {{"Documents/Photos/a.txt", file(archivekit::unzipContents(archive, "a.txt"))},
                      {"Documents/Photos/sub", "d"},
                      {"Documents/Photos/sub/deeper", "d"},
                      {"Documents/Photos/sub/deeper/b.txt", file(archivekit::unzipContents(archive, "sub/deeper/b.txt"))}});
    // The expectations above come from unzip; this one compares with the text written at the
    // start, so a mistake shared by both readers can't pass.
    EXPECT_EQ(testsupport::readFile(tmp.file("Documents/Photos/a.txt")), "alpha\n");
}

// Archiving "." makes bsdtar store names such as "./x.bin". unzipContents has to be asked for that
// stored spelling, while the extracted path has no "./". The upper-case extension and the space in
// the archive's name are covered by the same run.
TEST_F(Extraction, BsdtarZipWithDotPrefixedNames)
{
    TempDir src;
    src.write("x.bin", testsupport::randomBytes(70000, 3));
    src.write("d/y.txt", "why\n");
    std::string archive = tmp.file("Documents/tar made.ZIP");
    archivekit::run({"/usr/bin/bsdtar", "--format", "zip", "-cf", archive, "-C", src.path(), "."});

    extractExpecting(archive, "Documents/tar made",
                     {{"Documents/tar made/x.bin", file(archivekit::unzipContents(archive, "./x.bin"))},
                      {"Documents/tar made/d", "d"},
                      {"Documents/tar made/d/y.txt", file(archivekit::unzipContents(archive, "./d/y.txt"))}});
    // randomBytes is called again with the same size and seed, which gives the same bytes as the
    // source file.
    EXPECT_EQ(testsupport::readFile(tmp.file("Documents/tar made/x.bin")), testsupport::randomBytes(70000, 3));
}

// Numbering starts at 2: "Photos", "Photos 2" and "Photos 3" are taken, the last by a plain file,
// so the first free name is "Photos 4".
TEST_F(Extraction, TakenNamesGiveTheNextNumberedFolder)
{
    tmp.mkdir("Documents/Photos");
    tmp.mkdir("Documents/Photos 2");
    tmp.write("Documents/Photos 3", "a file takes the name too");
    std::string archive = tmp.file("Documents/Photos.zip");
    archivekit::pythonZip(archive, {{"pic.txt", "picture"}});

    extractExpecting(archive, "Documents/Photos 4", {{"Documents/Photos 4/pic.txt", file("picture")}});
}

// When every candidate name is taken the result is empty and the disk is unchanged.
// extractExpecting can't be used, since it requires a folder to have been made.
TEST_F(Extraction, AllNineHundredNinetyNineNamesTakenExtractsNothing)
{
    std::string archive = tmp.file("Documents/P.zip");
    archivekit::pythonZip(archive, {{"pic.txt", "picture"}});
    tmp.mkdir("Documents/P");
    // "P" and "P 2" to "P 999" are 1 + 998 = 999 names, the whole range that is tried.
    for (int n = 2; n <= 999; n++)
        tmp.mkdir("Documents/P " + std::to_string(n));
    Tree before = archivekit::snapshot(tmp.path());
    EXPECT_FALSE(FileCompressor().decompressFile(archive, docs));
    EXPECT_EQ(archivekit::snapshot(tmp.path()), before);
}

TEST_F(Extraction, HostileAndOddNamesNeverLeaveTheTargetFolder)
{
    // Two names longer than 255 bytes that differ only after byte 255.
    const std::string longDir = std::string(120, 'L') + "/" + std::string(140, 'M');
    // Random data stored without compression, so the archive holds all 3 MiB of it and the entry
    // needs many more bytes than the others.
    const std::string big = testsupport::randomBytes(3 * 1024 * 1024, 9);
    std::string archive = tmp.file("Documents/hostile.zip");
    archivekit::pythonZip(archive,
                          {{"../evil1.txt", "e1"},
                           {"a/../../evil2.txt", "e2"},
                           {"/abs/evil3.txt", "e3"},
                           {"Xevil4.txt", "e4"},       // patched to "\evil4.txt"
                           {"sub/..Xevil5.txt", "e5"}, // patched to "sub/..\evil5.txt"
                           {"aY..Y..Yevil6.txt", "e6"}, // patched to "a\..\..\evil6.txt"
                           {"ok/./fine.txt", "fine"},
                           {".", "names the target"},
                           {"dir-with-data/", "a folder name with bytes"},
                           {"cutZhidden.txt", "cut at nul"}, // patched to "cut\0hidden.txt"
                           {"__MACOSX/._fine.txt", "resource fork"},
                           {"clash", "a file first"},
                           {"clash/inner.txt", "meets a file"},
                           {"twice.txt", "first copy"},
                           {"twice.txt", "second copy"},
                           {longDir + "/first.txt", "long a"},
                           {longDir + "/other.txt", "long b"},
                           {"big.bin", big, false},
                           {"empty.txt", ""}},
                          {{"Xevil4", "\\evil4"},
                           {"..Xevil5", "..\\evil5"},
                           {"aY..Y..Yevil6", "a\\..\\..\\evil6"},
                           {"cutZhidden", std::string("cut\0hidden", 10)}});

    const std::string root = "Documents/hostile/";
    // What is absent matters as much as what is listed. Climbing and absolute names, the folder
    // name with bytes, the __MACOSX entry and the empty file leave nothing, and neither do the
    // parents "sub" and "a" of refused names. "clash/inner.txt" can't be made because "clash" is
    // already a file, while the second "twice.txt" replaces the first. None of these ends the
    // extraction, as big.bin near the end still arrives.
    extractExpecting(archive, "Documents/hostile",
                     {{root + "ok", "d"},
                      {root + "ok/fine.txt", file("fine")},
                      {root + "cut", file("cut at nul")},
                      {root + "clash", file("a file first")},
                      {root + "twice.txt", file("second copy")},
                      {root + std::string(120, 'L'), "d"},
                      {root + longDir, "d"},
                      {root + longDir + "/first.txt", file("long a")},
                      {root + longDir + "/other.txt", file("long b")},
                      {root + "big.bin", file(big)}});
}

// The same visible name arrives in different byte encodings, and the current locale decides which
// of them can be read.
TEST_F(Extraction, NamesThatAreNotUtf8AreDecodedByTheLocale)
{
    struct Case {
        const char *locale;
        std::string stored;             // six bytes in the name "<stored>.txt"
        std::optional<std::string> name; // what the file is called; nothing when skipped
    };
    // Each string encodes three characters in two bytes each, so it fits exactly over the
    // six-letter placeholder "QQQQQQ" in the archive.
    const std::string sjis("\x93\xfa\x96\x7b\x8c\xea", 6), eucjp("\xc6\xfc\xcb\xdc\xb8\xec", 6),
        gb("\xd6\xd0\xce\xc4\xc3\xfb", 6), big5("\xa4\xa4\xa4\xe5\xa6\x57", 6), euckr("\xc7\xd1\xb1\xb9\xbe\xee", 6);
    // Under ja_JP both Shift_JIS and EUC-JP bytes are recognised. Under en_US and de_DE the East
    // Asian bytes can't be decoded and the entry is skipped. The last case is valid UTF-8 (2 bytes
    // for "ü" and 4 for "-utf") and is kept as it is even though the locale is Japanese.
    const Case cases[] = {
        {"ja_JP", sjis, "日本語.txt"},    {"ja_JP", eucjp, "日本語.txt"}, {"zh_CN", gb, "中文名.txt"},
        {"zh_TW", big5, "中文名.txt"},    {"zh_HK", big5, "中文名.txt"},  {"ko_KR", euckr, "한국어.txt"},
        {"en_US", sjis, std::nullopt},   {"de_DE", gb, std::nullopt},    {"ja_JP", "\xc3\xbc-utf", "ü-utf.txt"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Built before n is incremented, so the number in a failure message is also the number in
        // the archive's name.
        SCOPED_TRACE(std::string(c.locale) + " case " + std::to_string(n));
        std::string base = "names" + std::to_string(n++);
        std::string archive = tmp.file("Documents/" + base + ".zip");
        archivekit::pythonZip(archive, {{"QQQQQQ.txt", "own content"}, {"plain.txt", "plain"}}, {{"QQQQQQ", c.stored}});
        // Has to be set before the extraction; each round replaces the locale of the round before.
        platform::Locale::setCurrentLocaleIdentifierForTesting(std::string(c.locale));
        // plain.txt is expected in every case, which shows that a name that can't be decoded costs
        // only its own entry.
        Tree added{{"Documents/" + base + "/plain.txt", file("plain")}};
        if (c.name)
            added["Documents/" + base + "/" + *c.name] = file("own content");
        extractExpecting(archive, "Documents/" + base, added);
    }
}

// An encrypted entry is passed over and the extraction goes on: plain2.txt, which follows it, is
// expected. A damaged entry behaves differently and ends the extraction, as later tests show.
TEST_F(Extraction, EncryptedZipEntriesAreSkipped)
{
    TempDir src;
    src.write("plain1.txt", "one\n");
    src.write("secret.txt", "hidden\n");
    src.write("plain2.txt", "two\n");
    std::string archive = tmp.file("Documents/mixed.zip");
    // zip runs once per file, adding to the same archive, because its -P option encrypts
    // everything added in that run. The pair spelled out in the first element gives the whole list
    // its type.
    for (auto [name, password] : {std::pair{"plain1.txt", ""}, {"secret.txt", "pw"}, {"plain2.txt", ""}}) {
        std::string pw = *password ? std::string(" -P ") + password : "";
        archivekit::run({"/bin/sh", "-c", "cd '" + src.path() + "' && /usr/bin/zip -q" + pw + " '" + archive + "' " + name});
    }
    extractExpecting(archive, "Documents/mixed",
                     {{"Documents/mixed/plain1.txt", file(archivekit::unzipContents(archive, "plain1.txt"))},
                      {"Documents/mixed/plain2.txt", file(archivekit::unzipContents(archive, "plain2.txt"))}});
}

// Five stored entries "f1.txt" ... "f5.txt" holding "content N".
std::string fiveEntryZip(const std::string &path)
{
    std::vector<archivekit::PyEntry> entries;
    // Passing false stores the text uncompressed, so the tests below can find "content 2" by
    // searching the bytes and change it in place. Each caller gets the bytes back, edits them and
    // writes the file again.
    for (int i = 1; i <= 5; i++)
        entries.push_back({"f" + std::to_string(i) + ".txt", "content " + std::to_string(i), false});
    archivekit::pythonZip(path, entries);
    return archivekit::bytesOf(path);
}

TEST_F(Extraction, ZipCutAtItsEndLeavesOnlyTheEmptyFolder)
{
    std::string archive = tmp.file("Documents/cut.zip");
    std::string bytes = fiveEntryZip(archive);
    // A zip's directory and end record stand at its end. Keeping the first 60 percent loses the
    // end record, so no entry can be listed even though the first ones are still whole at the
    // front.
    archivekit::writeBytes(archive, bytes.substr(0, bytes.size() * 6 / 10));
    extractExpecting(archive, "Documents/cut", {});
}

TEST_F(Extraction, EntriesBeforeTheDamageStay)
{
    std::string archive = tmp.file("Documents/damaged.zip");
    std::string bytes = fiveEntryZip(archive);
    size_t at = 0;
    // Finds the third local header: each search starts 4 bytes after the last hit, past the
    // signature just found.
    for (int i = 0; i < 3; i++)
        at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
    ASSERT_NE(at, std::string::npos);
    // The directory at the end still lists five entries, so the archive opens and the fault shows
    // only when entry 3 is reached. Entries 4 and 5 are intact but are not extracted.
    bytes.replace(at, 2, "XX"); // the local header of entry 3
    archivekit::writeBytes(archive, bytes);
    extractExpecting(archive, "Documents/damaged",
                     {{"Documents/damaged/f1.txt", file("content 1")}, {"Documents/damaged/f2.txt", file("content 2")}});
}

// A CRC can be judged only after the last byte of an entry has been read, so the bad f2.txt must
// leave nothing behind even though its data was readable. The intact entries f3 to f5 are not
// extracted either.
TEST_F(Extraction, AnEntryFailingItsCrcLeavesNoFileAndEndsTheExtraction)
{
    std::string archive = tmp.file("Documents/crc.zip");
    std::string bytes = fiveEntryZip(archive);
    size_t at = bytes.find("content 2");
    ASSERT_NE(at, std::string::npos);
    // Changes one letter and no length, so the checksum is the only thing that no longer fits.
    bytes[at] = 'C';
    archivekit::writeBytes(archive, bytes);
    extractExpecting(archive, "Documents/crc", {{"Documents/crc/f1.txt", file("content 1")}});
}

// Raw deflate data (no zlib header), as zip entries hold it.
std::string rawDeflate(const std::string &data)
{
    z_stream z{};
    // Negative window bits ask zlib for raw deflate with a 32 KiB window. EXPECT is used because
    // ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream. With a buffer of that size a single deflate call
    // with Z_FINISH completes the stream.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The bound is an upper limit, so the buffer is cut to the bytes really produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Reads a little-endian number of up to 4 bytes, from the highest byte down: 08 00 with width 2
// gives 0, then 0 << 8 | 8 = 8. The cast to uint8_t keeps bytes above 0x7f from being
// sign-extended. The caller must make sure that the bytes exist.
uint32_t le(const std::string &bytes, size_t at, int width)
{
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; i--)
        v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return v;
}

TEST_F(Extraction, ADeflatedEntryThatEndsEarlyLeavesNoFileAndEndsTheExtraction)
{
    std::string report;
    // Repetitive lines compress well, so Python's deflated entry leaves a region that can be
    // overwritten with another stream.
    for (int n = 1; n <= 120; n++)
        report += "line " + std::to_string(n) + " of the quarterly report\n";
    std::string archive = tmp.file("Documents/short.zip");
    archivekit::pythonZip(archive, {{"a.txt", "first entry\n"}, {"report.txt", report}, {"z.txt", "last entry\n"}});
    std::string bytes = archivekit::bytesOf(archive);

    // The second entry's data becomes a complete deflate stream of its text
    // less the last 49 bytes, followed by what was there: the stream ends
    // early and cleanly, its header still declares the whole size and CRC.
    size_t at = bytes.find("PK\x03\x04");
    // The first hit is the header of a.txt; this one is the header of report.txt.
    at = bytes.find("PK\x03\x04", at + 4);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(le(bytes, at + 8, 2), 8u) << "the entry is not deflated";
    // Offsets within a local header: method at 8, compressed size at 18, name length at 26, extra
    // field length at 28, and 30 fixed bytes before the name. For the 10-byte name "report.txt"
    // without an extra field the data starts at `at` + 40.
    const size_t compressed = le(bytes, at + 18, 4);
    const size_t data = at + 30 + le(bytes, at + 26, 2) + le(bytes, at + 28, 2);
    const std::string shorter = rawDeflate(report.substr(0, report.size() - 49));
    // A longer stream would run over the next entry's header, which would test a different kind of
    // damage.
    ASSERT_LE(shorter.size(), compressed);
    // As many bytes are replaced as are put in, so the file keeps its length and the offsets in
    // the directory still hold.
    bytes.replace(data, shorter.size(), shorter);
    archivekit::writeBytes(archive, bytes);

    // Neither the shortened report.txt nor the intact z.txt after it may appear.
    extractExpecting(archive, "Documents/short", {{"Documents/short/a.txt", file("first entry\n")}});
}

// Bytes of a 4,093-byte period (a prime, so a misplaced chunk shows), cheap
// to deflate; Python writes them and the test makes them again to compare.
constexpr size_t kPeriod = 4093;

TEST_F(Extraction, Zip64EntryBetweenTwoAndFourGibibytesAndTheEntryAfterItExtractWhole)
{
    // 2.1 GiB: past the 2 GiB where Python's zipfile moves an entry's sizes
    // into the zip64 field, below 4 GiB where other writers begin to.
    const uint64_t size = 2254857830;
    std::string archive = tmp.file("Documents/large.zip");
    // Python writes the large entry piece by piece, so its whole content is never held in memory,
    // and force_zip64 puts the entry's sizes in the zip64 field. The slice chunk[:left] shortens
    // the last piece so that the total is exactly the requested size.
    archivekit::run({"/usr/bin/python3", "-c",
                     "import sys, zipfile\n"
                     "period = bytes(i * 7 % 251 for i in range(4093))\n"
                     "chunk = period * 256\n"
                     "left = int(sys.argv[2])\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                     "    with z.open('large.bin', 'w', force_zip64=True) as f:\n"
                     "        while left > 0:\n"
                     "            f.write(chunk[:left]); left -= min(left, len(chunk))\n"
                     "    z.writestr('after.txt', b'the entry after the large one\\n')\n",
                     archive, std::to_string(size)});

    // extractExpecting is avoided here because a snapshot holds the full contents of each file,
    // which would mean gigabytes in memory.
    auto made = FileCompressor().decompressFile(archive, docs);
    ASSERT_TRUE(made);
    // after.txt can be right only if the reader stepped over the large entry by its true size.
    EXPECT_EQ(archivekit::bytesOf(*made + "/after.txt"), "the entry after the large one\n");
    const std::string large = *made + "/large.bin";
    ASSERT_TRUE(std::filesystem::exists(large));
    ASSERT_EQ(std::filesystem::file_size(large), size);
    // Compared as a stream: every piece of 256 periods is the same bytes.
    std::string period(kPeriod, '\0');
    // Must be the same formula as in the Python script. Values stay within 0 to 250 and so fit a
    // byte; for example i = 36 gives 252 % 251 = 1.
    for (size_t i = 0; i < kPeriod; i++)
        period[i] = char(i * 7 % 251);
    std::string want;
    for (int i = 0; i < 256; i++)
        want += period;
    FILE *in = std::fopen(large.c_str(), "rb");
    ASSERT_TRUE(in);
    std::vector<char> got(want.size());
    uint64_t at = 0;
    bool same = true;
    // fread returns less than a full piece only at the end, so each piece starts on a period
    // boundary. With 4093 * 256 = 1,047,808 bytes per piece, the file is 2151 full pieces and a
    // last one of 1,022,822 bytes, compared over its own length n.
    for (size_t n; same && (n = std::fread(got.data(), 1, got.size(), in)) > 0; at += n)
        same = std::memcmp(got.data(), want.data(), n) == 0;
    std::fclose(in);
    // `at` is advanced before the loop condition is tested again, so after a mismatch it already
    // points to the end of the differing piece.
    EXPECT_TRUE(same) << "differs in the piece before byte " << at;
    EXPECT_EQ(at, size);
    std::filesystem::remove(large);
}

// A target folder is made and returned even when nothing can be read from the archive: the file
// doesn't exist, its extension is not handled, or its content is not RAR. Each call takes its own
// snapshot, so folders from earlier calls count as already present.
TEST_F(Extraction, MissingArchiveOrOtherExtensionLeavesTheEmptyFolder)
{
    extractExpecting(tmp.file("Documents/gone.zip"), "Documents/gone", {});
    tmp.write("Documents/notes.7z", "not ours");
    extractExpecting(tmp.file("Documents/notes.7z"), "Documents/notes", {});
    tmp.write("Documents/garbage.rar", "not a rar archive at all");
    extractExpecting(tmp.file("Documents/garbage.rar"), "Documents/garbage", {});
}

// Unlike the zip reader, the RAR reader also creates empty files and empty folders, so "emptydir"
// and "empty.txt" are expected here. Climbing, absolute and encrypted entries are skipped and the
// ones after them are still extracted.
TEST_F(Extraction, RarAndCbrArchives)
{
    // The extra 17 bytes keep the size from being a multiple of a round buffer size, so the last
    // piece is a short one.
    const std::string big = testsupport::randomBytes(3 * 1024 * 1024 + 17, 5);
    std::vector<testsupport::Rar4Entry> entries{
        {"top.txt", "top"},
        {"folder", "", true},
        {"folder/inner.txt", "inner"},
        {"emptydir", "", true},
        {"../rar-evil.txt", "evil"},
        {"/abs-rar.txt", "evil"},
        {"a\\..\\..\\x.txt", "evil"},
        {"secret.txt", "ciphertext", false, true},
        {"empty.txt", ""},
        {"big.bin", big},
        {std::string("\x93\xfa\x96\x7b\x8c\xea", 6) + ".txt", "japanese"},
    };
    // The last entry's name is in Shift_JIS bytes, which need a Japanese locale to be decoded.
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("ja_JP"));
    for (const char *name : {"comic.cbr", "Stuff.RAR"}) {
        SCOPED_TRACE(name);
        std::string archive = tmp.file(std::string("Documents/") + name);
        archivekit::writeBytes(archive, testsupport::rar4Archive(entries));
        // stem() drops only the last extension, which is how the target folder gets its name:
        // "Stuff.RAR" gives "Stuff".
        std::string root = "Documents/" + std::filesystem::path(name).stem().string();
        extractExpecting(archive, root,
                         {{root + "/top.txt", file("top")},
                          {root + "/folder", "d"},
                          {root + "/folder/inner.txt", file("inner")},
                          {root + "/emptydir", "d"},
                          {root + "/empty.txt", file("")},
                          {root + "/big.bin", file(big)},
                          {root + "/日本語.txt", file("japanese")}});
    }
}

TEST_F(Extraction, RarLinksArePassedOverAndUnicodeNamesKept)
{
    // The flags after the data are, in order, directory, encrypted, symlink and unicode. One link
    // points to a file inside the archive and one outside; neither is created, and after.txt shows
    // that links don't stop the extraction.
    std::vector<testsupport::Rar4Entry> entries{
        {"before.txt", "before"},
        {"link-to-before", "before.txt", false, false, true},
        {"out-link", "/etc/passwd", false, false, true},
        {"Grüße.txt", "greetings", false, false, false, true},
        {"日本語.txt", "japanese", false, false, false, true},
        {"after.txt", "after"},
    };
    // A locale whose legacy encoding is not UTF-8: the Unicode names must not
    // depend on it.
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("en_US"));
    for (const char *name : {"links.rar", "comic links.cbr"}) {
        SCOPED_TRACE(name);
        std::string archive = tmp.file(std::string("Documents/") + name);
        archivekit::writeBytes(archive, testsupport::rar4Archive(entries));
        std::string root = "Documents/" + std::filesystem::path(name).stem().string();
        extractExpecting(archive, root,
                         {{root + "/before.txt", file("before")},
                          {root + "/Grüße.txt", file("greetings")},
                          {root + "/日本語.txt", file("japanese")},
                          {root + "/after.txt", file("after")}});
    }
}

TEST_F(Extraction, DamagedRarKeepsWhatCameBefore)
{
    std::string bytes = testsupport::rar4Archive({{"one.txt", "first entry"}, {"two.txt", "second entry"}, {"three.txt", "third"}});
    // The header CRC covers only the header, which stays valid, so the entry is found as usual and
    // fails on its data. As with zip, the failing entry leaves no file and three.txt is not
    // reached.
    bytes[bytes.find("second entry")] = 'S'; // its CRC no longer matches
    std::string archive = tmp.file("Documents/bad.rar");
    archivekit::writeBytes(archive, bytes);
    extractExpecting(archive, "Documents/bad", {{"Documents/bad/one.txt", file("first entry")}});
}

// Both archive readers extract the archive they opened and checked, as every
// reader of a user's file does: a pipe or a link to a device under an
// archive's name extracts nothing, at once (the call returns), and another
// archive put in the name's place after the open is not the one extracted.
TEST_F(Extraction, EachArchiveReaderExtractsTheFileItOpenedAndRefusesPipesAndDevicesAtOnce)
{
    // One writer per format, with the same signature, so that the cases below run unchanged for
    // both readers.
    const struct {
        const char *extension;
        std::function<void(const std::string &path, const std::string &name, const std::string &text)> write;
    } formats[] = {
        {"zip", [](const std::string &path, const std::string &name,
                   const std::string &text) { archivekit::pythonZip(path, {{name, text}}); }},
        {"rar", [](const std::string &path, const std::string &name,
                   const std::string &text) { archivekit::writeBytes(path, testsupport::rar4Archive({{name, text}})); }},
    };
    for (const auto &format : formats) {
        const std::string ext = format.extension;
        // Built anew for each format because the lambdas refer to the current `format`; they must
        // not outlive this round of the loop.
        const struct {
            const char *what, *stem;
            std::function<void(const std::string &path)> make;
            bool swap; // another archive replaces it once it is opened
            bool extracts;
        } cases[] = {
            {"an archive", "kept", [&](const std::string &p) { format.write(p, "kept.txt", "kept text"); }, false, true},
            {"a named pipe", "pipe", [](const std::string &p) { testsupport::makeNamedPipe(p); }, false, false},
            {"a link to a device", "zero", [](const std::string &p) { testsupport::makeLinkToDevice(p); }, false, false},
            {"an archive replaced after the open", "swapped",
             [&](const std::string &p) { format.write(p, "kept.txt", "kept text"); }, true, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(ext + ": " + c.what);
            const std::string archive = tmp.file("Documents/" + std::string(c.stem) + "." + ext);
            // The archive has to exist before the swap is set up on its path below.
            c.make(archive);
            const std::string replacement = tmp.file("other." + ext);
            format.write(replacement, "other.txt", "the other archive's text, longer than the first");
            std::optional<testsupport::SwapAfterOpen> swap;
            // Set up before decompressFile runs, since the exchange must happen during that call,
            // after the archive has been opened.
            if (c.swap) swap.emplace(archive, replacement);
            const std::string folder = tmp.file("Documents/" + std::string(c.stem));
            auto made = FileCompressor().decompressFile(archive, docs);
            // A pipe or a device still gives a folder, only an empty one. Comparing the optionals
            // directly lets an empty result fail here without being dereferenced.
            EXPECT_EQ(made, std::optional<std::string>(folder));
            const Tree expected = c.extracts ? Tree{{"kept.txt", file("kept text")}} : Tree{};
            EXPECT_EQ(archivekit::snapshot(folder), expected);
            // Without this check the swap case would also pass if the exchange never took place,
            // as it would then be the plain case again.
            if (swap) EXPECT_TRUE(swap->swapped());
            swap.reset();
            // Both formats use the same stems. A leftover "Documents/kept" from the zip round
            // would make the RAR round choose "kept 2" and fail the comparison of folder names.
            std::filesystem::remove_all(folder);
            std::filesystem::remove(archive);
            std::filesystem::remove(replacement);
        }
    }
}

// Runs the tool in a mount namespace of its own on a small tmpfs, and answers
// what the tmpfs holds afterwards ("<type> <size> <path>" lines, sorted).
class SmallDisk : public ::testing::Test {
protected:
    std::string extractOnTmpfs(const std::string &options, const std::string &archive)
    {
        std::string mnt = tmp.mkdir("mnt");
        // The mount exists only inside the namespace made by unshare and goes away with it. The
        // tool's standard output is discarded, so the text that comes back is its error output
        // followed by the listing. The tool must exit with 0 for the listing to be made, and it
        // does so even when it reports too little space.
        std::string script = "mount -t tmpfs -o " + options + " tmpfs '" + mnt + "' || exit 77\n"
                             "cp '" + archive + "' '" + mnt + "/x.zip' || exit 1\n"
                             "'" UNARCHIVE_TOOL "' '" + mnt + "/x.zip' '" + mnt + "' >/dev/null || exit 1\n"
                             "cd '" + mnt + "' && find . -mindepth 1 -printf '%y %s %P\\n' | sort\n";
        std::string output;
        int status = testsupport::runProgram({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script}, {}, &output);
        // The caller has to look at this flag before it compares the listing. The skip itself is
        // left to the test body, because GTEST_SKIP returns only from the function it stands in.
        if (status != 0)
            unavailable = true;
        return output;
    }

    TempDir tmp;
    bool unavailable = false;
};

TEST_F(SmallDisk, DeclaredSizesOverTheFreeSpaceExtractNothingAndLeaveNoFolder)
{
    std::string archive = tmp.file("zeros.zip");
    // 3 << 20 is 3,145,728 zero bytes. They compress to very little, so the archive fits on the 2
    // MiB disk while the declared size does not. small.txt would fit by itself, yet it must not be
    // left there either.
    archivekit::pythonZip(archive, {{"small.txt", "small"}, {"zeros.bin", std::string(3 << 20, '\0')}});
    std::string listing = extractOnTmpfs("size=2m", archive);
    if (unavailable)
        GTEST_SKIP() << "no mount namespace with tmpfs here: " << listing;
    // The tool says why (on standard error, which comes first here).
    EXPECT_EQ(listing, "not enough free space\nf " + std::to_string(archivekit::bytesOf(archive).size()) + " x.zip\n");
}

TEST_F(SmallDisk, AFullDiskFoundWhileWritingEndsTheExtractionAndLeavesNoFolder)
{
    std::vector<archivekit::PyEntry> entries;
    // Nine files of 1000 equal characters, '1' to '9'; the character arithmetic works only while i
    // is a single digit.
    for (int i = 1; i <= 9; i++)
        entries.push_back({"a" + std::to_string(i), std::string(1000, char('0' + i))});
    std::string archive = tmp.file("many.zip");
    // The sizes add up to 9000 bytes, far below 16 MiB. Of the 8 inodes the root, x.zip and the
    // target folder take three, so at most five of the nine files can be created before writing
    // fails. The files already written must then go, together with the folder.
    archivekit::pythonZip(archive, entries);
    // Room for a few inodes only: the declared sizes fit, the files do not.
    std::string listing = extractOnTmpfs("size=16m,nr_inodes=8", archive);
    if (unavailable)
        GTEST_SKIP() << "no mount namespace with tmpfs here: " << listing;
    // The tool says why (on standard error, which comes first here).
    EXPECT_EQ(listing, "not enough free space\nf " + std::to_string(archivekit::bytesOf(archive).size()) + " x.zip\n");
}

// Checks the tool's contract: the path of the folder made on standard output, status 0 for a
// completed run and 2 for wrong arguments.
TEST(UnarchiveTool, PrintsTheFolderMadeAndRefusesBadUsage)
{
    TempDir tmp;
    std::string archive = tmp.file("in.zip");
    archivekit::pythonZip(archive, {{"k.txt", "kay"}});
    std::string output;
    EXPECT_EQ(testsupport::runProgram({UNARCHIVE_TOOL, archive, tmp.file("out")}, {}, &output), 0);
    EXPECT_EQ(output, tmp.file("out/in") + "\n");
    EXPECT_EQ(testsupport::readFile(tmp.file("out/in/k.txt")), "kay");
    // "out/in" exists from the first run, so these 998 folders use up the remaining names.
    for (int i = 2; i <= 999; i++)
        std::filesystem::create_directory(tmp.file("out/in " + std::to_string(i)));
    // Having no free name is not an error for the tool: the status is still 0 and the printed line
    // is empty, so a caller has to look at the output.
    EXPECT_EQ(testsupport::runProgram({UNARCHIVE_TOOL, archive, tmp.file("out")}, {}, &output), 0);
    EXPECT_EQ(output, "\n");
    // One path without a destination, and then --locale without a value, both count as bad usage.
    EXPECT_EQ(testsupport::runProgram({UNARCHIVE_TOOL, archive}, {}, &output), 2);
    EXPECT_EQ(testsupport::runProgram({UNARCHIVE_TOOL, "--locale"}, {}, &output), 2);
    EXPECT_EQ(testsupport::runProgram({UNARCHIVE_TOOL, "--locale", "ja_JP", archive, tmp.file("out2")}, {}, &output), 0);
    EXPECT_EQ(output, tmp.file("out2/in") + "\n");
}

} // namespace
