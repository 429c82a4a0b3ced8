/*
 * Checks reading and writing of property lists as XML and binary: round trips, refusal of bad
 * input, replacing files without damage, number conversions, and exchange with Python's plistlib.
 * Many tests start from sampleValue or work on files in a TempDir. writePropertyList answers an
 * optional error, so ASSERT_FALSE around it means success, whereas the readers answer an optional
 * value and fill in an Error. The exchange tests run a Python 3 interpreter through the shell and
 * compare what it prints.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

using namespace platform;
using testsupport::TempDir;

namespace {

// Gathers integer limits, empty containers, markup characters, text outside ASCII in values and
// keys, and data with zero bytes. The Python script in FilesAreReadableByPythonsPlistlib spells
// out the same values, so the two have to change together.
PlistValue sampleValue()
{
    PlistDict nested{{"empty array", PlistArray{}}, {"empty dict", PlistDict{}}, {"flag", false}};
    // Dates count seconds from the start of 2001: 500000000 is 5 November 2016, 00:53:20, the
    // moment the Python check expects.
    PlistDict dict{
        {"bool", true},
        {"int", 42},
        {"negative", -7},
        {"int64 min", std::numeric_limits<int64_t>::min()},
        {"int64 max", std::numeric_limits<int64_t>::max()},
        {"real", 3.25},
        {"string", "Grüße, 日本 & <xml> \"quotes\""},
        {"empty string", ""},
        {"data", PlistData{0, 1, 2, 0xFF, 0}},
        {"date", PlistDate{500000000.0}},
        {"array", PlistArray{1, "two", 3.5, PlistArray{PlistValue(true)}}},
        {"nested", nested},
        {"Schlüssel mit Ümlaut", "key in UTF-8"},
    };
    // This number, 2^64 - 1, does not fit in int64_t, so it is stored directly as a uint64_t.
    PlistValue big;
    big.value = uint64_t(18446744073709551615ull);
    dict["uint64 max"] = big;
    return PlistValue(dict);
}

// Falls back to the bare name, which the shell then looks up in PATH.
std::string python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs a shell command and answers what it printed.
std::string run(const std::string &command)
{
    // The pipe carries standard output alone; callers add 2>&1 so that a Python traceback also
    // lands in the text they compare.
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<popen failed>";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int status = pclose(pipe);
    // A failed command leaves a mark in the text, so a comparison fails even when the command
    // printed nothing. The number is the wait status from pclose, not the exit code: on Linux,
    // exit code 1 shows as 256.
    if (status != 0)
        out += "<exit " + std::to_string(status) + ">";
    return out;
}

TEST(PropertyList, RoundTripsEveryTypeInBothFormats)
{
    PlistValue value = sampleValue();
    for (auto format : {PlistFormat::XML, PlistFormat::Binary}) {
        Error error;
        auto bytes = serializePropertyList(value, format, &error);
        ASSERT_TRUE(bytes) << error;
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        if (format == PlistFormat::XML)
            EXPECT_EQ(bytes->rfind("<?xml", 0), 0u);
        else
            EXPECT_EQ(bytes->rfind("bplist00", 0), 0u);
        auto back = parsePropertyList(*bytes, &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, value) << (format == PlistFormat::XML ? "XML" : "binary");
        // This value would show up as -1 if it were squeezed through a signed 64-bit integer on
        // the way.
        ASSERT_TRUE(back->find("uint64 max"));
        EXPECT_EQ(back->find("uint64 max")->asUInt(), 18446744073709551615ull);
        EXPECT_EQ(back->find("negative")->asInt(), -7);
    }
}

TEST(PropertyList, BinaryKeepsFractionsOfDates)
{
    // Fractions such as .5 and .25 are exact in a double, so the comparisons below can ask for
    // equality. The first date lies before the reference date and is therefore negative.
    PlistValue value(PlistArray{PlistDate{-12345.5}, PlistDate{700000000.25}});
    auto bytes = serializePropertyList(value, PlistFormat::Binary);
    ASSERT_TRUE(bytes);
    auto back = parsePropertyList(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back->asArray())[0].asDate(), -12345.5);
    EXPECT_EQ((*back->asArray())[1].asDate(), 700000000.25);

    // Another reader sees the same instants.
    TempDir dir;
    ASSERT_FALSE(writePropertyList(dir.file("d.plist"), value, PlistFormat::Binary));
    // Python subtracts the same reference date from what it read, so its output lists the seconds
    // as they were passed in.
    std::string out = run(python() + " -c \"import plistlib,datetime,sys; b=datetime.datetime(2001,1,1); "
                                     "print([(x-b).total_seconds() for x in plistlib.load(open(sys.argv[1],'rb'))])\" " +
                          dir.file("d.plist") + " 2>&1");
    EXPECT_EQ(out, "[-12345.5, 700000000.25]\n");

    // And dates it wrote come back right, before and after the reference date.
    std::string made = dir.file("p.plist");
    // The script prints nothing when it succeeds, so an empty result also proves a zero exit
    // status.
    ASSERT_EQ(run(python() + " -c \"import plistlib,datetime,sys; b=datetime.datetime(2001,1,1); "
                             "open(sys.argv[1],'wb').write(plistlib.dumps([b+datetime.timedelta(seconds=s) for s in "
                             "(-12345.5, -1.25, 0.5, 86400.75)], fmt=plistlib.FMT_BINARY))\" " +
                  made + " 2>&1"),
              "");
    auto read = readPropertyList(made);
    ASSERT_TRUE(read);
    std::vector<double> dates;
    // An item that is not a date turns into -1e9, which matches none of the expected values, so
    // the comparison fails without touching an empty optional.
    for (const auto &item : *read->asArray())
        dates.push_back(item.asDate().value_or(-1e9));
    EXPECT_EQ(dates, (std::vector<double>{-12345.5, -1.25, 0.5, 86400.75}));
}

TEST(PropertyList, RefusesMalformedInput)
{
    auto good = serializePropertyList(sampleValue(), PlistFormat::Binary);
    ASSERT_TRUE(good);
    auto xml = serializePropertyList(sampleValue(), PlistFormat::XML);
    ASSERT_TRUE(xml);
    // Besides text in no known format, the list holds a header with nothing after it, both formats
    // cut in half, a binary list lacking the last 10 bytes of its 32-byte trailer, and XML with an
    // unclosed element.
    std::vector<std::string> bad = {
        "",
        "hello world",
        "bplist00",
        good->substr(0, good->size() / 2),
        good->substr(0, good->size() - 10),
        xml->substr(0, xml->size() / 2),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1</dict></plist>",
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        Error error;
        EXPECT_FALSE(parsePropertyList(bad[i], &error)) << "case " << i;
        EXPECT_EQ(error.domain, "PropertyList") << "case " << i;
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    // Corrupting every byte of the binary form in turn never crashes.
    for (size_t i = 8; i < good->size(); ++i) {
        // Starting at 8 keeps the "bplist00" header whole, so the damaged copy still presents
        // itself as binary. The result is ignored because some changes, such as one inside a
        // string, can leave a readable list.
        std::string damaged = *good;
        damaged[i] = char(damaged[i] ^ 0xA5);
        parsePropertyList(damaged);
    }
}

TEST(PropertyList, RefusesStringsThatAreNotUTF8)
{
    // The bytes FF and FE never occur in UTF-8. In badKey below, C3 opens a two-byte sequence that
    // the following "<" cannot complete.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>"
                      "<string>bad \xFF\xFE bytes</string></dict></plist>";
    std::string badKey = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>\xC3</key>"
                         "<string>x</string></dict></plist>";
    for (const auto &text : {xml, badKey}) {
        Error error;
        EXPECT_FALSE(parsePropertyList(text, &error));
        EXPECT_EQ(error.code, 3840);
    }
    TempDir dir;
    std::string file = dir.write("bad.plist", xml);
    Error error;
    EXPECT_FALSE(readPropertyList(file, &error));
    // When reading from a file, the message has to name the file as well as the cause.
    EXPECT_NE(error.localizedDescription.find("UTF-8"), std::string::npos) << error;
    EXPECT_NE(error.localizedDescription.find("bad.plist"), std::string::npos) << error;
}

// A binary property list of one dictionary entry whose key is the one-byte
// string `key` (marker 0x5N) or, with utf16, the UTF-16 string of its bytes
// as code units (marker 0x6N), and whose value is the string "x".
std::string binaryWithKey(const std::string &key, bool utf16)
{
    // The layout is an 8-byte header, three objects, a table of three offsets and a 32-byte
    // trailer. Offsets take one byte each, so the whole must stay small, and the key must have
    // fewer than 15 characters because its length sits in the low half of the marker.
    std::string out = "bplist00";
    std::string objects;
    // Object 0 is the dictionary itself: D1 means one pair, and the two bytes after it are the
    // numbers of the key object and the value object.
    objects += "\xD1\x01\x02"; // dictionary: key 1, value 2
    // Offsets count from the start of the document, hence the 8 for the header. The key is at 8 +
    // 3 = 11; for the one-byte key "acb" the value follows at 15 and the table at 17.
    const size_t keyOffset = 8 + objects.size();
    // In the UTF-16 form the length counts code units, not bytes. Each byte of key becomes one
    // unit, so key.size() is right for both forms.
    objects += char((utf16 ? 0x60 : 0x50) | key.size());
    for (char c : key) {
        // The high byte comes first, so "ac" is stored as 00 61 00 63.
        if (utf16)
            objects += '\0';
        objects += c;
    }
    const size_t valueOffset = 8 + objects.size();
    objects += "\x51x";
    out += objects;
    const size_t table = out.size();
    out += char(8);
    out += char(keyOffset);
    out += char(valueOffset);
    // The trailer's larger fields are 8 bytes wide with the low byte last, which is why 15 and 31
    // are set. Bytes 16 to 23 name the top object and stay zero, since the dictionary is object 0.
    std::string trailer(32, '\0');
    trailer[6] = 1;              // offset size
    trailer[7] = 1;              // reference size
    trailer[15] = 3;             // objects
    trailer[31] = char(table);   // offset table
    return out + trailer;
}

TEST(PropertyList, RefusesKeysAndStringsHoldingNulInsteadOfEndingTheProcess)
{
    // libplist aborts when asked for the text of a key or string with a NUL
    // inside; the reader answers an error instead (the writer could not keep
    // such text either).
    using namespace std::string_literals;
    // The s suffix keeps the NUL and what follows it; a plain literal converted to std::string
    // would end at the NUL.
    const std::string xmlString = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>k</key><string>a\0b</string></dict></plist>"s;
    for (const auto &bytes : {xmlString, binaryWithKey("a\0b"s, false), binaryWithKey("a\0"s, true)}) {
        Error error;
        EXPECT_FALSE(parsePropertyList(bytes, &error));
        EXPECT_EQ(error.code, 3840);
        // This function is about keys in the binary format, so the XML document, whose NUL sits in
        // a string, is exempt.
        EXPECT_TRUE(binaryPlistHasKeyWithNul(bytes) || bytes == xmlString);
    }
    // The same documents without the NUL read.
    for (const auto &[bytes, key] : {std::pair{binaryWithKey("acb", false), "acb"}, std::pair{binaryWithKey("ac", true), "ac"}}) {
        auto value = parsePropertyList(bytes);
        ASSERT_TRUE(value) << key;
        ASSERT_TRUE(value->find(key)) << key;
        EXPECT_EQ(*value->find(key)->asString(), "x");
        // The UTF-16 key "ac" has zero bytes in its high halves but no NUL character, so the check
        // has to look at whole code units.
        EXPECT_FALSE(binaryPlistHasKeyWithNul(bytes));
    }
}

TEST(PropertyList, WritingRefusesWhatAPropertyListCannotHoldAndKeepsTheOldFile)
{
    TempDir dir;
    std::string file = dir.file("settings.plist");
    ASSERT_FALSE(writePropertyList(file, PlistValue(PlistDict{{"a", 1}})));
    // These are an empty value at the top and inside a dictionary, bytes that are not UTF-8 as a
    // string and as a key, and a date about 31,700 years after 2001.
    for (const auto &value : {PlistValue(), PlistValue(PlistDict{{"bad", PlistValue()}}),
                              PlistValue(PlistArray{std::string("\xFF")}), PlistValue(PlistDict{{"\xFF", 1}}),
                              PlistValue(PlistDate{1e12})}) {
        auto error = writePropertyList(file, value, PlistFormat::Binary);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, "PropertyList");
        // Read again after each refusal, so the first value that harmed the old file would show.
        auto back = readPropertyList(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->find("a")->asInt(), 1);
    }
    // A temporary file left behind by a refused write would appear here as a second name.
    EXPECT_EQ(*fs::contentsOfDirectory(dir.path()), std::vector<std::string>{"settings.plist"});
    Error error;
    EXPECT_FALSE(readPropertyList(dir.file("missing.plist"), &error));
    // A missing file is reported as a system error, which lets callers tell it from a malformed
    // one.
    EXPECT_EQ(error.domain, "NSPOSIXErrorDomain");
}

TEST(PropertyList, FilesAreReadableByPythonsPlistlib)
{
    TempDir dir;
    PlistValue value = sampleValue();
    std::string xml = dir.file("v.xml.plist");
    std::string bin = dir.file("v.bin.plist");
    ASSERT_FALSE(writePropertyList(xml, value, PlistFormat::XML));
    ASSERT_FALSE(writePropertyList(bin, value, PlistFormat::Binary));
    // "is True" matters because in Python 1 == True, so a plain comparison would accept a boolean
    // that had become an integer. A failed assertion ends the script with a traceback, which then
    // differs from the two "ok" lines.
    std::string script = dir.write("check.py", R"(import plistlib, sys, datetime
for name in sys.argv[1:]:
    with open(name, 'rb') as f:
        d = plistlib.load(f)
    assert d['bool'] is True, d['bool']
    assert d['int'] == 42 and d['negative'] == -7
    assert d['int64 min'] == -2**63 and d['int64 max'] == 2**63 - 1
    assert d['uint64 max'] == 2**64 - 1, d['uint64 max']
    assert d['real'] == 3.25
    assert d['string'] == 'Grüße, 日本 & <xml> "quotes"'
    assert d['data'] == bytes([0, 1, 2, 255, 0])
    assert d['date'] == datetime.datetime(2016, 11, 5, 0, 53, 20), d['date']
    assert d['array'] == [1, 'two', 3.5, [True]]
    assert d['nested'] == {'empty array': [], 'empty dict': {}, 'flag': False}
    assert d['Schlüssel mit Ümlaut'] == 'key in UTF-8'
    print('ok', name.rsplit('/', 1)[1])
)");
    std::string out = run(python() + " " + script + " " + xml + " " + bin + " 2>&1");
    EXPECT_EQ(out, "ok v.xml.plist\nok v.bin.plist\n");
}

TEST(PropertyList, ReadsFilesWrittenByPythonsPlistlib)
{
    TempDir dir;
    // The raw literal passes the backslashes in the blob on to Python, which turns them into the
    // two bytes 0 and 1.
    std::string script = dir.write("make.py", R"(import plistlib, sys, datetime
d = {'name': 'Grüße', 'n': -3, 'big': 2**64 - 1, 'r': 0.5, 'on': True,
     'when': datetime.datetime(2001, 1, 1, 0, 0, 10), 'blob': b'\x00\x01', 'list': [1, {'x': 'y'}]}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(d, f, fmt=plistlib.FMT_XML)
with open(sys.argv[2], 'wb') as f:
    plistlib.dump(d, f, fmt=plistlib.FMT_BINARY)
)");
    ASSERT_EQ(run(python() + " " + script + " " + dir.file("a.plist") + " " + dir.file("b.plist") + " 2>&1"), "");
    for (const char *name : {"a.plist", "b.plist"}) {
        Error error;
        auto value = readPropertyList(dir.file(name), &error);
        ASSERT_TRUE(value) << name << ": " << error;
        ASSERT_TRUE(value->isDict());
        EXPECT_EQ(*value->find("name")->asString(), "Grüße") << name;
        EXPECT_EQ(value->find("n")->asInt(), -3) << name;
        EXPECT_EQ(value->find("big")->asUInt(), 18446744073709551615ull) << name;
        EXPECT_EQ(value->find("r")->asDouble(), 0.5) << name;
        EXPECT_EQ(value->find("on")->asBool(), true) << name;
        EXPECT_EQ(value->find("when")->asDate(), 10.0) << name;
        EXPECT_EQ(*value->find("blob")->asData(), (PlistData{0, 1})) << name;
        EXPECT_EQ(*value->find("list"), PlistValue(PlistArray{1, PlistDict{{"x", "y"}}})) << name;
    }
}

// A writer killed at any moment leaves either the old file or the new one,
// complete: the temporary file takes the bytes, the rename publishes them.
TEST(PropertyList, WriterKilledMidWriteLeavesTheOldFileReadable)
{
    TempDir dir;
    std::string file = dir.file("state.plist");
    PlistValue oldValue(PlistDict{{"generation", 1}});
    ASSERT_FALSE(writePropertyList(file, oldValue));

    // The payload is 48 MiB, and XML stores data as base64, which adds a third. Writing it takes
    // long enough for the parent to catch the child at work.
    PlistValue newValue(PlistDict{{"generation", 2}, {"payload", PlistData(48u << 20, 0x5A)}});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors. A normal return would let its
    // copy of TempDir clean up the directory the parent is still using, and would carry on with
    // the test run in a second process.
    if (child == 0) {
        writePropertyList(file, newValue, PlistFormat::XML);
        _exit(0);
    }
    // Wait until the child's temporary file holds some bytes, then kill it.
    bool sawTemporary = false;
    // The loop ends when the temporary file has bytes or the child has finished by itself.
    // value_or(0) covers a file that was renamed between the listing and the size query.
    for (;;) {
        auto names = fs::contentsOfDirectory(dir.path());
        if (names) {
            for (const auto &name : *names) {
                if (name != "state.plist" && fs::fileSize(dir.file(name)).value_or(0) > 0)
                    sawTemporary = true;
            }
        }
        // With WNOHANG, waitpid answers 0 at once while the child is still running, so the polling
        // goes on.
        int status = 0;
        if (sawTemporary || waitpid(child, &status, WNOHANG) == child)
            break;
    }
    // The report keeps which way the run went, because the check at the end is weaker when the
    // temporary file was never seen.
    RecordProperty("sawTemporary", sawTemporary ? "yes" : "no");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    Error error;
    auto value = readPropertyList(file, &error);
    ASSERT_TRUE(value) << error;
    // A missing or unreadable number becomes 0, which neither branch below accepts.
    int64_t generation = value->find("generation")->asInt().value_or(0);
    if (sawTemporary)
        EXPECT_EQ(generation, 1) << "the half-written file replaced the old one";
    else
        EXPECT_TRUE(generation == 1 || generation == 2);
}

TEST(PropertyList, NumberAccessorsConvertBetweenKinds)
{
    // Fractions are cut toward zero, so -2.75 gives -2, and 1e300 is held at the largest int64_t
    // instead of overflowing. Numbers other than zero are true. Text is not parsed: "12" has no
    // number value.
    struct Case {
        PlistValue value;
        std::optional<int64_t> asInt;
        std::optional<bool> asBool;
        std::optional<double> asDouble;
    } cases[] = {
        {PlistValue(true), 1, true, 1.0},
        {PlistValue(false), 0, false, 0.0},
        {PlistValue(7), 7, true, 7.0},
        {PlistValue(-2.75), -2, true, -2.75},
        {PlistValue(1e300), std::numeric_limits<int64_t>::max(), true, 1e300},
        {PlistValue("12"), std::nullopt, std::nullopt, std::nullopt},
        {PlistValue(PlistArray{}), std::nullopt, std::nullopt, std::nullopt},
        {PlistValue(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].value.asInt(), cases[i].asInt) << "case " << i;
        EXPECT_EQ(cases[i].value.asBool(), cases[i].asBool) << "case " << i;
        EXPECT_EQ(cases[i].value.asDouble(), cases[i].asDouble) << "case " << i;
    }
    PlistValue dict(PlistDict{{"k", "v"}});
    ASSERT_TRUE(dict.find("k"));
    EXPECT_EQ(*dict.find("k")->asString(), "v");
    // find answers a null pointer for a missing key and also for a value that is not a dictionary;
    // asString does the same for a number. Callers have to test the pointer before using it.
    EXPECT_EQ(dict.find("missing"), nullptr);
    EXPECT_EQ(PlistValue("x").find("k"), nullptr);
    EXPECT_EQ(PlistValue(1).asString(), nullptr);
}

} // namespace
