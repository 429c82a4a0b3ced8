/*
 * Builds small lists of bundle items from property-list text, installs them as the index and
 * checks which items the queries return and in which order. The installed list is state shared by
 * the whole process, so the fixture empties it before and after each test, and a test must install
 * its items before it can expect to find them. Results are often compared as names in order,
 * because rank comes first and, among equal ranks, the item later in the list comes first. Several
 * queries are repeated with other arguments so that different lookup routes must agree. The last
 * tests cover observers, who are told around each replacement, and queries from several threads.
 */
#include "Items.h"
#include <bundles/index.h>
#include <oak/no_string.h>
#include <thread>

using bundles::item_ptr;

namespace
{
	// Matches an item whatever its selector is, so tests that are not about scopes can leave
	// ranking out: the items tie and come back in reverse list order.
	scope::context_t const kWildcard(scope::any_scope());

	// Each test starts from an empty index.
	struct BundleIndex : testing::Test
	{
		// The index outlives a test, so items left by an earlier one would otherwise show up in
		// the next one's queries.
		void SetUp () override    { bundles::install_index({}); }
		void TearDown () override { bundles::install_index({}); }
	};
}

TEST_F(BundleIndex, SettingsRankBySelectorAndEqualRanksComeLastAddedFirst)
{
	// Both items define tabSize but with different values, so a returned value also tells which
	// item it came from.
	item_ptr const withSelector    = make_item("{ name = WithSelector; scope = 'source.c'; settings = { tabSize = 4; }; }");
	item_ptr const withoutSelector = make_item("{ name = WithoutSelector; settings = { tabSize = 8; }; }");
	bundles::install_index({ withSelector, withoutSelector });

	// Matches the selector of the first item exactly. The second item has no selector, so it
	// matches too, but with rank 0.
	scope::context_t const sourceC("source.c");
	// With false as the last argument each match is kept and sorted by rank, so the item with the
	// selector leads although it comes first in the list.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldSettingName, "tabSize", sourceC, bundles::kItemTypeSettings, oak::uuid_t(), false)), (std::vector<std::string>{ "WithSelector", "WithoutSelector" }));
	// With true only the matches that share the best rank stay. Here that is one item; in the
	// wildcard query below both tie, so both stay.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldSettingName, "tabSize", sourceC, bundles::kItemTypeSettings, oak::uuid_t(), true)), (std::vector<std::string>{ "WithSelector" }));

	// With the wildcard context both rank 1.0: the one later in the list first.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldSettingName, "tabSize", kWildcard, bundles::kItemTypeSettings, oak::uuid_t(), true)), (std::vector<std::string>{ "WithoutSelector", "WithSelector" }));

	// Receives the item that supplied the value, so the caller can learn its origin as well.
	item_ptr match;
	EXPECT_EQ(bundles::setting_for_scope("tabSize", sourceC, &match), plist::value_t(int32_t(4)));
	EXPECT_EQ(match, withSelector);
	// The selector source.c does not match here, so the item without selector supplies 8. The out
	// pointer may be left off.
	EXPECT_EQ(bundles::setting_for_scope("tabSize", scope::context_t("text.plain")), plist::value_t(int32_t(8)));
}

TEST_F(BundleIndex, DeeperSelectorsRankHigher)
{
	// The list order is mixed on purpose: neither this order nor its reverse gives the expected
	// result, so only sorting by rank can pass.
	bundles::install_index({
		make_item("{ name = Source; scope = source; settings = { x = 1; }; }"),
		make_item("{ name = String; scope = 'source.c string'; settings = { x = 3; }; }"),
		make_item("{ name = Plain; settings = { x = 0; }; }"),
		make_item("{ name = SourceC; scope = 'source.c'; settings = { x = 2; }; }"),
		make_item("{ name = Other; scope = 'text.html'; settings = { x = 9; }; }"),
	});

	// Two nested scopes. 'source.c string' matches both levels, since string also covers
	// string.quoted, and so outranks 'source.c', which outranks source. Plain matches with rank 0,
	// and text.html does not match.
	scope::context_t const context("source.c string.quoted");
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldSettingName, "x", context)), (std::vector<std::string>{ "String", "SourceC", "Source", "Plain" }));
	// The value comes from the first item of the order above, String, which holds 3.
	EXPECT_EQ(bundles::setting_for_scope("x", context), plist::value_t(int32_t(3)));
}

