/*
 * Holds text as a tree of pieces, where a piece's key is its length and its start is the sum of
 * the lengths before it. Pieces point into reference-counted blocks, so splitting one copies no
 * text. Edits first split at their borders, then add or drop whole pieces. Bytes already written
 * to a block are not changed; a block only grows at its end.
 */
#include "storage.h"
#include <oak/debug.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ng
{
	namespace detail
	{
		// ======================
		// = crash_annotation_t =
		// ======================

		crash_annotation_t::crash_annotation_t (char const* format, ...) : _previous(__crashreporter_info__)
		{
			// The text lives in the object and the destructor restores the previous pointer, so
			// annotations must end in the reverse order of their creation.
			va_list ap;
			va_start(ap, format);
			vsnprintf(_text, sizeof(_text), format, ap);
			va_end(ap);
			__crashreporter_info__ = _text;
		}

		crash_annotation_t::~crash_annotation_t ()
		{
			__crashreporter_info__ = _previous;
		}

		// ============
		// = memory_t =
		// ============

		memory_t::helper_t::helper_t (size_t capacity) : _bytes(static_cast<char*>(malloc(capacity))), _capacity(capacity)
		{
			if(!_bytes)
				throw std::bad_alloc();
		}

		memory_t::helper_t::~helper_t ()
		{
			free(_bytes);
		}

		// The 15 spare bytes let small insertions that follow be appended in place: a block made
		// for one byte can take 15 more.
		memory_t::memory_t (char const* first, char const* last) : _helper(std::make_shared<helper_t>(last - first + 15)), _offset(0)
		{
			insert(0, first, last);
		}

		void memory_t::insert (size_t pos, char const* first, char const* last)
		{
			// Only appending at the block's used end is allowed, since other pieces may share the
			// bytes before it.
			OAK_CHECK_EQ(_offset + pos, _helper->size());
			size_t const length = last - first;
			OAK_CHECK_LE(_helper->_size + length, _helper->_capacity);
			memmove(_helper->_bytes + _offset + pos, first, length);
			_helper->_size += length;
		}

		// =============
		// = storage_t =
		// =============

		namespace
		{
			int comp_start (size_t pos, size_t base, size_t)
			{
				return pos < base ? -1 : (pos == base ? 0 : 1);
			}
		}

		storage_t::iterator storage_t::find (size_t pos) const
		{
			// Gives the last piece that starts at or before `pos`. For `pos` equal to the size
			// that is the final piece, and end() comes back only for an empty tree.
			auto it = _tree.upper_bound(pos, &comp_start);
			if(it != _tree.begin())
				--it;
			return it;
		}

		storage_t::iterator storage_t::split (iterator it, size_t pos)
		{
			OAK_CHECK_LE(pos, it->key);
			if(pos == 0)
				return it;
			if(pos == it->key)
				return ++it;

			// Splitting a 10-byte piece at 4 leaves a head of 4 and adds a tail of 6 at offset + 4
			// in the same block. The tree must learn of the shorter head before the tail goes in,
			// as later starts depend on it.
			memory_t tail(it->value.helper(), it->value.offset() + pos);
			size_t const tailLength = it->key - pos;
			it->key = pos;
			_tree.update_key(it);
			return _tree.insert(++it, tailLength, tail);
		}

		void storage_t::insert (size_t pos, char const* bytes, size_t length)
		{
			crash_annotation_t annotation("storage insert %zu, size %zu", pos, size());
			OAK_CHECK_LE(pos, size());
			if(length == 0)
				return;

			auto it = find(pos);
			if(it != _tree.end() && it.base() < pos)
				it = split(it, pos - it.base());

			if(it != _tree.begin())
			{
				auto prev = it;
				--prev;
				auto const& block = prev->value.helper();
				// The previous piece can grow only if it ends where the block's used bytes end. A
				// head of 4 bytes cut from a 10-byte block fails this, because the bytes after it
				// are taken.
				if(prev->key == block->size() - prev->value.offset() && block->capacity() - block->size() >= length)
				{
					prev->value.insert(prev->key, bytes, bytes + length);
					prev->key += length;
					_tree.update_key(prev);
					return;
				}
			}

			_tree.insert(it, length, memory_t(bytes, bytes + length));
		}

		void storage_t::erase (size_t first, size_t last)
		{
			crash_annotation_t annotation("storage erase %zu-%zu, size %zu", first, last, size());
			OAK_CHECK_LE(first, last);
			OAK_CHECK_LE(last, size());

			auto from = find(first);
			if(from != _tree.end())
				from = split(from, first - from.base());
			// Searched after the first split, which may have cut the piece that holds `last`. This
			// second split shortens a piece in place, so `from` still marks the start of the
			// range.
			auto to = find(last);
			if(to != _tree.end())
				to = split(to, last - to.base());
			_tree.erase(from, to);
		}

		char storage_t::operator[] (size_t i) const
		{
			crash_annotation_t annotation("storage access %zu, size %zu", i, size());
			OAK_CHECK_LE(i, size());
			// Reading at the size itself is allowed and also covers empty storage, where there is
			// no piece to look in.
			if(i == size())
				return '\0';
			auto it = find(i);
			return it->value.bytes()[i - it.base()];
		}

		std::string storage_t::substr (size_t first, size_t last) const
		{
			crash_annotation_t annotation("storage access %zu-%zu, size %zu", first, last, size());
			OAK_CHECK_LE(first, last);
			OAK_CHECK_LE(last, size());

			std::string res;
			res.reserve(last - first);
			for(auto it = find(first); it != _tree.end() && it.base() <= last; ++it)
			{
				size_t const start = it.base(), end = start + it->key;
				// Clips the piece to the requested range. For pieces 0-4 and 4-10, asking for 2-6
				// takes 2-4 and then 4-6; a piece starting at `last` adds nothing.
				size_t const from = std::max(first, start), to = std::min(last, end);
				if(from < to)
					res.append(it->value.bytes() + (from - start), to - from);
			}
			return res;
		}

		std::vector<storage_t::chunk_t> storage_t::chunks () const
		{
			std::vector<chunk_t> res;
			for(auto it = _tree.begin(); it != _tree.end(); ++it)
				res.push_back({ std::string(it->value.bytes(), it->key), it->value.helper().get(), it->value.offset() });
			return res;
		}

	} /* detail */

} /* ng */
