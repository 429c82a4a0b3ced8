/*
 * Checks the balanced tree and the position map declared in the two included headers. In the tree
 * a node's key is a length and its base is the sum of the keys before it. In the map an entry is
 * kept as its distance from the one before, so an edit can move all later entries together. Both
 * are put through random edits beside a simple model, with their structure checked after each
 * step, and tables of small cases pin down the searches and the edges of a replaced range.
 */
#include <buffer/indexed_map.h>
#include <oak/basic_tree.h>
#include <gtest/gtest.h>
#include <random>

namespace
{
	typedef oak::basic_tree_t<size_t, int> tree_t;

	// Orders a position against a node's base and ignores the node's key, so a match means that a
	// node starts exactly there.
	int comp_start (size_t pos, size_t base, size_t)  { return pos < base ? -1 : (pos == base ? 0 : 1); }

	// Keys and values in order, with each node's base checked against the
	// running sum.
	std::vector<std::pair<size_t, int>> contents (tree_t const& tree)
	{
		std::vector<std::pair<size_t, int>> res;
		size_t sum = 0;
		for(auto it = tree.begin(); it != tree.end(); ++it)
		{
			EXPECT_EQ(sum, it.base());
			// The base is compared before the node's own key is added, since it covers only the
			// nodes in front.
			sum += it->key;
			res.emplace_back(it->key, it->value);
		}
		EXPECT_EQ(sum, tree.total());
		return res;
	}

	template <typename T>
	std::vector<ssize_t> positions (ng::indexed_map_t<T> const& map)
	{
		std::vector<ssize_t> res;
		for(auto it = map.begin(); it != map.end(); ++it)
			res.push_back(it->first);
		return res;
	}
}

TEST(BasicTree, RandomEditsAgreeWithAVectorModel)
{
	std::mt19937 rng(20261214);
	tree_t tree;
	std::vector<std::pair<size_t, int>> model;

	for(int step = 0; step < 4000; ++step)
	{
		// Six in ten steps insert, three erase and one changes a key, so the tree grows while the
		// other operations still meet many shapes.
		size_t const op = rng() % 10;
		if(op < 6 || model.empty())
		{
			size_t const index = rng() % (model.size() + 1);
			// Keys are at least 1, so no two nodes share a base.
			size_t const key = 1 + rng() % 50;
			// Find the node by walking, so the test does not rely on searches.
			auto before = tree.begin();
			for(size_t i = 0; i < index; ++i)
				++before;
			// The new node goes in front of the given one, and at the end when index equals the
			// model's size.
			auto it = tree.insert(before, key, step);
			model.insert(model.begin() + index, { key, step });

			size_t base = 0;
			for(size_t i = 0; i < index; ++i)
				base += model[i].first;
			ASSERT_EQ(base, it.base()) << "the new node's base";
		}
		else if(op < 9)
		{
			size_t const index = rng() % model.size();
			auto it = tree.begin();
			for(size_t i = 0; i < index; ++i)
				++it;
			tree.erase(it);
			model.erase(model.begin() + index);
		}
		else
		{
			size_t const index = rng() % model.size();
			auto it = tree.begin();
			for(size_t i = 0; i < index; ++i)
				++it;
			it->key = 1 + rng() % 50;
			// The key was written directly into the node, so the sums kept by the tree are out of
			// date until this call. Without it the bases of later nodes and the total would be
			// wrong.
			tree.update_key(it);
			model[index].first = it->key;
		}

		ASSERT_TRUE(tree.structural_integrity()) << "after step " << step;
		ASSERT_EQ(model.size(), tree.size());
		ASSERT_EQ(model, contents(tree)) << "after step " << step;
	}
}

