#ifndef FORMAT_STRING_PARSER_H
#define FORMAT_STRING_PARSER_H

// The syntax tree of format strings and its parser.
//
//   text                     any other bytes
//   $n  $name  ${name}       variable_t
//   ${name/pattern/format/options}          variable_transform_t
//   ${name:-fallback}  ${name:fallback}     variable_fallback_t
//   ${name:+if_set}  ${name:?if_set:if_not_set}
//   (?n:if_set)  (?n:if_set:if_not_set)     variable_condition_t
//   ${name:/upcase/downcase/capitalize/asciify}  variable_change_t
//   \U \L \E \u \l           case_change_t
//   \n \r \t \xHH \x{H...}   the characters they name
//
// The parser works on bytes and never fails: text that forms no construct is
// literal text. A parsed tree is immutable and may be shared between threads.

#include <oak/debug/OakWatchLeaks.h>
#include <boost/variant.hpp>
#include <cstddef>
#include <string>
#include <vector>

namespace parser
{
	namespace case_change
	{
		enum type { none = 0, upper_next = 1, lower_next = 2, upper = 3, lower = 4 };
	}

	namespace transform
	{
		// Flags of variable_change_t::changes.
		enum { kUpcase = 1, kDowncase = 2, kCapitalize = 4, kAsciify = 8 };
	}

	namespace regexp_options
	{
		// Flags of variable_transform_t::flags. (flags >> 2) & 0xF are the
		// pattern's option bits: i = 1, e = 2, m = 4, s = 8.
		enum { kNone = 1, kGlobal = 2, kIgnoreCase = 4, kExtended = 8, kMultiline = 16, kSingleline = 32 };
	}

	struct text_t;
	struct variable_t;
	struct variable_transform_t;
	struct variable_fallback_t;
	struct variable_condition_t;
	struct variable_change_t;
	struct case_change_t;

	typedef boost::variant<
		boost::recursive_wrapper<text_t>,
		boost::recursive_wrapper<variable_t>,
		boost::recursive_wrapper<variable_transform_t>,
		boost::recursive_wrapper<variable_fallback_t>,
		boost::recursive_wrapper<variable_condition_t>,
		boost::recursive_wrapper<variable_change_t>,
		boost::recursive_wrapper<case_change_t>
	> node_t;

	typedef std::vector<node_t> nodes_t;

	struct text_t
	{
		text_t (std::string const& text = std::string()) : text(text) { }
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::text" };
		std::string text;
	};

	struct variable_t
	{
		variable_t (std::string const& name = std::string()) : name(name) { }
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::variable_t" };
		std::string name;
	};

	struct variable_transform_t
	{
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::variable_transform_t" };
		std::string name;
		nodes_t pattern;
		nodes_t format;
		int flags = regexp_options::kNone;
	};

	struct variable_fallback_t
	{
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::variable_fallback_t" };
		std::string name;
		nodes_t fallback;
	};

	struct variable_condition_t
	{
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::variable_condition_t" };
		std::string name;
		nodes_t if_set;
		nodes_t if_not_set;
	};

	struct variable_change_t
	{
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::variable_change_t" };
		std::string name;
		int changes = 0;
	};

	struct case_change_t
	{
		case_change_t (case_change::type type = case_change::none) : type(type) { }
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::case_change_t" };
		case_change::type type;
	};

	// The parser's cursor over the text.
	struct parse_context_t
	{
		parse_context_t (char const* first, char const* last) : bof(first), it(first), eof(last) { }

		// Appends literal text, extending the last node when it is a text node.
		static void text_node (nodes_t& nodes, std::string const& text);

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "parser::parse_context_t" };
		char const* bof;
		char const* it;
		char const* eof;
	};

	// Parses one sequence from the start of `str` up to a byte of `stopChars`
	// (none: to the end). `length`, when given, receives the bytes consumed,
	// the stop byte included, or 0 when a stop byte was required and none
	// came (the nodes read so far are still returned).
	nodes_t parse_format (std::string const& str, std::string const& stopChars = std::string(), size_t* length = nullptr);

} /* parser */

#endif /* end of include guard: FORMAT_STRING_PARSER_H */
