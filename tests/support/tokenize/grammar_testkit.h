#ifndef TESTS_SUPPORT_GRAMMAR_TESTKIT_H
#define TESTS_SUPPORT_GRAMMAR_TESTKIT_H

// Grammars for tests, benchmarks and the tokenize tool: grammar items added
// to the process-wide bundle index the way the code editor adds its syntax
// definitions (kind 4, under one bundle item), and a whole-text tokenizer
// over the line parser.
//
// Not thread-safe: installing replaces the bundle index; call from the
// test's thread.

#include <bundles/index.h>
#include <grammar/grammar.h>
#include <plist/value.h>
#include <scope/scope.h>
#include <map>
#include <string>
#include <vector>

namespace grammar_testkit
{
	// Adds one grammar item per dictionary to the index's items (under a
	// bundle item made on first use) and installs the index. Returns the new
	// items in order.
	std::vector<bundles::item_ptr> add_grammars (std::vector<plist::dict_t> const& grammars);
	// The same from old-style property-list texts; a text that is not a
	// dictionary fails the calling test.
	std::vector<bundles::item_ptr> add_grammar_texts (std::vector<std::string> const& texts);
	// Adds items of another kind (settings, kind 16) from old-style texts.
	std::vector<bundles::item_ptr> add_items (bundles::kind_t kind, std::vector<std::string> const& texts);
	// Empties the bundle index.
	void clear_grammars ();

	// Reads every "<Name>.plist.syn" in `dir` and adds the grammar named
	// `name` (its scope name, or its file name without ".plist.syn") with
	// every grammar it includes, directly or not. Returns its item, or null
	// with a reason in `error`.
	bundles::item_ptr load_grammar (std::string const& dir, std::string const& name, std::string* error = nullptr);

	// One run of bytes of a line with one scope path.
	struct token_t
	{
		size_t line;   // from 1
		size_t begin;  // byte offsets in the line, newline excluded
		size_t end;
		std::string scope;
		bool operator== (token_t const& rhs) const { return line == rhs.line && begin == rhs.begin && end == rhs.end && scope == rhs.scope; }
	};

	// Parses `text` line by line from the grammar's initial state, holding
	// the grammar's mutex, and merges adjacent bytes of equal scope paths.
	std::vector<token_t> tokenize (parse::grammar_t& grammar, std::string const& text);

	// The text with its scope changes written in as "<atom>" and "</atom>"
	// (the root scope left out): the whole text parsed line by line from
	// the grammar's initial state, holding the grammar's mutex.
	std::string markup (parse::grammar_t& grammar, std::string const& text);
	// The same for one scope map of the text's positions (a buffer's
	// scopes_in_range (0, size)), starting from `root`.
	std::string markup (std::map<size_t, scope::scope_t> const& scopes, std::string const& text, scope::scope_t const& root);

	// The scope of each line's bytes as "begin-end scope" lines: a compact
	// text form for comparing two parses.
	std::string dump (std::vector<token_t> const& tokens);

} /* grammar_testkit */

#endif /* end of include guard: TESTS_SUPPORT_GRAMMAR_TESTKIT_H */
