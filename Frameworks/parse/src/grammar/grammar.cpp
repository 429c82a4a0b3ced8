/*
 * Builds the rule tree a parser runs on from a grammar item's property list, and rebuilds it when
 * that list changes. convert_rule turns dictionaries into rules, resolve_includes links each
 * include to its target, loading other grammars on the way, and compile_patterns then prepares the
 * regexes; this order matters because compiling dissolves the injections map that resolving walks.
 * build runs these steps for the root, adds the injected grammars and packs the result into a
 * keeper that parser stacks share. reload repeats build under the exclusive index lock and
 * notifies observers.
 */
#include "grammar.h"
#include <parse/parse.h>
#include <oak/debug.h>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>

namespace parse
{
	// =========
	// = Rules =
	// =========

	namespace
	{
		// Atomic, so rules created on different threads still get distinct ids; the first id is 1.
		std::atomic<size_t> rule_counter{ 0 };
	}

	rule_t::rule_t () : id(++rule_counter)
	{
	}

	// Tells whether a backslash escape names one of the bytes in `chars`: "G" finds the \G anchor,
	// the digits find back-references such as \1.
	bool has_escape (std::string const& text, char const* chars)
	{
		for(size_t i = 0; i < text.size(); ++i)
		{
			if(text[i] != '\\')
				continue;
			if(i + 1 < text.size() && strchr(chars, text[i + 1]))
				return true;
			++i; // skip the escaped byte, so "\\G" is no anchor
		}
		return false;
	}

	// ===========================
	// = Reading rule dictionaries =
	// ===========================

	namespace
	{
		enum class field_kind_t { text, patterns, rule_map, disabled };

		// Where a key's value goes: the pointer to the rule_t member that fits the kind is set.
		// The kinds patterns and disabled need neither.
		struct field_t
		{
			field_kind_t kind;
			std::string rule_t::* text = nullptr;
			repository_ptr rule_t::* map = nullptr;
		};

		// The 17 keys of a rule dictionary, built once per process.
		std::map<std::string, field_t> const& schema ()
		{
			// "match" and "begin" share one member, as do "name" and "scopeName"; if a dictionary
			// has both, the one visited later wins.
			static std::map<std::string, field_t> const res = {
				{ "name",                { field_kind_t::text, &rule_t::name_text } },
				{ "scopeName",           { field_kind_t::text, &rule_t::name_text } },
				{ "contentName",         { field_kind_t::text, &rule_t::content_name_text } },
				{ "match",               { field_kind_t::text, &rule_t::match_text } },
				{ "begin",               { field_kind_t::text, &rule_t::match_text } },
				{ "while",               { field_kind_t::text, &rule_t::while_text } },
				{ "end",                 { field_kind_t::text, &rule_t::end_text } },
				{ "applyEndPatternLast", { field_kind_t::text, &rule_t::end_last_text } },
				{ "include",             { field_kind_t::text, &rule_t::include_text } },
				{ "patterns",            { field_kind_t::patterns } },
				{ "captures",            { field_kind_t::rule_map, nullptr, &rule_t::captures_map } },
				{ "beginCaptures",       { field_kind_t::rule_map, nullptr, &rule_t::begin_captures_map } },
				{ "whileCaptures",       { field_kind_t::rule_map, nullptr, &rule_t::while_captures_map } },
				{ "endCaptures",         { field_kind_t::rule_map, nullptr, &rule_t::end_captures_map } },
				{ "repository",          { field_kind_t::rule_map, nullptr, &rule_t::repository_map } },
				{ "injections",          { field_kind_t::rule_map, nullptr, &rule_t::injections_map } },
				{ "disabled",            { field_kind_t::disabled } },
			};
			return res;
		}

		// A string is taken unchanged, an integer as its decimal text.
		bool read_text (plist::value_t const& value, std::string& res)
		{
			// An integer 1 for "applyEndPatternLast" arrives as the text "1". Other types fail,
			// which makes convert_rule drop the rule.
			if(std::string const* str = boost::get<std::string>(&value))
				res = *str;
			else if(int32_t const* i = boost::get<int32_t>(&value))
				res = std::to_string(*i);
			else if(uint64_t const* u = boost::get<uint64_t>(&value))
				res = std::to_string(*u);
			else
				return false;
			return true;
		}
	}

