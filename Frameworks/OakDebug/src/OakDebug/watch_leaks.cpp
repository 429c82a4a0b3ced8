#include <oak/debug/OakWatchLeaks.h>
#include <oak/debug.h>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
	struct counters_t
	{
		std::atomic_flag lock = ATOMIC_FLAG_INIT;
		// Nodes of a map never move, so the counts' addresses stay valid.
		std::map<std::string, std::atomic<ssize_t>, std::less<>> counts;
		std::vector<void (*)()> releases; // run before the exit-time list

		void acquire () { while(lock.test_and_set(std::memory_order_acquire)) ; }
		void release () { lock.clear(std::memory_order_release); }
	};

	void report_live_instances ();

	// Made on first use and never destroyed, so objects that die during
	// static destruction still find it; the report runs once, at exit.
	counters_t& counters ()
	{
		static counters_t* res = [](){
			auto c = new counters_t;
			atexit(&report_live_instances);
			return c;
		}();
		return *res;
	}

	void report_live_instances ()
	{
		// What process-lifetime holders keep goes first. Those functions may
		// count objects down, so the list is taken from under the lock.
		counters().acquire();
		std::vector<void (*)()> releases;
		releases.swap(counters().releases);
		counters().release();
		for(auto it = releases.rbegin(); it != releases.rend(); ++it)
			(*it)();

		// Read without the lock: at exit no other thread should be counting.
		for(auto const& [name, count] : counters().counts)
		{
			ssize_t const value = count.load();
			if(value != 0)
				oak::debug_log("Shared/include/oak/debug/OakWatchLeaks", "~helper_t", 32, "%4zd: %s\n", value, name.c_str());
		}
	}

	std::atomic<ssize_t>* lookup (std::string_view name)
	{
		auto& c = counters();
		c.acquire();
		auto it = c.counts.find(name);
		if(it == c.counts.end())
			it = c.counts.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(0)).first;
		std::atomic<ssize_t>* res = &it->second;
		c.release();
		return res;
	}

	// A per-thread cache from a name's address to its count.
	std::atomic<ssize_t>* count_for (char const* name)
	{
		struct entry_t { char const* name = nullptr; std::atomic<ssize_t>* count = nullptr; };
		static thread_local entry_t cache[64];

		entry_t& entry = cache[(reinterpret_cast<uintptr_t>(name) >> 3) % 64];
		if(entry.name != name)
		{
			entry.count = lookup(name);
			entry.name = name;
		}
		return entry.count;
	}
}

namespace oak_debug
{
	watch_leaks_t::watch_leaks_t (char const* name) : _name(name), _count(count_for(name))
	{
		_count->fetch_add(1);
	}

	watch_leaks_t::watch_leaks_t (watch_leaks_t const& rhs) : _name(rhs._name), _count(rhs._count ? rhs._count : count_for(rhs._name))
	{
		_count->fetch_add(1);
	}

	void watch_leaks_t::lives_for_process ()
	{
		if(_count)
			_count->fetch_sub(1);
		_count = nullptr;
	}

	void watch_leaks_t::release_at_exit (void (*release)())
	{
		auto& c = counters();
		c.acquire();
		c.releases.push_back(release);
		c.release();
	}

	watch_leaks_t::~watch_leaks_t ()
	{
		if(!_count)
			return;
		ssize_t const before = _count->fetch_sub(1);
		if(before < 1)
		{
			_count->fetch_add(1);
			oak::assertion_failed("c.counts[name] > 0", "name = %s, count = %zd\n", _name, before);
		}
	}

	ssize_t watch_leaks_t::count (std::string const& name)
	{
		return lookup(name)->load();
	}

	std::map<std::string, ssize_t> watch_leaks_t::live_counts ()
	{
		std::map<std::string, ssize_t> res;
		auto& c = counters();
		c.acquire();
		for(auto const& [name, count] : c.counts)
		{
			if(ssize_t value = count.load())
				res.emplace(name, value);
		}
		c.release();
		return res;
	}

} /* oak_debug */
