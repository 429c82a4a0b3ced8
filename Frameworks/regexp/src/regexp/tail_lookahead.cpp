#include "tail_lookahead.h"

namespace
{
	bool is_dec_digit (char ch) { return '0' <= ch && ch <= '9'; }
	bool is_hex (char ch)   { return is_dec_digit(ch) || ('a' <= ch && ch <= 'f') || ('A' <= ch && ch <= 'F'); }

	// Reads the engine's pattern syntax far enough to tell the width of a
	// piece in characters and whether it holds a construct that rules the
	// split out. Anything it does not know rules the split out.
	struct scanner_t
	{
		scanner_t (char const* first, char const* last) : p(first), end(last) { }

		char const* p;
		char const* end;
		bool refused  = false; // ‘\G’, a back-reference, a call, an option switch, ‘\K’, or not understood
		bool captures = false; // a group that captures

		static constexpr long kVariable = -1;

		bool at (char ch) const { return p != end && *p == ch; }
		long refuse ()          { refused = true; p = end; return kVariable; }

		// Alternatives up to a ‘)’ or the end: their common width, or kVariable.
		long alternation ()
		{
			long res = sequence();
			while(!refused && at('|'))
			{
				++p;
				if(sequence() != res)
					res = kVariable;
			}
			return res;
		}

		long sequence ()
		{
			long res = 0;
			while(!refused && p != end && *p != '|' && *p != ')')
			{
				long const width = item();
				res = res == kVariable || width == kVariable ? kVariable : res + width;
			}
			return res;
		}

		// One item with its quantifier.
		long item ()
		{
			long res;
			switch(*p)
			{
				case '(':  res = group();                 break;
				case '[':  skip_class(); res = 1;         break;
				case '.':  ++p; res = 1;                  break;
				case '^':
				case '$':  ++p; res = 0;                  break;
				case '\\': res = escape();                break;
				case '*':
				case '+':
				case '?':
				case '{':  return refuse();
				default:   p += char_length(*p); res = 1; break;
			}
			if(p > end)
				return refuse();

			if(at('*') || at('+') || at('?'))
			{
				while(at('*') || at('+') || at('?'))
					++p;
				return kVariable;
			}
			if(at('{'))
			{
				// Only an exact count ‘{n}’ with nothing after it keeps a width.
				char const* q = p + 1;
				long count = 0;
				while(q != end && is_dec_digit(*q) && count < 100000)
					count = 10 * count + (*q++ - '0');
				if(q == p + 1 || q == end || *q != '}')
					return refuse();
				p = q + 1;
				if(at('*') || at('+') || at('?') || at('{'))
					return refuse();
				return res == kVariable ? kVariable : res * count;
			}
			return res;
		}

		long group ()
		{
			++p; // ‘(’
			long res = 0;
			if(!at('?'))
			{
				captures = true;
				res = alternation();
			}
			else
			{
				++p;
				if(p == end)
					return refuse();
				switch(*p)
				{
					case ':':
					case '>':
						++p;
						res = alternation();
						break;

					case '=':
					case '!':
						++p;
						alternation();
						break;

					case '<':
						++p;
						if(at('=') || at('!'))
						{
							++p;
							alternation();
						}
						else
						{
							res = named_group('>');
						}
						break;

					case '\'':
						++p;
						res = named_group('\'');
						break;

					case '#':
						while(p != end && *p != ')')
							++p;
						break;

					default: // options, conditions, absent groups, ...
						return refuse();
				}
			}
			if(refused || !at(')'))
				return refuse();
			++p;
			return res;
		}

		// After the opening of a group's name: the name up to `close`, then
		// the group's body.
		long named_group (char close)
		{
			while(p != end && *p != close && *p != ')')
				++p;
			if(!at(close))
				return refuse();
			++p;
			captures = true;
			return alternation();
		}