TEST_F(BundleIndex, SettingLookupFallsThroughItemsWithoutTheKeyPath)
{
	// "settings" as an array names the setting but holds no value for it.
	item_ptr const namesOnly = make_item("{ name = NamesOnly; settings = ( tabSize ); }");
	item_ptr const holder = make_item("{ name = Holder; settings = { tabSize = 2; }; }");
	// Both items tie under the wildcard, and the later one is tried first. With namesOnly last,
	// the lookup meets it before holder and has to go on past it to find the 2.
	bundles::install_index({ holder, namesOnly });

	item_ptr match;
	EXPECT_EQ(bundles::setting_for_scope("tabSize", kWildcard, &match), plist::value_t(int32_t(2)));
	EXPECT_EQ(match, holder);

	// Filled beforehand to show that a failed lookup does not write to the out pointer. The lookup
	// itself returns a plist false, so a caller who must tell a missing setting from one stored as
	// false needs to look at the item, not the value.
	item_ptr untouched = namesOnly;
	EXPECT_EQ(bundles::setting_for_scope("missing", kWildcard, &untouched), plist::value_t(false));
	EXPECT_EQ(untouched, namesOnly);
}

TEST_F(BundleIndex, DisabledItemsAndBundlesAreLeftOut)
{
	item_ptr const disabledBundle = make_bundle("Off", "isDisabled = 1;");
	item_ptr const deletedBundle  = make_bundle("Gone", "isDeleted = 1;");
	item_ptr const enabledBundle  = make_bundle("On");
	// This item carries no flag of its own and is off only through its bundle, as is the next one.
	// The third is off through its own flag in an enabled bundle.
	item_ptr const inDisabled = make_item("{ name = InDisabled; tabTrigger = t; settings = { s = 1; }; }", bundles::kItemTypeSettings, disabledBundle);
	item_ptr const inDeleted  = make_item("{ name = InDeleted; tabTrigger = t; settings = { s = 1; }; }", bundles::kItemTypeSettings, deletedBundle);
	item_ptr const disabled   = make_item("{ name = Disabled; tabTrigger = t; isDisabled = 1; settings = { s = 1; }; }", bundles::kItemTypeSettings, enabledBundle);
	item_ptr const enabled    = make_item("{ name = Enabled; tabTrigger = t; settings = { s = 1; }; }", bundles::kItemTypeSettings, enabledBundle);
	// The four items tie in rank, so the query that includes disabled ones returns them in the
	// reverse of this order: Enabled, Disabled, InDeleted, InDisabled.
	bundles::install_index({ disabledBundle, deletedBundle, enabledBundle, inDisabled, inDeleted, disabled, enabled });

	// Field index path (indexed field, any bundle).
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldTabTrigger, "t")), (std::vector<std::string>{ "Enabled" }));
	// List path (a field without index, a bundle given).
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldName, "InDisabled")), (std::vector<std::string>{ }));
	// The bundle's UUID narrows the search to Disabled and Enabled, and the first then drops out
	// through its own flag.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldTabTrigger, "t", kWildcard, bundles::kItemTypeAny, enabledBundle->uuid())), (std::vector<std::string>{ "Enabled" }));
	// kFieldAny ignores the value, so the kind mask does the selecting. Without it the enabled
	// bundle, being an item too, would match as well.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldAny, "", kWildcard, bundles::kItemTypeSettings)), (std::vector<std::string>{ "Enabled" }));
	// Asking for disabled items finds them all.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldTabTrigger, "t", kWildcard, bundles::kItemTypeAny, oak::uuid_t(), false, true)), (std::vector<std::string>{ "Enabled", "Disabled", "InDeleted", "InDisabled" }));

	// is_disabled() takes the item together with its bundle, and counts deleted as disabled.
	EXPECT_TRUE(bundles::is_disabled(*inDisabled));
	EXPECT_TRUE(bundles::is_disabled(*inDeleted));
	EXPECT_TRUE(bundles::is_disabled(*disabled));
	EXPECT_FALSE(bundles::is_disabled(*enabled));
	EXPECT_EQ(bundles::setting_for_scope("s", kWildcard), plist::value_t(int32_t(1)));
}

