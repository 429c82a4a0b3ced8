/*
 * Checks a single bundle item apart from the index: how it reads its fields from a property list,
 * how it answers a query and how it loads its list from files. Items are mostly made from text
 * through the helpers, where assign_plist() both stores the list and fills the fields. Values of
 * the wrong type count as absent and are not converted. The file tests give an item paths instead;
 * the list is then built at the first request and kept, also when several threads ask at once.
 */
#include "Items.h"
#include <plist/ascii.h>
#include <oak/no_string.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using bundles::item_t;
using bundles::item_ptr;

TEST(BundleItem, FieldsReadFromThePropertyList)
{
	item_ptr const item = make_item(
		"{ name = 'C Settings'; scope = 'source.c'; keyEquivalent = '^x'; tabTrigger = for; semanticClass = 'a.b';"
		"  contentMatch = x; firstLineMatch = '^#!'; scopeName = 'source.c'; injectionSelector = 'L:source';"
		"  fileTypes = ( c, h, 3 ); draggedFileExtensions = ( png );"
		"  settings = { foreground = x; background = y; };"
		"  unknown = ignored; uuid = '6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11'; }");

	EXPECT_EQ(item->name(), "C Settings");
	// The 3 in the text is a number and is dropped, since only text elements count.
	EXPECT_EQ(item->values_for_field(bundles::kFieldGrammarExtension), (std::vector<std::string>{ "c", "h" }));
	EXPECT_EQ(item->values_for_field(bundles::kFieldDropExtension), (std::vector<std::string>{ "png" }));
	// For settings the field's values are the keys of the dictionary, in sorted order and not in
	// the order of the text.
	EXPECT_EQ(item->values_for_field(bundles::kFieldSettingName), (std::vector<std::string>{ "background", "foreground" }));
	EXPECT_EQ(item->value_for_field(bundles::kFieldKeyEquivalent), "^x");
	EXPECT_EQ(item->value_for_field(bundles::kFieldTabTrigger), "for");
	EXPECT_EQ(item->value_for_field(bundles::kFieldSemanticClass), "a.b");
	EXPECT_EQ(item->value_for_field(bundles::kFieldContentMatch), "x");
	EXPECT_EQ(item->value_for_field(bundles::kFieldGrammarFirstLineMatch), "^#!");
	EXPECT_EQ(item->value_for_field(bundles::kFieldGrammarScope), "source.c");
	EXPECT_EQ(item->value_for_field(bundles::kFieldGrammarInjectionSelector), "L:source");

	// The selector is no field; unknown keys and "uuid" are not read.
	EXPECT_TRUE(item->values_for_field(bundles::kFieldScopeSelector).empty());
	EXPECT_EQ(item->scope_selector().to_string(), "source.c");
	// A field that was not read answers with no_string.
	EXPECT_EQ(item->value_for_field("unknown"), no_string);
	// The item keeps the UUID it was constructed with; the one in the list does not become a
	// field.
	EXPECT_EQ(item->value_for_field(bundles::kFieldUUID), no_string);
	// The full name comes from the menus of an installed index, and this item is in none.
	EXPECT_EQ(item->full_name(), no_string);
}

TEST(BundleItem, WrongTypesAreIgnored)
{
	// In an array the elements of the wrong type are skipped and the rest stay in order: (
	// tabSize, 4, spell ) gives tabSize and spell. A bare string where a list belongs is not taken
	// as a list of one. The settings may be a dictionary or an array of names.
	struct { char const* plist; char const* field; std::vector<std::string> values; } const cases[] = {
		{ "{ name = 12; }",                         "name",      { } },
		{ "{ fileTypes = c; }",                     "fileTypes", { } },
		{ "{ fileTypes = ( c, ( h ), { a = b; } ); }", "fileTypes", { "c" } },
		{ "{ settings = ( tabSize, 4, spell ); }",  "settings",  { "tabSize", "spell" } },
		{ "{ settings = tabSize; }",                "settings",  { } },
		{ "{ tabTrigger = ( x ); }",                "tabTrigger", { } },
	};
	for(auto const& c : cases)
		EXPECT_EQ(make_item(c.plist)->values_for_field(c.field), c.values) << c.plist;

	// A name that is missing or no text is replaced by "untitled", so name() still has something
	// to show.
	EXPECT_EQ(make_item("{ name = 12; }")->name(), "untitled");
	EXPECT_EQ(make_item("{ scope = ( source ); }")->scope_selector().to_string(), "");
	EXPECT_EQ(make_item("{ }", bundles::kItemTypeMenuItemSeparator)->name(), "~");
	// A separator is called "~" even if its list gives another name.
	EXPECT_EQ(make_item("{ name = x; }", bundles::kItemTypeMenuItemSeparator)->name(), "~");
}

