/*
 * Reads property-list values as other types and finds them by dotted key path. The converters
 * switch on the index of the alternative held, so the case labels must stay in step with the order
 * of the variant's types. Lookups return pointers into the caller's tree without copying, so a
 * result is good only while that tree lives unchanged.
 */
#include "value.h"
#include <cstdlib>
#include <limits>

namespace plist
{
	bool convert_to_helper_t<bool>::convert (value_t const& value, bool& res)
	{
		switch(value.which())
		{
			case kBool:   res = boost::get<bool>(value);               return true;
			case kInt:    res = boost::get<int32_t>(value) != 0;       return true;
			case kUInt64: res = boost::get<uint64_t>(value) != 0;      return true;
			// Only the exact text "0" is false; "", "false" and "00" all convert to true.
			case kString: res = boost::get<std::string>(value) != "0"; return true;
		}
		return false;
	}

	bool convert_to_helper_t<int32_t>::convert (value_t const& value, int32_t& res)
	{
		switch(value.which())
		{
			case kBool: res = boost::get<bool>(value) ? 1 : 0; return true;
			case kInt:  res = boost::get<int32_t>(value);       return true;
			case kUInt64:
			{
				uint64_t const v = boost::get<uint64_t>(value);
				// The low 32 bits are stored even when the range check then fails: 4294967295
				// stores -1 and returns false, while 2147483647 is the largest value that
				// succeeds.
				res = static_cast<int32_t>(static_cast<uint32_t>(v));
				return v <= uint64_t(std::numeric_limits<int32_t>::max());
			}
			case kString:
				// Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10"
				// gives 10. Text without a leading number, such as "abc", gives 0 and still counts
				// as converted.
				res = static_cast<int32_t>(strtol(boost::get<std::string>(value).c_str(), nullptr, 0));
				return true;
		}
		return false;
	}

	bool convert_to_helper_t<std::string>::convert (value_t const& value, std::string& res)
	{
		switch(value.which())
		{
			case kBool:   res.assign(1, boost::get<bool>(value) ? '1' : '0'); return true;
			case kInt:    res = std::to_string(boost::get<int32_t>(value));  return true;
			case kUInt64: res = std::to_string(boost::get<uint64_t>(value)); return true;
			case kString: res = boost::get<std::string>(value);              return true;
		}
		return false;
	}

	bool convert_to_helper_t<oak::uuid_t>::convert (value_t const& value, oak::uuid_t& res)
	{
		std::string const* str = boost::get<std::string>(&value);
		if(!str || !oak::uuid_t::is_valid(*str))
			return false;
		res = oak::uuid_t(*str);
		return true;
	}

	bool convert_to_helper_t<list_t>::convert (value_t const& value, list_t& res)
	{
		if(list_t const* array = boost::get<list_t>(&value))
		{
			res = *array;
			return true;
		}
		return false;
	}

	bool convert_to_helper_t<dict_t>::convert (value_t const& value, dict_t& res)
	{
		if(dict_t const* dict = boost::get<dict_t>(&value))
		{
			res = *dict;
			return true;
		}
		return false;
	}

	value_t const* find_key_path (dict_t const& dict, std::string const& path)
	{
		dict_t const* current = &dict;
		std::string::size_type from = 0;
		while(true)
		{
			// Try the shortest key first, then widen it up to each later dot.
			std::string::size_type pos = path.find('.', from);
			std::string::size_type const end = pos == std::string::npos ? path.size() : pos;
			// With {"a.b": {"c": 1}} and the path a.b.c, "a" misses, "a.b" hits with pos at 3, and
			// the next round starts from 4 and finds "c".
			auto it = current->find(path.substr(from, end - from));
			while(it == current->end() && pos != std::string::npos)
			{
				pos = path.find('.', pos + 1);
				it = current->find(path.substr(from, (pos == std::string::npos ? path.size() : pos) - from));
			}

			if(it == current->end())
				return nullptr;
			if(pos == std::string::npos)
				return &it->second;

			// Path text remains, so the entry must be a dictionary to go on; a string or number
			// here ends the search with null.
			current = boost::get<dict_t>(&it->second);
			if(!current)
				return nullptr;
			from = pos + 1;
		}
	}

	value_t const* find_key_path (value_t const& value, std::string const& path)
	{
		dict_t const* dict = boost::get<dict_t>(&value);
		return dict ? find_key_path(*dict, path) : nullptr;
	}

	bool as_bool (value_t const& value)
	{
		bool res = false;
		return convert_to_helper_t<bool>::convert(value, res) && res;
	}

	bool is_valid_utf8 (std::string const& str)
	{
		auto const* s = reinterpret_cast<unsigned char const*>(str.data());
		size_t const n = str.size();
		for(size_t i = 0; i < n; )
		{
			unsigned char const c = s[i];
			if(c < 0x80)
			{
				++i;
				continue;
			}

			size_t len;
			uint32_t cp;
			if((c & 0xE0) == 0xC0)      { len = 2; cp = c & 0x1F; }
			else if((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
			else if((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
			else                        return false;

			// i is below n here, so the subtraction can't wrap, and a sequence cut off by the end
			// fails before its missing bytes are read.
			if(n - i < len)
				return false;
			for(size_t j = 1; j < len; ++j)
			{
				if((s[i + j] & 0xC0) != 0x80)
					return false;
				cp = (cp << 6) | (s[i + j] & 0x3F);
			}

			// Smallest code point that needs each length, indexed by len: the bytes C0 80 decode
			// to 0, below the 0x80 of a two-byte form, and are refused.
			static uint32_t const kMinimum[] = { 0, 0, 0x80, 0x800, 0x10000 };
			if(cp < kMinimum[len] || cp > 0x10FFFF || (0xD800 <= cp && cp <= 0xDFFF))
				return false;
			i += len;
		}
		return true;
	}

} /* plist */
