#ifndef OAK_DEBUG_OAKWATCHLEAKS_H
#define OAK_DEBUG_OAKWATCHLEAKS_H

// Live-instance counters. An engine object embeds a watch_leaks_t made with
// its type name; the process-wide table (made on first use, guarded by a spin
// lock) holds one atomic count per name, and at process exit every name whose
// count is not 0 is listed on the standard error stream. Names are looked up
// once per thread and name (the name's address is the key of a small
// per-thread cache, so pass string literals); copies share the count without
// a lookup, which keeps counted values such as scopes cheap to copy.
//
// Thread safety: construction and destruction may happen on any thread.

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>

namespace oak_debug
{
	struct watch_leaks_t
	{
		explicit watch_leaks_t (char const* name);
		watch_leaks_t (watch_leaks_t const& rhs);
		watch_leaks_t& operator= (watch_leaks_t const& rhs) { return *this; } // the name belongs to the object, not its value
		~watch_leaks_t ();

		char const* name () const { return _name; }

		// Leaves this instance out of its count for good: for objects that
		// live as long as the process (the exit-time list shows leaks, not
		// them).
		void lives_for_process ();

		// Process-lifetime holders of counted objects (the grammar indexes)
		// register a function that lets go of what they hold; the exit-time
		// list runs every one, last registered first, before it counts.
		static void release_at_exit (void (*release)());

		// Current count of a name (for diagnostics and tests).
		static ssize_t count (std::string const& name);
		// All names with a count other than 0, in name order.
		static std::map<std::string, ssize_t> live_counts ();

	private:
		char const* _name;
		std::atomic<ssize_t>* _count; // null once left out of the count
	};

	// The member engine objects embed to be counted. Counting costs an
	// atomic operation per construction, copy and destruction, which values
	// made by the million (scopes, parser entries, matches) feel in a
	// release build: there it is an empty member that counts nothing.
	// OAK_WATCH_LEAKS is set for the whole build (debug and test builds,
	// see MORDAX_LEAK_WATCH), so every translation unit sees the same layout.
#if OAK_WATCH_LEAKS
	typedef watch_leaks_t instance_counter_t;
#else
	struct instance_counter_t
	{
		constexpr explicit instance_counter_t (char const*) { }
		void lives_for_process () { }
	};
#endif

} /* oak_debug */

#endif /* end of include guard: OAK_DEBUG_OAKWATCHLEAKS_H */