TEST(BundleItem, Flags)
{
	// A flag may be written as a number, as :true or as the text yes. The text '0' and an array
	// count as false. The three flags are independent: the third row is deleted and hidden but not
	// disabled.
	struct { char const* plist; bool disabled, deleted, hidden; } const cases[] = {
		{ "{ }",                                                      false, false, false },
		{ "{ isDisabled = 1; }",                                      true,  false, false },
		{ "{ isDisabled = 0; isDeleted = :true; hideFromUser = yes; }", false, true, true },
		{ "{ isDisabled = '0'; hideFromUser = ( 1 ); }",              false, false, false },
	};
	for(auto const& c : cases)
	{
		item_ptr const item = make_item(c.plist);
		EXPECT_EQ(item->disabled(), c.disabled) << c.plist;
		EXPECT_EQ(item->deleted(), c.deleted) << c.plist;
		EXPECT_EQ(item->hidden(), c.hidden) << c.plist;
		EXPECT_FALSE(item->local());
	}
}

TEST(BundleItem, DeltasAreNotRead)
{
	// Built by hand because make_item() drops the result of assign_plist(), which is checked here.
	auto item = std::make_shared<item_t>(oak::uuid_t().generate(), item_ptr(), bundles::kItemTypeSettings);
	ASSERT_TRUE(item->assign_plist(dict_from_text("{ name = Base; tabTrigger = t; }")));

	// A delta holds only changes, so its values must not replace the fields. False reports that
	// they were not read, and the checks below find the old name and trigger.
	EXPECT_FALSE(item->assign_plist(dict_from_text("{ isDelta = 1; name = Delta; }")));
	EXPECT_EQ(item->name(), "Base");
	EXPECT_EQ(item->value_for_field(bundles::kFieldTabTrigger), "t");
	EXPECT_EQ(item->property_list().count("isDelta"), 1u); // the list itself is kept

	// The value of isDelta decides, not its presence: with 0 the list is read as a full one. That
	// clears the fields first, so the trigger, which this list lacks, is gone.
	EXPECT_TRUE(item->assign_plist(dict_from_text("{ isDelta = 0; name = NotDelta; }")));
	EXPECT_EQ(item->name(), "NotDelta");
	EXPECT_EQ(item->value_for_field(bundles::kFieldTabTrigger), no_string); // fields were reset

	// Without the flag only the property list changes.
	EXPECT_TRUE(item->assign_plist(dict_from_text("{ name = Other; }"), false));
	// The fields and the stored list now disagree: name() still gives NotDelta while the list says
	// Other. Code that passes false has to reckon with this.
	EXPECT_EQ(item->name(), "NotDelta");
	EXPECT_EQ(item->property_list(), dict_from_text("{ name = Other; }"));
}

TEST(BundleItem, RequiredBundles)
{
	// An entry counts only if it is a dictionary with both a name and a readable UUID. Of the six,
	// that leaves First and Nil. The dashes are accepted as a way to write the nil UUID.
	item_ptr const item = make_item(
		"{ require = ("
		"    { name = First;  uuid = '6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11'; },"
		"    { name = NoUUID; },"
		"    { name = BadUUID; uuid = xyz; },"
		"    { uuid = '6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A12'; },"
		"    NotADictionary,"
		"    { name = Nil; uuid = '------------------------------------'; },"
		"  ); }");

	auto const& required = item->required_bundles();
	// An assertion and not an expectation, since the lines below index into the list and would
	// read past a shorter one.
	ASSERT_EQ(required.size(), 2u);
	EXPECT_EQ(required[0].name, "First");
	EXPECT_EQ(required[0].uuid, oak::uuid_t("6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11"));
	EXPECT_EQ(required[1].name, "Nil");
	EXPECT_FALSE(bool(required[1].uuid));
}

