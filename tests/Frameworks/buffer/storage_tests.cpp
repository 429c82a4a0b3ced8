/*
 * Checks the storage that keeps text as a row of chunks, each a view of a stretch of a block,
 * which several chunks may share. The tests look at the chunk texts, blocks and offsets to see
 * when an insertion grows a chunk, starts a new one or splits one, and that erasing narrows views
 * without moving bytes. Random edits are compared with a plain string, and broken preconditions
 * are run in child processes.
 */
#include <storage/storage.h>
#include <gtest/gtest.h>
#include <random>

using ng::detail::storage_t;

namespace
{
	void insert (storage_t& storage, size_t pos, std::string const& str)
	{
		storage.insert(pos, str.data(), str.size());
	}

	// The chunk borders are visible in the result, which substr would hide.
	std::vector<std::string> texts (storage_t const& storage)
	{
		std::vector<std::string> res;
		for(auto const& chunk : storage.chunks())
			res.push_back(chunk.text);
		return res;
	}
}

TEST(Storage, TypingAtTheEndAppendsInPlace)
{
	// Each insertion lands right after a chunk that ends its block, and the block has room left,
	// so the one chunk grows.
	storage_t storage;
	insert(storage, 0, "a");
	insert(storage, 1, "b");
	insert(storage, 2, "c");
	EXPECT_EQ((std::vector<std::string>{ "abc" }), texts(storage));
	EXPECT_EQ(3u, storage.size());
}

TEST(Storage, SeventeenthByteStartsASecondChunk)
{
	storage_t storage;
	for(size_t i = 0; i < 16; ++i)
		insert(storage, i, std::string(1, 'a' + i));
	ASSERT_EQ(1u, storage.chunks().size()) << "16 bytes fit the first block of 1 + 15";
	insert(storage, 16, "q");
	auto chunks = storage.chunks();
	ASSERT_EQ(2u, chunks.size());
	EXPECT_EQ("abcdefghijklmnop", chunks[0].text);
	EXPECT_EQ("q", chunks[1].text);
	// The full block is not enlarged or moved. The 17th byte gets a block of its own.
	EXPECT_NE(chunks[0].block, chunks[1].block);
}

TEST(Storage, InsertingInsideAChunkSplitsItWithoutCopying)
{
	storage_t storage;
	insert(storage, 0, "abcd");
	// "ab" and "cd" remain views of the first block, at offsets 0 and 2, and X goes into a block
	// of its own between them.
	insert(storage, 2, "X");
	auto chunks = storage.chunks();
	ASSERT_EQ((std::vector<std::string>{ "ab", "X", "cd" }), texts(storage));
	EXPECT_EQ(chunks[0].block, chunks[2].block);
	EXPECT_EQ(0u, chunks[0].offset);
	EXPECT_EQ(2u, chunks[2].offset);
	EXPECT_EQ("abXcd", storage.substr(0, 5));
}

TEST(Storage, InsertingAtZeroAddsANewFirstChunk)
{
	storage_t storage;
	insert(storage, 0, "abc");
	// Nothing lies before position 0, so there is no chunk to append to, whatever room the old
	// block has.
	insert(storage, 0, "Z");
	EXPECT_EQ((std::vector<std::string>{ "Z", "abc" }), texts(storage));
}

TEST(Storage, OnlyAChunkThatEndsItsBlockTakesAppends)
{
	storage_t before;
	insert(before, 0, "abcd");
	insert(before, 2, "X");
	insert(before, 2, "Y"); // ab does not end its block: cd follows it there
	EXPECT_EQ((std::vector<std::string>{ "ab", "Y", "X", "cd" }), texts(before));

	storage_t after;
	insert(after, 0, "abcd");
	insert(after, 2, "X");
	insert(after, 3, "Y"); // X ends its block, which has room
	EXPECT_EQ((std::vector<std::string>{ "ab", "XY", "cd" }), texts(after));
}

TEST(Storage, TypingInsideAChunkGrowsOneNewChunk)
{
	storage_t storage;
	insert(storage, 0, "0123456789");
	// The first letter splits the digits and opens a chunk. The other four are appended to it,
	// because it ends its own block and has room.
	for(size_t i = 0; i < 5; ++i)
		insert(storage, 4 + i, std::string(1, 'a' + i));
	EXPECT_EQ((std::vector<std::string>{ "0123", "abcde", "456789" }), texts(storage));
}

TEST(Storage, EraseKeepsViewsOfTheFirstBlock)
{
	storage_t storage;
	insert(storage, 0, "abcd");
	// Only the views change: "d" is still read at offset 3 of the block that also holds "a".
	storage.erase(1, 3);
	auto chunks = storage.chunks();
	ASSERT_EQ((std::vector<std::string>{ "a", "d" }), texts(storage));
	EXPECT_EQ(chunks[0].block, chunks[1].block);
	EXPECT_EQ(3u, chunks[1].offset);
}

