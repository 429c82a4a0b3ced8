/*
 * Writes property-list files into a temporary folder, loads them and compares the resulting trees,
 * for XML as well as binary input. XML bodies are wrapped by a small helper, while binary files
 * come from Python's plistlib, so that the reader is checked against an independent writer. A file
 * that cannot be read, has a root other than a dictionary or holds unacceptable text gives an
 * empty dictionary, never a partial one. The last test skips files and converts libplist nodes
 * directly.
 */
#include "TempFolder.h"
#include <plist/load.h>
#include <plist/ascii.h>
#include "PlistPrinter.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace
{
	using plist::value_t;
	using plist::dict_t;
	using plist::list_t;

	std::string const kHeader =
		"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
		"<plist version=\"1.0\">\n";

	// The body must be a single root element. Tests for truncated input use kHeader directly,
	// since this helper always adds the closing tag.
	std::string xml (std::string const& body)
	{
		return kHeader + body + "\n</plist>\n";
	}

	// Runs a Python script that writes property-list files with plistlib;
	// the script gets the folder as its first argument.
	void run_plistlib (TempFolder const& folder, std::string const& script)
	{
		// Raises no error by itself if Python fails; the exit status of the command below is what
		// shows it. The quotes keep paths with spaces in one argument.
		std::string const path = folder.write("make.py", "import plistlib, sys, datetime\nfolder = sys.argv[1]\n" + script);
		std::string const command = "/usr/bin/python3 '" + path + "' '" + folder.file("") + "'";
		// A failed ASSERT leaves only this helper, so the calling test runs on and will usually
		// report failed loads as well.
		ASSERT_EQ(std::system(command.c_str()), 0) << command;
	}

	// Sets the process's time zone for the life of the object, so a reader
	// that used local time would show it.
	struct time_zone_t
	{
		// The old value is copied before setenv, which may invalidate the pointer from getenv. TZ
		// belongs to the whole process, so nothing else may depend on local time while the object
		// lives.
		time_zone_t (char const* zone)
		{
			if(char const* old = getenv("TZ"))
				_old = old;
			setenv("TZ", zone, 1);
			// Makes the C library take up the new TZ at once, as some of its time functions need
			// not reread the variable themselves.
			tzset();
		}

		~time_zone_t ()
		{
			if(_old.empty())
					unsetenv("TZ");
			else	setenv("TZ", _old.c_str(), 1);
			tzset();
		}

	private:
		std::string _old;
	};
}

TEST(PlistLoadFile, FailuresGiveAnEmptyDictionary)
{
	TempFolder folder;
	EXPECT_TRUE(plist::load_file(folder.file("missing.plist")).empty());
	EXPECT_TRUE(plist::load_file(folder.write("empty.plist", "")).empty());
	// This file and the next are well-formed property lists; they are refused only for their root
	// type.
	EXPECT_TRUE(plist::load_file(folder.write("array.plist", xml("<array><string>a</string></array>"))).empty());
	EXPECT_TRUE(plist::load_file(folder.write("string.plist", xml("<string>a</string>"))).empty());
	EXPECT_TRUE(plist::load_file(folder.write("garbage.plist", "this is not a property list at all")).empty());
	// Skips xml() so that the string, the dictionary and the plist element all stay open. The pair
	// read before the cut must not show up in the result.
	EXPECT_TRUE(plist::load_file(folder.write("cut.plist", kHeader + "<dict><key>a</key><string>b")).empty());
	EXPECT_TRUE(plist::load_file(folder.file("")).empty()); // a folder
}

