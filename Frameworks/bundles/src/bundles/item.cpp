/*
 * Turns a property list into the flags, selector and string fields that queries test, and caches
 * the list itself. assign_plist stores the list and then has read_fields replace what was read
 * before. matches_query and the accessors read those fields without a lock, so filling must be
 * finished before the item is shared. When nothing was assigned, property_list fills the cache
 * from the item's files on first demand; the mutex covers the cached list and the paths.
 */
#include "item.h"
#include <plist/delta.h>
#include <plist/load.h>
#include <algorithm>

namespace bundles
{
	item_t::item_t (oak::uuid_t const& uuid, item_ptr const& parent, kind_t kind, bool local) : _local(local), _uuid(uuid), _parent(parent), _kind(kind)
	{
	}

	bool item_t::assign_plist (plist::dict_t const& plist, bool readFields)
	{
		{
			// The lock ends before the fields are read. The list stays cached even if read_fields
			// then rejects it as a delta.
			std::lock_guard<std::mutex> lock(_mutex);
			_plist = std::make_shared<plist::dict_t const>(plist);
		}
		return readFields ? read_fields(plist) : true;
	}

	bool item_t::read_fields (plist::dict_t const& plist)
	{
		// Tested before anything is reset, so that a rejected delta leaves the earlier flags and
		// fields in place.
		auto delta = plist.find(kFieldIsDelta);
		if(delta != plist.end() && plist::as_bool(delta->second))
			return false;

		// Without this reset a second call would add its values to those of the first, since
		// _fields accepts duplicate keys.
		_deleted = _disabled = _hidden = false;
		_scope_selector = scope::selector_t();
		_fields.clear();
		_required_bundles.clear();

		static std::string const kStringFields[] = {
			kFieldName, kFieldKeyEquivalent, kFieldTabTrigger, kFieldSemanticClass, kFieldContentMatch,
			kFieldGrammarFirstLineMatch, kFieldGrammarScope, kFieldGrammarInjectionSelector
		};

		// Text and list values of an unexpected type are skipped silently, and the result is still
		// true.
		for(auto const& pair : plist)
		{
			std::string const& key = pair.first;
			plist::value_t const& value = pair.second;

			if(key == kFieldScopeSelector)
			{
				if(std::string const* str = boost::get<std::string>(&value))
					_scope_selector = scope::selector_t(*str);
			}
			else if(std::find(std::begin(kStringFields), std::end(kStringFields), key) != std::end(kStringFields))
			{
				if(std::string const* str = boost::get<std::string>(&value))
					_fields.emplace(key, *str);
			}
			else if(key == kFieldDropExtension || key == kFieldGrammarExtension)
			{
				if(plist::list_t const* array = boost::get<plist::list_t>(&value))
				{
					for(auto const& element : *array)
					{
						if(std::string const* str = boost::get<std::string>(&element))
							_fields.emplace(key, *str);
					}
				}
			}
			else if(key == kFieldSettingName)
			{
				// A dictionary contributes its keys and a list its strings, so { fontSize = 12; }
				// and ( fontSize ) both give the value "fontSize".
				if(plist::dict_t const* settings = boost::get<plist::dict_t>(&value))
				{
					for(auto const& setting : *settings)
						_fields.emplace(key, setting.first);
				}
				else if(plist::list_t const* array = boost::get<plist::list_t>(&value))
				{
					for(auto const& element : *array)
					{
						if(std::string const* str = boost::get<std::string>(&element))
							_fields.emplace(key, *str);
					}
				}
			}
			else if(key == kFieldIsDisabled)
			{
				_disabled = plist::as_bool(value);
			}
			else if(key == kFieldIsDeleted)
			{
				_deleted = plist::as_bool(value);
			}
			else if(key == kFieldHideFromUser)
			{
				_hidden = plist::as_bool(value);
			}
			else if(key == kFieldRequiredItems)
			{
				if(plist::list_t const* array = boost::get<plist::list_t>(&value))
				{
					for(auto const& element : *array)
					{
						std::string name;
						oak::uuid_t uuid;
						// An entry needs both a name and a UUID; with only one of them it is
						// dropped.
						if(plist::get_key_path(element, kFieldName, name) && plist::get_key_path(element, kFieldUUID, uuid))
							_required_bundles.push_back({ name, uuid });
					}
				}
			}
		}
		return true;
	}

