#ifndef REGEXP_REGEXP_H
#define REGEXP_REGEXP_H

// Regular expressions over Oniguruma, on UTF-8 bytes; every position is a
// byte offset.
//
// regexp::pattern_t is compiled once, when it is made, and is immutable
// afterwards; copies share the compiled expression, which may be searched
// from several threads at once. A pattern that does not compile reports one
// "ERROR …" line on the standard error stream and then never matches.
//
// regexp::match_t keeps the search's region and the compiled expression alive
// for as long as any copy exists. Its capture tables are built on first use
// without a lock, so one match object belongs to one thread.

#include <oak/debug/OakWatchLeaks.h>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

typedef struct re_pattern_buffer OnigRegexType;
typedef struct re_registers OnigRegion;

namespace regexp
{
	namespace options
	{
		enum type
		{
			none               = 0,
			ignore_case        = 0x0001, // ONIG_OPTION_IGNORECASE
			extend             = 0x0002, // ONIG_OPTION_EXTEND
			multiline          = 0x0004, // ONIG_OPTION_MULTILINE
			singleline         = 0x0008, // ONIG_OPTION_SINGLELINE
			dont_capture_group = 0x0080, // ONIG_OPTION_DONT_CAPTURE_GROUP
			capture_group      = 0x0100, // ONIG_OPTION_CAPTURE_GROUP
			not_bol            = 0x0200, // ONIG_OPTION_NOTBOL
			not_eol            = 0x0400, // ONIG_OPTION_NOTEOL

			// Flags of the line parser; the engine does not act on them.
			parser_flag_1      = 0x10000,
			parser_flag_2      = 0x20000,
			// The search start is not the anchor position: ‘\G’ does not match there.
			no_anchor          = 0x40000,
		};
	}

	struct pattern_t
	{
		// Uncompiled: its source text is "(?=un)initialized" and it never matches.
		pattern_t ();
		pattern_t (char const* pattern, int options = 0);
		pattern_t (std::string const& pattern, int options = 0);
		// Option letters: "i", "e", "m", "s"; other letters are ignored.
		pattern_t (std::string const& pattern, std::string const& options);

		explicit operator bool () const         { return (bool)compiled_pattern; }
		std::string const& to_s () const        { return pattern_string; }
		std::string const& source () const      { return pattern_string; }
		// Equal when the source texts are; options and compiled state are not compared.
		bool operator== (pattern_t const& rhs) const { return pattern_string == rhs.pattern_string; }
		bool operator!= (pattern_t const& rhs) const { return !(*this == rhs); }

		std::shared_ptr<OnigRegexType> const& get () const { return compiled_pattern; }

		// The options a letter text stands for (without the capture-group bit).
		static int options_from_letters (std::string const& letters);

	private:
		void compile (int options);

		oak_debug::watch_leaks_t _instance_counter_helper{ "regexp::pattern_t" };
		std::shared_ptr<OnigRegexType> compiled_pattern;
		std::string pattern_string;
	};

	struct match_t
	{
		match_t () { }
		match_t (std::shared_ptr<OnigRegion> const& region, std::shared_ptr<OnigRegexType> const& compiled_pattern, char const* buf);

		// Whether there is a match: a region with a group 0 that took part.
		explicit operator bool () const;
		bool empty () const { return !*this; }

		// Byte offsets from the start of the searched text. A group that took
		// no part, or an index past the last group, gives the end of the whole
		// match; without a match both give -1 (as size_t).
		size_t begin (size_t i = 0) const;
		size_t end (size_t i = 0) const;
		// Whether group i exists and took part in the match.
		bool did_match (size_t i) const;
		// Number of groups, group 0 included; 0 without a match.
		size_t size () const;

		char const* buffer () const { return buf; }

		// Group number (in decimal) and group name to the matched text.
		std::map<std::string, std::string> const& captures () const;
		// Group number and group name to the (begin, end) of each group that took part.
		std::multimap<std::string, std::pair<size_t, size_t>> const& capture_indices () const;

	private:
		oak_debug::watch_leaks_t _instance_counter_helper{ "regexp::match_t" };
		std::shared_ptr<OnigRegion> region;
		std::shared_ptr<OnigRegexType> compiled_pattern;
		char const* buf = nullptr;
		mutable std::shared_ptr<std::map<std::string, std::string>> captures_cache;
		mutable std::shared_ptr<std::multimap<std::string, std::pair<size_t, size_t>>> capture_indices_cache;
	};

	// Searches [first, last) starting at `from` (null: first) for a match
	// that starts at or before `to` (null: last). `options` are engine search
	// flags plus options::no_anchor; without no_anchor, ‘\G’ matches at `from`.
	// A start inside a multi-byte character moves on to the next character.
	match_t search (pattern_t const& ptrn, char const* first, char const* last, char const* from = nullptr, char const* to = nullptr, int options = 0);

} /* regexp */

#endif /* end of include guard: REGEXP_REGEXP_H */
