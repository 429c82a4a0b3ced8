/*
 * Answers lookups over an item list that is replaced whole, with a cache from value to item for
 * some fields. An install filters the new list, names the items its menus reach, then swaps the
 * list and empties the cache under one lock, between two observer calls. A query runs through
 * collect, which gathers candidates from the cache or the list, and consider, which tests each one
 * and either ranks it or has expand_proxy start a nested collect. find_items then reads the
 * ranking from the back. Where both mutexes are needed, install_mutex is taken first.
 */
#include "index.h"
#include <oak/callbacks.h>
#include <oak/debug/OakWatchLeaks.h>
#include <text/parse.h>
#include <mutex>
#include <set>

namespace bundles
{
	namespace
	{
		// Ascending by rank, with equal ranks in insertion order; reading it backwards therefore
		// gives the best first.
		typedef std::multimap<double, item_ptr> ranked_items_t;

		typedef std::shared_ptr<std::vector<item_ptr> const> item_list_t;

		struct index_t
		{
			// The installed list, never changed once installed: readers take
			// it (under the mutex below) and read it without a lock while an
			// install puts a new one in place.
			item_list_t items = std::make_shared<std::vector<item_ptr> const>();
			// Used only under install_mutex; queries do not read it.
			std::map<oak::uuid_t, std::vector<oak::uuid_t>> menus;
			oak::callbacks_t<callback_t> callbacks;
			std::mutex install_mutex; // one install at a time

			// Guards `items` and the field index; held by a query only for
			// that query, and by an install only to replace the list.
			std::recursive_mutex field_index_mutex;
			// Field name to value to item, filled for one field by the first query that needs it.
			// Disabled items are left out while filling, so it cannot serve a query that includes
			// them.
			std::map<std::string, std::multimap<std::string, item_ptr>> field_index;
		};

		// Created on first use and never destroyed: grammars and other
		// observers may still unregister while static objects are destroyed.
		// At exit, before the live-instance list, the index lets go of its
		// items (a query still running keeps the list it took).
		void release_items ();

		index_t& index ()
		{
			// The initializer runs once even when several threads arrive together, so the exit
			// hook is registered once.
			static index_t* const res = []{
				auto index = new index_t;
				oak_debug::watch_leaks_t::release_at_exit(&release_items);
				return index;
			}();
			return *res;
		}

		// Installs an empty list, not a null pointer, so a later query still has something to
		// iterate. The field index holds item pointers as well and has to be cleared for the items
		// to go.
		void release_items ()
		{
			std::lock_guard<std::mutex> installing(index().install_mutex);
			std::lock_guard<std::recursive_mutex> lock(index().field_index_mutex);
			index().items = std::make_shared<std::vector<item_ptr> const>();
			index().menus.clear();
			index().field_index.clear();
		}

		// The pointer is copied under the lock because an install assigns the same variable.
		item_list_t installed_items ()
		{
			std::lock_guard<std::recursive_mutex> lock(index().field_index_mutex);
			return index().items;
		}

		// Queries on other fields, kFieldAny included, scan the list.
		bool is_indexed_field (std::string const& field)
		{
			return field == kFieldKeyEquivalent || field == kFieldTabTrigger || field == kFieldSemanticClass || field == kFieldGrammarScope || field == kFieldSettingName;
		}

		// Walks a menu tree depth first, extending the prefix at each submenu. `visited` holds
		// just the menus on the current path: a menu that contains itself stops there, while one
		// listed under two parents is walked twice and its items keep the later name. Entries
		// outside `group`, the bundle's own children, are skipped. In bundle "B", item "I" of
		// submenu "S" becomes "S » I — B".
		void set_menu_names (std::map<oak::uuid_t, std::vector<oak::uuid_t>> const& menus, item_t const& bundle, std::map<oak::uuid_t, item_ptr> const& group, oak::uuid_t const& menu, std::string const& prefix, std::set<oak::uuid_t>& visited)
		{
			auto entries = menus.find(menu);
			if(entries == menus.end() || !visited.insert(menu).second)
				return;

			for(auto const& uuid : entries->second)
			{
				auto it = group.find(uuid);
				if(it == group.end())
					continue;

				item_t& item = *it->second;
				if(item.kind() == kItemTypeMenu)
						set_menu_names(menus, bundle, group, item.uuid(), prefix + item.name() + " » ", visited);
				else	item.set_full_name(prefix + item.name() + " — " + bundle.name());
			}
			visited.erase(menu);
		}