TEST_F(BundleIndex, SemanticClassQueriesTakeDottedDescendants)
{
	// A query for a.b takes a.b itself and what follows it after a dot. In byte order '-' comes
	// just before '.' and '/' just after, so a.b-c sorts between a.b and a.b.c, while a.b/c and
	// a.bc sort behind them. A lookup over a sorted range must skip the first of these and stop
	// before the others.
	bundles::install_index({
		make_item("{ name = AB;    semanticClass = 'a.b'; }"),
		make_item("{ name = ABC;   semanticClass = 'a.b.c'; }"),
		make_item("{ name = ABc;   semanticClass = 'a.bc'; }"),
		make_item("{ name = ADash; semanticClass = 'a.b-c'; }"),
		make_item("{ name = ASlash; semanticClass = 'a.b/c'; }"),
		make_item("{ name = A;     semanticClass = 'a'; }"),
	});

	// ABC leads because it is later in the list and the two tie in rank.
	std::vector<std::string> const expected{ "ABC", "AB" };
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldSemanticClass, "a.b")), expected);                                              // field index
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldSemanticClass, "a.b", kWildcard, bundles::kItemTypeAny, oak::uuid_t(), false, true)), expected); // list
	// All six classes are either a or start with "a.", so they all match. The query for b finds
	// nothing because a class is matched from its first part, not from the middle.
	EXPECT_EQ(bundles::find_items(bundles::kFieldSemanticClass, "a").size(), 6u);
	EXPECT_TRUE(bundles::find_items(bundles::kFieldSemanticClass, "b").empty());
}

TEST_F(BundleIndex, KindMaskAndBundle)
{
	// The three items below share one scope name and differ in kind or bundle, so each query shows
	// the effect of one filter.
	item_ptr const b1 = make_bundle("B1");
	item_ptr const b2 = make_bundle("B2");
	bundles::install_index({
		b1, b2,
		make_item("{ name = Grammar1; scopeName = 'source.x'; }", bundles::kItemTypeGrammar, b1),
		make_item("{ name = Settings1; scopeName = 'source.x'; }", bundles::kItemTypeSettings, b1),
		make_item("{ name = Grammar2; scopeName = 'source.x'; }", bundles::kItemTypeGrammar, b2),
	});

	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldGrammarScope, "source.x", kWildcard, bundles::kItemTypeGrammar)), (std::vector<std::string>{ "Grammar2", "Grammar1" }));
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldGrammarScope, "source.x", kWildcard, bundles::kItemTypeGrammar, b1->uuid())), (std::vector<std::string>{ "Grammar1" }));
	// Kinds are bits and can be joined with |. Settings1 is later in the list than Grammar1 and
	// comes first.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldGrammarScope, "source.x", kWildcard, bundles::kItemTypeGrammar | bundles::kItemTypeSettings, b1->uuid())), (std::vector<std::string>{ "Settings1", "Grammar1" }));
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldAny, "", kWildcard, bundles::kItemTypeBundle)), (std::vector<std::string>{ "B2", "B1" }));
	// A bundle counts as belonging to itself, so filtering by its own UUID finds it.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldAny, "", kWildcard, bundles::kItemTypeBundle, b2->uuid())), (std::vector<std::string>{ "B2" }));
}

TEST_F(BundleIndex, QueryBeforeInstallLeavesTheFieldEmptyUntilTheNextInstall)
{
	// Asks for the field while the index is empty. If that empty answer were kept for the field,
	// the same query after the install below would miss the item.
	EXPECT_TRUE(bundles::find_items(bundles::kFieldTabTrigger, "t").empty());

	item_ptr const item = make_item("{ name = Later; tabTrigger = t; }");
	bundles::install_index({ item });
	EXPECT_EQ(bundles::find_items(bundles::kFieldTabTrigger, "t"), (std::vector<item_ptr>{ item }));

	// A new list replaces the old one, also in the field index.
	item_ptr const replacement = make_item("{ name = Replacement; tabTrigger = t; }");
	bundles::install_index({ replacement });
	EXPECT_EQ(bundles::find_items(bundles::kFieldTabTrigger, "t"), (std::vector<item_ptr>{ replacement }));
	// The replaced item is still alive here, held by the test, but the index no longer knows its
	// UUID.
	EXPECT_EQ(bundles::item_with_uuid(item->uuid()), item_ptr());
}

