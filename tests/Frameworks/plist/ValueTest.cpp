/*
 * Pins down the variant that holds property-list values: which alternative it contains, how it
 * compares and copies, and how it converts to a requested type. The conversion tests use tables
 * that pair each input with a success flag and the expected target, since a failed conversion has
 * its own rule for what it leaves behind. Key-path lookup builds on this by walking nested
 * dictionaries and then converting what it finds. The last test covers the UTF-8 check on its own.
 */
#include <plist/value.h>
#include "PlistPrinter.h"
#include <gtest/gtest.h>

namespace
{
	using plist::value_t;
	using plist::dict_t;
	using plist::list_t;

	// The explicit std::string matters: a bare char const* converts to bool by a built-in
	// conversion, which C++ prefers to the user-defined one to std::string.
	value_t str (char const* text) { return value_t(std::string(text)); }
}

// The kind constants must keep the order of the variant's alternatives, because which() returns a
// plain index. PrintTo switches on the same numbers, so a reordering on one side would make it ask
// for the wrong type.
TEST(PlistValue, DefaultHoldsFalseAndAlternativesKeepTheirIndex)
{
	EXPECT_EQ(value_t().which(), plist::kBool);
	EXPECT_EQ(value_t(), value_t(false));

	EXPECT_EQ(value_t(int32_t(1)).which(), plist::kInt);
	EXPECT_EQ(value_t(uint64_t(1)).which(), plist::kUInt64);
	EXPECT_EQ(str("x").which(), plist::kString);
	EXPECT_EQ(value_t(plist::data_t{ 1, 2 }).which(), plist::kData);
	EXPECT_EQ(value_t(oak::date_t(5)).which(), plist::kDate);
	EXPECT_EQ(value_t(list_t()).which(), plist::kArray);
	EXPECT_EQ(value_t(dict_t()).which(), plist::kDictionary);
}

TEST(PlistValue, EqualityNeedsTheSameAlternativeAndContents)
{
	// Equal numbers in different alternatives are unequal. The integer type a reader chooses is
	// therefore part of the value, and expectations elsewhere must name it.
	EXPECT_NE(value_t(int32_t(1)), value_t(uint64_t(1)));
	EXPECT_NE(value_t(true), value_t(int32_t(1)));
	EXPECT_EQ(value_t(oak::date_t(1.5)), value_t(oak::date_t(1.5)));
	EXPECT_NE(value_t(oak::date_t(1.5)), value_t(oak::date_t(2.5)));
	EXPECT_EQ(value_t(list_t{ str("a"), value_t(int32_t(2)) }), value_t(list_t{ str("a"), value_t(int32_t(2)) }));
	EXPECT_NE(value_t(list_t{ str("a") }), value_t(list_t{ str("a"), str("a") }));
	EXPECT_EQ(value_t(dict_t{ { "a", str("x") } }), value_t(dict_t{ { "a", str("x") } }));
	EXPECT_NE(value_t(dict_t{ { "a", str("x") } }), value_t(dict_t{ { "b", str("x") } }));
	EXPECT_NE(value_t(dict_t{ { "a", str("x") } }), value_t(dict_t{ { "a", str("y") } }));
}

TEST(PlistValue, CopiesAreIndependentTrees)
{
	value_t original(dict_t{ { "list", value_t(list_t{ str("a") }) } });
	value_t copy = original;
	// Changes the nested list in place, so a tree shared between the two values would show two
	// elements in the original as well.
	boost::get<list_t>(boost::get<dict_t>(copy)["list"]).push_back(str("b"));
	EXPECT_EQ(boost::get<list_t>(boost::get<dict_t>(original)["list"]).size(), 1u);
	EXPECT_EQ(boost::get<list_t>(boost::get<dict_t>(copy)["list"]).size(), 2u);
}

TEST(PlistValue, DictionaryKeysIterateByteWise)
{
	dict_t dict{ { "b", value_t() }, { "B", value_t() }, { "a", value_t() }, { "\xC3\xA9", value_t() }, { "10", value_t() }, { "9", value_t() } };
	std::vector<std::string> keys;
	for(auto const& pair : dict)
		keys.push_back(pair.first);
	// The order follows bytes, not numbers or letters: "10" precedes "9" because '1' is 0x31 and
	// '9' is 0x39, and C3 comes last as bytes compare unsigned. The extra parentheses keep the
	// commas in the braces from splitting the macro's arguments.
	EXPECT_EQ(keys, (std::vector<std::string>{ "10", "9", "B", "a", "b", "\xC3\xA9" }));
}

