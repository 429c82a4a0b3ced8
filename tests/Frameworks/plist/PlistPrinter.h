// Readable failure output for property-list values in test expectations.
// GoogleTest finds PrintTo through the namespaces of the value's type; the
// variant's own stream operator cannot print the byte and date alternatives.
#pragma once

#include <plist/value.h>
#include <cstdio>
#include <ostream>

namespace boost
{
	inline void PrintTo (plist::value_t const& value, std::ostream* os)
	{
		switch(value.which())
		{
			case plist::kBool:   *os << (boost::get<bool>(value) ? ":true" : ":false"); break;
			case plist::kInt:    *os << boost::get<int32_t>(value); break;
			case plist::kUInt64: *os << boost::get<uint64_t>(value) << "u"; break;
			case plist::kDate:   *os << "@" << boost::get<oak::date_t>(value).value(); break;
			case plist::kString:
			{
				*os << '"';
				for(unsigned char ch : boost::get<std::string>(value))
				{
					char buf[8];
					snprintf(buf, sizeof(buf), ch < 0x20 || ch >= 0x7F || ch == '"' || ch == '\\' ? "\\x%02X" : "%c", ch);
					*os << buf;
				}
				*os << '"';
			}
			break;
			case plist::kData:
			{
				*os << "<";
				for(char ch : boost::get<plist::data_t>(value))
				{
					char buf[4];
					snprintf(buf, sizeof(buf), "%02X", static_cast<unsigned char>(ch));
					*os << buf;
				}
				*os << ">";
			}
			break;
			case plist::kArray:
			{
				*os << "( ";
				for(auto const& element : boost::get<plist::list_t>(value))
				{
					PrintTo(element, os);
					*os << ", ";
				}
				*os << ")";
			}
			break;
			case plist::kDictionary:
			{
				*os << "{ ";
				for(auto const& pair : boost::get<plist::dict_t>(value))
				{
					*os << "'" << pair.first << "' = ";
					PrintTo(pair.second, os);
					*os << "; ";
				}
				*os << "}";
			}
			break;
		}
	}
}