TEST(BasicTree, SearchesByBase)
{
	tree_t tree;
	for(size_t len : { 3, 4, 5 }) // chunks at 0, 3 and 7
		tree.insert(tree.end(), len, int(len));

	// Here -1 stands for the end. Position 2 lies inside the first chunk, so both searches give
	// the node at 3. Position 3 is a base itself: lower_bound stops on it and upper_bound goes on
	// to 7.
	struct { size_t pos; int lower; int upper; } const cases[] = {
		{ 0,  3, 4 },
		{ 2,  4, 4 },
		{ 3,  4, 5 },
		{ 7,  5, -1 },
		{ 12, -1, -1 },
	};
	for(auto const& c : cases)
	{
		auto lower = tree.lower_bound(c.pos, &comp_start), upper = tree.upper_bound(c.pos, &comp_start);
		EXPECT_EQ(c.lower, lower == tree.end() ? -1 : lower->value) << c.pos;
		EXPECT_EQ(c.upper, upper == tree.end() ? -1 : upper->value) << c.pos;
	}
	EXPECT_EQ(4, tree.find(3, &comp_start)->value);
	// Position 4 lies inside the chunk that starts at 3, but find wants an exact base.
	EXPECT_EQ(tree.end(), tree.find(4, &comp_start));
}

TEST(BasicTree, IteratorsStepBothWaysAndFromTheEnd)
{
	tree_t tree;
	for(int i = 1; i <= 5; ++i)
		tree.insert(tree.end(), i, i);
	auto it = tree.end();
	--it;
	EXPECT_EQ(5, it->value);
	// The keys 1 to 5 add up to 15, so the last node starts at 15 - 5 = 10 and the one before it
	// at 6.
	EXPECT_EQ(10u, it.base());
	--it;
	EXPECT_EQ(4, it->value);
	EXPECT_EQ(6u, it.base());
	++it;
	++it;
	EXPECT_EQ(tree.end(), it);
}

TEST(BasicTreeDeathTest, DereferencingTheEndFails)
{
	tree_t tree;
	EXPECT_DEATH((void)tree.end()->value, "ASSERTION FAILURE: \\*this != _tree->end\\(\\)");
}

TEST(BasicTree, MillionNodesAreDisposedWithoutRecursion)
{
	// Held by pointer so that the test decides when the tree is destroyed, after its total and
	// structure have been checked.
	auto tree = std::make_unique<tree_t>();
	for(int i = 0; i < 1000000; ++i)
		tree->insert(tree->end(), 1, i);
	EXPECT_EQ(1000000u, tree->total());
	EXPECT_TRUE(tree->structural_integrity());
	tree.reset(); // would overflow the stack if disposal recursed
}

TEST(IndexedMap, ReplaceBindsTheEntryAtTheEndLeftOrRight)
{
	// Entries strictly inside the range go. Bound right, the entry at from goes too and the one at
	// to moves to the end of the new text: 8 becomes 5 + 1 = 6 in the first row. Bound left, the
	// entry at from stays and the one at to goes. Later entries shift by the change in length, so
	// 6 becomes 13 in the last row.
	struct { std::vector<ssize_t> entries; ssize_t from, to; size_t length; bool bindRight; std::vector<ssize_t> expected; } const cases[] = {
		{ { 2, 5, 8 }, 5, 8, 1, true,  { 2, 6 } },
		{ { 2, 5, 8 }, 5, 8, 1, false, { 2, 5 } },
		{ { 2, 5, 8 }, 5, 5, 3, true,  { 2, 8, 11 } },     // insertion: entry at from moves
		{ { 2, 5, 8 }, 5, 5, 3, false, { 2, 5, 11 } },     // insertion: entry at from stays
		{ { 2, 5, 8 }, 3, 5, 0, true,  { 2, 3, 6 } },      // deletion: entry at to moves to from
		{ { 2, 5, 8 }, 3, 5, 0, false, { 2, 6 } },
		{ { 2, 5, 8 }, 0, 10, 4, true, { } },
		{ { -1, 0, 4 }, 0, 4, 0, true, { -1, 0 } },
		{ { -1, 0, 4 }, 0, 4, 0, false, { -1, 0 } },
		{ { 1, 2, 3, 4, 5, 6 }, 2, 5, 10, true, { 1, 12, 13 } },
	};
	for(auto const& c : cases)
	{
		ng::indexed_map_t<int> map;
		for(auto pos : c.entries)
			map.set(pos, int(pos));
		map.replace(c.from, c.to, c.length, c.bindRight);
		EXPECT_EQ(c.expected, positions(map)) << "[" << c.from << ", " << c.to << ") by " << c.length << (c.bindRight ? " bound right" : " bound left");
		EXPECT_TRUE(map.structural_integrity());
	}
}