TEST(BundleItem, BundleUUID)
{
	item_ptr const bundle = make_bundle("B");
	item_ptr const child = make_item("{ }", bundles::kItemTypeGrammar, bundle);
	item_ptr const orphan = make_item("{ }", bundles::kItemTypeGrammar);

	// A bundle has itself as its bundle, a child has its parent, and an item without a parent has
	// the nil UUID.
	EXPECT_EQ(bundle->bundle_uuid(), bundle->uuid());
	EXPECT_EQ(child->bundle_uuid(), bundle->uuid());
	EXPECT_EQ(child->parent_item(), bundle);
	EXPECT_FALSE(bool(orphan->bundle_uuid()));
	EXPECT_EQ(orphan->kind(), bundles::kItemTypeGrammar);
}

TEST(BundleItem, MatchesQuery)
{
	item_ptr const bundle = make_bundle("B");
	item_ptr const item = make_item("{ semanticClass = 'a.b.c'; scope = 'source.c'; }", bundles::kItemTypeSettings, bundle);
	scope::context_t const wildcard(scope::any_scope());
	scope::context_t const sourceC("source.c string");
	// As the bundle argument, nil means that the bundle does not matter.
	oak::uuid_t const nil;

	// "a.b." fails because a query must end where a part of the class ends, and here the next
	// character is c, not a dot. The item has no tab trigger, so that row fails too, while
	// kFieldAny matches whatever the value.
	struct { char const* field; char const* value; bool matches; } const fields[] = {
		{ bundles::kFieldSemanticClass, "a.b.c", true },
		{ bundles::kFieldSemanticClass, "a.b",   true },
		{ bundles::kFieldSemanticClass, "a",     true },
		{ bundles::kFieldSemanticClass, "a.bc",  false },
		{ bundles::kFieldSemanticClass, "a.b.",  false },
		{ bundles::kFieldSemanticClass, "b",     false },
		{ bundles::kFieldTabTrigger,    "a.b",   false },
		{ bundles::kFieldAny,           "ignored", true },
	};
	for(auto const& f : fields)
	{
		// An arbitrary start value that shows whether the call writes to the rank.
		double rank = 7.0;
		EXPECT_EQ(item->matches_query(f.field, f.value, wildcard, bundles::kItemTypeAny, nil, &rank), f.matches) << f.value;
		EXPECT_EQ(rank, 7.0); // the wildcard context leaves the rank alone
	}

	// Prefix matching belongs to semantic classes only.
	item_ptr const trigger = make_item("{ tabTrigger = 'a.b'; }");
	// The rank pointer may be null when the caller wants only yes or no.
	EXPECT_FALSE(trigger->matches_query(bundles::kFieldTabTrigger, "a", wildcard, bundles::kItemTypeAny, nil, nullptr));

	double rank = 0;
	EXPECT_TRUE(item->matches_query(bundles::kFieldAny, "", sourceC, bundles::kItemTypeAny, nil, &rank));
	EXPECT_DOUBLE_EQ(rank, 0.375); // the selector's rank: the two parts of source.c weigh 1/8 and 1/4
	double selectorRank = 0;
	ASSERT_TRUE(scope::selector_t("source.c").matches(sourceC, &selectorRank));
	// Compared exactly: the item hands on the selector's own rank without scaling it.
	EXPECT_EQ(rank, selectorRank);

	EXPECT_FALSE(item->matches_query(bundles::kFieldAny, "", scope::context_t("text.plain"), bundles::kItemTypeAny, nil, &rank));

	// Kind mask and bundle.
	EXPECT_TRUE(item->matches_query(bundles::kFieldAny, "", wildcard, bundles::kItemTypeSettings | bundles::kItemTypeGrammar, nil, nullptr));
	EXPECT_FALSE(item->matches_query(bundles::kFieldAny, "", wildcard, bundles::kItemTypeGrammar, nil, nullptr));
	EXPECT_TRUE(item->matches_query(bundles::kFieldAny, "", wildcard, bundles::kItemTypeAny, bundle->uuid(), nullptr));
	// The item's bundle has a different UUID from this fresh one, so the bundle filter alone makes
	// the match fail.
	EXPECT_FALSE(item->matches_query(bundles::kFieldAny, "", wildcard, bundles::kItemTypeAny, oak::uuid_t().generate(), nullptr));

	// An item without selector matches every real context with rank 0.
	item_ptr const plain = make_item("{ }");
	// A start value other than 0, so that the check below proves 0 was written. With a real
	// context the rank is set, unlike with the wildcard.
	rank = 5;
	EXPECT_TRUE(plain->matches_query(bundles::kFieldAny, "", sourceC, bundles::kItemTypeAny, nil, &rank));
	EXPECT_EQ(rank, 0.0);
}

