/*
 * Applies edits to the text and its position-keyed maps, and answers line and scope queries from
 * those maps. replace trims the bytes that already match and hands the rest to apply_replace,
 * which changes storage first, then the maps, then the meta data, between the two observer calls.
 * Lines are computed from the newline positions in _hardlines, and a scope lasts from its entry in
 * _scopes to the next one.
 */
#include "buffer.h"
#include "symbols.h"
#include "marks.h"
#include "pairs.h"
#include "parser.h"
#include <oak/debug.h>
#include <algorithm>

namespace
{
	bool is_continuation (char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }
}

namespace ng
{
	buffer_t::buffer_t (char const* str) : _grammar_callback(this)
	{
		_symbols = std::make_shared<symbols_t>();
		_marks   = std::make_shared<marks_t>();
		_pairs   = std::make_shared<pairs_t>();
		// These raw pointers are kept alive by the shared_ptr members. The list must be filled
		// before the initial replace below, which walks it.
		_meta_data.push_back(_symbols.get());
		_meta_data.push_back(_marks.get());
		_meta_data.push_back(_pairs.get());

		// Position -1 lies before the first byte, so no edit removes this entry.
		_scopes.set(-1, scope::scope_t("text"));
		if(str)
			replace(0, 0, str);
	}

	buffer_t::~buffer_t ()
	{
		// The grammar may outlive the buffer, so its pointer to our callback member has to be
		// withdrawn here.
		parser.reset();
		if(_grammar)
			_grammar->remove_callback(&_grammar_callback);
	}

	// ===========
	// = Editing =
	// ===========

	size_t buffer_t::replace (size_t from, size_t to, std::string const& str)
	{
		// Checked before the trimming reads the stored bytes.
		OAK_CHECK_LE(from, to);
		OAK_CHECK_LE(to, size());

		size_t const n = str.size();

		// Common prefix, compared a block at a time so that large identical
		// texts cost linear time.
		size_t p = 0;
		if(from < to && n > 0)
		{
			size_t const limit = std::min(n, to - from);
			for(size_t block = 64; p < limit; block = std::min<size_t>(block * 2, 1 << 20))
			{
				size_t const len = std::min(block, limit - p);
				std::string const stored = _storage.substr(from + p, from + p + len);
				size_t i = 0;
				while(i < len && stored[i] == str[p + i])
					++i;
				p += i;
				if(i < len)
					break;
			}

			if(p != n) // not the whole text matched: never cut inside a character
			{
				// "é" (C3 A9) replaced by "è" (C3 A8) matches in its first byte; p goes back from
				// 1 to 0 so the whole character is replaced.
				while(p > 0 && is_continuation(str[p]))
					--p;
			}
		}

		size_t s = 0;
		if(from + p < to && p != n)
		{
			// The suffix may not overlap the prefix on either side. For "aXa" replaced by "aa", p
			// is 1 and the limit is 1, so s becomes 1 and just the X is erased.
			size_t const limit = std::min(to - (from + p), n - p);
			for(size_t block = 64; s < limit; block = std::min<size_t>(block * 2, 1 << 20))
			{
				size_t const len = std::min(block, limit - s);
				std::string const stored = _storage.substr(to - s - len, to - s);
				size_t j = 0;
				while(j < len && stored[len - 1 - j] == str[n - 1 - s - j])
					++j;
				s += j;
				if(j < len)
					break;
			}

			while(s > 0 && is_continuation(str[n - s]))
				--s;
		}

		if(p != 0 || s != 0)
			apply_replace(from + p, to - s, str.substr(p, n - p - s));
		else
			apply_replace(from, to, str);
		// Prefix, middle and suffix add up to n, so trimming does not alter the returned end.
		// Identical text still goes through apply_replace as an empty edit.
		return from + n;
	}