	// Returns null for a value that is no dictionary, an empty or disabled dictionary, or a known
	// key with a value of the wrong type. Unknown keys are ignored. A null result drops that rule
	// with everything below it, while the callers in this function skip the null and keep the
	// parent.
	rule_ptr convert_rule (plist::value_t const& value)
	{
		plist::dict_t const* dict = boost::get<plist::dict_t>(&value);
		if(!dict || dict->empty())
			return rule_ptr();

		auto disabled = dict->find("disabled");
		if(disabled != dict->end())
		{
			int32_t flag = 0;
			// A value that does not convert to an integer counts as not disabled.
			if(plist::convert_to_helper_t<int32_t>::convert(disabled->second, flag) && flag != 0)
				return rule_ptr();
		}

		auto res = std::make_shared<rule_t>();
		for(auto const& pair : *dict)
		{
			auto field = schema().find(pair.first);
			if(field == schema().end())
				continue;

			switch(field->second.kind)
			{
				case field_kind_t::text:
				{
					if(!read_text(pair.second, (*res).*(field->second.text)))
						return rule_ptr();
				}
				break;

				case field_kind_t::patterns:
				{
					plist::list_t const* list = boost::get<plist::list_t>(&pair.second);
					if(!list)
						return rule_ptr();
					for(auto const& element : *list)
					{
						if(rule_ptr child = convert_rule(element))
							res->patterns.push_back(child);
					}
				}
				break;

				case field_kind_t::rule_map:
				{
					plist::dict_t const* map = boost::get<plist::dict_t>(&pair.second);
					if(!map)
						return rule_ptr();
					// Set even if every entry is dropped, so a given but useless map ends up
					// empty, not null.
					auto rules = std::make_shared<repository_t>();
					for(auto const& entry : *map)
					{
						if(rule_ptr child = convert_rule(entry.second))
							rules->emplace(entry.first, child);
					}
					(*res).*(field->second.map) = rules;
				}
				break;

				// Decided before the loop; listed so the key is known.
				case field_kind_t::disabled:
				break;
			}
		}
		return res;
	}

	// =============
	// = Compiling =
	// =============

	namespace
	{
		// Compiles a rule and everything it owns. Include targets are not followed: they are
		// compiled with the tree that owns them, and following them would not end for a rule that
		// includes its own grammar.
		void compile_patterns (rule_t* rule)
		{
			if(is_given(rule->match_text))
			{
				// A pattern that fails to compile is reported and leaves an empty regex; the rule
				// itself stays in the tree.
				rule->match_regex = regexp::pattern_t(rule->match_text, 0);
				rule->uses_anchor = has_escape(rule->match_text, "G");
				if(!rule->match_regex)
					fprintf(stderr, "bad begin/match pattern for %s\n", rule->name_text.c_str());
			}

			// Text with a digit escape such as \1 gets no regex here; only the text is kept. The
			// end pattern is treated the same way.
			if(is_given(rule->while_text) && !has_escape(rule->while_text, "0123456789"))
			{
				rule->while_regex = regexp::pattern_t(rule->while_text, 0);
				if(!rule->while_regex)
					fprintf(stderr, "bad while pattern for %s\n", rule->name_text.c_str());
			}

			if(is_given(rule->end_text))
			{
				// Recorded outside the test for digit escapes, so it also holds for end patterns
				// that are not compiled here.
				rule->end_uses_anchor = has_escape(rule->end_text, "G");
				if(!has_escape(rule->end_text, "0123456789"))
				{
					rule->end_regex = regexp::pattern_t(rule->end_text, 0);
					if(!rule->end_regex)
						fprintf(stderr, "bad end pattern for %s\n", rule->name_text.c_str());
				}
			}

			for(auto const& child : rule->patterns)
				compile_patterns(child.get());

			for(auto const& map : { rule->repository_map, rule->injections_map, rule->captures_map, rule->begin_captures_map, rule->while_captures_map, rule->end_captures_map })
			{
				if(map)
				{
					for(auto const& pair : *map)
						compile_patterns(pair.second.get());
				}
			}

			// The selector strings are parsed once into a list and the map is dropped. The list
			// takes over ownership of the rules, so pointers to them stay valid.
			if(rule->injections_map)
			{
				for(auto const& pair : *rule->injections_map)
					rule->injection_list.emplace_back(scope::selector_t(pair.first), pair.second);
				rule->injections_map.reset();
			}
		}
	}

	// ============
	// = Grammars =
	// ============

	grammar_ptr make_grammar (bundles::item_ptr const& grammarItem)
	{
		OAK_ASSERT(grammarItem);
		return std::make_shared<grammar_t>(grammarItem);
	}

