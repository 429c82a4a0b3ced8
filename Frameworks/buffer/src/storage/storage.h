#ifndef STORAGE_STORAGE_H
#define STORAGE_STORAGE_H

// ng::detail::storage_t: the bytes of one text buffer as chunks in an
// oak::basic_tree_t keyed by chunk length, so that an edit anywhere touches
// only the chunks at the edit point and a byte is found in logarithmic time.
// Chunks are views of shared byte blocks: a split copies nothing, and typing
// at the end of a chunk appends into its block's spare room.
//
// Owned by one ng::buffer_t and used on its thread only; no locking. While an
// operation runs, its annotation ("storage insert 3, size 10") is the
// process-wide crash annotation printed by any fatal check.

#include <oak/basic_tree.h>
#include <oak/debug/OakWatchLeaks.h>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ng
{
	namespace detail
	{
		// Sets the process-wide crash annotation to a copy of the text for as
		// long as it lives.
		struct crash_annotation_t
		{
			crash_annotation_t (char const* format, ...) __attribute__ ((format (printf, 2, 3)));
			~crash_annotation_t ();
			crash_annotation_t (crash_annotation_t const&) = delete;
			crash_annotation_t& operator= (crash_annotation_t const&) = delete;

		private:
			char _text[96];
			char const* _previous;
		};

		// One chunk's bytes: a view of a shared block from _offset on. The
		// chunk's length is its tree key.
		struct memory_t
		{
			// One byte block, shared by every chunk that views it; freed with
			// the last of them. Its capacity is recorded, never asked of the
			// allocator.
			struct helper_t
			{
				explicit helper_t (size_t capacity);
				~helper_t ();
				helper_t (helper_t const&) = delete;
				helper_t& operator= (helper_t const&) = delete;

				char* bytes () const      { return _bytes; }
				size_t size () const      { return _size; }
				size_t capacity () const  { return _capacity; }

			private:
				friend struct memory_t;
				char* _bytes;
				size_t _size = 0;
				size_t _capacity;
			};

			memory_t () { }
			// A new block holding a copy of [first, last), with 15 spare bytes.
			memory_t (char const* first, char const* last);
			// A view of an existing block from `offset` on.
			memory_t (std::shared_ptr<helper_t> const& helper, size_t offset) : _helper(helper), _offset(offset) { }

			// Appends [first, last) at `pos` within the chunk, which must be
			// the end of the block's used bytes.
			void insert (size_t pos, char const* first, char const* last);

			char const* bytes () const                       { return _helper->bytes() + _offset; }
			std::shared_ptr<helper_t> const& helper () const { return _helper; }
			size_t offset () const                           { return _offset; }

		private:
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "ng::detail::memory_t" };
			std::shared_ptr<helper_t> _helper;
			size_t _offset = 0;
		};

		struct storage_t
		{
			typedef oak::basic_tree_t<size_t, memory_t> tree_t;
			typedef tree_t::iterator iterator;

			size_t size () const { return _tree.total(); }
			bool empty () const  { return _tree.empty(); }

			// The chunk holding pos: the last one starting at or before it (the
			// last chunk for pos == size(), the end when empty).
			iterator find (size_t pos) const;
			// Makes a chunk boundary pos bytes into the chunk; returns the chunk
			// that starts there.
			iterator split (iterator it, size_t pos);

			void insert (size_t pos, char const* bytes, size_t length);
			void erase (size_t first, size_t last);
			// The byte at i; 0 for i == size(), where no byte is stored.
			char operator[] (size_t i) const;
			std::string substr (size_t first, size_t last) const;

			// For diagnostics and tests: each chunk's bytes, its block and offset.
			struct chunk_t
			{
				std::string text;
				void const* block;
				size_t offset;
			};
			std::vector<chunk_t> chunks () const;
			bool structural_integrity () const { return _tree.structural_integrity(); }

		private:
			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "ng::detail::storage_t" };
			tree_t _tree;
		};

	} /* detail */

} /* ng */

#endif /* end of include guard: STORAGE_STORAGE_H */
