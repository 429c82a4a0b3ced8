/*
 * Exercises how a stack of dictionaries is merged, where the front entry has the highest priority
 * and a dictionary with an "isDelta" key modifies what lies behind it. Inputs and expected results
 * are written as ASCII property lists, turned into dictionaries by one helper and compared as
 * whole trees. Key paths in "changed" and "deleted" are split at dots, with a backslash making a
 * dot part of the key.
 */
#include <plist/delta.h>
#include <plist/ascii.h>
#include "PlistPrinter.h"
#include <gtest/gtest.h>

namespace
{
	using plist::value_t;
	using plist::dict_t;
	using plist::list_t;

	// Uses EXPECT because ASSERT cannot return from a function with a result. Text whose root is
	// no dictionary gives an empty one, as the pointer form of boost::get returns null on another
	// type.
	dict_t read (char const* text)
	{
		bool success = false;
		value_t const value = plist::read_ascii(text, &success);
		EXPECT_TRUE(success) << text;
		dict_t const* dict = boost::get<dict_t>(&value);
		return dict ? *dict : dict_t();
	}
}

TEST(PlistDelta, KeyPathComponents)
{
	// A backslash takes the next character literally, so an escaped backslash leaves the following
	// dot as a separator. Empty components are kept, and a lone backslash at the end is dropped.
	struct { char const* path; std::vector<std::string> components; } const cases[] = {
		{ "",          { "" } },
		{ "a",         { "a" } },
		{ "a.b.c",     { "a", "b", "c" } },
		{ "a\\.b",     { "a.b" } },
		{ "a\\\\.b",   { "a\\", "b" } },
		{ "a.",        { "a", "" } },
		{ ".a",        { "", "a" } },
		{ "a\\",       { "a" } },
	};
	for(auto const& c : cases)
		EXPECT_EQ(plist::split_key_path(c.path), c.components) << c.path;
}

TEST(PlistDelta, StackOrder)
{
	dict_t const base  = read("{ name = Base; fileTypes = ( c ); }");
	dict_t const other = read("{ name = Other; }");
	dict_t const delta = read("{ isDelta = :true; changed = { name = Changed; }; deleted = ( fileTypes ); }");

	EXPECT_EQ(plist::merge_delta({ delta, base }), read("{ name = Changed; }"));
	// The first dictionary that is no delta ends the stack, so the entries behind base have no
	// effect.
	EXPECT_EQ(plist::merge_delta({ base, delta, other }), base);
	// Without a full dictionary to apply to, deltas give an empty result, even though this one has
	// changes of its own.
	EXPECT_EQ(plist::merge_delta({ delta }), dict_t());
	EXPECT_EQ(plist::merge_delta({ delta, delta }), dict_t());
	EXPECT_EQ(plist::merge_delta({}), dict_t());
	EXPECT_EQ(plist::merge_delta({ base }), base);

	// The value of "isDelta" does not matter, only that the key is there.
	dict_t const falseDelta = read("{ isDelta = 0; changed = { extra = 1; }; }");
	EXPECT_EQ(plist::merge_delta({ falseDelta, base }), read("{ name = Base; fileTypes = ( c ); extra = 1; }"));
}

TEST(PlistDelta, Changes)
{
	// Missing dictionaries on the path are created. When the path meets an array, the next
	// component is appended as a string, and both the value and any further components are
	// ignored.
	struct { char const* base; char const* changed; char const* expected; } const cases[] = {
		{ "{ }",                        "{ a.b.c = v; }",           "{ a = { b = { c = v; }; }; }" },
		{ "{ a = { x = 1; }; }",        "{ a.b = v; }",             "{ a = { x = 1; b = v; }; }" },
		{ "{ a = old; }",               "{ a = new; }",             "{ a = new; }" },
		{ "{ a = { b = old; }; }",      "{ a.b = ( 1, 2 ); }",      "{ a = { b = ( 1, 2 ); }; }" },
		{ "{ fileTypes = ( c ); }",     "{ fileTypes.txt = x; }",   "{ fileTypes = ( c, txt ); }" },
		{ "{ fileTypes = ( c ); }",     "{ fileTypes.txt.y = x; }", "{ fileTypes = ( c, txt ); }" },
		{ "{ }",                        "{ 'a\\.b' = v; }",         "{ 'a.b' = v; }" },
	};
	for(auto const& c : cases)
	{
		dict_t const plist = read((std::string("{ isDelta = 1; changed = ") + c.changed + "; }").c_str());
		// The local variable does not hide the namespace, because a name before :: is looked up
		// only among namespaces and types.
		EXPECT_EQ(plist::merge_delta({ plist, read(c.base) }), read(c.expected)) << c.changed;
	}
}

TEST(PlistDelta, ChangeThroughAScalarPrintsTheResultAndChangesNothing)
{
	dict_t const base = read("{ name = Text; other = 1; }");
	dict_t const delta = read("{ isDelta = 1; changed = { name.x = v; other = 2; }; }");

	testing::internal::CaptureStderr();
	dict_t const merged = plist::merge_delta({ delta, base });
	std::string const output = testing::internal::GetCapturedStderr();

	EXPECT_EQ(merged, read("{ name = Text; other = 2; }"));
	// The printed dictionary still has other = 1, while the merged result has 2: a failed path
	// does not stop the remaining changes.
	EXPECT_EQ(output, "error: unable to update key path ‘name.x’ for plist:\n{\tname = \"Text\";\n\tother = 1;\n}\n");
}

TEST(PlistDelta, Deletions)
{
	// Paths that lead nowhere are skipped without harm to the rest. Arrays are not searched, so
	// a.b leaves ( b ) alone, although a change can append to an array.
	struct { char const* base; char const* deleted; char const* expected; } const cases[] = {
		{ "{ a = 1; b = 2; }",                  "( a )",           "{ b = 2; }" },
		{ "{ a = { b = 1; c = 2; }; }",         "( a.b )",         "{ a = { c = 2; }; }" },
		{ "{ 'a.b' = 1; a = { b = 2; }; }",     "( 'a\\.b' )",     "{ a = { b = 2; }; }" },
		{ "{ a = 1; }",                         "( missing.x, a.y, 5, a.b.c )", "{ a = 1; }" },
		{ "{ a = ( b ); }",                     "( a.b )",         "{ a = ( b ); }" },
	};
	for(auto const& c : cases)
	{
		dict_t const delta = read((std::string("{ isDelta = 1; deleted = ") + c.deleted + "; }").c_str());
		EXPECT_EQ(plist::merge_delta({ delta, read(c.base) }), read(c.expected)) << c.deleted;
	}
}

TEST(PlistDelta, DeletedBeforeChanged)
{
	dict_t const base = read("{ a = 1; }");
	dict_t const delta = read("{ isDelta = 1; deleted = ( a ); changed = { a = 2; }; }");
	// In the opposite order the deletion would remove the new value and leave an empty dictionary.
	EXPECT_EQ(plist::merge_delta({ delta, base }), read("{ a = 2; }"));
}
