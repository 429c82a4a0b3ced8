#include "parse.h"
#include <format_string/format_string.h>
#include <oak/debug.h>
#include <algorithm>
#include <forward_list>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

// Debug output on a channel, as OAK_DEBUG_LOG writes it. The channels are
// read once per process, so each call site asks once: the lookup takes a
// lock, which on every match and line costs more than a simple match.
#define PARSE_DEBUG_LOG(channel, ...) do { \
		static bool const parse_debug_on_ = oak::debug_enabled(channel); \
		if(parse_debug_on_) \
			oak::debug_log(oak::source_folder(__FILE__).c_str(), __FUNCTION__, __LINE__, __VA_ARGS__); \
	} while(false)
// Whether a channel is on, asked once per call site (for output that takes
// a loop to write).
#define PARSE_DEBUG_ON(channel) ([]{ static bool const parse_debug_on_ = oak::debug_enabled(channel); return parse_debug_on_; }())

namespace parse
{
	// ==================
	// = Parser entries =
	// ==================

	namespace
	{
		std::shared_ptr<std::vector<rule_t const*> const> injection_rules_of (rule_t const* rule, stack_t const* parent)
		{
			auto const& below = parent ? parent->injection_rules : std::shared_ptr<std::vector<rule_t const*> const>();
			if(!rule || rule->injection_list.empty())
				return below;
			auto res = std::make_shared<std::vector<rule_t const*>>(1, rule);
			if(below)
				res->insert(res->end(), below->begin(), below->end());
			return res;
		}
	}

	stack_t::stack_t (rule_t const* rule, scope::scope_t const& scope, stack_ptr const& parent) : parent(parent), rule(rule), entry_scope(scope), stack_scope_cache(parent ? parent->stack_scope_cache : nullptr), injection_rules(injection_rules_of(rule, parent.get()))
	{
	}

	stack_t::stack_t (rule_t const* rule, std::string const& scopeText) : rule(rule), entry_scope(scopeText), injection_rules(injection_rules_of(rule, nullptr))
	{
	}

	std::shared_ptr<std::string const> const& no_text ()
	{
		static std::string const text = no_string;
		static std::shared_ptr<std::string const> const res = borrowed_text(text);
		return res;
	}

	bool equal (stack_ptr const& lhs, stack_ptr const& rhs)
	{
		stack_t const* l = lhs.get();
		stack_t const* r = rhs.get();
		while(l != r)
		{
			if(!l || !r)
				return false;
			if((l->rule ? l->rule->id : 0) != (r->rule ? r->rule->id : 0))
				return false;
			if(l->entry_scope != r->entry_scope || l->while_regex != r->while_regex || l->end_regex != r->end_regex)
				return false;
			l = l->parent.get();
			r = r->parent.get();
		}
		return true;
	}

	std::string escape_regexp (std::string const& text)
	{
		static std::string const special = "\\|([{}]).?*+^$";
		std::string res;
		res.reserve(text.size());
		for(char ch : text)
		{
			if(special.find(ch) != std::string::npos)
				res += '\\';
			res += ch;
		}
		return res;
	}

	std::string expand_back_references (std::string const& text, regexp::match_t const& match)
	{
		std::string res;
		for(size_t i = 0; i < text.size(); ++i)
		{
			if(text[i] != '\\')
			{
				res += text[i];
			}
			else if(i + 1 < text.size())
			{
				char const ch = text[++i];
				if('0' <= ch && ch <= '9')
				{
					size_t const group = ch - '0';
					if(match.did_match(group) && match.begin(group) < match.end(group))
						res += escape_regexp(std::string(match.buffer() + match.begin(group), match.buffer() + match.end(group)));
				}
				else
				{
					res += '\\';
					res += ch;
				}
			}
		}
		PARSE_DEBUG_LOG("Parser", "%s → %s\n", text.c_str(), res.c_str());
		return res;
	}

	// ================
	// = Scope sharing =
	// ================

	// The scope made by pushing an atom onto a scope, by the innermost node
	// of that scope and the atom. The cached scopes hold their nodes, so a
	// node's address names it for as long as it is a key.
	struct scope_cache_t
	{
		struct key_hash_t
		{
			using is_transparent = void;
			// From the atom's length and its first and last eight bytes:
			// atoms differ there, and hashing every byte of every atom
			// pushed costs more than an equal compare now and then.
			size_t operator() (std::pair<void const*, std::string_view> const& key) const
			{
				std::string_view const atom = key.second;
				uint64_t head = 0, tail = 0;
				memcpy(&head, atom.data(), std::min<size_t>(atom.size(), 8));
				if(atom.size() > 8)
					memcpy(&tail, atom.data() + atom.size() - std::min<size_t>(atom.size() - 8, 8), std::min<size_t>(atom.size() - 8, 8));
				uint64_t h = reinterpret_cast<uintptr_t>(key.first) ^ (atom.size() * 0x9E3779B97F4A7C15ULL);
				h = (h ^ head) * 0xFF51AFD7ED558CCDULL;
				h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
				return h ^ (h >> 29);
			}
		};