TEST(PlistConvert, ToBool)
{
	// Among strings, "0" alone is false here; "" and "00" are true. In 1 << 40 the low 32 bits are
	// zero, so a detour through int32_t would wrongly give false.
	struct { value_t value; bool converts; bool result; } const cases[] = {
		{ value_t(true),                 true,  true  },
		{ value_t(false),                true,  false },
		{ value_t(int32_t(5)),           true,  true  },
		{ value_t(int32_t(0)),           true,  false },
		{ value_t(uint64_t(1) << 40),    true,  true  },
		{ value_t(uint64_t(0)),          true,  false },
		{ str("yes"),                    true,  true  },
		{ str(""),                       true,  true  },
		{ str("0"),                      true,  false },
		{ str("00"),                     true,  true  },
		{ value_t(plist::data_t{ 1 }),   false, false },
		{ value_t(oak::date_t(1)),       false, false },
		{ value_t(list_t{ value_t(true) }), false, false },
		{ value_t(dict_t()),             false, false },
	};
	for(auto const& c : cases)
	{
		// For rows that fail, result is false, so res starts as true and has to stay true.
		bool res = !c.result; // a value the conversion must overwrite
		bool const untouched = res;
		EXPECT_EQ(plist::convert_to_helper_t<bool>::convert(c.value, res), c.converts) << plist::kind_t(c.value.which());
		EXPECT_EQ(res, c.converts ? c.result : untouched);
		// as_bool folds failure into false; a caller who must tell the two apart needs the
		// helper's return value.
		EXPECT_EQ(plist::as_bool(c.value), c.converts && c.result);
	}
}

TEST(PlistConvert, ToInt)
{
	// Strings are read with C prefixes: 0x10 is 16, and 010 is octal and gives 8. Text without a
	// number still succeeds with 0, so success does not prove that digits were there. The value 99
	// marks a target left alone.
	struct { value_t value; bool converts; int32_t result; } const cases[] = {
		{ value_t(true),                        true,  1 },
		{ value_t(false),                       true,  0 },
		{ value_t(int32_t(-7)),                 true,  -7 },
		{ value_t(uint64_t(2147483647)),        true,  2147483647 },
		{ str("42"),                            true,  42 },
		{ str("0x10"),                          true,  16 },
		{ str("010"),                           true,  8 },
		{ str("-3"),                            true,  -3 },
		{ str("abc"),                           true,  0 },
		{ value_t(plist::data_t()),             false, 99 },
		{ value_t(oak::date_t(3)),              false, 99 },
		{ value_t(list_t()),                    false, 99 },
		{ value_t(dict_t()),                    false, 99 },
	};
	for(auto const& c : cases)
	{
		int32_t res = 99;
		EXPECT_EQ(plist::convert_to_helper_t<int32_t>::convert(c.value, res), c.converts);
		EXPECT_EQ(res, c.result);
	}
}

// Unlike the other failures, this one does write to the target, so the return value must be
// checked before the number is used. 2^32 leaves 0, 2^31 becomes INT32_MIN and 0x100000005 leaves
// 5.
TEST(PlistConvert, OversizedUInt64ToIntFailsButStoresTheLowBits)
{
	int32_t res = 99;
	EXPECT_FALSE(plist::convert_to_helper_t<int32_t>::convert(value_t(uint64_t(4294967296ULL)), res));
	EXPECT_EQ(res, 0);

	EXPECT_FALSE(plist::convert_to_helper_t<int32_t>::convert(value_t(uint64_t(2147483648ULL)), res));
	EXPECT_EQ(res, INT32_MIN);

	EXPECT_FALSE(plist::convert_to_helper_t<int32_t>::convert(value_t(uint64_t(0x100000005ULL)), res));
	EXPECT_EQ(res, 5);
}

TEST(PlistConvert, ToString)
{
	// The largest uint64_t guards against formatting through a signed type, which would print -1.
	// Containers, bytes and dates have no string form here and leave the target as it was.
	struct { value_t value; bool converts; char const* result; } const cases[] = {
		{ value_t(true),                          true,  "1" },
		{ value_t(false),                         true,  "0" },
		{ value_t(int32_t(-12)),                  true,  "-12" },
		{ value_t(uint64_t(18446744073709551615ULL)), true, "18446744073709551615" },
		{ str("text"),                            true,  "text" },
		{ value_t(plist::data_t{ 'a' }),          false, "untouched" },
		{ value_t(oak::date_t(3)),                false, "untouched" },
		{ value_t(list_t{ str("a") }),            false, "untouched" },
		{ value_t(dict_t{ { "a", str("b") } }),   false, "untouched" },
	};
	for(auto const& c : cases)
	{
		std::string res = "untouched";
		EXPECT_EQ(plist::convert_to_helper_t<std::string>::convert(c.value, res), c.converts);
		EXPECT_EQ(res, c.result);
	}
}

