#ifndef REGEXP_START_BYTES_H
#define REGEXP_START_BYTES_H

// The bytes a pattern's match can start at, worked out once from the
// pattern's source text: the byte at the position where a match begins is
// always one of them, and `at_end` tells whether a match can begin at the
// end of the text. Also whether matches begin only at line starts (‘^’) and
// a few bytes that every match needs at or after its start (a literal ‘(’
// of a look-ahead, say). A search skips the positions whose byte cannot begin a
// match and hands the engine only the first one that can, or gives up
// without calling it when there is none: for most patterns of a grammar
// most lines hold none of their start bytes.
//
// The analysis reads the engine's pattern syntax. Every construct it does
// not follow exactly (back-references, calls, properties, conditionals,
// extended mode, unknown escapes, ...) counts as "any byte, also at the
// end", so the set can be too large but never leaves out a byte where a
// match begins. Under ignore-case a letter also stands for every byte of a
// multi-byte character (Unicode folds ‘k’ with the Kelvin sign, "ss" with
// ‘ß’).

#include <cstdint>
#include <string>

namespace regexp
{
	struct start_bytes_t
	{
		// Every byte and the end of the text: nothing can be skipped.
		start_bytes_t ();
		// The start bytes of `pattern` compiled with the engine options `options`.
		start_bytes_t (std::string const& pattern, int options);

		bool contains (unsigned char byte) const { return (bits[byte >> 6] >> (byte & 63)) & 1; }
		// Whether every byte can begin a match (the set rules nothing out
		// but perhaps the end of the text).
		bool every_byte () const { return (bits[0] & bits[1] & bits[2] & bits[3]) == ~uint64_t(0); }

		uint64_t bits[4];
		bool at_end;       // a match can begin at the end of the text
		bool uses_anchor;  // ‘\G’ appears (or the text was not understood)
		bool line_start = false;  // a match begins only at the start of a line
		// Bytes of which each stands somewhere from a match's start to the
		// end of the text (up to four of the rarest-looking).
		unsigned char required[4];
		size_t required_count = 0;
		// Two bytes that stand side by side somewhere from a match's start
		// to the end of the text ("=>" of a look-ahead for an arrow, say).
		unsigned char required_pair[2];
		bool has_required_pair = false;

		// ASCII bytes after which no match begins: the pattern starts with a
		// look-behind of one character class, a negative one ("(?<![-\w])")
		// whose ASCII members these are exactly, or a positive one ("(?<=\))")
		// whose ASCII members are exactly the others.
		bool ruled_out_after (unsigned char byte) const { return byte < 128 && ((not_after[byte >> 6] >> (byte & 63)) & 1); }
		bool has_not_after () const { return not_after[0] | not_after[1]; }
		uint64_t not_after[2] = { 0, 0 };
	};

} /* regexp */

#endif /* end of include guard: REGEXP_START_BYTES_H */
