/*
 * Checks text::format, text::tokenize and text::split by comparing whole results with expected
 * strings or lists. The cutting tests are tables run in a loop and rest on one rule: n separators
 * found give n + 1 pieces, empty ones included, so empty input yields one empty piece.
 */
#include <text/format.h>
#include <text/parse.h>
#include <text/tokenize.h>
#include <gtest/gtest.h>

namespace
{
	std::vector<std::string> tokens (std::string const& str, char sep)
	{
		std::vector<std::string> res;
		for(auto token : text::tokenize(str.data(), str.data() + str.size(), sep))
			res.emplace_back(token);
		return res;
	}
}

TEST(Format, FormatsLikePrintf)
{
	EXPECT_EQ("storage insert 3, size 10", text::format("storage insert %zu, size %zu", size_t(3), size_t(10)));
	EXPECT_EQ("(l/r ‘a b’)", text::format("(l/r ‘%s’)", "a b"));
	// Long enough that the output has to grow with the text and still come back whole.
	std::string big(100000, 'z');
	EXPECT_EQ(big + "!", text::format("%s!", big.c_str()));
}

TEST(Tokenize, RunsBetweenSeparatorsIncludingEmptyOnes)
{
	struct { std::string text; std::vector<std::string> expected; } const cases[] = {
		{ "a b",       { "a", "b" } },
		{ "a  b",      { "a", "", "b" } },
		{ " a ",       { "", "a", "" } },
		{ "",          { "" } },
		{ "a\tb",      { "a\tb" } },
		{ "source.c",  { "source.c" } },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.expected, tokens(c.text, ' ')) << "‘" << c.text << "’";
}

TEST(Split, KeepsEmptyPiecesAndTheTail)
{
	// Matching runs from the left without overlap: in "a|||b" the first two bars are the separator
	// and the third starts the next piece.
	struct { std::string text, sep; std::vector<std::string> expected; } const cases[] = {
		{ "a||b||",  "||", { "a", "b", "" } },
		{ "",        "||", { "" } },
		{ "abc",     ",",  { "abc" } },
		{ ",a,,b",   ",",  { "", "a", "", "b" } },
		{ "a|||b",   "||", { "a", "|b" } },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.expected, text::split(c.text, c.sep)) << "‘" << c.text << "’ at ‘" << c.sep << "’";
}

TEST(SplitDeathTest, EmptySeparatorIsABrokenInvariant)
{
	EXPECT_DEATH(text::split("abc", ""), "Frameworks/text/src/text:[0-9]+: Expected \\(0 < sep.size\\(\\)\\), found \\(0 >= 0\\)\n");
}
