#ifndef GRAMMAR_GRAMMAR_H
#define GRAMMAR_GRAMMAR_H

// parse::grammar_t turns the property list of a grammar bundle item (kind 4)
// into a tree of parse::rule_t with compiled patterns, resolved includes and
// injection lists, ready for the line parser (parse/parse.h).
//
// Other grammars named by an include ("source.other#rule") are looked up in
// the bundle index by scope name and built once per build, into this
// grammar's own table; grammar items with an "injectionSelector" are added
// to the root's injections.
//
// The grammar observes the bundle index and rebuilds itself when its item's
// property list changes, then tells its own observers (the text buffer), on
// the thread that delivered the index's notification.
//
// Ownership: made with make_grammar and held through std::shared_ptr by the
// buffers that installed it. Parser stacks made by initial_stack keep the
// rule tree of the build they started from alive, so a rebuild never leaves
// a stored parser state pointing at freed rules.
//
// Threads: hold mutex() while parsing with the grammar; the parser writes
// scratch marks into the rules. A rebuild takes the same mutex, so it never
// runs while another thread parses. Observers are called without any lock.
//
// Problems with the grammar itself are reported on the standard error stream
// and never end the process: a missing grammar gives an empty root, an
// include that finds nothing adds nothing, a bad pattern never matches.

#include "rule.h"
#include <bundles/index.h>
#include <plist/value.h>
#include <oak/callbacks.h>
#include <oak/debug/OakWatchLeaks.h>
#include <oak/uuid.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace parse
{
	struct stack_t;
	typedef std::shared_ptr<stack_t> stack_ptr;
	struct scope_cache_t;

	struct grammar_t;
	typedef std::shared_ptr<grammar_t> grammar_ptr;

	// Observer of a grammar: told after the grammar rebuilt itself.
	struct grammar_callback_t
	{
		virtual ~grammar_callback_t () { }
		virtual void grammar_changed () = 0;
	};

	struct grammar_t : std::enable_shared_from_this<grammar_t>
	{
		typedef grammar_callback_t callback_t;

		// Registers with the bundle index, then builds from the item, which
		// must not be null.
		explicit grammar_t (bundles::item_ptr const& item);
		grammar_t (grammar_t const&) = delete;
		grammar_t& operator= (grammar_t const&) = delete;
		// Unregisters from the index; every observer must be gone by now.
		~grammar_t ();

		// A new parser state for the start of a document: the root rule and
		// the scope made from the root's name, no parent.
		stack_ptr initial_stack () const;

		// Held by callers while they parse with this grammar.
		std::mutex& mutex () { return _mutex; }

		// The item's UUID.
		oak::uuid_t uuid () const;
		bundles::item_ptr item () const { return _item; }

		void add_callback (callback_t* callback)    { _callbacks.add(callback); }
		void remove_callback (callback_t* callback) { _callbacks.remove(callback); }

		// The rule tree of the last build (for diagnostics and tests): the
		// root, and every grammar built by scope name during that build.
		rule_ptr root () const { return _root; }
		std::map<std::string, rule_ptr> const& grammars () const { return _grammars; }

		// Called by the index observer after the index changed: rebuilds when
		// the item with this grammar's UUID now has another property list.
		void reload ();

	private:
		struct bundles_callback_t : bundles::callback_t
		{
			bundles_callback_t (grammar_t& grammar) : _grammar(grammar) { }
			void before_index_change () override { }
			void after_index_change () override  { _grammar.reload(); }
		private:
			grammar_t& _grammar;
		};

		void build (bundles::item_ptr const& item);
		rule_ptr add_grammar (std::string const& scope, plist::dict_t const& plist, rule_ptr const& base);
		rule_ptr find_grammar (std::string const& scope, rule_ptr const& base);
		void resolve_includes (rule_ptr const& rule, rule_ptr const& base, rule_ptr const& self, std::vector<rule_t*>& chain);
		std::vector<std::pair<scope::selector_t, rule_ptr>> injection_grammars ();

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "grammar_t" };
		bundles::item_ptr _item;
		plist::dict_t _plist;
		bundles_callback_t _bundles_callback;
		oak::callbacks_t<callback_t> _callbacks;
		rule_ptr _root;
		std::map<std::string, rule_ptr> _grammars;
		std::shared_ptr<void const> _rules_keeper; // the tree of the last build, handed to parser stacks
		std::shared_ptr<scope_cache_t> _scope_cache;
		std::mutex _mutex;
	};

	// A new grammar for a grammar item; the item must not be null.
	grammar_ptr make_grammar (bundles::item_ptr const& item);

	// Reads one rule from a rule dictionary: null for a value that is not a
	// dictionary, an empty dictionary, a rule with "disabled" set, or a value
	// of the wrong kind under one of the rule's keys. Includes are not
	// resolved and patterns not compiled.
	rule_ptr convert_rule (plist::value_t const& value);

} /* parse */

#endif /* end of include guard: GRAMMAR_GRAMMAR_H */
