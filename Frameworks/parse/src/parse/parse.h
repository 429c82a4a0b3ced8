#ifndef PARSE_PARSE_H
#define PARSE_PARSE_H

// The line parser: runs a grammar (grammar/grammar.h) over one line of UTF-8
// text, starting from the parser state at the line's start, and returns the
// scope in force at each offset where the scope changes together with the
// parser state at the line's end. Offsets count bytes from the line's start.
//
// Parser states (parse::stack_t) are shared, immutable values once a line's
// parse has returned them: parsing never changes an entry it was given (it
// copies an entry before changing it), so parsing the same line from the
// same state always gives the same result, however often it is repeated.
//
// Threads: the parser writes scratch marks into the grammar's rules, so the
// caller holds the grammar's mutex around parse_line. Different grammars can
// be parsed on different threads. Problems (rules that match nothing, an
// endless empty recursion) are reported on the standard error stream; the
// parser then drops the rule or stops the line, keeping what it found.

#include <grammar/rule.h>
#include <regexp/regexp.h>
#include <scope/scope.h>
#include <oak/debug/OakWatchLeaks.h>
#include <oak/no_string.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace parse
{
	struct stack_t;
	typedef std::shared_ptr<stack_t> stack_ptr;

	// Scopes the parser has built, shared between lines so that equal scope
	// paths share their atoms; one per grammar build, used under the
	// grammar's mutex.
	struct scope_cache_t;
	std::shared_ptr<scope_cache_t> make_scope_cache ();

	// A shared text that refers to `text` without owning it (for texts of
	// rules, which outlive every entry made from them).
	inline std::shared_ptr<std::string const> borrowed_text (std::string const& text) { return std::shared_ptr<std::string const>(std::shared_ptr<void>(), &text); }
	// The no-string marker as such a text.
	std::shared_ptr<std::string const> const& no_text ();

	// One entry of the parser state: what a begin match opened, pointing to
	// the enclosing entry.
	struct stack_t
	{
		// An entry the parser opens.
		stack_t (rule_t const* rule, scope::scope_t const& scope, stack_ptr const& parent = stack_ptr());
		// The initial entry of a document: the scope from text (split at spaces).
		stack_t (rule_t const* rule, std::string const& scopeText);

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "stack_t" };

		stack_ptr parent;               // the enclosing entry, null at the root
		rule_t const* rule;             // the rule whose begin opened this entry
		scope::scope_t entry_scope;     // the scope in force inside the entry
		// The rule's name, expanded against the begin match, and likewise its
		// content name; a text the rule holds is shared, not copied.
		std::shared_ptr<std::string const> name_text         = no_text();
		std::shared_ptr<std::string const> content_name_text = no_text();
		regexp::pattern_t while_regex;  // uncompiled when the rule has no while text
		regexp::pattern_t end_regex;    // uncompiled when the rule has no end text
		size_t anchor_offset = 0;       // where ‘\G’ matches in the current line; SIZE_MAX for none
		bool empty_begin     = false;   // the begin match was empty
		bool end_last        = false;   // the rule's "applyEndPatternLast" is "1"

		// The rule tree this state's rules belong to and the scopes built
		// with it; set on the initial entry by the grammar, so stored states
		// never outlive their rules.
		std::shared_ptr<void const> rules_keeper;
		std::shared_ptr<scope_cache_t> scope_cache;
		// Worked out when an entry is made, so that no step of a parse walks
		// a deep stack: the bottom entry's scope cache, and the rules with
		// injections of this entry and those below it, innermost first
		// (shared with the entry below when this one's rule has none; null
		// when there are none).
		scope_cache_t* stack_scope_cache = nullptr;
		std::shared_ptr<std::vector<rule_t const*> const> injection_rules;
		// The parse that made this entry; only that parse may change it.
		size_t line_token = 0;
	};

	// Parser-state equality: the same pointer, or entries with the same rule
	// id, equal scopes, equal while and end patterns (source texts) and equal
	// parents.
	bool equal (stack_ptr const& lhs, stack_ptr const& rhs);

	// Parses [first, last) (the line with its newline, when it has one) from
	// `stack`; fills `scopes` (empty on entry) with the scope in force from
	// each offset where it changes; returns the state at the line's end.
	// `firstLine` is true for the line that starts the document.
	stack_ptr parse_line (stack_ptr stack, char const* first, char const* last, std::map<size_t, scope::scope_t>& scopes, bool firstLine);

	// How many regular-expression searches parse_line has made in this
	// process (for diagnostics: a line costs searches in proportion to its
	// matches, not to the square of its length).
	size_t search_count ();

	// `text` with each of the characters \|([{}]).?*+^$ preceded by a backslash.
	std::string escape_regexp (std::string const& text);

	// An end or while text with each back-reference \n replaced by the escaped
	// text of group n of the begin match (nothing when the group took no part
	// or matched nothing).
	std::string expand_back_references (std::string const& text, regexp::match_t const& match);

} /* parse */

#endif /* end of include guard: PARSE_PARSE_H */
