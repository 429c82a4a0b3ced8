/*
 * Reads a property-list file into memory, lets libplist parse it and copies the node tree into
 * this library's own values. load_file owns the tree and frees it after dict_from_cf has checked
 * the root and from_cf_value has converted it recursively. Text that is not valid UTF-8 makes the
 * recursion return false all the way up, and the partial result is discarded.
 */
#include "load.h"
#include "platform/foundation/PropertyList.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace plist
{
	namespace
	{
		value_t integer_value (int64_t value)
		{
			if(std::numeric_limits<int32_t>::min() <= value && value <= std::numeric_limits<int32_t>::max())
				return value_t(static_cast<int32_t>(value));
			return value_t(static_cast<uint64_t>(value));
		}

		// Truncates toward zero and saturates at the ends of the 64-bit range
		// (NaN gives 0), so no real number is undefined to convert.
		int64_t integer_from_real (double value)
		{
			if(std::isnan(value))
				return 0;
			// The literal rounds to 2^63 as a double, so >= catches every value too large for the
			// cast below, which would be undefined for them.
			if(value >= 9223372036854775807.0)
				return std::numeric_limits<int64_t>::max();
			if(value <= -9223372036854775808.0)
				return std::numeric_limits<int64_t>::min();
			return static_cast<int64_t>(value);
		}
	}

	bool from_cf_value (plist_t plist, value_t& res)
	{
		if(!plist)
			return true;

		switch(plist_get_node_type(plist))
		{
			case PLIST_BOOLEAN:
			{
				uint8_t flag = 0;
				plist_get_bool_val(plist, &flag);
				res = value_t(flag != 0);
			}
			break;

			case PLIST_UINT:
			{
				uint64_t bits = 0;
				plist_get_uint_val(plist, &bits);
				// The getter hands out the raw 64 bits. Read as signed, all ones become -1 and fit
				// an int, while 4294967296 stays a uint64.
				res = integer_value(static_cast<int64_t>(bits));
			}
			break;

			case PLIST_REAL:
			{
				double real = 0;
				plist_get_real_val(plist, &real);
				res = integer_value(integer_from_real(real));
			}
			break;

			case PLIST_STRING:
			case PLIST_KEY:
			{
				uint64_t length = 0;
				char const* bytes = plist_get_string_ptr(plist, &length);
				std::string str = bytes ? std::string(bytes, length) : std::string();
				if(!is_valid_utf8(str))
					return false;
				res = value_t(std::move(str));
			}
			break;

			case PLIST_DATA:
			{
				uint64_t length = 0;
				char const* bytes = plist_get_data_ptr(plist, &length);
				res = value_t(bytes ? data_t(bytes, bytes + length) : data_t());
			}
			break;

			case PLIST_DATE:
			{
				int32_t sec = 0, usec = 0;
				plist_get_date_val(plist, &sec, &usec);
				// libplist counts these seconds from 2001, the scale date_t uses, so no offset is
				// added.
				res = value_t(oak::date_t(double(sec) + double(usec) / 1e6));
			}
			break;

			case PLIST_ARRAY:
			{
				res = value_t(list_t());
				list_t& array = boost::get<list_t>(res);
				uint32_t const size = plist_array_get_size(plist);
				for(uint32_t i = 0; i < size; ++i)
				{
					// The placeholder is converted in place. A node kind without a value
					// alternative therefore shows up as bool false, and later elements keep their
					// positions.
					array.emplace_back(false);
					if(!from_cf_value(plist_array_get_item(plist, i), array.back()))
						return false;
				}
			}
			break;

			case PLIST_DICT:
			{
				res = value_t(dict_t());
				dict_t& dict = boost::get<dict_t>(res);

				plist_dict_iter iter = nullptr;
				plist_dict_new_iter(plist, &iter);
				if(!iter)
					break;

				// A flag is used instead of an early return so that the iterator is freed on
				// failure too.
				bool valid = true;
				while(valid)
				{
					char* rawKey = nullptr;
					plist_t item = nullptr;
					plist_dict_next_item(plist, iter, &rawKey, &item);
					// libplist allocates the key for the caller, so each round has to free it,
					// also when it breaks off. The item still belongs to the tree and must not be
					// freed.
					std::unique_ptr<char, decltype(&free)> key(rawKey, &free);
					if(!item)
						break;

					std::string const keyText = key ? std::string(key.get()) : std::string();
					if(!is_valid_utf8(keyText))
						valid = false;
					else
						valid = from_cf_value(item, dict.emplace(keyText, value_t(false)).first->second);
				}
				free(iter);
				if(!valid)
					return false;
			}
			break;

			default:
			break;
		}
		return true;
	}

	dict_t dict_from_cf (plist_t plist)
	{
		if(!plist || plist_get_node_type(plist) != PLIST_DICT)
			return dict_t();

		value_t res;
		if(!from_cf_value(plist, res))
			return dict_t();
		return boost::get<dict_t>(res);
	}

	dict_t load_file (std::string const& path)
	{
		dict_t res;
		FILE* fp = fopen(path.c_str(), "r");
		if(!fp)
			return res;

		std::string data;
		char buf[4096];
		size_t len;
		while((len = fread(buf, 1, sizeof(buf), fp)) != 0)
			data.append(buf, len);
		// fread returns 0 both at the end and on an error, so the stream has to be asked before
		// fclose makes it unusable.
		bool const readError = ferror(fp) != 0;
		fclose(fp);

		// libplist takes the length as 32 bits; a bigger file is no property
		// list we read.
		if(readError || data.empty() || data.size() > std::numeric_limits<uint32_t>::max())
			return res;

		// libplist ends the process when asked for a key holding NUL.
		if(platform::binaryPlistHasKeyWithNul(data))
			return res;

		plist_t root = nullptr;
		plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
		if(root)
		{
			res = dict_from_cf(root);
			// The converted values hold their own copies of text and data, so the tree can go now.
			plist_free(root);
		}
		return res;
	}

} /* plist */
