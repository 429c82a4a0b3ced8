/*
 * Turns a format string into a tree of nodes by recursive descent over one shared cursor. At each
 * byte parse_sequence tries the special forms in turn and falls back to plain text; the forms call
 * it again for their nested parts, with their own stop bytes. A malformed form puts the cursor
 * back, adds no node and has its first byte read as text, so bad input gives literal output and
 * not an error. A stop byte is consumed when it ends a part, and callers look one byte back to see
 * which it was.
 */
#include "parser.h"
#include <cstdint>

namespace parser
{
	void parse_context_t::text_node (nodes_t& nodes, std::string const& text)
	{
		if(!nodes.empty())
		{
			// Text often arrives one byte at a time; joining it to the last node makes "abc" one
			// node instead of three.
			if(text_t* last = boost::get<text_t>(&nodes.back()))
			{
				last->text += text;
				return;
			}
		}
		nodes.push_back(text_t(text));
	}

	namespace
	{
		bool is_digit (char ch) { return '0' <= ch && ch <= '9'; }
		bool is_alpha (char ch) { return ('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z'); }
		bool is_name (char ch)  { return is_alpha(ch) || is_digit(ch) || ch == '_'; }

		int hex_value (char ch)
		{
			if(is_digit(ch))        return ch - '0';
			if('a' <= ch && ch <= 'f') return ch - 'a' + 10;
			if('A' <= ch && ch <= 'F') return ch - 'A' + 10;
			return -1;
		}

		bool in_set (char ch, std::string const& set)
		{
			return set.find(ch) != std::string::npos;
		}

		// UTF-8 in the scheme of up to six bytes; the six-byte form keeps the
		// value's low 31 bits.
		std::string encode (uint32_t value)
		{
			std::string res;
			if(value <= 0x7F)
			{
				res += char(value);
				return res;
			}

			size_t len;
			if(value <= 0x7FF)          len = 2;
			else if(value <= 0xFFFF)    len = 3;
			else if(value <= 0x1FFFFF)  len = 4;
			else if(value <= 0x3FFFFFF) len = 5;
			else                        len = 6, value &= 0x7FFFFFFF;

			// Filled from the end, six bits a byte: 20AC has length 3 and gives AC, then 82, and
			// the remaining 2 joins the lead bits E0 as E2.
			res.resize(len);
			for(size_t i = len - 1; i > 0; --i)
			{
				res[i] = char(0x80 | (value & 0x3F));
				value >>= 6;
			}
			res[0] = char((0xFF00 >> len) | value);
			return res;
		}

		struct parser_t
		{
			parser_t (char const* first, char const* last) : ctx(first, last) { }
			parse_context_t ctx;

			bool at_end () const        { return ctx.it == ctx.eof; }
			bool at (char ch) const     { return ctx.it != ctx.eof && *ctx.it == ch; }

			bool accept (char ch)
			{
				if(!at(ch))
					return false;
				++ctx.it;
				return true;
			}

			bool accept (char const* str)
			{
				char const* it = ctx.it;
				for(; *str; ++str, ++it)
				{
					if(it == ctx.eof || *it != *str)
						return false;
				}
				ctx.it = it;
				return true;
			}

			// At least one digit; the name is the number's decimal text, so
			// leading zeros go ("$01" names 1). Overlong numbers keep their
			// digits instead of overflowing.
			bool accept_number (std::string& res)
			{
				char const* first = ctx.it;
				while(!at_end() && is_digit(*ctx.it))
					++ctx.it;
				if(first == ctx.it)
					return false;
				// Stops before the last digit, so "00" names 0 and not an empty string.
				while(first + 1 != ctx.it && *first == '0')
					++first;
				res.assign(first, ctx.it);
				return true;
			}

			// Text up to a byte of `stops`, which is consumed. A backslash before
			// a backslash or a stop byte gives that byte; before anything else it
			// is kept. Without a stop byte the cursor goes back and this fails.
			bool read_text_up_to (std::string const& stops, std::string& res)
			{
				char const* const backtrack = ctx.it;
				std::string text;
				while(!at_end())
				{
					char const ch = *ctx.it;
					if(in_set(ch, stops))
					{
						++ctx.it;
						res = text;
						return true;
					}

					// With the stops "/:}", the text a\:b: gives "a:b" and leaves the cursor after
					// the last colon.
					if(ch == '\\' && ctx.eof - ctx.it >= 2 && (ctx.it[1] == '\\' || in_set(ctx.it[1], stops)))
					{
						text += ctx.it[1];
						ctx.it += 2;
					}
					else
					{
						text += ch;
						++ctx.it;
					}
				}
				ctx.it = backtrack;
				return false;
			}