		void collect (std::string const& field, std::string const& value, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, bool includeDisabled, ranked_items_t& ranked, std::set<item_t const*>& expanding);

		// A proxy stands for the items of the first semantic class in its
		// "content" ("a || b") that has any.
		void expand_proxy (item_t const& proxy, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, bool includeDisabled, ranked_items_t& ranked, std::set<item_t const*>& expanding)
		{
			std::string content;
			if(!plist::get_key_path(proxy.property_list(), "content", content))
				return;

			if(!expanding.insert(&proxy).second)
				return; // content that leads back to this proxy

			for(auto part : text::split(content, "||"))
			{
				size_t const first = part.find_first_not_of(" \t\r\n");
				size_t const last = part.find_last_not_of(" \t\r\n");
				// For " b " first and last are both 1, so one character is kept; a part of nothing
				// but whitespace becomes empty.
				part = first == std::string::npos ? std::string() : part.substr(first, last - first + 1);

				// `ranked` may already hold results from other items, so growth, not emptiness,
				// shows that this class had any.
				size_t const before = ranked.size();
				// The kind mask is passed on unchanged, so it must admit both the proxy and the
				// items it stands for.
				collect(kFieldSemanticClass, part, scope, kindMask, bundle, includeDisabled, ranked, expanding);
				if(ranked.size() != before)
					break;
			}
			expanding.erase(&proxy);
		}

		// Repeats the field test even for candidates from the field index, whose range can be
		// wider than the match. A proxy is not ranked itself; its replacements are, by their own
		// selectors.
		void consider (item_ptr const& item, std::string const& field, std::string const& value, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, bool includeDisabled, ranked_items_t& ranked, std::set<item_t const*>& expanding)
		{
			// Keeps this value for the wildcard scope, where matches_query stores no rank.
			double rank = 1.0;
			if(!item->matches_query(field, value, scope, kindMask, bundle, &rank))
				return;

			if(item->kind() == kItemTypeProxy)
					expand_proxy(*item, scope, kindMask, bundle, includeDisabled, ranked, expanding);
			else	ranked.emplace(rank, item);
		}

		void collect (std::string const& field, std::string const& value, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, bool includeDisabled, ranked_items_t& ranked, std::set<item_t const*>& expanding)
		{
			if(!includeDisabled && !bundle && is_indexed_field(field))
			{
				// Held through the loop over the candidates, where a proxy can lead back here on
				// the same thread; a plain mutex would deadlock.
				std::lock_guard<std::recursive_mutex> lock(index().field_index_mutex);

				auto fieldIt = index().field_index.find(field);
				if(fieldIt == index().field_index.end())
				{
					std::multimap<std::string, item_ptr> values;
					for(auto const& item : *index().items)
					{
						if(is_disabled(*item))
							continue;
						// An item is entered under each of its values, so three setting names give
						// three entries.
						for(auto const& fieldValue : item->values_for_field(field))
							values.emplace(fieldValue, item);
					}
					fieldIt = index().field_index.emplace(field, std::move(values)).first;
				}

				// Copies, so a nested query may add to the field index meanwhile.
				std::multimap<std::string, item_ptr> const& values = fieldIt->second;
				auto first = values.lower_bound(value);
				// '/' directly follows '.' in ASCII, so for "a.b" the range takes in "a.b" and
				// "a.b.c" and ends before "a.b/". It also takes in "a.b-c", as '-' sorts before
				// '.'; matches_query rejects that one.
				auto last = field == kFieldSemanticClass ? values.lower_bound(value + "/") : values.upper_bound(value);
				std::vector<item_ptr> const candidates = [&]{
					std::vector<item_ptr> res;
					for(auto it = first; it != last; ++it)
						res.push_back(it->second);
					return res;
				}();

				for(auto const& item : candidates)
					consider(item, field, value, scope, kindMask, bundle, includeDisabled, ranked, expanding);
			}
			else
			{
				for(auto const& item : *installed_items())
				{
					if(includeDisabled || !is_disabled(*item))
						consider(item, field, value, scope, kindMask, bundle, includeDisabled, ranked, expanding);
				}
			}
		}
	}

