#include "word_alternation.h"
#include "regexp.h" // the option bits
#include <string_view>
#include <vector>

namespace
{
	// Fewer words cost the engine little; their tree would not pay.
	constexpr size_t kMinWords = 6;

	bool is_word_char (char ch)
	{
		return ('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z') || ('0' <= ch && ch <= '9') || ch == '_' || ch == '-';
	}

	char fold (char ch, bool ignoreCase)
	{
		return ignoreCase && 'A' <= ch && ch <= 'Z' ? ch - 'A' + 'a' : ch;
	}

	bool is_quantifier (char ch) { return ch == '?' || ch == '*' || ch == '+' || ch == '{'; }

	// Whether the character at n of a word stands for itself alone: a word
	// character not followed by a quantifier (nor inside a class: words
	// are read from their start, and a class is not plain).
	bool plain_at (std::string_view word, size_t n)
	{
		return n < word.size() && is_word_char(word[n]) && (n + 1 == word.size() || !is_quantifier(word[n + 1]));
	}

	char const* class_end (char const* p, char const* end);

	void append_tree (std::vector<std::string_view> const& words, bool ignoreCase, std::string& out);

	// Words that begin with a plain character: those of one first character
	// become that beginning and the tree of their rests, in the order in
	// which the first characters first appear.
	void append_run (std::vector<std::string_view> const& words, bool ignoreCase, std::string& out)
	{
		std::vector<bool> done(words.size(), false);
		bool firstBranch = true;
		for(size_t i = 0; i < words.size(); ++i)
		{
			if(done[i])
				continue;
			char const key = fold(words[i][0], ignoreCase);
			std::vector<std::string_view> group;
			for(size_t j = i; j < words.size(); ++j)
			{
				if(!done[j] && fold(words[j][0], ignoreCase) == key)
				{
					group.push_back(words[j]);
					done[j] = true;
				}
			}

			if(!firstBranch)
				out += '|';
			firstBranch = false;

			if(group.size() == 1)
			{
				out += group.front();
				continue;
			}

			// The plain characters all of them begin with.
			std::string_view const lead = group.front();
			size_t common = lead.size();
			for(auto const& word : group)
			{
				size_t n = 0;
				while(n < common && plain_at(word, n) && plain_at(lead, n) && fold(word[n], ignoreCase) == fold(lead[n], ignoreCase))
					++n;
				common = n;
			}
			std::vector<std::string_view> rests;
			for(auto const& word : group)
				rests.push_back(word.substr(common));
			out += lead.substr(0, common);
			out += "(?:";
			append_tree(rests, ignoreCase, out);
			out += ')';
		}
	}

	// The alternatives of `words` as a tree. A word that does not begin
	// with a plain character (an empty one, one that begins with a class or
	// a quantified character) stays where it is; the words between such
	// ones are grouped among themselves.
	void append_tree (std::vector<std::string_view> const& words, bool ignoreCase, std::string& out)
	{
		std::vector<std::string_view> run;
		bool firstBranch = true;
		for(size_t i = 0; i <= words.size(); ++i)
		{
			if(i < words.size() && plain_at(words[i], 0))
			{
				run.push_back(words[i]);
				continue;
			}
			if(!run.empty())
			{
				if(!firstBranch)
					out += '|';
				append_run(run, ignoreCase, out);
				run.clear();
				firstBranch = false;
			}
			if(i < words.size())
			{
				if(!firstBranch)
					out += '|';
				out += words[i];
				firstBranch = false;
			}
		}
	}

	// After an atom: its quantifier, if any ("?", "*", "+", each perhaps
	// followed by "?" or "+"; "{n}", "{n,}", "{n,m}", perhaps followed by
	// "?"). Null for anything else that looks like one.
	char const* skip_quantifier (char const* p, char const* end)
	{
		if(p == end || !is_quantifier(*p))
			return p;
		if(*p == '{')
		{
			char const* q = p + 1;
			auto digits = [&](){ char const* s = q; while(q != end && '0' <= *q && *q <= '9') ++q; return q != s; };
			if(!digits())
				return nullptr;
			if(q != end && *q == ',')
			{
				++q;
				digits();
			}
			if(q == end || *q != '}')
				return nullptr;
			++q;
			return q != end && *q == '?' ? q + 1 : q;
		}
		++p;
		if(p != end && (*p == '?' || *p == '+'))
			++p;
		return p != end && is_quantifier(*p) ? nullptr : p;
	}

	// The words of a group's body that starts at p, up to its ‘)’; false
	// when the body is anything else or has too few words. A word is a
	// sequence of word characters and classes, each perhaps quantified.
	bool read_words (char const* p, char const* end, std::vector<std::string_view>& words, char const*& close)
	{
		words.clear();
		for(;;)
		{
			char const* word = p;
			while(p != end && (is_word_char(*p) || *p == '['))
			{
				p = *p == '[' ? class_end(p + 1, end) : p + 1;
				if(!p || !(p = skip_quantifier(p, end)))
					return false;
			}
			if(p == word || p == end)
				return false;
			words.emplace_back(word, p - word);
			if(*p == ')')
				break;
			if(*p != '|')
				return false;
			++p;
		}
		close = p;
		return words.size() >= kMinWords;
	}

