#ifndef BUNDLES_INDEX_H
#define BUNDLES_INDEX_H

// The bundle index: the process-wide registry of bundle items. The code
// editor's grammar index installs the whole item list once it has loaded its
// syntax definitions; grammars, the buffer and the symbol list then look
// items up by UUID, query them by field, scope and kind (best rank first),
// and read settings for a scope.
//
// Threads: queries may run on several threads at once, and while an install
// runs: the installed item list is never changed, an install puts a new one
// in place, and each query or UUID lookup reads the list it found when it
// began. The field index is guarded by its own recursive mutex, held for one
// query at a time. Installs run one at a time; observers are called on the
// thread that installs, with no lock of the index held.
//
// Parses against grammar rebuilds: a parse of a text buffer uses the rules
// of its grammar, which a rebuild (an installed item's property list
// changed, see grammar/grammar.h) replaces. Whoever parses holds
// index_mutex() shared for the whole parse, and a rebuild takes it
// exclusively. Installing grammars that did not change takes no lock a parse
// holds, so the main thread can load a syntax while a long parse runs. Never
// hold it across a wait for a thread that may install (the main thread).
//
// The index lives for the whole process and is never torn down, so observers
// and items that outlive static destruction can still reach it.

#include "item.h"
#include <scope/scope.h>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

namespace bundles
{
	// Told before and after the item list is replaced.
	struct callback_t
	{
		virtual ~callback_t () { }
		virtual void before_index_change () { }
		virtual void after_index_change () { }
	};

	// Adding a listed observer or removing an unlisted one is a broken
	// invariant and ends the process. The index does not own its observers.
	void add_observer (callback_t* callback);
	void remove_observer (callback_t* callback);

	// Held shared by parses, exclusively by grammar rebuilds (see above).
	std::shared_mutex& index_mutex ();

	// Replaces the item list and the menu map (a bundle or menu item's UUID
	// to the UUIDs of its menu entries, in menu order), sets the full names
	// of the items reachable through the menus ("Sub » Item — Bundle") and
	// clears the field index. Empty pointers are left out of the list; the
	// result is false when there were any. Waits for no parse; an observer
	// that rebuilds a grammar waits for the parses (index_mutex()).
	bool install_index (std::vector<item_ptr> const& items, std::map<oak::uuid_t, std::vector<oak::uuid_t>> const& menus = std::map<oak::uuid_t, std::vector<oak::uuid_t>>());

	// The first item of the list with this UUID, or an empty pointer.
	item_ptr item_with_uuid (oak::uuid_t const& uuid);

	// Items whose `field` has `value` (kFieldAny: no field test), whose
	// selector matches `scope`, whose kind is within `kindMask` and whose
	// bundle is `bundle` (nil: any), best rank first; items of equal rank come
	// in the reverse of the list's order. With `onlyBest` only the items of
	// the highest rank. A proxy item that matches stands for the items of the
	// first semantic class in its "content" that has any.
	std::vector<item_ptr> find_items (std::string const& field, std::string const& value, scope::context_t const& scope = scope::context_t(scope::any_scope()), kind_t kindMask = kItemTypeAny, oak::uuid_t const& bundle = oak::uuid_t(), bool onlyBest = false, bool includeDisabledItems = false);

	// The value at "settings.<name>" of the best settings item for the scope
	// that has it, or bool false. `match`, when given, receives that item.
	plist::value_t setting_for_scope (std::string const& setting, scope::context_t const& scope, item_ptr* match = nullptr);

	// Disabled or deleted, or in a bundle that is.
	bool is_disabled (item_t const& item);

} /* bundles */

#endif /* end of include guard: BUNDLES_INDEX_H */