	bool is_disabled (item_t const& item)
	{
		if(item.deleted() || item.disabled())
			return true;
		// Looks one level up only.
		item_ptr const parent = item.parent_item();
		return parent && (parent->deleted() || parent->disabled());
	}

	void add_observer (callback_t* callback)
	{
		index().callbacks.add(callback);
	}

	void remove_observer (callback_t* callback)
	{
		index().callbacks.remove(callback);
	}

	std::shared_mutex& index_mutex ()
	{
		static std::shared_mutex* const res = new std::shared_mutex;
		return *res;
	}

	bool install_index (std::vector<item_ptr> const& items, std::map<oak::uuid_t, std::vector<oak::uuid_t>> const& menus)
	{
		// Held to the end, notifications included, so the before and after calls of two installs
		// do not interleave.
		std::lock_guard<std::mutex> installing(index().install_mutex);
		index().callbacks(&callback_t::before_index_change);

		bool allPresent = true;
		auto installed = std::make_shared<std::vector<item_ptr>>();
		installed->reserve(items.size());
		for(auto const& item : items)
		{
			if(item)
					installed->push_back(item);
			else	allPresent = false;
		}

		// Full names are set before the list is in place (for the items a
		// menu reaches; nothing that parses reads them).
		index().menus = menus;
		// Keyed by parent, then by UUID, so that menu entries resolve within their own bundle.
		// When two items of a bundle share a UUID, the first is kept.
		std::map<item_ptr, std::map<oak::uuid_t, item_ptr>> groups;
		for(auto const& item : *installed)
		{
			if(item_ptr const parent = item->parent_item())
				groups[parent].emplace(item->uuid(), item);
		}

		for(auto const& pair : groups)
		{
			std::set<oak::uuid_t> visited;
			// The bundle's own UUID is the key of its top-level menu.
			set_menu_names(index().menus, *pair.first, pair.second, pair.first->uuid(), "", visited);
		}

		{
			// Both change under one lock; otherwise a query in between could refill the field
			// index from the old list, and later queries would go on using it.
			std::lock_guard<std::recursive_mutex> lock(index().field_index_mutex);
			index().items = std::move(installed);
			index().field_index.clear();
		}

		index().callbacks(&callback_t::after_index_change);
		return allPresent;
	}

	item_ptr item_with_uuid (oak::uuid_t const& uuid)
	{
		for(auto const& item : *installed_items())
		{
			if(item->uuid() == uuid)
				return item;
		}
		return item_ptr();
	}

	std::vector<item_ptr> find_items (std::string const& field, std::string const& value, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, bool onlyBest, bool includeDisabledItems)
	{
		ranked_items_t ranked;
		std::set<item_t const*> expanding;
		collect(field, value, scope, kindMask, bundle, includeDisabledItems, ranked, expanding);

		std::vector<item_ptr> res;
		for(auto it = ranked.rbegin(); it != ranked.rend(); ++it)
		{
			// Ties for the best rank all pass: of ranks 3, 3 and 1, the first two are returned.
			if(onlyBest && it->first != ranked.rbegin()->first)
				break;
			res.push_back(it->second);
		}
		return res;
	}

	plist::value_t setting_for_scope (std::string const& setting, scope::context_t const& scope, item_ptr* match)
	{
		// The query matches setting names only; the value is read from the property list here.
		// Lower-ranked items are not consulted.
		for(auto const& item : find_items(kFieldSettingName, setting, scope, kItemTypeSettings, oak::uuid_t(), true, false))
		{
			plist::value_t value;
			if(plist::get_key_path(item->property_list(), std::string(kFieldSettingName) + "." + setting, value))
			{
				if(match)
					*match = item;
				return value;
			}
		}
		return plist::value_t(false);
	}

} /* bundles */