		struct key_equal_t
		{
			using is_transparent = void;
			template <typename L, typename R>
			bool operator() (L const& lhs, R const& rhs) const { return lhs.first == rhs.first && std::string_view(lhs.second) == std::string_view(rhs.second); }
		};

		// Enough for the scope paths of any real grammar; a grammar whose
		// names hold captured text could make more, so the table is emptied
		// when it grows past this.
		static constexpr size_t kLimit = 1 << 16;

		std::unordered_map<std::pair<void const*, std::string>, scope::scope_t, key_hash_t, key_equal_t> scopes;
	};

	std::shared_ptr<scope_cache_t> make_scope_cache ()
	{
		return std::make_shared<scope_cache_t>();
	}

	namespace
	{
		void push_atom (scope::scope_t& scope, std::string const& atom, scope_cache_t* cache)
		{
			if(!cache)
			{
				scope.push_atom(atom);
				return;
			}

			void const* parent = scope.innermost();
			auto it = cache->scopes.find(std::pair<void const*, std::string_view>(parent, atom));
			if(it != cache->scopes.end())
			{
				scope = it->second;
				return;
			}

			if(cache->scopes.size() >= scope_cache_t::kLimit)
				cache->scopes.clear();
			scope.push_atom(atom); // the new node holds `parent`, so the key stays valid

			cache->scopes.emplace(std::make_pair(parent, atom), scope);
		}
	}

	// ===============
	// = The matcher =
	// ===============

	namespace
	{
		std::atomic<size_t> searches{ 0 };

		regexp::match_t search (regexp::pattern_t const& pattern, char const* first, char const* last, size_t from, int flags, regexp::search_memo_t& memo)
		{
			searches.fetch_add(1, std::memory_order_relaxed);
			return regexp::search(pattern, first, last, first + from, last, flags, &memo);
		}

		// The scope events of a line in the order they apply: by offset, and
		// at one offset in the order the parse placed them. An event is an
		// atom's text (kept in a rule or in the line's arena) and whether it
		// opens or closes.
		//
		// Events mostly arrive in the order of their offsets, so they are
		// kept in one array that grows at its end; one placed before others
		// moves only those after it, which are the few of the current match.
		// A long line's array grows with realloc, which remaps its pages
		// rather than copying them: 16 bytes per event, not a tree node each.
		class events_t
		{
		public:
			struct event_t
			{
				event_t (size_t offset, std::string const* atom, bool open) : offset(offset), tagged(reinterpret_cast<uintptr_t>(atom) | (open ? 1 : 0)) { }
				std::string const* atom () const { return reinterpret_cast<std::string const*>(tagged & ~uintptr_t(1)); }
				bool opens () const              { return tagged & 1; }

				size_t offset;
				uintptr_t tagged; // the atom; its lowest bit (free, as a string is aligned) says whether it opens
			};

			events_t () = default;
			events_t (events_t const&) = delete;
			events_t& operator= (events_t const&) = delete;
			~events_t () { std::free(_items); }

			event_t const* begin () const  { return _items; }
			event_t const* end () const    { return _items + _size; }

			// The place of the first event at `offset` or later, and the
			// place past the last one at `offset`.
			size_t lower_bound (size_t offset) const
			{
				if(_size == 0 || _items[_size-1].offset < offset)
					return _size;
				return std::lower_bound(begin(), end(), offset, [](event_t const& event, size_t offset){ return event.offset < offset; }) - begin();
			}

			size_t upper_bound (size_t offset) const
			{
				if(_size == 0 || _items[_size-1].offset <= offset)
					return _size;
				return std::upper_bound(begin(), end(), offset, [](size_t offset, event_t const& event){ return offset < event.offset; }) - begin();
			}

			// Puts `event` at `index`, before the event that was there.
			size_t insert (size_t index, event_t const& event)
			{
				OAK_ASSERT(index <= _size);
				if(_size == _capacity)
				{
					size_t const capacity = std::max<size_t>(64, 2 * _capacity);
					void* items = std::realloc(_items, capacity * sizeof(event_t));
					if(!items)
						throw std::bad_alloc();
					_items = static_cast<event_t*>(items);
					_capacity = capacity;
				}
				std::memmove(_items + index + 1, _items + index, (_size - index) * sizeof(event_t));
				_items[index] = event;
				++_size;
				for(size_t& place : _watched)
				{
					if(index <= place)
						++place;
				}
				return index;
			}

			// The place of an event is followed while others go in before it.
			void watch (size_t index) { _watched.push_back(index); }
			size_t unwatch ()         { size_t const res = _watched.back(); _watched.pop_back(); return res; }

		private:
			static_assert(std::is_trivially_copyable_v<event_t> && alignof(std::string) > 1);
			event_t* _items = nullptr;
			size_t _size = 0;
			size_t _capacity = 0;
			std::vector<size_t> _watched;
		};

		struct ranked_match_t
		{
			ranked_match_t (rule_t const* rule, regexp::match_t const& match, size_t rank, bool is_end) : rule(rule), match(match), rank(rank), is_end(is_end) { }

			rule_t const* rule;
			regexp::match_t match;
			size_t rank;
			bool is_end;
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "ranked_match_t" };
		};

		struct capture_t { size_t begin, end; rule_t const* rule; };