	plist::dict_t const& item_t::property_list () const
	{
		// Held while loading, so a second thread waits and then finds the finished list. The
		// returned reference outlives the lock because _plist owns the dictionary.
		std::lock_guard<std::mutex> lock(_mutex);
		if(_plist)
			return *_plist;

		static plist::dict_t const kEmpty;
		// The empty result is not cached, so paths set later are still loaded.
		if(_paths.empty())
			return kEmpty;

		if(_paths.size() == 1)
		{
			_plist = std::make_shared<plist::dict_t const>(plist::load_file(_paths.front()));
		}
		else
		{
			std::vector<plist::dict_t> plists;
			for(auto const& path : _paths)
				plists.push_back(plist::load_file(path));
			_plist = std::make_shared<plist::dict_t const>(plist::merge_delta(plists));
		}
		return *_plist;
	}

	void item_t::set_paths (std::vector<std::string> const& paths)
	{
		// A list that is already cached stays; the new paths count only while there is none.
		std::lock_guard<std::mutex> lock(_mutex);
		_paths = paths;
	}

	std::vector<std::string> item_t::paths () const
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _paths;
	}

	std::string item_t::name () const
	{
		if(_kind == kItemTypeMenuItemSeparator)
			return "~";
		auto it = _fields.find(kFieldName);
		return it != _fields.end() ? it->second : "untitled";
	}

	oak::uuid_t item_t::bundle_uuid () const
	{
		// Goes one level up only: the direct parent's UUID, whatever the parent's kind.
		if(_parent)
			return _parent->uuid();
		return _kind == kItemTypeBundle ? _uuid : oak::uuid_t();
	}

	std::vector<std::string> item_t::values_for_field (std::string const& field) const
	{
		std::vector<std::string> res;
		// A multimap keeps equal keys in insertion order, which preserves the order of reading.
		auto range = _fields.equal_range(field);
		for(auto it = range.first; it != range.second; ++it)
			res.push_back(it->second);
		return res;
	}

	std::string item_t::value_for_field (std::string const& field) const
	{
		auto it = _fields.find(field);
		return it != _fields.end() ? it->second : std::string(no_string);
	}

	void item_t::set_full_name (std::string const& name)
	{
		_full_name = name;
	}

	bool item_t::matches_query (std::string const& field, std::string const& value, scope::context_t const& scope, kind_t kindMask, oak::uuid_t const& bundle, double* rank) const
	{
		if(field != kFieldAny)
		{
			bool found = false;
			auto range = _fields.equal_range(field);
			for(auto it = range.first; it != range.second && !found; ++it)
			{
				std::string const& candidate = it->second;
				if(candidate == value)
					found = true;
				else if(field == kFieldSemanticClass && candidate.size() > value.size() && candidate.compare(0, value.size(), value) == 0 && candidate[value.size()] == '.')
					found = true;
			}
			if(!found)
				return false;
		}

		static scope::context_t const wildcard(scope::any_scope());
		// The wildcard scope skips the selector and leaves `rank` as the caller set it. A rank may
		// be stored although a later test fails, so it counts only when the result is true.
		if(scope != wildcard && !_scope_selector.matches(scope, rank))
			return false;

		// The item's kind bit must be in the mask: kind 4 passes mask 20 (4 + 16), kind 64 does
		// not.
		if((kindMask & _kind) != _kind)
			return false;

		return !bundle || bundle_uuid() == bundle;
	}

} /* bundles */