TEST(IndexedMap, SetKeepsOtherPositions)
{
	ng::indexed_map_t<std::string> map;
	// Set out of order to show that the map sorts by position. The second value for 7 replaces the
	// first, which leaves three entries.
	map.set(10, "ten");
	map.set(4, "four");
	map.set(7, "seven");
	map.set(7, "SEVEN");
	EXPECT_EQ((std::vector<ssize_t>{ 4, 7, 10 }), positions(map));
	EXPECT_EQ("SEVEN", map.find(7)->second);
	EXPECT_EQ(3u, map.size());
	EXPECT_EQ(map.end(), map.find(8));
	EXPECT_EQ(10, map.lower_bound(8)->first);
	EXPECT_EQ(10, map.upper_bound(7)->first);
	EXPECT_EQ(7, map.lower_bound(7)->first);
}

TEST(IndexedMap, EntriesBeforeTheStart)
{
	ng::indexed_map_t<bool> map;
	map.set(-1, true);
	map.set(0, true);
	EXPECT_EQ((std::vector<ssize_t>{ -1, 0 }), positions(map));
	auto it = map.begin();
	// The first entry's delta is its position, -1. The second is stored as its distance from that,
	// 0 - (-1) = 1.
	EXPECT_EQ(-1, it.base().node()->key.delta);
	++it;
	EXPECT_EQ(1, it.base().node()->key.delta);
}

TEST(IndexedMap, RemoveAndNth)
{
	ng::indexed_map_t<int> map;
	for(ssize_t pos : { 3, 6, 9, 12 })
		map.set(pos, int(pos));
	map.remove(5); // no entry there: nothing changes
	EXPECT_EQ((std::vector<ssize_t>{ 3, 6, 9, 12 }), positions(map));
	map.remove(6);
	EXPECT_EQ((std::vector<ssize_t>{ 3, 9, 12 }), positions(map));
	EXPECT_EQ(9, map.nth(1)->first);
	// An index past the last entry gives the end, and the end's own index is the number of
	// entries.
	EXPECT_EQ(map.end(), map.nth(3));
	EXPECT_EQ(3u, map.end().index());
	EXPECT_EQ(2u, map.find(12).index());
	// The range is half open, so 3 and 9 go and the entry at 12 stays.
	map.remove(map.begin(), map.find(12));
	EXPECT_EQ((std::vector<ssize_t>{ 12 }), positions(map));
}

TEST(IndexedMap, RandomEditsAgreeWithAnOrderedModel)
{
	std::mt19937 rng(5);
	ng::indexed_map_t<int> map;
	std::map<ssize_t, int> model;
	for(int step = 0; step < 3000; ++step)
	{
		int const op = rng() % 4;
		// Positions run from -1 to 198. The cast comes before the subtraction, since an unsigned 0
		// minus 1 would wrap around.
		ssize_t const pos = ssize_t(rng() % 200) - 1;
		if(op == 0 || op == 1)
		{
			map.set(pos, step);
			model[pos] = step;
		}
		else if(op == 2)
		{
			map.remove(pos);
			model.erase(pos);
		}
		else
		{
			// An edit can't begin before the text, so from is raised to 0, while entries at -1
			// still occur and must stay put.
			ssize_t const from = std::max<ssize_t>(0, pos), to = from + rng() % 20;
			size_t const length = rng() % 20;
			bool const bindRight = rng() % 2;
			std::map<ssize_t, int> next;
			// The same rule as in the table above, written out plainly. A second map is filled
			// because keys can't be changed in place. Entries matching neither branch are dropped.
			// With from 5, to 8, length 1 and bound right, 8 becomes 8 + 1 - 3 = 6.
			for(auto const& [p, v] : model)
			{
				if(p < from || (p == from && !bindRight))
					next[p] = v;
				else if(p > to || (p == to && bindRight))
					next[p + ssize_t(length) - (to - from)] = v;
			}
			model.swap(next);
			map.replace(from, to, length, bindRight);
		}

		ASSERT_TRUE(map.structural_integrity()) << "after step " << step;
		std::vector<std::pair<ssize_t, int>> actual;
		for(auto it = map.begin(); it != map.end(); ++it)
			actual.emplace_back(it->first, it->second);
		std::vector<std::pair<ssize_t, int>> const expected(model.begin(), model.end());
		ASSERT_EQ(expected, actual) << "after step " << step;
	}
}
