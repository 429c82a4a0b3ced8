#ifndef GRAMMAR_RULE_H
#define GRAMMAR_RULE_H

// parse::rule_t: one node of a grammar's rule tree, read from a rule
// dictionary of a grammar's property list. Which shape a rule has is told by
// its texts: an include rule (include_text given), a match rule (match_text
// given, no patterns, no while or end text), a begin rule (match_text given
// and patterns, an end or a while text; with a while text it is a while rule)
// or a container (patterns only, as a grammar's root is).
//
// Ownership: a rule is owned through shared pointers by its parent's lists
// and maps, the root by its grammar (parse::grammar_t). include_target is a
// plain pointer into a tree that the same grammar keeps alive.
//
// Threads: built on one thread and read-only afterwards, except the parser's
// scratch (`collected`, the match cache and the gathered rules), which the
// line parser writes while it holds the grammar's mutex.

#include <regexp/regexp.h>
#include <scope/selector.h>
#include <oak/debug/OakWatchLeaks.h>
#include <oak/no_string.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace parse
{
	struct rule_t;
	typedef std::shared_ptr<rule_t> rule_ptr;
	typedef std::map<std::string, rule_ptr> repository_t;
	typedef std::shared_ptr<repository_t> repository_ptr;

	// A text is given when it differs from the no-string marker.
	inline bool is_given (std::string const& text) { return text != no_string; }

	// The match and begin rules that a rule's patterns lead to through
	// includes and containers, in the order the parser tries them, and the
	// includes and containers passed on the way. Worked out by the parser
	// the first time it enters the rule and kept in the rule.
	struct gathered_rules_t
	{
		std::vector<rule_t*> rules;
		std::vector<rule_t*> remembered;
		// Some rule passed on the way (not a grammar's root) has injections.
		bool injections = false;

		// The injected rules gathered inside this rule, before and after its
		// own, for an entry scope and the rules with injections on the
		// parser's stack (innermost first): they depend on nothing else, and
		// matching the injections' selectors at every step of a line costs
		// more than the rest of gathering.
		struct injected_t
		{
			scope::scope_t scope;
			std::vector<rule_t const*> stack_rules;
			std::vector<rule_t*> left, right;
		};
		mutable std::vector<injected_t> injected;
	};

	struct rule_t
	{
		rule_t ();
		rule_t (rule_t const&) = delete;
		rule_t& operator= (rule_t const&) = delete;

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "rule_t" };

		// Unique in the process (one counter, the first rule made gets 1); the
		// parser compares rules and keys its per-line match cache by it.
		size_t id;

		std::string include_text      = no_string; // "include"
		std::string name_text         = no_string; // "name" or "scopeName"
		std::string content_name_text = no_string; // "contentName"
		std::string match_text        = no_string; // "match" or "begin"
		std::string while_text        = no_string; // "while"
		std::string end_text          = no_string; // "end"
		std::string end_last_text     = no_string; // "applyEndPatternLast"

		std::vector<rule_ptr> patterns;
		repository_ptr captures_map;
		repository_ptr begin_captures_map;
		repository_ptr while_captures_map;
		repository_ptr end_captures_map;
		repository_ptr repository_map;
		repository_ptr injections_map;  // moved into injection_list when compiled

		std::vector<std::pair<scope::selector_t, rule_ptr>> injection_list;
		rule_t* include_target = nullptr;

		regexp::pattern_t match_regex;  // uncompiled until the grammar compiles it
		regexp::pattern_t while_regex;  // stays uncompiled when the text has back-references
		regexp::pattern_t end_regex;    // likewise

		// The last search result of this rule in the parser's current line
		// (scratch of the parser, valid while cache_token is its token).
		mutable size_t cache_token = 0;
		mutable regexp::match_t cached_match;
		// Likewise for the rule's own end pattern, which every entry the rule
		// opens searches (not for an end built from back-references).
		mutable size_t end_cache_token = 0;
		mutable regexp::match_t cached_end_match;

		// Parser scratch: what this rule's patterns gather to (null until
		// first asked; a rebuilt grammar has new rules).
		mutable std::unique_ptr<gathered_rules_t const> gathered;

		bool uses_anchor     = false;   // match_text holds an unescaped ‘\G’
		bool end_uses_anchor = false;   // end_text holds an unescaped ‘\G’
		bool collected       = false;   // parser scratch mark, false between parses
		bool grammar_root    = false;   // the root of a grammar built from its item
	};

	// Whether `text` holds a backslash followed by one of `chars` where that
	// backslash is not itself escaped.
	bool has_escape (std::string const& text, char const* chars);

} /* parse */

#endif /* end of include guard: GRAMMAR_RULE_H */