TEST(PlistLoadFile, ScalarsAndNestedContainers)
{
	TempFolder folder;
	std::string const path = folder.write("values.plist", xml(
		"<dict>\n"
		"  <key>name</key><string>C</string>\n"
		"  <key>text</key><string>caf\xC3\xA9 &amp; &lt;tag&gt;</string>\n"
		"  <key>yes</key><true/>\n"
		"  <key>no</key><false/>\n"
		"  <key>small</key><integer>42</integer>\n"
		"  <key>data</key><data>AQID</data>\n"
		"  <key>fileTypes</key><array><string>c</string><string>h</string></array>\n"
		"  <key>settings</key><dict><key>foreground</key><string>#FFFFFF</string></dict>\n"
		"  <key>empty</key><dict/>\n"
		"</dict>"));

	// Entities arrive decoded, and the base64 text AQID becomes the bytes 1, 2, 3. An empty
	// dictionary stays as a value instead of being dropped.
	dict_t const expected{
		{ "name",      value_t(std::string("C")) },
		{ "text",      value_t(std::string("caf\xC3\xA9 & <tag>")) },
		{ "yes",       value_t(true) },
		{ "no",        value_t(false) },
		{ "small",     value_t(int32_t(42)) },
		{ "data",      value_t(plist::data_t{ 1, 2, 3 }) },
		{ "fileTypes", value_t(list_t{ value_t(std::string("c")), value_t(std::string("h")) }) },
		{ "settings",  value_t(dict_t{ { "foreground", value_t(std::string("#FFFFFF")) } }) },
		{ "empty",     value_t(dict_t()) },
	};
	EXPECT_EQ(plist::load_file(path), expected) << plist::write_ascii(value_t(plist::load_file(path)));
}

// Integers that fit in 32 signed bits become int32_t; others keep their 64-bit pattern as
// uint64_t. So -2147483649 reads as 2^64 - 2147483649 = 18446744071562067967, and a caller cannot
// tell it from that large positive number. Reals are cut towards zero and then follow the same
// rule.
TEST(PlistLoadFile, IntegersOutsideTheIntRangeBecomeUInt64WithTheSameBits)
{
	TempFolder folder;
	std::string const path = folder.write("numbers.plist", xml(
		"<dict>\n"
		"  <key>max</key><integer>2147483647</integer>\n"
		"  <key>above</key><integer>2147483648</integer>\n"
		"  <key>minusOne</key><integer>-1</integer>\n"
		"  <key>min</key><integer>-2147483648</integer>\n"
		"  <key>below</key><integer>-2147483649</integer>\n"
		"  <key>real</key><real>2.75</real>\n"
		"  <key>negativeReal</key><real>-2.75</real>\n"
		"  <key>bigReal</key><real>1e30</real>\n"
		"</dict>"));

	dict_t const plist = plist::load_file(path);
	// Stops here if the load failed, because at() throws on a missing key.
	ASSERT_EQ(plist.size(), 8u);
	EXPECT_EQ(plist.at("max"),          value_t(int32_t(2147483647)));
	EXPECT_EQ(plist.at("above"),        value_t(uint64_t(2147483648ULL)));
	EXPECT_EQ(plist.at("minusOne"),     value_t(int32_t(-1)));
	EXPECT_EQ(plist.at("min"),          value_t(int32_t(INT32_MIN)));
	EXPECT_EQ(plist.at("below"),        value_t(uint64_t(18446744071562067967ULL)));
	EXPECT_EQ(plist.at("real"),         value_t(int32_t(2)));
	EXPECT_EQ(plist.at("negativeReal"), value_t(int32_t(-2)));
	// 1e30 exceeds the 64-bit range and is clamped to INT64_MAX, which is too large for int32_t
	// and so ends as uint64_t.
	EXPECT_EQ(plist.at("bigReal"),      value_t(uint64_t(INT64_MAX)));
}