			// Appends to nodes up to a stop byte, or to the end when stops is empty. On failure
			// the cursor goes back but the nodes added so far stay, so the nested callers pass a
			// list that they drop when this fails.
			bool parse_sequence (std::string const& stops, nodes_t& nodes)
			{
				char const* const backtrack = ctx.it;
				while(true)
				{
					if(at_end())
					{
						if(stops.empty())
							return true;
						ctx.it = backtrack;
						return false;
					}

					if(in_set(*ctx.it, stops))
					{
						++ctx.it;
						return true;
					}

					// Each of these leaves the cursor in place when it fails, which lets the next
					// one start at the same byte.
					if(parse_variable(nodes) || parse_condition(nodes) || parse_escape(nodes) || parse_case_change(nodes))
						continue;

					if(*ctx.it == '\\' && ctx.eof - ctx.it >= 2)
					{
						char const next = ctx.it[1];
						// An unknown escape keeps its backslash: \q stays two characters, and \)
						// gives ")" only inside a part that ")" can end.
						if(next == '\\' || next == '$' || next == '(' || in_set(next, stops))
						{
							parse_context_t::text_node(nodes, std::string(1, next));
							ctx.it += 2;
							continue;
						}
					}

					parse_context_t::text_node(nodes, std::string(1, *ctx.it));
					++ctx.it;
				}
			}

			bool parse_escape (nodes_t& nodes)
			{
				char const* const backtrack = ctx.it;
				if(accept("\\n"))      { parse_context_t::text_node(nodes, "\n"); return true; }
				else if(accept("\\r")) { parse_context_t::text_node(nodes, "\r"); return true; }
				else if(accept("\\t")) { parse_context_t::text_node(nodes, "\t"); return true; }
				else if(accept("\\x{"))
				{
					// One to eight hex digits closed by a brace give a code point; a
					// longer run or an empty one, closed, stays literal. Without the
					// closing brace the two characters after the brace are read as
					// the two-digit form.
					char const* const digits_begin = ctx.it;
					// Digits beyond eight shift the earlier ones out, but the value of such a run
					// is never used.
					uint32_t value = 0;
					while(!at_end() && hex_value(*ctx.it) != -1)
						value = (value << 4) | uint32_t(hex_value(*ctx.it++));
					size_t const digits = ctx.it - digits_begin;
					if(accept('}'))
					{
						if(digits != 0 && digits <= 8)
						{
							// A code point is encoded, unlike the two-digit form: \x{e9} gives the
							// bytes C3 A9, \xe9 the single byte E9.
							parse_context_t::text_node(nodes, encode(value));
							return true;
						}
					}
					else
					{
						ctx.it = digits_begin;
						if(parse_two_digit_code(nodes))
							return true;
					}
				}
				else if(accept("\\x") && parse_two_digit_code(nodes))
				{
					return true;
				}
				ctx.it = backtrack;
				return false;
			}

			// Two hex digits at the cursor: that byte, not encoded.
			bool parse_two_digit_code (nodes_t& nodes)
			{
				if(ctx.eof - ctx.it < 2 || hex_value(ctx.it[0]) == -1 || hex_value(ctx.it[1]) == -1)
					return false;
				parse_context_t::text_node(nodes, std::string(1, char(hex_value(ctx.it[0]) << 4 | hex_value(ctx.it[1]))));
				ctx.it += 2;
				return true;
			}

			bool parse_case_change (nodes_t& nodes)
			{
				if(ctx.eof - ctx.it < 2 || *ctx.it != '\\')
					return false;

				case_change::type type;
				switch(ctx.it[1])
				{
					case 'U': type = case_change::upper;      break;
					case 'L': type = case_change::lower;      break;
					case 'E': type = case_change::none;       break;
					case 'u': type = case_change::upper_next; break;
					case 'l': type = case_change::lower_next; break;
					default:  return false;
				}
				ctx.it += 2;
				nodes.push_back(case_change_t(type));
				return true;
			}

			bool parse_condition (nodes_t& nodes)
			{
				char const* const backtrack = ctx.it;
				variable_condition_t condition;
				// For (?1:yes:no) the first part ends at the colon and the second at ")"; for
				// (?1:yes) the byte before the cursor is ")" and the else part stays empty. A
				// literal colon in the first part must be written \:.
				if(accept("(?") && accept_number(condition.name) && accept(':') && parse_sequence(":)", condition.if_set))
				{
					if(ctx.it[-1] == ')' || parse_sequence(")", condition.if_not_set))
					{
						nodes.push_back(condition);
						return true;
					}
				}
				ctx.it = backtrack;
				return false;
			}

			// The pattern of a transformation: up to an unescaped "/"; "\/" and
			// "\\" give "/" and a backslash, "${" starts a nested braced form,
			// anything else (also "$" and "(") is text.
			bool parse_pattern (nodes_t& nodes)
			{
				char const* const backtrack = ctx.it;
				while(!at_end())
				{
					if(accept('/'))
						return true;

					// Other escapes pass through for the regular expression: \d keeps both
					// characters.
					if(*ctx.it == '\\' && ctx.eof - ctx.it >= 2 && (ctx.it[1] == '/' || ctx.it[1] == '\\'))
					{
						parse_context_t::text_node(nodes, std::string(1, ctx.it[1]));
						ctx.it += 2;
					}
					else if(!(ctx.eof - ctx.it >= 2 && ctx.it[0] == '$' && ctx.it[1] == '{' && parse_variable(nodes)))
					{
						// A plain $ lands here and stays a regular-expression anchor; so does the
						// $ of a braced form that failed to parse.
						parse_context_t::text_node(nodes, std::string(1, *ctx.it));
						++ctx.it;
					}
				}
				ctx.it = backtrack;
				return false;
			}