		// A candidate's place in the queue: its order and where it is kept.
		struct queued_t
		{
			size_t begin, rank, slot;
			// The heap keeps the earliest begin (then the lowest rank) first.
			static bool later (queued_t const& lhs, queued_t const& rhs) { return lhs.begin > rhs.begin || (lhs.begin == rhs.begin && lhs.rank > rhs.rank); }
		};

		// Scratch space of a thread's matchers, kept from line to line for its
		// capacity: one set for each nesting level (the parse of a capture
		// runs a matcher inside a matcher).
		struct scratch_t
		{
			std::vector<rule_t*> left, right;
			std::vector<ranked_match_t> candidates;
			std::vector<queued_t> queue;
			std::vector<capture_t> captures;
		};

		scratch_t& scratch (size_t level)
		{
			static thread_local std::vector<std::unique_ptr<scratch_t>> pool;
			while(pool.size() <= level)
				pool.push_back(std::make_unique<scratch_t>());
			return *pool[level];
		}

		char const* title (std::string const& name) { return is_given(name) ? name.c_str() : "(untitled)"; }

		std::string expand_name (std::string const& text, regexp::match_t const& match)
		{
			bool const isFormat = text.find('$') != std::string::npos;
			PARSE_DEBUG_LOG("Parser", "%s: %s\n", text.c_str(), isFormat ? "YES" : "NO");
			return isFormat ? format_string::expand(text, match.captures()) : text;
		}

		std::atomic<size_t> line_counter{ 0 };
		std::atomic<size_t> matcher_counter{ 0 };

		// The state of one line's parse, shared by the matcher and the re-parses
		// of captures.
		struct line_t
		{
			line_t (bool firstLine, scope_cache_t* cache) : first_line(firstLine), cache(cache) { }

			bool is_fresh (stack_t const* entry) const
			{
				return entry->line_token == token;
			}

			void adopt (stack_t* entry)
			{
				entry->line_token = token;
			}

			// An entry this line may change: entries the line was given are
			// shared with stored states, so they are copied first.
			stack_ptr writable (stack_ptr const& entry)
			{
				if(is_fresh(entry.get()))
					return entry;
				auto res = std::make_shared<stack_t>(*entry);
				adopt(res.get());
				return res;
			}

			// The top `depth` entries made writable and linked to each other.
			stack_ptr writable_chain (stack_ptr const& entry, size_t depth)
			{
				if(depth == 0 || !entry)
					return entry;
				stack_ptr parent = writable_chain(entry->parent, depth - 1);
				stack_ptr res = writable(entry);
				res->parent = parent;
				return res;
			}

			bool opened_empty_at (stack_t const* entry, size_t offset) const
			{
				return empty_begins.find(std::make_pair(entry, offset)) != empty_begins.end();
			}

			// A stable copy of `text` for scope events: the rule's own text
			// when they are equal, else a copy kept for the line.
			std::string const* atom (std::string const& text, std::string const& ruleText)
			{
				if(&text == &ruleText || text == ruleText)
					return &ruleText;
				arena.push_front(text);
				return &arena.front();
			}

			// A rule's name text expanded against a match, for scope events:
			// the rule's own text, unless it is a format that expands to
			// another text, which is kept for the line.
			std::string const* name_atom (std::string const& ruleText, regexp::match_t const& match)
			{
				if(ruleText.find('$') == std::string::npos)
				{
					PARSE_DEBUG_LOG("Parser", "%s: %s\n", ruleText.c_str(), "NO");
					return &ruleText;
				}
				return atom(expand_name(ruleText, match), ruleText);
			}

			bool first_line;
			size_t depth = 0;                                              // matchers running, one inside the other
			scope_cache_t* cache;                                          // of the grammar build, or null
			size_t const token = ++line_counter;                           // marks the entries made during this line
			std::forward_list<std::string> arena;                          // expanded names of the line's events
			// Opened by empty begin matches, at offset (a set: a long line
			// has very many, and each empty begin asks about several).
			struct entry_offset_hash_t
			{
				size_t operator() (std::pair<stack_t const*, size_t> const& key) const { return std::hash<void const*>()(key.first) ^ (key.second * 0x9E3779B97F4A7C15ULL); }
			};
			std::unordered_set<std::pair<stack_t const*, size_t>, entry_offset_hash_t> empty_begins;
			std::vector<stack_ptr> keep;                                   // keeps those alive, so their addresses stay theirs
			regexp::search_memo_t memo;                                    // look-aheads to the line's end, answered once
		};

		struct matcher_t
		{
			matcher_t (line_t& line, char const* first, char const* last, events_t& events, stack_ptr const& stack, size_t offset) : line(line), first(first), last(last), events(events), stack(stack), i(offset), level(line.depth++), work(scratch(level)), candidates(work.candidates), queue(work.queue), left(work.left), right(work.right)
			{
			}

			~matcher_t ()
			{
				candidates.clear(); // they hold patterns
				queue.clear();
				--line.depth;
			}

			stack_ptr run ();