	size_t buffer_t::apply_replace (size_t from, size_t to, std::string const& str)
	{
		OAK_CHECK_LE(from, to);
		OAK_CHECK_LE(to, size());

		size_t const n = str.size();
		_callbacks(&callback_t::before_replace, from, to, str);

		_storage.erase(from, to);
		_storage.insert(from, str.data(), n);

		_dirty.replace(from, to, n, false);
		_dirty.set(from, true);

		// Binding right keeps a newline at `to`, which lies outside the half-open range, and moves
		// it along.
		_hardlines.replace(from, to, n, true);

		// The scope that ends the old range continues after the new text.
		scope::scope_t endScope;
		// Finds the last scope change in (from, to]. With changes at 3 and 6, replacing [2, 8) by
		// 4 bytes removes both, and the scope from 6 is set again at 2 + 4 = 6.
		auto it = _scopes.upper_bound(to);
		if(it != _scopes.begin())
		{
			--it;
			if(static_cast<ssize_t>(from) < it->first && it->first <= static_cast<ssize_t>(to))
				endScope = it->second;
		}
		_scopes.replace(from, to, n, true);
		if(endScope)
			_scopes.set(from + n, endScope);

		// A state at `from` depends on earlier text alone and stays; one at `to` was reached
		// through the replaced text and goes.
		_parser_states.replace(from, to, n, false);

		for(size_t i = str.find('\n'); i != std::string::npos; i = str.find('\n', i + 1))
			_hardlines.set(from + i, true);

		// Runs after storage and maps are updated, so the meta data can query the new text through
		// the buffer.
		for(auto metaData : _meta_data)
			metaData->replace(this, from, to, str);

		_callbacks(&callback_t::after_replace, from, to, str);
		return from + n;
	}

	// =============
	// = Revisions =
	// =============

	void buffer_t::set_revision (size_t newRevision)
	{
		OAK_CHECK_LT(newRevision, _next_revision);
		_revision = newRevision;
		initiate_repair(20);
	}

	// =========
	// = Lines =
	// =========

	size_t buffer_t::begin (size_t n) const
	{
		OAK_CHECK_LT(n, lines());
		return n == 0 ? 0 : _hardlines.nth(n - 1)->first + 1;
	}

	size_t buffer_t::end (size_t n) const
	{
		OAK_CHECK_LT(n, lines());
		return n + 1 == lines() ? size() : _hardlines.nth(n)->first + 1;
	}

	buffer_t::line_pos_t buffer_t::convert (size_t pos) const
	{
		size_t const line = _hardlines.lower_bound(pos).index();
		return { line, pos - begin(line), 0 };
	}

	// ==========
	// = Scopes =
	// ==========

	std::map<size_t, scope::scope_t> buffer_t::scopes_in_range (size_t from, size_t to) const
	{
		OAK_CHECK_LE(from, to);
		OAK_CHECK_LE(to, size());

		std::map<size_t, scope::scope_t> res;
		// The entry before upper_bound is the one in force at `from`. With changes at -1 and 4,
		// the range 2 to 6 gives keys 0 and 2.
		auto it = _scopes.upper_bound(from);
		if(it != _scopes.begin())
		{
			auto prev = it;
			--prev;
			res.emplace(0, prev->second);
		}
		for(; it != _scopes.end() && it->first <= static_cast<ssize_t>(to); ++it)
			res[it->first - from] = it->second;
		return res;
	}

	std::string buffer_t::scope_markup (size_t from, size_t to) const
	{
		if(to == SIZE_MAX)
			to = size();
		// Out-of-range arguments are clamped here, whereas scopes_in_range treats them as fatal.
		to   = std::min(to, size());
		from = std::min(from, to);

		std::string res;
		scope::scope_t current;
		auto it = _scopes.upper_bound(from);
		if(it != _scopes.begin())
			--it;
		while(it != _scopes.end() && it->first < static_cast<ssize_t>(to))
		{
			res += scope::markup_transition(current, it->second, "[", "]");
			// The first entry may start before `from`, even at -1, hence the signed maximum.
			size_t const start = std::max<ssize_t>(from, it->first);
			current = it->second;

			auto next = it;
			++next;
			size_t const stop = next != _scopes.end() && next->first < static_cast<ssize_t>(to) ? next->first : to;
			if(start < stop)
				res += substr(start, stop);
			it = next;
		}
		res += scope::markup_transition(current, scope::scope_t(), "[", "]");
		return res;
	}

	// ===========
	// = Parsing =
	// ===========

	void buffer_t::did_parse (size_t from, size_t to)
	{
		// Meta data comes first, so observers that read it see the results for this range.
		for(auto metaData : _meta_data)
			metaData->did_parse(this, from, to);
		_callbacks(&callback_t::did_parse, from, to);
	}

} /* ng */