	grammar_t::grammar_t (bundles::item_ptr const& item) : _bundles_callback(*this)
	{
		bundles::add_observer(&_bundles_callback);
		build(item);
		_callbacks(&callback_t::grammar_changed);
	}

	grammar_t::~grammar_t ()
	{
		// The index keeps a plain pointer to the callback, which is a member of this object and
		// must be unlisted before it goes.
		bundles::remove_observer(&_bundles_callback);
	}

	oak::uuid_t grammar_t::uuid () const
	{
		if(_item)
			return _item->uuid();
		// Generated once per process, so all grammars without an item would share it.
		static oak::uuid_t const fallback = oak::uuid_t().generate();
		return fallback;
	}

	stack_ptr grammar_t::initial_stack () const
	{
		// The stack refers to the root by plain pointer; the keeper assigned next is what holds
		// the rules if this grammar is rebuilt or released. The scope cache is likewise given both
		// as owner and as plain pointer.
		auto res = std::make_shared<stack_t>(_root.get(), _root ? _root->name_text : std::string());
		res->rules_keeper = _rules_keeper;
		res->scope_cache  = _scope_cache;
		res->stack_scope_cache = _scope_cache.get();
		return res;
	}

	void grammar_t::build (bundles::item_ptr const& item)
	{
		OAK_ASSERT(item);
		// Emptied first, so that included grammars are looked up and converted again instead of
		// being reused from the previous build.
		_grammars.clear();
		_item  = item;
		// A copy, kept for reload to compare with the list installed later.
		_plist = item->property_list();

		_root = add_grammar(item->value_for_field(bundles::kFieldGrammarScope), _plist, rule_ptr());
		if(!_root)
		{
			fprintf(stderr, "*** grammar missing for ‘%s’\n", item->name().c_str());
			// An empty rule stands in, so _root is not null after a build and the steps below need
			// no test.
			_root = std::make_shared<rule_t>();
		}

		// Has to come before the keeper is made: resolving the injected grammars can add further
		// entries to _grammars, and the keeper takes a copy of that map.
		for(auto const& pair : injection_grammars())
			_root->injection_list.push_back(pair);
		_root->grammar_root = true;

		// Parser stacks point into this tree with plain pointers; they hold
		// the tree (the root and every grammar it includes) through this.
		_rules_keeper = std::make_shared<std::pair<rule_ptr, std::map<std::string, rule_ptr>> const>(_root, _grammars);
		_scope_cache  = make_scope_cache();
	}

	rule_ptr grammar_t::add_grammar (std::string const& scope, plist::dict_t const& plist, rule_ptr const& base)
	{
		rule_ptr res = convert_rule(plist);
		if(!res)
			return res;

		// Registered before its includes are resolved. If A includes B and B includes A, the inner
		// lookup finds A here and the recursion ends.
		_grammars[scope] = res;
		std::vector<rule_t*> chain;
		// Without a base this grammar is the outermost one and serves as its own. An included
		// grammar keeps the caller's base for "$base", while "$self" means the grammar itself.
		resolve_includes(res, base ? base : res, res, chain);
		compile_patterns(res.get());
		return res;
	}

	rule_ptr grammar_t::find_grammar (std::string const& scope, rule_ptr const& base)
	{
		// A grammar is converted once per build, so its "$base" stays bound to the base it was
		// first loaded with.
		auto it = _grammars.find(scope);
		if(it != _grammars.end())
			return it->second;

		auto items = bundles::find_items(bundles::kFieldGrammarScope, scope, scope::context_t(scope::any_scope()), bundles::kItemTypeGrammar);
		// Results come best first; with the wildcard scope the ranks are equal, so the front is
		// the last such item of the installed list.
		if(!items.empty())
			return add_grammar(scope, items.front()->property_list(), base);
		return rule_ptr();
	}