TEST_F(BundleIndex, MenusGiveFullNames)
{
	item_ptr const bundle = make_bundle("B");
	item_ptr const menu   = make_item("{ name = Sub; }", bundles::kItemTypeMenu, bundle);
	item_ptr const i1     = make_item("{ name = I1; }", bundles::kItemTypeSettings, bundle);
	item_ptr const i2     = make_item("{ name = I2; }", bundles::kItemTypeSettings, bundle);
	item_ptr const i3     = make_item("{ name = I3; }", bundles::kItemTypeSettings, bundle);
	item_ptr const other  = make_bundle("Other");
	// Belongs to Other, yet is listed in B's menu below.
	item_ptr const alien  = make_item("{ name = Alien; }", bundles::kItemTypeSettings, other);

	// Maps the UUID of a bundle or menu to its entries. B holds Sub and I1, and Sub holds I2,
	// which gives I2 the path "Sub » I2". I3 is left out.
	std::map<oak::uuid_t, std::vector<oak::uuid_t>> const menus{
		{ bundle->uuid(), { menu->uuid(), i1->uuid(), alien->uuid() } },
		{ menu->uuid(),   { i2->uuid(), menu->uuid() } }, // a menu that lists itself ends there
	};
	// The menus go in together with the items, since the full names are worked out from both.
	bundles::install_index({ bundle, menu, i1, i2, i3, other, alien }, menus);

	// An item directly in the bundle's menu gets no menu part before its name, only the bundle's
	// name after it.
	EXPECT_EQ(i1->full_name(), "I1 — B");
	EXPECT_EQ(i2->full_name(), "Sub » I2 — B");
	EXPECT_EQ(i3->full_name(), no_string);      // not in any menu
	EXPECT_EQ(alien->full_name(), no_string);   // in B's menu but not in B
	// The submenu is listed in B's menu, but as a menu it gets no full name itself.
	EXPECT_EQ(menu->full_name(), no_string);
}

TEST_F(BundleIndex, EmptyPointersAreReportedAndNeverInstalled)
{
	item_ptr const item = make_item("{ name = Real; tabTrigger = t; }");
	// The false return reports the empty pointers but does not mean that nothing happened: the
	// checks below find the real item installed.
	EXPECT_FALSE(bundles::install_index({ item, item_ptr(), item_ptr() }));
	EXPECT_EQ(bundles::item_with_uuid(item->uuid()), item);
	EXPECT_EQ(bundles::find_items(bundles::kFieldTabTrigger, "t"), (std::vector<item_ptr>{ item }));
	// One match and not three, so the empty pointers take no place in the list either.
	EXPECT_EQ(bundles::find_items(bundles::kFieldAny, "").size(), 1u);
	// An unknown UUID gives an empty pointer, which callers have to test for.
	EXPECT_EQ(bundles::item_with_uuid(oak::uuid_t().generate()), item_ptr());

	EXPECT_TRUE(bundles::install_index({ item }));
}

TEST_F(BundleIndex, ItemWithUUIDFindsTheFirst)
{
	// The items are built directly because make_item() gives each one a fresh UUID, and this test
	// needs two with the same. A lookup by UUID takes the first in the list, whereas a query lists
	// later items first.
	oak::uuid_t const shared = oak::uuid_t().generate();
	auto first = std::make_shared<bundles::item_t>(shared, item_ptr(), bundles::kItemTypeSettings);
	auto second = std::make_shared<bundles::item_t>(shared, item_ptr(), bundles::kItemTypeSettings);
	bundles::install_index({ first, second });
	EXPECT_EQ(bundles::item_with_uuid(shared), first);
}

TEST_F(BundleIndex, ProxiesStandForTheirSemanticClass)
{
	// The content is a list of choices parted by "||", with blanks, tabs and line breaks around
	// them ignored. The first choice that finds something wins: none.such finds nothing, a.b finds
	// Target1 and its descendant Target2, and so a.c is not used and Later stays out.
	item_ptr const proxy   = make_item("{ name = Proxy; tabTrigger = go; content = '  none.such ||  a.b \t\n|| a.c'; }", bundles::kItemTypeProxy);
	item_ptr const target1 = make_item("{ name = Target1; semanticClass = 'a.b'; }");
	item_ptr const target2 = make_item("{ name = Target2; semanticClass = 'a.b.x'; }");
	item_ptr const later   = make_item("{ name = Later; semanticClass = 'a.c'; }");
	// Its content names its own semantic class, so resolving it without a stop would go round
	// forever.
	item_ptr const loop    = make_item("{ name = Loop; tabTrigger = loop; semanticClass = self; content = self; }", bundles::kItemTypeProxy);
	item_ptr const empty   = make_item("{ name = Empty; tabTrigger = empty; }", bundles::kItemTypeProxy);
	bundles::install_index({ proxy, target1, target2, later, loop, empty });

	// The targets take the proxy's place in the result, though neither has the tab trigger that
	// was asked for.
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldTabTrigger, "go")), (std::vector<std::string>{ "Target2", "Target1" }));
	EXPECT_EQ(names_of(bundles::find_items(bundles::kFieldTabTrigger, "go", kWildcard, bundles::kItemTypeAny, oak::uuid_t(), false, true)), (std::vector<std::string>{ "Target2", "Target1" }));
	// The kind mask applies to the items the proxy stands for as well.
	EXPECT_TRUE(bundles::find_items(bundles::kFieldTabTrigger, "go", kWildcard, bundles::kItemTypeProxy).empty());
	// A proxy whose content leads back to itself, and one without content, give nothing.
	EXPECT_TRUE(bundles::find_items(bundles::kFieldTabTrigger, "loop").empty());
	EXPECT_TRUE(bundles::find_items(bundles::kFieldTabTrigger, "empty").empty());
}

