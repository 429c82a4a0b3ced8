#ifndef BUNDLES_ITEM_H
#define BUNDLES_ITEM_H

// bundles::item_t: one configuration object of the editor engine (a grammar,
// a settings record, a bundle, a menu, ...), identified by a UUID, belonging
// to a parent bundle, carrying a property list and the few fields read from
// it.
//
// Lifecycle and threads: the code editor's grammar index creates an item,
// fills it once with assign_plist (fields read), and then publishes it
// through the bundle index; from then on it is shared read-only through
// std::shared_ptr and may be read from any thread. Only the cached property
// list is guarded (by the item's mutex), so it is built once even when
// several threads ask at once.

#include <plist/value.h>
#include <scope/scope.h>
#include <scope/selector.h>
#include <oak/no_string.h>
#include <oak/uuid.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bundles
{
	// Item kinds, one bit each, so a set of kinds is a mask.
	typedef int kind_t;
	enum : kind_t
	{
		kItemTypeGrammar           = 4,
		kItemTypeSettings          = 16,
		kItemTypeProxy             = 64,   // its "content" names semantic classes to look up instead
		kItemTypeBundle            = 256,  // no parent; its own UUID is its bundle UUID
		kItemTypeMenu              = 512,  // a submenu level of the menu titles
		kItemTypeMenuItemSeparator = 1024, // named "~"
	};
	constexpr kind_t kItemTypeAny = ~0;

	// Field names of property lists and queries.
	inline constexpr char kFieldUUID[]                     = "uuid";
	inline constexpr char kFieldName[]                     = "name";
	inline constexpr char kFieldIsDelta[]                  = "isDelta";
	inline constexpr char kFieldIsDisabled[]               = "isDisabled";
	inline constexpr char kFieldIsDeleted[]                = "isDeleted";
	inline constexpr char kFieldHideFromUser[]             = "hideFromUser";
	inline constexpr char kFieldKeyEquivalent[]            = "keyEquivalent";
	inline constexpr char kFieldTabTrigger[]               = "tabTrigger";
	inline constexpr char kFieldScopeSelector[]            = "scope";
	inline constexpr char kFieldSemanticClass[]            = "semanticClass";
	inline constexpr char kFieldContentMatch[]             = "contentMatch";
	inline constexpr char kFieldDropExtension[]            = "draggedFileExtensions";
	inline constexpr char kFieldGrammarExtension[]         = "fileTypes";
	inline constexpr char kFieldGrammarFirstLineMatch[]    = "firstLineMatch";
	inline constexpr char kFieldGrammarScope[]             = "scopeName";
	inline constexpr char kFieldGrammarInjectionSelector[] = "injectionSelector";
	inline constexpr char kFieldSettingName[]              = "settings";
	inline constexpr char kFieldRequiredItems[]            = "require";
	// No field test in a query: the no-string marker.
	inline constexpr char const* kFieldAny                 = no_string;

	struct item_t;
	typedef std::shared_ptr<item_t> item_ptr;

	struct item_t
	{
		struct required_bundle_t
		{
			std::string name;
			oak::uuid_t uuid;
		};

		item_t (oak::uuid_t const& uuid, item_ptr const& parent, kind_t kind, bool local = false);
		item_t (item_t const&) = delete;
		item_t& operator= (item_t const&) = delete;

		// Caches a copy of `plist` as the item's property list; with
		// `readFields` set the flags, selector and fields are then read from
		// it. Returns false, leaving the fields as they were, when the list is
		// a delta ("isDelta" converts to true).
		bool assign_plist (plist::dict_t const& plist, bool readFields = true);

		// The cached property list; when none is cached it is loaded from the
		// item's files (several files are merged as deltas), and an item
		// without files gives an empty dictionary. The reference stays valid
		// while the item lives; it is not to be held across a later
		// assign_plist.
		plist::dict_t const& property_list () const;

		// The files holding the item's property list, most specific first.
		void set_paths (std::vector<std::string> const& paths);
		std::vector<std::string> paths () const;

		// "~" for a separator, else the first "name" value, else "untitled".
		std::string name () const;
		oak::uuid_t const& uuid () const          { return _uuid; }
		kind_t kind () const                      { return _kind; }
		item_ptr parent_item () const             { return _parent; }
		bool local () const                       { return _local; }
		bool deleted () const                     { return _deleted; }
		bool disabled () const                    { return _disabled; }
		bool hidden () const                      { return _hidden; }
		scope::selector_t const& scope_selector () const { return _scope_selector; }
		std::vector<required_bundle_t> const& required_bundles () const { return _required_bundles; }

		// The parent's UUID; a bundle without parent gives its own; else nil.
		oak::uuid_t bundle_uuid () const;

		// All values of a field in the order they were read; the first one,
		// or the no-string marker.
		std::vector<std::string> values_for_field (std::string const& field) const;
		std::string value_for_field (std::string const& field) const;

		// The text shown in menus (set by the bundle index); the no-string
		// marker until then.
		std::string const& full_name () const     { return _full_name; }
		void set_full_name (std::string const& name);

		// Whether the item answers a query: some value of `field` equals
		// `value` (a semantic class also matches a query for one of its
		// dotted prefixes) unless `field` is kFieldAny; its selector matches
		// `scope` unless that is the wildcard context, storing its rank in
		// `rank`; its kind is within `kindMask`; and its bundle is `bundle`
		// unless that is nil.
		bool matches_query (std::string const& field, std::string const& value, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, double* rank) const;

	private:
		bool read_fields (plist::dict_t const& plist);

		bool _deleted = false;
		bool _disabled = false;
		bool _hidden = false;
		bool _local;
		oak::uuid_t _uuid;
		item_ptr _parent;
		kind_t _kind;
		scope::selector_t _scope_selector;
		std::vector<std::string> _paths;
		std::multimap<std::string, std::string> _fields;
		mutable std::shared_ptr<plist::dict_t const> _plist;
		mutable std::mutex _mutex;
		std::string _full_name = no_string;
		std::vector<required_bundle_t> _required_bundles;
	};

} /* bundles */

#endif /* end of include guard: BUNDLES_ITEM_H */