	// Links includes by plain pointer, since a rule may include one of its own ancestors and
	// shared pointers would then form a cycle. `chain` holds the enclosing rules of this grammar.
	void grammar_t::resolve_includes (rule_ptr const& rule, rule_ptr const& base, rule_ptr const& self, std::vector<rule_t*>& chain)
	{
		// Each rule is to be resolved once; meeting a linked one means the tree is being walked a
		// second time.
		if(rule->include_target)
			oak::assertion_failed("!rule->include");

		std::string const& include = rule->include_text;
		if(is_given(include))
		{
			if(include == "$base")
			{
				rule->include_target = base.get();
			}
			else if(include == "$self")
			{
				rule->include_target = self.get();
			}
			else if(!include.empty() && include[0] == '#')
			{
				// "#x" takes the nearest enclosing repository that has "x", so an inner entry
				// hides an outer one of the same name.
				std::string const name = include.substr(1);
				for(auto it = chain.rbegin(); it != chain.rend() && !rule->include_target; ++it)
				{
					if((*it)->repository_map)
					{
						auto found = (*it)->repository_map->find(name);
						if(found != (*it)->repository_map->end())
							rule->include_target = found->second.get();
					}
				}
			}
			else
			{
				// "source.a#x" has its hash at 8: the scope is "source.a" and the rule "x", sought
				// only in that grammar's top-level repository. Without a hash, npos makes substr
				// return the whole text and the target is the grammar's root.
				size_t const hash = include.find('#');
				std::string const scopeName = include.substr(0, hash);
				if(rule_ptr grammar = find_grammar(scopeName, base))
				{
					if(hash == std::string::npos)
					{
						rule->include_target = grammar.get();
					}
					else if(grammar->repository_map)
					{
						auto found = grammar->repository_map->find(include.substr(hash + 1));
						if(found != grammar->repository_map->end())
							rule->include_target = found->second.get();
					}
				}
			}

			// The rule stays in the tree with a null target; the build goes on.
			if(!rule->include_target)
			{
				if(base == self)
						fprintf(stderr, "%s: include not found ‘%s’\n", base->name_text.c_str(), include.c_str());
				else	fprintf(stderr, "%s → %s: include not found ‘%s’\n", base->name_text.c_str(), self->name_text.c_str(), include.c_str());
			}
			// A rule with an include is not searched further, so its own patterns and maps stay
			// unresolved.
			return;
		}

		// The chain is kept outermost first, so the nearest rule is its back.
		chain.push_back(rule.get());
		for(auto const& child : rule->patterns)
			resolve_includes(child, base, self, chain);
		// Covers the same maps as compile_patterns; a new map of rules has to be added to both.
		for(auto const& map : { rule->repository_map, rule->injections_map, rule->captures_map, rule->begin_captures_map, rule->while_captures_map, rule->end_captures_map })
		{
			if(map)
			{
				for(auto const& pair : *map)
					resolve_includes(pair.second, base, self, chain);
			}
		}
		chain.pop_back();
	}

	std::vector<std::pair<scope::selector_t, rule_ptr>> grammar_t::injection_grammars ()
	{
		std::vector<std::pair<scope::selector_t, rule_ptr>> res;
		// Goes through all enabled grammar items and picks those with an injection selector.
		for(auto const& item : bundles::find_items(bundles::kFieldAny, std::string(), scope::context_t(scope::any_scope()), bundles::kItemTypeGrammar))
		{
			std::string const selector = item->value_for_field(bundles::kFieldGrammarInjectionSelector);
			if(!is_given(selector))
				continue;

			// Converted afresh, not taken from _grammars, so the injected tree is separate from
			// one reached by an include. It acts as its own base and self, and is owned by the
			// returned list.
			if(rule_ptr rule = convert_rule(item->property_list()))
			{
				std::vector<rule_t*> chain;
				resolve_includes(rule, rule, rule, chain);
				compile_patterns(rule.get());
				res.emplace_back(scope::selector_t(selector), rule);
			}
		}
		return res;
	}

	void grammar_t::reload ()
	{
		// Observers may release this grammar while it notifies them (a buffer
		// reinstalls its grammar); it stays alive until the notification ends.
		grammar_ptr keepAlive = weak_from_this().lock();

		bundles::item_ptr item = bundles::item_with_uuid(uuid());
		// Compares contents, so a new item object with an equal property list causes no rebuild
		// and the old rules stay in use.
		if(!item || item->property_list() == _plist)
			return;

		// A rebuild, and the buffers taking the new rules, wait for every
		// parse to end (installing an unchanged grammar waits for nothing).
		std::unique_lock<std::shared_mutex> rebuilding(bundles::index_mutex());
		{
			// Taken after the index mutex, so code that needs both must keep to this order.
			std::lock_guard<std::mutex> lock(_mutex);
			build(item);
		}
		// The index mutex is still held exclusively here, so an observer must not lock it again on
		// this thread; std::shared_mutex is not recursive.
		_callbacks(&callback_t::grammar_changed);
	}

} /* parse */