		private:
			void check_while_rules ();
			void collect_rules ();
			gathered_rules_t const& gathered_rules (rule_t const* owner);
			void gather (rule_t* rule, std::vector<rule_t*>& res, std::vector<rule_t*>* remember);
			void gather_injections (scope::context_t const& context, std::vector<rule_t*> const& remembered, std::vector<rule_t*>& res);
			void search_rule (rule_t* rule, size_t& rank);
			void search_end (size_t& rank);
			regexp::match_t const& rule_match (rule_t const* rule);
			regexp::match_t const& end_match ();
			int search_flags () const;
			void apply_captures (repository_ptr const& captures, regexp::match_t const& match);
			void push_entry (stack_ptr const& entry);
			void make_top_writable ();
			void no_bytes (char const* format, ...) __attribute__ ((format (printf, 2, 3)));

			// Before or after every event at `offset`; the place of the event.
			size_t pop_before (size_t offset, std::string const* atom) { return events.insert(events.lower_bound(offset), { offset, atom, false }); }
			void push_after (size_t offset, std::string const* atom)   { events.insert(events.upper_bound(offset), { offset, atom, true }); }
			void pop_after (size_t offset, std::string const* atom)    { events.insert(events.upper_bound(offset), { offset, atom, false }); }

			line_t& line;
			char const* first;
			char const* last;
			events_t& events;
			stack_ptr stack;
			size_t i;                  // the current offset
			scope::scope_t scope;      // the working scope

			size_t const level;        // nesting depth, for the scratch space
			scratch_t& work;
			// The candidates, each in a slot of its own, and a heap of their
			// slots ordered by begin and rank (the order in which they are
			// taken: a rank is unique, so no two compare equal); while the
			// rules are collected, the heap is made once at the end.
			std::vector<ranked_match_t>& candidates;
			std::vector<queued_t>& queue;
			bool collecting = false;
			// Search results of this call, in each rule (valid while the rule's
			// cache token is this call's) and by entry (end patterns). A result
			// that starts at or after the current offset, or a failed search,
			// is still the answer for a search from the current offset, so
			// every rule is searched again only when the offset has passed its
			// last match: a long line costs linear time.
			size_t const token = ++matcher_counter;
			std::map<stack_t const*, std::pair<stack_ptr, regexp::match_t>> end_cache;
			regexp::match_t anchored_match; // the last search result of a pattern with ‘\G’
			// Scratch lists of collect_rules.
			std::vector<rule_t*>& left;
			std::vector<rule_t*>& right;
			static constexpr size_t kInjectedLimit = 64;
			std::vector<size_t> dropped;  // match rules that matched nothing on this line

			// Queues a candidate; a candidate taken from `slot` and put back
			// goes into its old slot.
			void add_candidate (rule_t const* rule, regexp::match_t const& match, size_t rank, bool isEnd, size_t slot = SIZE_MAX)
			{
				if(slot == SIZE_MAX)
				{
					slot = candidates.size();
					candidates.emplace_back(rule, match, rank, isEnd);
				}
				else
				{
					candidates[slot] = ranked_match_t(rule, match, rank, isEnd);
				}
				queue.push_back({ match.begin(), rank, slot });
				if(!collecting)
					std::push_heap(queue.begin(), queue.end(), &queued_t::later);
			}
		};

		int matcher_t::search_flags () const
		{
			int res = i == stack->anchor_offset ? (line.first_line ? 0 : 0x10000) : (line.first_line ? 0x40000 : 0x50000);
			if(first != last && last[-1] == '\n')
				res |= 0x20000;
			return res;
		}

		void matcher_t::no_bytes (char const* format, ...)
		{
			va_list ap;
			va_start(ap, format);
			vfprintf(stderr, format, ap);
			va_end(ap);
		}

		void matcher_t::make_top_writable ()
		{
			stack = line.writable(stack);
		}

		void matcher_t::push_entry (stack_ptr const& entry)
		{
			line.adopt(entry.get());
			stack = entry;
		}

		// The result is kept in the rule (or, for a rule with ‘\G’, in the
		// matcher) until the next search, so it is handed out uncopied.
		regexp::match_t const& matcher_t::rule_match (rule_t const* rule)
		{
			if(rule->uses_anchor)
			{
				anchored_match = search(rule->match_regex, first, last, i, search_flags(), line.memo);
				return anchored_match;
			}
			if(rule->cache_token != token || (rule->cached_match && rule->cached_match.begin() < i))
			{
				rule->cache_token  = token;
				rule->cached_match = search(rule->match_regex, first, last, i, search_flags(), line.memo);
			}
			return rule->cached_match;
		}

		regexp::match_t const& matcher_t::end_match ()
		{
			stack_t const* top = stack.get();
			rule_t const* rule = top->rule;
			bool const anchored = rule && rule->end_uses_anchor;
			if(!anchored && rule && rule->end_regex)
			{
				// The rule's own pattern, as every entry it opens searches it:
				// kept in the rule like a match, so opening it again and
				// again on one line (deep nesting) costs no new search.
				if(rule->end_cache_token != token || (rule->cached_end_match && rule->cached_end_match.begin() < i))
				{
					PARSE_DEBUG_LOG("Parser", "end pattern: %s\n", top->end_regex.source().c_str());
					rule->end_cache_token  = token;
					rule->cached_end_match = search(top->end_regex, first, last, i, search_flags(), line.memo);
				}
				return rule->cached_end_match;
			}
			if(!anchored)
			{
				auto it = end_cache.find(top);
				if(it != end_cache.end() && (!it->second.second || i <= it->second.second.begin()))
					return it->second.second;
			}

			PARSE_DEBUG_LOG("Parser", "end pattern: %s\n", top->end_regex.source().c_str());
			regexp::match_t res = search(top->end_regex, first, last, i, search_flags(), line.memo);
			if(anchored)
			{
				anchored_match = std::move(res);
				return anchored_match;
			}
			auto& entry = end_cache[top];
			entry = { stack, std::move(res) };
			return entry.second;
		}