TEST(Storage, EmptyEraseLeavesABoundary)
{
	storage_t storage;
	insert(storage, 0, "abcd");
	// The split happens although nothing is removed, and no chunk of length 0 is left at the
	// border. Code must therefore not take a chunk border as a sign of an edit.
	storage.erase(2, 2);
	EXPECT_EQ((std::vector<std::string>{ "ab", "cd" }), texts(storage));
	EXPECT_EQ("", storage.substr(2, 2));
	EXPECT_EQ(4u, storage.size());
}

TEST(Storage, ByteAccessAndSubstrings)
{
	storage_t storage;
	insert(storage, 0, "hello");
	// The pieces lie in more than one chunk, so the reads below have to cross chunk borders.
	insert(storage, 5, " world, and more text");
	insert(storage, 5, ",");
	std::string const expected = "hello, world, and more text";
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(expected[i], storage[i]) << i;
	EXPECT_EQ('\0', storage[expected.size()]) << "the admitted index past the end reads nothing";
	EXPECT_EQ(expected, storage.substr(0, storage.size()));
	EXPECT_EQ("world", storage.substr(7, 12));
	EXPECT_EQ("", storage.substr(storage.size(), storage.size()));

	storage_t empty;
	EXPECT_EQ("", empty.substr(0, 0));
	EXPECT_EQ(0u, empty.size());
}

TEST(Storage, RandomEditsAgreeWithAString)
{
	std::mt19937 rng(42);
	storage_t storage;
	std::string model;
	for(int step = 0; step < 3000; ++step)
	{
		// About two steps in three insert, so the text tends to grow. An empty text forces an
		// insertion.
		if(rng() % 3 != 0 || model.empty())
		{
			size_t const pos = rng() % (model.size() + 1);
			// The length is 0 to 7. An insertion of nothing must add no chunk, which the loop at
			// the end checks.
			std::string str(rng() % 8, 'a' + step % 26);
			insert(storage, pos, str);
			model.insert(pos, str);
		}
		else
		{
			size_t const first = rng() % (model.size() + 1);
			// The end runs from first to the size, so both empty erasures and erasures up to the
			// end occur.
			size_t const last = first + rng() % (model.size() - first + 1);
			storage.erase(first, last);
			model.erase(first, last - first);
		}
		ASSERT_EQ(model.size(), storage.size());
		ASSERT_TRUE(storage.structural_integrity());
		// A random slice is compared after each step, so a wrong chunk is noticed close to the
		// edit that caused it.
		size_t const a = rng() % (model.size() + 1), b = a + rng() % (model.size() - a + 1);
		ASSERT_EQ(model.substr(a, b - a), storage.substr(a, b)) << "step " << step;
	}
	EXPECT_EQ(model, storage.substr(0, storage.size()));
	for(auto const& chunk : storage.chunks())
		EXPECT_FALSE(chunk.text.empty()) << "no chunk has length 0";
}

TEST(StorageDeathTest, BrokenPreconditionsNameTheOperation)
{
	storage_t storage;
	insert(storage, 0, "abc");
	// The limits are inclusive: with size 3 an insertion at 3 would pass and 4 fails. The
	// annotation names the operation and its arguments, which the relation alone does not tell.
	EXPECT_DEATH(insert(storage, 4, "x"), "Expected \\(pos <= size\\(\\)\\), found \\(4 > 3\\)\nCrash annotation: storage insert 4, size 3\n");
	EXPECT_DEATH(storage.erase(2, 1), "Expected \\(first <= last\\), found \\(2 > 1\\)\nCrash annotation: storage erase 2-1, size 3\n");
	EXPECT_DEATH(storage.erase(1, 4), "Expected \\(last <= size\\(\\)\\), found \\(4 > 3\\)\nCrash annotation: storage erase 1-4, size 3\n");
	EXPECT_DEATH(storage.substr(0, 9), "Expected \\(last <= size\\(\\)\\), found \\(9 > 3\\)\nCrash annotation: storage access 0-9, size 3\n");
	EXPECT_DEATH((void)storage[5], "Expected \\(i <= size\\(\\)\\), found \\(5 > 3\\)\nCrash annotation: storage access 5, size 3\n");
	// The position counts from the chunk's own start. The chunk's key is its length, 3, so 7 lies
	// beyond it.
	EXPECT_DEATH(storage.split(storage.find(0), 7), "Frameworks/buffer/src/storage:[0-9]+: Expected \\(pos <= it->key\\), found \\(7 > 3\\)");
}

TEST(Storage, AnnotationIsClearedAfterEachOperation)
{
	storage_t storage;
	insert(storage, 0, "abc");
	(void)storage.substr(0, 2);
	// The annotation is a global pointer, so leaving it set would attach this operation's text to
	// a later, unrelated crash.
	EXPECT_EQ(nullptr, __crashreporter_info__);
}
