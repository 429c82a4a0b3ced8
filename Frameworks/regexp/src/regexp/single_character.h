#ifndef REGEXP_SINGLE_CHARACTER_H
#define REGEXP_SINGLE_CHARACTER_H

// Patterns that are one character: a literal ("\"", ":", "\[", "}"), a
// class escape ("\s") or one bracket class ("[^}\s]"). The grammars search
// for these more than for any other pattern (a string's end, a separator,
// the catch-all of invalid text), and for them the engine's fixed cost of a
// search is most of the work. Such a pattern matches at the first character
// that is in its set, whatever stands around it, so a search can step over
// ASCII text itself: the ASCII members of the set are taken once from the
// engine (a match of each byte alone), and the engine is asked only from
// the first byte that is not ASCII on.
//
// The forms read here leave nothing to interpret: no anchors, groups,
// quantifiers, nested classes, class operators or escapes that stand for
// more than one character (properties, code points, back-references);
// neither under ignore-case, where one character can match two, nor in
// extended mode.

#include <bitset>
#include <string>

namespace regexp
{
	// Whether `pattern`, compiled with the engine options `options`, is one
	// character in one of the forms above.
	bool single_character_form (std::string const& pattern, int options);

	// The ASCII bytes a one-character pattern matches, as the engine says.
	typedef std::bitset<128> ascii_set_t;

} /* regexp */

#endif /* end of include guard: REGEXP_SINGLE_CHARACTER_H */