		void matcher_t::gather (rule_t* rule, std::vector<rule_t*>& res, std::vector<rule_t*>* remember)
		{
			while(is_given(rule->include_text))
			{
				if(rule->collected)
					return;
				if(remember)
				{
					rule->collected = true;
					remember->push_back(rule);
				}
				if(!rule->include_target)
					return;
				rule = rule->include_target;
			}

			if(rule->collected)
				return;

			if(is_given(rule->match_text))
			{
				// A match or begin rule; one whose pattern did not compile never matches.
				if(rule->match_regex)
				{
					rule->collected = true;
					res.push_back(rule);
				}
			}
			else if(!rule->patterns.empty())
			{
				if(remember)
				{
					rule->collected = true;
					remember->push_back(rule);
				}
				for(auto const& child : rule->patterns)
					gather(child.get(), res, remember);
			}
		}

		void matcher_t::gather_injections (scope::context_t const& context, std::vector<rule_t*> const& remembered, std::vector<rule_t*>& res)
		{
			PARSE_DEBUG_LOG("Parser_Flow", "%s\n", context.to_string().c_str());
			auto check = [&](std::vector<std::pair<scope::selector_t, rule_ptr>> const& injections){
				for(auto const& pair : injections)
				{
					bool const matches = pair.first.matches(context);
					PARSE_DEBUG_LOG("Parser_Flow", "selector: ‘%s’ → %s\n", pair.first.to_string().c_str(), matches ? "YES" : "NO");
					if(!matches)
						continue;

					// Injected rules are not remembered, but the containers
					// and includes passed through are marked while this
					// injection is gathered, so include cycles end.
					std::vector<rule_t*> passed;
					gather(pair.second.get(), res, &passed);
					for(rule_t* rule : passed)
						rule->collected = false;
				}
			};

			if(stack->injection_rules)
			{
				for(rule_t const* rule : *stack->injection_rules)
					check(rule->injection_list);
			}
			for(rule_t* rule : remembered)
			{
				if(!rule->grammar_root)
					check(rule->injection_list);
			}
		}

		void matcher_t::search_rule (rule_t* rule, size_t& rank)
		{
			rule->collected = false;
			if(std::find(dropped.begin(), dropped.end(), rule->id) != dropped.end())
				return;
			regexp::match_t const& match = rule_match(rule);
			if(match)
				add_candidate(rule, match, ++rank, false);
		}

		void matcher_t::search_end (size_t& rank)
		{
			if(!stack->end_regex)
				return;
			regexp::match_t const& match = end_match();
			if(match)
				add_candidate(stack->rule, match, ++rank, true);
		}

		gathered_rules_t const& matcher_t::gathered_rules (rule_t const* owner)
		{
			if(!owner->gathered)
			{
				auto res = std::make_unique<gathered_rules_t>();
				for(auto const& child : owner->patterns)
					gather(child.get(), res->rules, &res->remembered);
				for(rule_t* rule : res->rules)
					rule->collected = false;
				for(rule_t* rule : res->remembered)
				{
					rule->collected = false;
					if(!rule->grammar_root && !rule->injection_list.empty())
						res->injections = true;
				}
				owner->gathered = std::move(res);
			}
			return *owner->gathered;
		}

