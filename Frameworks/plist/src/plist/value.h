#ifndef PLIST_VALUE_H
#define PLIST_VALUE_H

// plist::value_t: one property-list value, a tagged union of eight
// alternatives whose index (value.which()) is fixed:
//
//   0 bool, 1 int (32-bit), 2 uint64, 3 std::string (UTF-8), 4 data (bytes),
//   5 oak::date_t, 6 plist::list_t (array), 7 plist::dict_t (dictionary).
//
// Values are plain data with value semantics: copying copies the whole tree.
// A default-constructed value holds bool false. A dict_t keeps its keys in
// byte-wise order. Two values are equal when they hold the same alternative
// with equal contents (the int 1 is not the uint64 1).
//
// Trap: a string literal converts to bool before std::string, so build
// string values from std::string ("value_t(std::string("x"))").
//
// No locking: a value may be read from several threads at once but must not
// change while it is read.

#include "date.h"
#include <oak/debug.h>
#include <oak/uuid.h>
#include <boost/variant.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plist
{
	typedef std::vector<char> data_t;

	typedef boost::make_recursive_variant<
		bool,
		int32_t,
		uint64_t,
		std::string,
		data_t,
		oak::date_t,
		std::vector<boost::recursive_variant_>,
		std::map<std::string, boost::recursive_variant_>
	>::type value_t;

	typedef value_t any_t;
	typedef std::vector<value_t> list_t;
	typedef std::map<std::string, value_t> dict_t;

	enum kind_t { kBool = 0, kInt, kUInt64, kString, kData, kDate, kArray, kDictionary };

	// The conversion rules between alternatives: convert() stores the result
	// in `res` and returns true, or returns false and leaves `res` as it was
	// (converting an oversized uint64 to int stores its low 32 bits and still
	// fails). Defined for bool, int32_t, std::string, oak::uuid_t, list_t,
	// dict_t and value_t.
	template <typename T> struct convert_to_helper_t;

	template <> struct convert_to_helper_t<bool>        { static bool convert (value_t const& value, bool& res); };
	template <> struct convert_to_helper_t<int32_t>     { static bool convert (value_t const& value, int32_t& res); };
	template <> struct convert_to_helper_t<std::string> { static bool convert (value_t const& value, std::string& res); };
	template <> struct convert_to_helper_t<oak::uuid_t> { static bool convert (value_t const& value, oak::uuid_t& res); };
	template <> struct convert_to_helper_t<list_t>      { static bool convert (value_t const& value, list_t& res); };
	template <> struct convert_to_helper_t<dict_t>      { static bool convert (value_t const& value, dict_t& res); };
	template <> struct convert_to_helper_t<value_t>     { static bool convert (value_t const& value, value_t& res) { res = value; return true; } };

	// The dictionary entry that a dotted key path leads to, or null. For the
	// path a.b.c the keys a, a.b, a.b.c are tried in turn at each level (so
	// keys holding dots are found); the first key found is followed without
	// backtracking.
	value_t const* find_key_path (dict_t const& dict, std::string const& path);
	value_t const* find_key_path (value_t const& value, std::string const& path);

	// True when `path` leads to a value that converts to T, which is then
	// stored in `res`; `res` is untouched otherwise. `value` must be a
	// dictionary (a null pointer or any other alternative gives false).
	template <typename T>
	bool get_key_path (value_t const* value, std::string const& path, T& res)
	{
		value_t const* found = value ? find_key_path(*value, path) : nullptr;
		return found && convert_to_helper_t<T>::convert(*found, res);
	}

	template <typename T>
	bool get_key_path (value_t const& value, std::string const& path, T& res)
	{
		return get_key_path(&value, path, res);
	}

	template <typename T>
	bool get_key_path (dict_t const& dict, std::string const& path, T& res)
	{
		value_t const* found = find_key_path(dict, path);
		return found && convert_to_helper_t<T>::convert(*found, res);
	}

	// The value converted to T (int, std::string, list_t, dict_t). A value
	// that does not convert is a broken invariant: the process ends.
	template <typename T>
	T get (value_t const& value)
	{
		T converted = T();
		bool const res = convert_to_helper_t<T>::convert(value, converted);
		OAK_ASSERT(res);
		return converted;
	}

	// True when the value converts to bool and that bool is true.
	bool as_bool (value_t const& value);

	// Whether `str` is well-formed UTF-8 (no overlong forms, no surrogates,
	// nothing above U+10FFFF).
	bool is_valid_utf8 (std::string const& str);

} /* plist */

#endif /* end of include guard: PLIST_VALUE_H */