TEST(PlistLoadFile, InvalidUTF8RefusesTheWholeFile)
{
	TempFolder folder;
	// The byte C3 opens a two-byte sequence, but 28 is no continuation byte. The valid entry "a"
	// is lost along with the bad one.
	EXPECT_TRUE(plist::load_file(folder.write("value.plist", xml("<dict><key>a</key><string>ok</string><key>b</key><string>bad \xC3\x28 byte</string></dict>"))).empty());
	EXPECT_TRUE(plist::load_file(folder.write("key.plist", xml("<dict><key>bad\xFF</key><string>x</string></dict>"))).empty());
	// ED A0 80 would encode a surrogate, which UTF-8 forbids. It sits in a dictionary inside an
	// array, so the check has to reach nested values.
	EXPECT_TRUE(plist::load_file(folder.write("nested.plist", xml("<dict><key>a</key><array><dict><key>b</key><string>\xED\xA0\x80</string></dict></array></dict>"))).empty());

	// Binary files keep one-byte strings as they are; patch such strings to
	// hold bytes that are no UTF-8.
	run_plistlib(folder,
		"def patched(name, value, old, new):\n"
		"    data = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)\n"
		"    assert data.count(old) == 1\n"
		"    open(folder + '/' + name, 'wb').write(data.replace(old, new))\n"
		"patched('binvalue.plist', {'a': 'ok', 'b': 'MARKER'}, b'MARKER', b'\\xc3(RKER')\n"
		"patched('binkey.plist', {'MARKER': 'x'}, b'MARKER', b'MARK\\xff\\xfe')\n"
		"patched('bingood.plist', {'a': 'ok', 'b': 'MARKER'}, b'MARKER', b'MARKED')\n");
	// Each replacement has six bytes like MARKER, because a binary property list stores lengths
	// and offsets that a different size would break.
	EXPECT_TRUE(plist::load_file(folder.file("binvalue.plist")).empty());
	EXPECT_TRUE(plist::load_file(folder.file("binkey.plist")).empty());
	// Shows that patching alone does no harm: the same edit with valid bytes loads, so the two
	// failures above come from the text.
	EXPECT_EQ(plist::load_file(folder.file("bingood.plist")), (dict_t{ { "a", value_t(std::string("ok")) }, { "b", value_t(std::string("MARKED")) } }));

	// The same files with valid text load.
	EXPECT_EQ(plist::load_file(folder.write("good.plist", xml("<dict><key>a</key><string>ok</string><key>b</key><string>caf\xC3\xA9</string></dict>"))).size(), 2u);
}

TEST(PlistLoadFile, KeysHoldingNulRefuseTheWholeFileInsteadOfEndingTheProcess)
{
	// libplist aborts when asked for the text of a key with a NUL inside;
	// such a file (one a server or a sender could craft) gives an empty
	// dictionary instead. A string value with NUL still loads.
	TempFolder folder;
	// Binary is used because XML cannot carry a NUL character. The keys cover plain ASCII,
	// non-ASCII text, which plistlib stores as UTF-16, and a dictionary inside a list.
	run_plistlib(folder,
		"def dump(name, value):\n"
		"    open(folder + '/' + name, 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))\n"
		"dump('ascii.plist', {'a\\x00b': 'x', 'c': 'y'})\n"
		"dump('utf16.plist', {'caf\\u00e9\\x00': 'x'})\n"
		"dump('nested.plist', {'list': [1, {'in\\x00ner': 2}]})\n"
		"dump('value.plist', {'k': 'a\\x00b'})\n");
	EXPECT_TRUE(plist::load_file(folder.file("ascii.plist")).empty());
	EXPECT_TRUE(plist::load_file(folder.file("utf16.plist")).empty());
	EXPECT_TRUE(plist::load_file(folder.file("nested.plist")).empty());
	// Checks just that the key survives; what the string holds after the NUL is left open.
	dict_t const withValue = plist::load_file(folder.file("value.plist"));
	EXPECT_EQ(withValue.size(), 1u);
	EXPECT_EQ(withValue.count("k"), 1u);
}