		void matcher_t::collect_rules ()
		{
			PARSE_DEBUG_LOG("Parser_Flow", "%zu rules before collecting\n", queue.size());
			static gathered_rules_t const none;
			gathered_rules_t const& own = stack->rule ? gathered_rules(stack->rule) : none;
			std::vector<rule_t*> const& rules = own.rules;
			left.clear();
			right.clear();

			static std::vector<rule_t const*> const noRules;
			std::vector<rule_t const*> const& stack_rules = stack->injection_rules ? *stack->injection_rules : noRules;
			bool injections = own.injections || !stack_rules.empty();

			// The injected rules of an earlier step with the same scope and
			// the same rules with injections on the stack.
			gathered_rules_t::injected_t* known = nullptr;
			if(injections && stack->rule)
			{
				for(auto& entry : own.injected)
				{
					if(entry.stack_rules == stack_rules && entry.scope == stack->entry_scope)
					{
						known = &entry;
						break;
					}
				}
				if(known)
				{
					left  = known->left;
					right = known->right;
					injections = false;
				}
			}

			if(injections)
			{
				// The rules gathered from the patterns are marked while the
				// injections are gathered, so an injection does not add them
				// again.
				for(rule_t* rule : rules)
					rule->collected = true;
				for(rule_t* rule : own.remembered)
					rule->collected = true;
				gather_injections(scope::context_t(stack->entry_scope, scope::scope_t()), own.remembered, left);
				gather_injections(scope::context_t(scope::scope_t(), stack->entry_scope), own.remembered, right);
				for(rule_t* rule : rules)
					rule->collected = false;
				for(rule_t* rule : own.remembered)
					rule->collected = false;

				if(stack->rule)
				{
					// A grammar whose names hold captured text makes ever new
					// scopes: the list starts again rather than grow.
					if(own.injected.size() >= kInjectedLimit)
						own.injected.clear();
					own.injected.push_back({ stack->entry_scope, stack_rules, left, right });
				}
			}

			candidates.clear();
			queue.clear();

			collecting = true;
			size_t rank = 0;
			for(rule_t* rule : left)
				search_rule(rule, rank);
			if(!stack->end_last)
				search_end(rank);
			for(rule_t* rule : rules)
				search_rule(rule, rank);
			if(stack->end_last)
				search_end(rank);
			for(rule_t* rule : right)
				search_rule(rule, rank);
			collecting = false;
			std::make_heap(queue.begin(), queue.end(), &queued_t::later);

			PARSE_DEBUG_LOG("Parser_Flow", "%zu rules after collecting\n", candidates.size());
			if(PARSE_DEBUG_ON("Parser"))
			{
				size_t const searched = left.size() + rules.size() + right.size() + (stack->end_regex ? 1 : 0);
				PARSE_DEBUG_LOG("Parser", "%zu rules (out of %zu), parse: %.*s", candidates.size(), searched, (int)std::min<size_t>(last - first - i, oak::kMaxDiagnosticText), first + i);
				for(ranked_match_t const& candidate : candidates)
					PARSE_DEBUG_LOG("Parser", "\t%zu-%zu, %s\n", candidate.match.begin(), candidate.match.end(), title(candidate.is_end ? candidate.rule->end_text : candidate.rule->name_text));
			}
		}

		void matcher_t::apply_captures (repository_ptr const& captures, regexp::match_t const& match)
		{
			if(!captures)
				return;

			// The map's groups that took part with a non-empty range, ordered
			// by begin, the longer first at equal begins (a stable insertion
			// sort: there are few).
			std::vector<capture_t>& ranges = work.captures;
			ranges.clear();
			for(auto const& pair : *captures)
			{
				match.for_each_capture(pair.first, [&](size_t begin, size_t end){
					if(begin < end)
						ranges.push_back({ begin, end, pair.second.get() });
				});
			}
			for(size_t n = 1; n < ranges.size(); ++n)
			{
				capture_t const capture = ranges[n];
				size_t j = n;
				for(; j > 0 && (capture.begin < ranges[j-1].begin || (capture.begin == ranges[j-1].begin && capture.end - capture.begin > ranges[j-1].end - ranges[j-1].begin)); --j)
					ranges[j] = ranges[j-1];
				ranges[j] = capture;
			}

			for(auto const& capture : ranges)
			{
				bool const named = is_given(capture.rule->name_text);
				size_t ownPop = 0;
				if(named)
				{
					std::string const* name = line.name_atom(capture.rule->name_text, match);
					push_after(capture.begin, name);
					ownPop = pop_before(capture.end, name);
				}

				if(capture.rule->patterns.empty())
					continue;

				PARSE_DEBUG_LOG("Parser", "re-parse: ‘%.*s’ (range %zu-%zu)\n", (int)(capture.end - capture.begin), first + capture.begin, capture.begin, capture.end);
				auto entry = std::make_shared<stack_t>(capture.rule, scope);
				entry->anchor_offset = capture.begin;
				line.adopt(entry.get());

				if(named)
					events.watch(ownPop);
				stack_ptr res = matcher_t(line, first, first + capture.end, events, entry, capture.begin).run();
				if(named)
					ownPop = events.unwatch();

				// What the re-parse opened and did not close ends with the
				// capture: close it, innermost first, just inside the
				// capture's own name (or before what else ends there).
				size_t at = named ? ownPop : events.lower_bound(capture.end);
				for(stack_t const* open = res.get(); open && open != entry.get(); open = open->parent.get())
				{
					if(is_given(*open->content_name_text))
						at = 1 + events.insert(at, { capture.end, line.atom(*open->content_name_text, open->rule->content_name_text), false });
					if(is_given(*open->name_text))
						at = 1 + events.insert(at, { capture.end, line.atom(*open->name_text, open->rule->name_text), false });
				}
			}
		}