			bool parse_braced (nodes_t& nodes)
			{
				// Starts after "${" and leaves the cursor wherever it fails; parse_variable puts
				// it back. The name is any text up to the stop byte, not just letters and digits.
				std::string name;
				if(!read_text_up_to("/:}", name))
					return false;

				switch(ctx.it[-1])
				{
					case '}':
						nodes.push_back(variable_t(name));
						return true;

					case '/':
					{
						variable_transform_t transform;
						transform.name = name;
						// Only "/" ends the format, so a brace in it is plain text: ${v/a/}/g}
						// replaces each a with "}".
						if(!parse_pattern(transform.pattern) || !parse_sequence("/", transform.format))
							return false;

						while(!at_end())
						{
							switch(*ctx.it)
							{
								case 'g': transform.flags |= regexp_options::kGlobal;      break;
								case 'i': transform.flags |= regexp_options::kIgnoreCase;  break;
								case 'e': transform.flags |= regexp_options::kExtended;    break;
								case 'm': transform.flags |= regexp_options::kMultiline;   break;
								case 's': transform.flags |= regexp_options::kSingleline;  break;
								// A break would only leave the switch. An unknown letter then
								// meets the brace check and makes the form fail.
								default:  goto options_done;
							}
							++ctx.it;
						}
						options_done:
						if(!accept('}'))
							return false;
						nodes.push_back(transform);
						return true;
					}

					case ':':
					{
						if(accept('+'))
						{
							variable_condition_t condition;
							condition.name = name;
							if(!parse_sequence("}", condition.if_set))
								return false;
							nodes.push_back(condition);
							return true;
						}
						else if(accept('?'))
						{
							variable_condition_t condition;
							condition.name = name;
							// The first part ends at a colon only, so "}" inside it is text.
							if(!parse_sequence(":", condition.if_set) || !parse_sequence("}", condition.if_not_set))
								return false;
							nodes.push_back(condition);
							return true;
						}
						else if(accept('/'))
						{
							variable_change_t change;
							change.name = name;
							std::string changeName;
							// ${v:/upcase/asciify} goes round twice: "upcase" ends at "/" and
							// "asciify" at "}", which stops the loop. Unknown names are read and
							// ignored.
							do {
								if(!read_text_up_to("/}", changeName))
									return false;
								if(changeName == "upcase")          change.changes |= transform::kUpcase;
								else if(changeName == "downcase")   change.changes |= transform::kDowncase;
								else if(changeName == "capitalize") change.changes |= transform::kCapitalize;
								else if(changeName == "asciify")    change.changes |= transform::kAsciify;
							} while(ctx.it[-1] == '/');
							nodes.push_back(change);
							return true;
						}
						else
						{
							variable_fallback_t fallback;
							fallback.name = name;
							// The dash is optional: ${v:-x} and ${v:x} mean the same, and a
							// fallback that begins with a dash needs a second one.
							accept('-');
							if(!parse_sequence("}", fallback.fallback))
								return false;
							nodes.push_back(fallback);
							return true;
						}
					}
				}
				return false;
			}

			bool parse_variable (nodes_t& nodes)
			{
				char const* const backtrack = ctx.it;
				if(!accept('$'))
					return false;

				std::string name;
				// Numbers are tried first, since names may hold digits too: $1a is variable 1
				// followed by the text "a", while $a1 is one variable.
				if(accept_number(name))
				{
					nodes.push_back(variable_t(name));
					return true;
				}

				if(!at_end() && is_name(*ctx.it))
				{
					char const* first = ctx.it;
					while(!at_end() && is_name(*ctx.it))
						++ctx.it;
					nodes.push_back(variable_t(std::string(first, ctx.it)));
					return true;
				}

				if(accept('{') && parse_braced(nodes))
					return true;

				// A lone $ or a broken ${ form goes back here, and the caller then takes the $ as
				// text.
				ctx.it = backtrack;
				return false;
			}
		};
	}

	nodes_t parse_format (std::string const& str, std::string const& stopChars, size_t* length)
	{
		parser_t parser(str.data(), str.data() + str.size());
		nodes_t nodes;
		// Nodes are returned even when a required stop byte never came: "abcd" with the stop "/"
		// gives the full text and length 0, while "ab/cd" gives "ab" and length 3.
		bool const complete = parser.parse_sequence(stopChars, nodes);
		if(length)
			*length = complete ? size_t(parser.ctx.it - parser.ctx.bof) : 0;
		return nodes;
	}

} /* parser */