TEST(PlistLoadFile, BinaryFilesFromAnotherWriterReadTheSameAsXML)
{
	TempFolder folder;
	run_plistlib(folder,
		"value = {'name': 'Grammar', 'count': 7, 'big': 2**31, 'neg': -2**31 - 1, 'flag': True,\n"
		"         'blob': b'\\x00\\xff', 'list': ['a', 1, {'k': 'v'}],\n"
		"         'when': datetime.datetime(2012, 6, 30, 12, 5, 0)}\n"
		"with open(folder + '/bin.plist', 'wb') as f: plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)\n"
		"with open(folder + '/xml.plist', 'wb') as f: plistlib.dump(value, f, fmt=plistlib.FMT_XML)\n");

	dict_t const binary = plist::load_file(folder.file("bin.plist"));
	dict_t const fromXML = plist::load_file(folder.file("xml.plist"));
	EXPECT_EQ(binary, fromXML);

	// Comparing the two loads is not enough, as both could be empty or wrong in the same way. The
	// cast on 0xFF avoids a narrowing error in the braces where char is signed.
	dict_t const expected{
		{ "name",  value_t(std::string("Grammar")) },
		{ "count", value_t(int32_t(7)) },
		{ "big",   value_t(uint64_t(2147483648ULL)) },
		{ "neg",   value_t(uint64_t(18446744071562067967ULL)) },
		{ "flag",  value_t(true) },
		{ "blob",  value_t(plist::data_t{ 0, char(0xFF) }) },
		{ "list",  value_t(list_t{ value_t(std::string("a")), value_t(int32_t(1)), value_t(dict_t{ { "k", value_t(std::string("v")) } }) }) },
		{ "when",  value_t(oak::date_t(362750700.0)) },
	};
	EXPECT_EQ(binary, expected) << plist::write_ascii(value_t(binary));
}

TEST(PlistLoadFile, DatesAreAbsoluteWhateverTheLocalTimeZone)
{
	TempFolder folder;
	std::string const path = folder.write("date.plist", xml("<dict><key>when</key><date>2012-06-30T12:05:00Z</date></dict>"));

	// In POSIX notation the sign is reversed: JST-9 lies nine hours ahead of UTC. Read as local
	// time, 12:05 would come out 14400 seconds too late under EST5EDT, which has summer time in
	// June, and 32400 too early under JST-9.
	for(char const* zone : { "UTC0", "EST5EDT", "JST-9" })
	{
		// Needs a name, since an unnamed temporary would restore the old zone before the file is
		// loaded.
		time_zone_t const tz(zone);
		dict_t const plist = plist::load_file(path);
		ASSERT_EQ(plist.count("when"), 1u) << zone;
		EXPECT_EQ(plist.at("when"), value_t(oak::date_t(362750700.0))) << zone;
	}
}

TEST(PlistLoadFile, NodesWithoutAValueAlternativeStayFalse)
{
	TempFolder folder;
	run_plistlib(folder,
		"value = {'uid': plistlib.UID(5), 'list': [plistlib.UID(1), 'x']}\n"
		"with open(folder + '/uid.plist', 'wb') as f: plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)\n");

	dict_t const plist = plist::load_file(folder.file("uid.plist"));
	// A UID has no counterpart in value_t, so its slot keeps the default false. The key and the
	// list position remain, and "x" is still the second element.
	dict_t const expected{
		{ "uid",  value_t(false) },
		{ "list", value_t(list_t{ value_t(false), value_t(std::string("x")) }) },
	};
	EXPECT_EQ(plist, expected);
}

TEST(PlistFromCF, RootRuleAndConversion)
{
	EXPECT_TRUE(plist::dict_from_cf(nullptr).empty());

	plist_t array = plist_new_array();
	// The array takes ownership of the new node, so the single plist_free on the container
	// releases both. The dictionary below works the same way.
	plist_array_append_item(array, plist_new_string("a"));
	EXPECT_TRUE(plist::dict_from_cf(array).empty());

	// Starts as an integer to show that the conversion replaces the alternative. Unlike
	// dict_from_cf, from_cf_value accepts a root that is no dictionary.
	value_t converted(int32_t(3));
	EXPECT_TRUE(plist::from_cf_value(array, converted));
	EXPECT_EQ(converted, value_t(list_t{ value_t(std::string("a")) }));
	// Converting does not consume the node: it was read twice above, and freeing it stays with the
	// caller.
	plist_free(array);

	plist_t dict = plist_new_dict();
	plist_dict_set_item(dict, "n", plist_new_uint(5));
	plist_dict_set_item(dict, "s", plist_new_string("text"));
	dict_t const expected{ { "n", value_t(int32_t(5)) }, { "s", value_t(std::string("text")) } };
	EXPECT_EQ(plist::dict_from_cf(dict), expected);
	plist_free(dict);
}