		void matcher_t::check_while_rules ()
		{
			std::vector<stack_t const*> whiles; // top down
			for(stack_t const* entry = stack.get(); entry && entry->while_regex; entry = entry->parent.get())
				whiles.push_back(entry);

			PARSE_DEBUG_LOG("Parser", "%s, offset %zu, %zu while rules\n", stack->entry_scope.to_string().c_str(), i, whiles.size());
			if(whiles.empty())
			{
				scope = stack->entry_scope;
				return;
			}

			for(stack_t const* entry : whiles)
			{
				if(is_given(*entry->name_text))
					pop_after(i, line.atom(*entry->name_text, entry->rule->name_text));
				if(is_given(*entry->content_name_text))
					pop_after(i, line.atom(*entry->content_name_text, entry->rule->content_name_text));
			}
			stack_t const* below = whiles.back()->parent.get();
			scope = below ? below->entry_scope : scope::scope_t();

			// The while entries get new anchors: work on copies.
			stack = line.writable_chain(stack, whiles.size());
			std::vector<stack_ptr> entries; // top down
			for(stack_ptr entry = stack; entries.size() < whiles.size(); entry = entry->parent)
				entries.push_back(entry);

			for(auto it = entries.rbegin(); it != entries.rend(); ++it)
			{
				stack_ptr const& entry = *it;
				regexp::match_t match = search(entry->while_regex, first, last, i, 0, line.memo);
				if(match)
				{
					PARSE_DEBUG_LOG("Parser", "while match %zu-%zu\n", match.begin(), match.end());
					rule_t const* rule = entry->rule;
					if(is_given(rule->name_text))
					{
						std::string const* name = line.name_atom(rule->name_text, match);
						push_atom(scope, *name, line.cache);
						push_after(match.begin(), name);
					}
					apply_captures(rule->while_captures_map ? rule->while_captures_map : rule->captures_map, match);
					if(is_given(rule->content_name_text))
					{
						std::string const* name = line.name_atom(rule->content_name_text, match);
						push_atom(scope, *name, line.cache);
						push_after(match.end(), name);
					}
					i = match.end();
					entry->anchor_offset = match.end();
				}
				else
				{
					stack = entry->parent;
					if(stack && stack->while_regex)
						stack->anchor_offset = i; // a copy: every while entry was copied above
					break;
				}
			}
		}

		stack_ptr matcher_t::run ()
		{
			check_while_rules();
			collect_rules();

			while(!queue.empty())
			{
				PARSE_DEBUG_LOG("Parser_Flow", "offset: %zu\n", i);
				std::pop_heap(queue.begin(), queue.end(), &queued_t::later);
				size_t const slot = queue.back().slot;
				queue.pop_back();
				ranked_match_t const candidate = std::move(candidates[slot]);

				regexp::match_t const& match = candidate.match;
				if(match.begin() < i)
				{
					// Fell behind: search again from here, lazily.
					regexp::match_t const& again = candidate.is_end ? end_match() : rule_match(candidate.rule);
					if(again)
						add_candidate(candidate.rule, again, candidate.rank, candidate.is_end, slot);
					continue;
				}

				size_t const begin = match.begin(), end = match.end();
				i = end;
				PARSE_DEBUG_LOG("Parser", "match %2zu-%2zu: %s\n", begin, end, title(candidate.rule->name_text));

				if(candidate.is_end)
				{
					stack_ptr top = stack;
					rule_t const* rule = top->rule;
					if(is_given(*top->content_name_text))
						pop_after(begin, line.atom(*top->content_name_text, rule->content_name_text));
					apply_captures(rule->end_captures_map ? rule->end_captures_map : rule->captures_map, match);
					if(is_given(*top->name_text))
						pop_after(end, line.atom(*top->name_text, rule->name_text));

					bool const noBytes = top->empty_begin && top->anchor_offset == i;
					if(!top->parent)
						break;
					stack = top->parent;
					scope = stack->entry_scope;
					// A left entry never is the top again: its end search
					// goes, and with it the entry, so a long line does not
					// keep every context it passed through.
					end_cache.erase(top.get());
					PARSE_DEBUG_LOG("Parser", "leaving, new scope %s\n", scope.to_string().c_str());

					if(noBytes)
					{
						std::string const text = oak::capped_text(std::string(first, last));
						no_bytes("*** no bytes parsed by rule ‘%s’, begin = ‘%s’, end = ‘%s’, position %zu for line: %.*s\n", title(rule->name_text), rule->match_text.c_str(), rule->end_text.c_str(), i, (int)text.size(), text.data());
						break;
					}
					collect_rules();
				}
				else if(candidate.rule->patterns.empty() && !is_given(candidate.rule->while_text) && !is_given(candidate.rule->end_text))
				{
					rule_t const* rule = candidate.rule;
					if(begin == end)
					{
						std::string const text = oak::capped_text(std::string(first, last));
						no_bytes("*** no bytes parsed by rule ‘%s’, match = ‘%s’, position %zu for line: %.*s\n", title(rule->name_text), rule->match_text.c_str(), i, (int)text.size(), text.data());
						dropped.push_back(rule->id);
						continue;
					}

					if(is_given(rule->name_text))
					{
						std::string const* name = line.name_atom(rule->name_text, match);
						push_after(begin, name);
						pop_before(end, name);
					}
					apply_captures(rule->captures_map, match);

					regexp::match_t const& again = rule_match(rule);
					if(again)
						add_candidate(rule, again, candidate.rank, false, slot);
				}
				else
				{
					rule_t const* rule = candidate.rule;
					if(begin == end)
					{
						bool recursive = false;
						for(stack_t const* entry = stack.get(); entry && !recursive && line.opened_empty_at(entry, i); entry = entry->parent.get())
							recursive = entry->rule && entry->rule->id == rule->id;
						if(recursive)
						{
							std::string const text = oak::capped_text(std::string(first, last));
							no_bytes("*** no bytes matched and recursive include of rule ‘%s’, begin = ‘%s’, end = ‘%s’, position %zu for line: %.*s\n", title(rule->name_text), rule->match_text.c_str(), rule->end_text.c_str(), i, (int)text.size(), text.data());
							break;
						}
					}

					if(stack->anchor_offset != SIZE_MAX)
					{
						make_top_writable();
						stack->anchor_offset = SIZE_MAX;
					}

					auto entry = std::make_shared<stack_t>(rule, scope::scope_t(), stack);
					if(is_given(rule->name_text))
					{
						std::string const* name = line.name_atom(rule->name_text, match);
						entry->name_text = name == &rule->name_text ? borrowed_text(rule->name_text) : std::make_shared<std::string const>(*name);
						push_atom(scope, *name, line.cache);
						push_after(begin, name);
					}
					apply_captures(rule->begin_captures_map ? rule->begin_captures_map : rule->captures_map, match);
					if(is_given(rule->content_name_text))
					{
						std::string const* name = line.name_atom(rule->content_name_text, match);
						entry->content_name_text = name == &rule->content_name_text ? borrowed_text(rule->content_name_text) : std::make_shared<std::string const>(*name);
						push_atom(scope, *name, line.cache);
						push_after(end, name);
					}
					entry->entry_scope   = scope;
					entry->while_regex   = rule->while_regex;
					entry->end_regex     = rule->end_regex;
					entry->end_last      = rule->end_last_text == "1";
					entry->anchor_offset = i;
					entry->empty_begin   = begin == end;

					if(!entry->while_regex && is_given(rule->while_text))
						entry->while_regex = regexp::pattern_t(expand_back_references(rule->while_text, match), 0);
					if(!entry->end_regex && is_given(rule->end_text))
						entry->end_regex = regexp::pattern_t(expand_back_references(rule->end_text, match), 0);

					push_entry(entry);
					if(begin == end)
					{
						line.empty_begins.emplace(entry.get(), i);
						line.keep.push_back(entry);
					}
					PARSE_DEBUG_LOG("Parser", "descending, new scope %s\n", scope.to_string().c_str());
					collect_rules();
				}
			}

			// The anchor carries over to the next line only when the last
			// begin ended exactly at the line's end.
			size_t const anchor = stack->anchor_offset == size_t(last - first) ? 0 : SIZE_MAX;
			if(stack->anchor_offset != anchor)
			{
				make_top_writable();
				stack->anchor_offset = anchor;
			}
			PARSE_DEBUG_LOG("Parser_Flow", "line done (%zu rules)\n", queue.size());
			return stack;
		}