TEST(PlistConvert, ToUUID)
{
	std::string const text = "6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11";
	oak::uuid_t res;
	ASSERT_TRUE(plist::convert_to_helper_t<oak::uuid_t>::convert(str(text.c_str()), res));
	EXPECT_EQ(res, oak::uuid_t(text));
	EXPECT_TRUE(bool(res));

	// Begins as a copy of a real UUID, so the reset is visible. Text made of dashes converts
	// successfully yet yields a UUID that tests false; success and a usable UUID are separate
	// questions.
	oak::uuid_t nil = res;
	EXPECT_TRUE(plist::convert_to_helper_t<oak::uuid_t>::convert(str("------------------------------------"), nil));
	EXPECT_FALSE(bool(nil));

	// Holds a real UUID to show that neither malformed text nor a wrong type clears the target.
	oak::uuid_t kept = res;
	EXPECT_FALSE(plist::convert_to_helper_t<oak::uuid_t>::convert(str("xyz"), kept));
	EXPECT_EQ(kept, res);
	EXPECT_FALSE(plist::convert_to_helper_t<oak::uuid_t>::convert(value_t(int32_t(1)), kept));
	EXPECT_EQ(kept, res);
}

TEST(PlistConvert, ContainersConvertOnlyToThemselvesOrToAValue)
{
	value_t const array(list_t{ str("a") });
	value_t const dict(dict_t{ { "k", str("v") } });

	list_t listRes;
	dict_t dictRes;
	EXPECT_TRUE(plist::convert_to_helper_t<list_t>::convert(array, listRes));
	EXPECT_EQ(listRes, boost::get<list_t>(array));
	EXPECT_FALSE(plist::convert_to_helper_t<dict_t>::convert(array, dictRes));
	EXPECT_TRUE(dictRes.empty());

	EXPECT_TRUE(plist::convert_to_helper_t<dict_t>::convert(dict, dictRes));
	EXPECT_EQ(dictRes, boost::get<dict_t>(dict));
	// Needed because the earlier conversion filled the list; otherwise the empty check could not
	// show that the failed one wrote nothing.
	listRes.clear();
	EXPECT_FALSE(plist::convert_to_helper_t<list_t>::convert(dict, listRes));
	EXPECT_TRUE(listRes.empty());
	// A scalar is not wrapped into a list with one element.
	EXPECT_FALSE(plist::convert_to_helper_t<list_t>::convert(str("a"), listRes));

	// Asking for value_t itself succeeds for whatever the source holds and copies it unchanged.
	// Key-path lookups with a value_t target depend on this.
	for(value_t const& v : { array, dict, str("s"), value_t(plist::data_t{ 1 }), value_t(oak::date_t(1)) })
	{
		value_t res;
		EXPECT_TRUE(plist::convert_to_helper_t<value_t>::convert(v, res));
		EXPECT_EQ(res, v);
	}
}

// get suits values whose type is already certain, because a failed conversion is fatal instead of
// being reported. EXPECT_DEATH runs its statement in a child process and matches the text against
// that process's stderr.
TEST(PlistGet, ConvertsOrEndsTheProcess)
{
	EXPECT_EQ(plist::get<int32_t>(str("0x10")), 16);
	EXPECT_EQ(plist::get<std::string>(value_t(int32_t(7))), "7");
	EXPECT_EQ(plist::get<list_t>(value_t(list_t{ str("a") })).size(), 1u);
	EXPECT_EQ(plist::get<dict_t>(value_t(dict_t{ { "a", str("b") } })).count("a"), 1u);

	EXPECT_DEATH(plist::get<std::string>(value_t(list_t())), "ASSERTION FAILURE: res");
	EXPECT_DEATH(plist::get<dict_t>(str("x")), "ASSERTION FAILURE: res");
}