namespace
{
	// A temporary directory that lives as long as the object and is removed with all its files.
	struct folder_t
	{
		folder_t ()
		{
			// mkdtemp() writes the chosen name over the six X characters, so they must come last
			// and the string must be writable.
			std::string pattern = (std::filesystem::temp_directory_path() / "bundles-test-XXXXXX").string();
			EXPECT_NE(mkdtemp(pattern.data()), nullptr);
			path = pattern;
		}
		// The overload with an error code does not throw, so a failed removal cannot throw out of
		// the destructor.
		~folder_t () { std::error_code ec; std::filesystem::remove_all(path, ec); }

		std::string write (std::string const& name, std::string const& contents) const
		{
			// Opening the stream replaces what the file held before. The temporary stream is
			// destroyed at the end of the statement, so the text is written out before the path is
			// returned.
			std::ofstream(path + "/" + name) << contents;
			return path + "/" + name;
		}

		std::string path;
	};

	std::string xml (std::string const& body)
	{
		return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
	}
}

TEST(BundleItem, PropertyListFromFiles)
{
	folder_t folder;
	std::string const base = folder.write("base.plist", xml("<dict><key>name</key><string>Base</string><key>fileTypes</key><array><string>c</string></array></dict>"));
	// The changes are keyed by path. "fileTypes.h" adds h to the array fileTypes, which turns ( c
	// ) into ( c, h ); the value x does not show up in the result.
	std::string const delta = folder.write("delta.plist", xml("<dict><key>isDelta</key><true/><key>changed</key><dict><key>fileTypes.h</key><string>x</string></dict></dict>"));

	// With neither an assigned list nor paths the list is empty.
	item_t none(oak::uuid_t().generate(), item_ptr(), bundles::kItemTypeGrammar);
	EXPECT_TRUE(none.property_list().empty());

	item_t one(oak::uuid_t().generate(), item_ptr(), bundles::kItemTypeGrammar);
	one.set_paths({ base });
	EXPECT_EQ(one.property_list(), dict_from_text("{ name = Base; fileTypes = ( c ); }"));

	item_t merged(oak::uuid_t().generate(), item_ptr(), bundles::kItemTypeGrammar);
	// The delta comes before the base it changes. The merged list checked below no longer contains
	// isDelta or changed.
	merged.set_paths({ delta, base });
	EXPECT_EQ(merged.paths(), (std::vector<std::string>{ delta, base }));
	EXPECT_EQ(merged.property_list(), dict_from_text("{ name = Base; fileTypes = ( c, h ); }"));

	// Loaded once: a later change of the file is not seen.
	folder.write("base.plist", xml("<dict><key>name</key><string>Changed</string></dict>"));
	// This item read the file above, before it was rewritten, and keeps that result.
	EXPECT_EQ(one.property_list(), dict_from_text("{ name = Base; fileTypes = ( c ); }"));

	// An assigned list wins over the files.
	item_t assigned(oak::uuid_t().generate(), item_ptr(), bundles::kItemTypeGrammar);
	assigned.set_paths({ base });
	assigned.assign_plist(dict_from_text("{ name = Assigned; }"));
	EXPECT_EQ(assigned.property_list(), dict_from_text("{ name = Assigned; }"));
}

TEST(BundleItem, PropertyListIsBuiltOnceAcrossThreads)
{
	folder_t folder;
	std::string const base = folder.write("base.plist", xml("<dict><key>name</key><string>Base</string></dict>"));
	item_t item(oak::uuid_t().generate(), item_ptr(), bundles::kItemTypeGrammar);
	// Sets only the paths. The list is still unread when the threads start, so they compete to be
	// the first to load it.
	item.set_paths({ base });

	// Holds addresses and not copies: equal addresses prove that the threads were given one and
	// the same dictionary.
	std::vector<plist::dict_t const*> seen(8);
	std::vector<std::thread> threads;
	for(size_t i = 0; i < seen.size(); ++i)
		threads.emplace_back([&, i]{ seen[i] = &item.property_list(); });
	for(auto& thread : threads)
		thread.join();

	for(auto const* dict : seen)
	{
		EXPECT_EQ(dict, seen.front());
		// Guards against a thread being given the dictionary before it was filled.
		EXPECT_EQ(dict->count("name"), 1u);
	}
}