		// Closes `atom`: the innermost atom equal to it is removed and the
		// atoms inside it are put back in their order.
		void pop_atom (scope::scope_t& scope, std::string const& atom, scope_cache_t* cache)
		{
			if(scope && scope.innermost()->atom() == atom)
			{
				scope.pop_atom();
				return;
			}

			std::vector<std::string> inner;
			scope::scope_t probe = scope;
			while(probe && probe.innermost()->atom() != atom)
			{
				inner.push_back(probe.innermost()->atom());
				probe.pop_atom();
			}
			if(!probe)
				return; // not open: nothing to close

			probe.pop_atom();
			for(auto it = inner.rbegin(); it != inner.rend(); ++it)
				push_atom(probe, *it, cache);
			scope = probe;
		}
	}

	size_t search_count ()
	{
		return searches.load(std::memory_order_relaxed);
	}

	stack_ptr parse_line (stack_ptr stack, char const* first, char const* last, std::map<size_t, scope::scope_t>& scopes, bool firstLine)
	{
		if(!stack)
		{
			scopes.emplace(0, scope::scope_t());
			return stack;
		}

		PARSE_DEBUG_LOG("Parser", "%.*s", (int)std::min<size_t>(last - first, oak::kMaxDiagnosticText), first);
		PARSE_DEBUG_LOG("Parser", "%s\n", stack->entry_scope.to_string().c_str());

		scope_cache_t* cache = stack->stack_scope_cache;

		line_t line(firstLine, cache);
		events_t events;
		stack_ptr res = matcher_t(line, first, last, events, stack, 0).run();

		scope::scope_t scope = stack->entry_scope;
		size_t offset = 0;
		for(auto const& event : events)
		{
			if(event.offset != offset)
			{
				scopes.emplace(offset, scope);
				offset = event.offset;
			}
			PARSE_DEBUG_LOG("Parser", "%3zu: %c%s\n", event.offset, event.opens() ? '+' : '-', event.atom()->c_str());
			if(event.opens())
					push_atom(scope, *event.atom(), cache);
			else	pop_atom(scope, *event.atom(), cache);
		}
		scopes.emplace(offset, scope);

		if(res->entry_scope != scope)
		{
			PARSE_DEBUG_LOG("Parser", "%s != %s\n", res->entry_scope.to_string().c_str(), scope.to_string().c_str());
			res = line.writable(res);
			res->entry_scope = scope;
		}
		PARSE_DEBUG_LOG("Parser", "→ %s\n", scope.to_string().c_str());
		return res;
	}

} /* parse */