TEST(PlistKeyPath, KeysWithDotsAreFoundAndTheShortestKeyWins)
{
	dict_t inner{ { "b", value_t(int32_t(2)) } };
	// The lookup tries "a" first and finds a dictionary, where "b" gives 2. The dotted key with 1
	// is reached only when no shorter key matches, as in onlyDotted.
	value_t const both(dict_t{ { "a.b", value_t(int32_t(1)) }, { "a", value_t(inner) } });
	value_t const onlyDotted(dict_t{ { "a.b", value_t(int32_t(1)) } });

	value_t res;
	ASSERT_TRUE(plist::get_key_path(both, "a.b", res));
	EXPECT_EQ(res, value_t(int32_t(2)));
	ASSERT_TRUE(plist::get_key_path(onlyDotted, "a.b", res));
	EXPECT_EQ(res, value_t(int32_t(1)));

	// No backtracking: once "a" is found, "a.b.c" is not looked for.
	value_t const noBacktrack(dict_t{ { "a", value_t(inner) }, { "a.b.c", value_t(int32_t(3)) } });
	// "a" leads to inner and "b" to the integer 2, which has no members, so the search ends there.
	EXPECT_FALSE(plist::get_key_path(noBacktrack, "a.b.c", res));

	// Longer keys are tried at inner levels too: below "x" there is no "y", so "y.z" is tried and
	// leads to "w".
	value_t const deep(dict_t{ { "x", value_t(dict_t{ { "y.z", value_t(dict_t{ { "w", str("found") } }) } }) } });
	std::string text;
	EXPECT_TRUE(plist::get_key_path(deep, "x.y.z.w", text));
	EXPECT_EQ(text, "found");
}

// A lookup can fail because a key is missing, because the path runs through a scalar or because
// the value found does not convert. In each case the target keeps its earlier content, so callers
// can fill in a default first.
TEST(PlistKeyPath, MissingKeysAndWrongTypesLeaveTheTargetUntouched)
{
	value_t const plist(dict_t{ { "a", value_t(dict_t{ { "b", str("x") } }) }, { "flag", str("0") }, { "uuid", str("6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11") } });

	value_t res(int32_t(9));
	EXPECT_FALSE(plist::get_key_path(plist, "a.c", res));
	EXPECT_EQ(res, value_t(int32_t(9)));

	ASSERT_TRUE(plist::get_key_path(plist, "a", res));
	EXPECT_EQ(res, value_t(dict_t{ { "b", str("x") } }));

	std::string text = "untouched";
	// The path exists, but its dictionary has no string form.
	EXPECT_FALSE(plist::get_key_path(plist, "a", text));
	EXPECT_EQ(text, "untouched");
	EXPECT_FALSE(plist::get_key_path(plist, "a.b.c", text)); // "x" is no dictionary
	EXPECT_EQ(text, "untouched");

	bool flag = true;
	// Success here means that the key was found and converted, not that the flag is set: the
	// string "0" gives false.
	EXPECT_TRUE(plist::get_key_path(plist, "flag", flag));
	EXPECT_FALSE(flag);

	oak::uuid_t uuid;
	EXPECT_TRUE(plist::get_key_path(plist, "uuid", uuid));
	EXPECT_EQ(uuid.to_s(), "6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11");

	EXPECT_FALSE(plist::get_key_path(str("not a dictionary"), "a", res));
	// The cast gives the null a type that selects the pointer overload, where a null dictionary
	// counts as nothing found.
	EXPECT_FALSE(plist::get_key_path(static_cast<value_t const*>(nullptr), "a", res));
	// Still the dictionary stored by the last successful lookup, so neither failure above touched
	// it.
	EXPECT_EQ(res, value_t(dict_t{ { "b", str("x") } }));
}

TEST(PlistKeyPath, SettingsPathWithTrailingName)
{
	dict_t const item{ { "settings", value_t(dict_t{ { "foreground", str("#000") }, { "", str("empty name") } }) } };
	value_t res;
	ASSERT_TRUE(plist::get_key_path(item, "settings.foreground", res));
	EXPECT_EQ(res, str("#000"));
	// A dot at the end asks for the empty key inside "settings", not for the settings dictionary
	// itself.
	ASSERT_TRUE(plist::get_key_path(item, "settings.", res));
	EXPECT_EQ(res, str("empty name"));
	EXPECT_FALSE(plist::get_key_path(item, "settings.background", res));
}

TEST(PlistUTF8, ValidityCheck)
{
	// EF BF BF is U+FFFF, a noncharacter that is still valid UTF-8. The limits are tight: C0 AF
	// would be a two-byte form of '/', ED A0 80 is U+D800, and F4 90 80 80 is U+110000, one past
	// the last code point.
	struct { char const* text; bool valid; } const cases[] = {
		{ "",                      true  },
		{ "plain",                 true  },
		{ "caf\xC3\xA9",           true  },
		{ "\xF0\x9F\x98\x80",      true  },
		{ "\xEF\xBF\xBF",          true  },
		{ "\xC3",                  false }, // cut short
		{ "\x80",                  false }, // stray continuation byte
		{ "\xC0\xAF",              false }, // overlong
		{ "\xED\xA0\x80",          false }, // surrogate
		{ "\xF4\x90\x80\x80",      false }, // above U+10FFFF
		{ "\xFF",                  false },
	};
	for(auto const& c : cases)
		EXPECT_EQ(plist::is_valid_utf8(c.text), c.valid) << c.text;
}
