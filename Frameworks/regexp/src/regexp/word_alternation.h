#ifndef REGEXP_WORD_ALTERNATION_H
#define REGEXP_WORD_ALTERNATION_H

// A group that lists plain words, such as a grammar's keywords
// "(?:abs|all|any|…|zip)" or a style sheet's hundreds of property names,
// costs the engine one try of every word at each place it asks: it tries
// the alternatives one after the other. Written as a tree of their common
// beginnings, "(?:a(?:bs|ll|ny)|…|zip)", a try costs a few characters.
//
// The two forms match the same texts in the same order: a backtracking
// engine tries "a(?:X|Y)" exactly as "aX|aY", and words that begin with
// different characters never both match at one place, so moving the words
// of one beginning together (each keeping its order among them) changes no
// result. An empty word must keep its place among the others; the words on
// each side of it are grouped apart.
//
// Under ignore-case that holds only on ASCII text: there a text character
// matches a word's character alone, while in other text one character can
// match two of a word's ("ß" matches "ss"), which the tree may have split
// apart. Such a form is marked, and the search uses it only on ASCII text.
//
// Rewritten are groups "(…)", "(?:…)", "(?<name>…)", "(?'name'…)" and
// groups inside look-aheads and atomic groups, whose body is at least a few
// words of ASCII letters, digits, ‘_’ and ‘-’ (and classes and quantified
// characters, which stay where they are) separated by ‘|’; never inside a
// look-behind (whose branches the engine needs as written) or another
// construct, nor in extended mode, nor in a pattern that ignores case in
// one part and compares it in another.

#include <string>

namespace regexp
{
	struct word_tree_t
	{
		std::string text;     // the pattern with its word lists as trees
		bool ascii_only;      // the pattern may ignore case: use it on ASCII text only
	};

	// The pattern (compiled with the engine options `options`) with its word
	// lists rewritten, or false when it has none.
	bool word_tree_form (std::string const& pattern, int options, word_tree_t& res);

} /* regexp */

#endif /* end of include guard: REGEXP_WORD_ALTERNATION_H */
