/*
 * Applies delta property lists to a base by editing one result dictionary in place. merge_delta
 * walks the stack from its last list to its first and passes key paths to delete_key_path and
 * change_key_path, both of which split them with split_key_path and descend from the root.
 */
#include "delta.h"
#include "ascii.h"
#include <oak/debug.h>
#include <cstdio>

namespace plist
{
	std::vector<std::string> split_key_path (std::string const& keyPath)
	{
		// Starts with one component, so back() is valid from the first character on. The text
		// a\.b.c gives a.b and c; a backslash at the very end is dropped.
		std::vector<std::string> res(1);
		for(size_t i = 0; i < keyPath.size(); ++i)
		{
			if(keyPath[i] == '\\')
			{
				if(++i < keyPath.size())
					res.back() += keyPath[i];
			}
			else if(keyPath[i] == '.')
			{
				res.emplace_back();
			}
			else
			{
				res.back() += keyPath[i];
			}
		}
		return res;
	}

	namespace
	{
		void delete_key_path (dict_t& plist, std::string const& keyPath)
		{
			std::vector<std::string> const components = split_key_path(keyPath);
			dict_t* node = &plist;
			for(size_t i = 0; i + 1 < components.size(); ++i)
			{
				// A component that is missing or is no dictionary ends the walk silently, as there
				// is nothing to delete.
				auto it = node->find(components[i]);
				if(it == node->end() || !(node = boost::get<dict_t>(&it->second)))
					return;
			}
			node->erase(components.back());
		}

		void change_key_path (dict_t& plist, std::string const& keyPath, value_t const& value)
		{
			std::vector<std::string> const components = split_key_path(keyPath);
			dict_t* node = &plist;
			for(size_t i = 0; i < components.size(); ++i)
			{
				auto it = node->find(components[i]);
				if(it == node->end())
				{
					// Builds the missing levels from the innermost outwards. Setting a.b.c to 1 in
					// an empty dictionary wraps 1 as { c = 1; }, then as { b = { c = 1; }; }, and
					// stores that under a.
					value_t wrapped = value;
					for(size_t j = components.size() - 1; j > i; --j)
						wrapped = value_t(dict_t{ { components[j], wrapped } });
					node->emplace(components[i], wrapped);
					return;
				}

				if(i + 1 == components.size())
				{
					// The old value is replaced whole; dictionaries are not merged.
					it->second = value;
					return;
				}

				if(dict_t* dict = boost::get<dict_t>(&it->second))
				{
					node = dict;
				}
				else if(list_t* array = boost::get<list_t>(&it->second))
				{
					array->push_back(value_t(components[i + 1]));
					return;
				}
				else
				{
					fprintf(stderr, "error: unable to update key path ‘%s’ for plist:\n%s\n", keyPath.c_str(), oak::capped_text(write_ascii(value_t(plist))).c_str());
					return;
				}
			}
		}
	}

	dict_t merge_delta (std::vector<dict_t> const& plists)
	{
		dict_t res;
		bool foundBase = false;
		for(auto plist = plists.rbegin(); plist != plists.rend(); ++plist)
		{
			// Only the presence of the key counts, not its value.
			if(plist->find("isDelta") == plist->end())
			{
				res = *plist;
				foundBase = true;
				continue;
			}

			// Deletions go first, so a path named in both places ends up with its changed value.
			auto deleted = plist->find("deleted");
			if(deleted != plist->end())
			{
				if(list_t const* keyPaths = boost::get<list_t>(&deleted->second))
				{
					for(auto const& keyPath : *keyPaths)
					{
						if(std::string const* str = boost::get<std::string>(&keyPath))
							delete_key_path(res, *str);
					}
				}
			}

			auto changed = plist->find("changed");
			if(changed != plist->end())
			{
				if(dict_t const* changes = boost::get<dict_t>(&changed->second))
				{
					for(auto const& change : *changes)
						change_key_path(res, change.first, change.second);
				}
			}
		}
		// Deltas visited before any plain list edit a result that the plain list then overwrites;
		// without a plain list their edits are dropped here.
		return foundBase ? res : dict_t();
	}

} /* plist */