	// After ‘[’: the end of the class, nested classes included; null when
	// it does not end.
	char const* class_end (char const* p, char const* end)
	{
		if(p != end && *p == '^')
			++p;
		if(p != end && *p == ']')
			++p; // a ‘]’ first is a member
		while(p != end)
		{
			if(*p == '\\')
			{
				if(++p == end)
					return nullptr;
				++p;
			}
			else if(*p == '[')
			{
				if(!(p = class_end(p + 1, end)))
					return nullptr;
			}
			else if(*p == ']')
			{
				return p + 1;
			}
			else
			{
				++p;
			}
		}
		return nullptr;
	}

	// Reads the inline option groups "(?imx-imx)" and "(?imx-imx:": false
	// when one turns extended mode on or off, or ignore-case anywhere but
	// on from the pattern's start ("(?i)" first), since a word list in a
	// part of the pattern that compares case and one in a part that ignores
	// it group differently. `ignoreCase` is set for a leading "(?i)".
	bool inline_options (std::string const& pattern, bool& ignoreCase)
	{
		for(size_t i = 0; i + 2 < pattern.size(); ++i)
		{
			if(pattern[i] == '\\')
			{
				++i;
				continue;
			}
			if(pattern[i] != '(' || pattern[i+1] != '?')
				continue;
			bool caseLetter = false;
			for(size_t j = i + 2; j < pattern.size(); ++j)
			{
				char const ch = pattern[j];
				if(ch == 'x')
					return false;
				else if(ch == 'i')
					caseLetter = true;
				else if(!(('a' <= ch && ch <= 'z') || ch == '-'))
					break;
			}
			if(caseLetter)
			{
				if(i != 0 || pattern.compare(0, 4, "(?i)") != 0)
					return false;
				ignoreCase = true;
			}
		}
		return true;
	}
}

namespace regexp
{
	bool word_tree_form (std::string const& pattern, int options, word_tree_t& res)
	{
		// (Inline options are over-counted: any run of letters after "(?".)
		bool ignoreCase = options & options::ignore_case;
		if((options & options::extend) || !inline_options(pattern, ignoreCase) || pattern.find("\\Q") != std::string::npos)
			return false;

		enum kind_t { kTransparent, kBlocking };
		std::vector<kind_t> open;
		size_t blocking = 0;
		bool changed = false;
		std::vector<std::string_view> words;

		std::string out;
		char const* p = pattern.data();
		char const* const end = p + pattern.size();
		while(p != end)
		{
			if(*p == '\\')
			{
				char const* next = p + 1 != end ? p + 2 : end;
				out.append(p, next);
				p = next;
			}
			else if(*p == '[')
			{
				char const* next = class_end(p + 1, end);
				if(!next)
					return false;
				out.append(p, next);
				p = next;
			}
			else if(*p == ')')
			{
				if(open.empty())
					return false;
				if(open.back() == kBlocking)
					--blocking;
				open.pop_back();
				out += *p++;
			}
			else if(*p == '(')
			{
				// The opener and whether the group passes its matches on as
				// they are (so a word list inside can be rewritten).
				std::string_view const rest(p, end - p);
				size_t length = 1;
				kind_t kind = kTransparent;
				if(rest.substr(0, 3) == "(?#")
				{
					size_t const close = rest.find(')');
					if(close == std::string_view::npos)
						return false;
					out.append(p, close + 1);
					p += close + 1;
					continue;
				}
				else if(rest.substr(0, 3) == "(?:" || rest.substr(0, 3) == "(?=" || rest.substr(0, 3) == "(?!" || rest.substr(0, 3) == "(?>")
				{
					length = 3;
				}
				else if(rest.substr(0, 4) == "(?<=" || rest.substr(0, 4) == "(?<!")
				{
					length = 4;
					kind = kBlocking;
				}
				else if(rest.substr(0, 3) == "(?<" || rest.substr(0, 3) == "(?'")
				{
					size_t const close = rest.find(rest[2] == '<' ? '>' : '\'', 3);
					if(close == std::string_view::npos)
						return false;
					length = close + 1;
				}
				else if(rest.substr(0, 2) == "(?")
				{
					length = 2; // options, absent groups, conditions, ...
					kind = kBlocking;
				}

				char const* close;
				if(kind == kTransparent && blocking == 0 && read_words(p + length, end, words, close))
				{
					out.append(p, length);
					append_tree(words, ignoreCase, out);
					out += ')';
					p = close + 1;
					changed = true;
					continue;
				}

				open.push_back(kind);
				if(kind == kBlocking)
					++blocking;
				out.append(p, length);
				p += length;
			}
			else
			{
				out += *p++;
			}
		}

		if(!changed || out == pattern)
			return false; // (word lists without common beginnings)
		res.text       = std::move(out);
		res.ascii_only = ignoreCase;
		return true;
	}

} /* regexp */