		long escape ()
		{
			++p; // ‘\’
			if(p == end)
				return refuse();
			char const ch = *p++;
			switch(ch)
			{
				case 'b': case 'B': case 'A': case 'z': case 'Z':
					return 0;
				case 'w': case 'W': case 'd': case 'D': case 's': case 'S': case 'h': case 'H':
				case 't': case 'n': case 'r': case 'f': case 'v': case 'a': case 'e':
					return 1;
				case 'p': case 'P':
					if(!at('{'))
						return refuse();
					while(p != end && *p != '}')
						++p;
					if(p == end)
						return refuse();
					++p;
					return 1;
				case 'x':
					if(at('{'))
					{
						while(p != end && *p != '}')
							++p;
						if(p == end)
							return refuse();
						++p;
						return 1;
					}
					for(int n = 0; n < 2 && p != end && is_hex(*p); ++n)
						++p;
					return 1;
				case 'u':
					for(int n = 0; n < 4; ++n, ++p)
					{
						if(p == end || !is_hex(*p))
							return refuse();
					}
					return 1;
			}
			if(('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z') || is_dec_digit(ch))
				return refuse(); // anchors, back-references, calls and escapes not followed here
			p += char_length(ch) - 1;
			return 1;
		}

		// After ‘[’: to the end of the class, nested classes included.
		void skip_class ()
		{
			++p; // ‘[’
			if(at('^'))
				++p;
			if(at(']'))
				++p; // a ‘]’ first is a member
			while(p != end)
			{
				if(*p == '\\')
				{
					if(++p == end)
						break;
					++p;
				}
				else if(*p == '[' && p + 1 != end && p[1] == ':')
				{
					char const* q = p + 2;
					while(q != end && *q != ']')
						++q;
					if(q == end || q[-1] != ':')
						break;
					p = q + 1;
				}
				else if(*p == '[')
				{
					skip_class();
					if(refused)
						return;
				}
				else if(*p == ']')
				{
					++p;
					return;
				}
				else
				{
					++p;
				}
			}
			refuse();
		}

		static size_t char_length (char ch)
		{
			unsigned char const byte = ch;
			return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
		}
	};

	// Reads one ‘.*’ or ‘\s*’ (lazy or not) of a look-ahead's lead; true
	// when it was one, `dot` set when it was ‘.*’.
	bool lead_item (char const*& p, char const* end, bool& dot)
	{
		char const* q = p;
		if(q != end && *q == '.')
			++q, dot = true;
		else if(end - q >= 2 && q[0] == '\\' && q[1] == 's')
			q += 2, dot = false;
		else
			return false;
		if(q == end || *q != '*')
			return false;
		++q;
		if(q != end && *q == '?')
			++q;
		if(q != end && (*q == '*' || *q == '+' || *q == '?' || *q == '{'))
			return false; // a possessive or further quantifier
		p = q;
		return true;
	}
}

namespace regexp
{
	bool split_tail_lookahead (std::string const& pattern, tail_split_t& res)
	{
		char const* const first = pattern.data();
		char const* const last  = first + pattern.size();

		// The items of the top level: the last one must be the look-ahead.
		scanner_t top(first, last);
		char const* lastItem = nullptr;
		while(!top.refused && top.p != last)
		{
			if(*top.p == '|' || *top.p == ')')
				return false;
			lastItem = top.p;
			top.item();
		}
		if(top.refused || !lastItem || last - lastItem < 4 || lastItem[0] != '(' || lastItem[1] != '?' || (lastItem[2] != '!' && lastItem[2] != '=') || last[-1] != ')')
			return false;

		// The head has a fixed width and nothing that rules the split out.
		scanner_t head(first, lastItem);
		if(head.alternation() == scanner_t::kVariable || head.refused || head.p != lastItem)
			return false;

		// The look-ahead: its lead, then the tail.
		char const* p = lastItem + 3;
		char const* const close = last - 1;
		bool anyDot = false;
		for(bool dot = false; lead_item(p, close, dot); )
			anyDot = anyDot || dot;
		if(!anyDot || p == close)
			return false;

		// One sequence: a ‘|’ at its top would leave the lead to the first branch.
		scanner_t tail(p, close);
		tail.sequence();
		if(tail.refused || tail.captures || tail.p != close)
			return false;

		res.head     = std::string(first, lastItem);
		res.tail     = std::string(p, close);
		res.negative = lastItem[2] == '!';
		return true;
	}

} /* regexp */