namespace
{
	// Notes at each call whether the watched item can be found, which shows on which side of the
	// replacement the call comes. It queries the index from inside the callbacks, so
	// install_index() must allow queries while it notifies.
	struct recorder_t : bundles::callback_t
	{
		explicit recorder_t (oak::uuid_t const& watched) : watched(watched) { }
		void before_index_change () override { events.push_back(bundles::item_with_uuid(watched) ? "before: present" : "before: absent"); }
		void after_index_change () override  { events.push_back(bundles::item_with_uuid(watched) ? "after: present" : "after: absent"); }
		oak::uuid_t watched;
		std::vector<std::string> events;
	};
}

TEST_F(BundleIndex, ObserversAreToldAroundTheReplacement)
{
	item_ptr const item = make_item("{ name = Watched; }");
	recorder_t recorder(item->uuid());
	// The index keeps a pointer to this local object, and the fixture installs once more after the
	// test body. The recorder must therefore be removed before the body ends.
	bundles::add_observer(&recorder);

	// Two installs give four events: the item is absent then present around the first, and present
	// then absent around the second.
	bundles::install_index({ item });
	bundles::install_index({});
	EXPECT_EQ(recorder.events, (std::vector<std::string>{ "before: absent", "after: present", "before: present", "after: absent" }));

	bundles::remove_observer(&recorder);
	bundles::install_index({ item });
	// The third install ran after the removal, so the count stays at four.
	EXPECT_EQ(recorder.events.size(), 4u);
}

TEST_F(BundleIndex, ObserverRegistrationErrorsEndTheProcess)
{
	// The braces matter: with round brackets this line would declare a function instead of an
	// object.
	recorder_t recorder{ oak::uuid_t() };
	// The statement runs in a child process, so its registration is not seen in this one. The
	// expected text is a regular expression for the asserted source expression, so rewording that
	// assertion, or renaming _callbacks, means changing it here.
	EXPECT_DEATH({
		bundles::add_observer(&recorder);
		bundles::add_observer(&recorder);
	}, "ASSERTION FAILURE: std::find\\(_callbacks.begin\\(\\), _callbacks.end\\(\\), callback\\) == _callbacks.end\\(\\)");
	// The recorder was registered only in the child process above, so here it is unknown and
	// removing it fails the assertion.
	EXPECT_DEATH(bundles::remove_observer(&recorder), "ASSERTION FAILURE: std::find\\(_callbacks.begin\\(\\), _callbacks.end\\(\\), callback\\) != _callbacks.end\\(\\)");
}

TEST_F(BundleIndex, ConcurrentQueriesThroughTheFieldIndex)
{
	std::vector<item_ptr> items;
	for(int i = 0; i < 200; ++i)
		items.push_back(make_item("{ name = Item" + std::to_string(i) + "; tabTrigger = t" + std::to_string(i % 10) + "; semanticClass = 'c." + std::to_string(i % 7) + "'; settings = { s" + std::to_string(i % 5) + " = " + std::to_string(i) + "; }; }"));
	// Nothing queries the new index before the threads start, so the first use of each of the
	// three fields happens under concurrency.
	bundles::install_index(items);

	// Sized before the threads start and with one slot for each, so they write without a lock and
	// the vector does not move under them.
	std::vector<size_t> counts(8);
	std::vector<std::thread> threads;
	for(size_t i = 0; i < counts.size(); ++i)
	{
		// The index i is captured by value because the loop goes on changing it while the thread
		// runs.
		threads.emplace_back([&counts, i]{
			size_t n = 0;
			for(int round = 0; round < 20; ++round)
			{
				n += bundles::find_items(bundles::kFieldTabTrigger, "t3").size();
				n += bundles::find_items(bundles::kFieldSemanticClass, "c").size();
				n += bundles::find_items(bundles::kFieldSettingName, "s2").size();
			}
			counts[i] = n;
		});
	}
	// The counts may be read only after the joins. Destroying a thread that was not joined would
	// also end the process.
	for(auto& thread : threads)
		thread.join();

	// Of 200 items, 20 have trigger t3 (i % 10 is 3), all 200 have a class below c, and 40 set s2
	// (i % 5 is 2). That makes 260 a round and 5200 over 20 rounds.
	for(size_t count : counts)
		EXPECT_EQ(count, 20u * (20 + 200 + 40));
}
