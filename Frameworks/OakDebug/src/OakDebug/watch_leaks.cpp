#include <oak/debug/OakWatchLeaks.h>
#include <oak/debug.h>
#include <atomic>
#include <cstdlib>
#include <string_view>

namespace
{
	struct counters_t
	{
		std::atomic_flag lock = ATOMIC_FLAG_INIT;
		std::map<std::string, ssize_t, std::less<>> counts; // looked up by C string without allocating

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
		for(auto const& [name, count] : counters().counts)
		{
			if(count != 0)
				oak::debug_log("Shared/include/oak/debug/OakWatchLeaks", "~helper_t", 32, "%4zd: %s\n", count, name.c_str());
		}
	}
}

namespace oak_debug
{
	watch_leaks_t::watch_leaks_t (char const* name) : _name(name)
	{
		auto& c = counters();
		c.acquire();
		auto it = c.counts.find(std::string_view(_name));
		if(it == c.counts.end())
			it = c.counts.emplace(_name, 0).first;
		++it->second;
		c.release();
	}

	watch_leaks_t::watch_leaks_t (watch_leaks_t const& rhs) : watch_leaks_t(rhs._name)
	{
	}

	watch_leaks_t::~watch_leaks_t ()
	{
		auto& c = counters();
		c.acquire();
		auto it = c.counts.find(std::string_view(_name));
		if(it == c.counts.end())
			it = c.counts.emplace(_name, 0).first;
		ssize_t& count = it->second;
		if(count < 1)
		{
			ssize_t found = count;
			c.release();
			oak::assertion_failed("c.counts[name] > 0", "name = %s, count = %zd\n", _name, found);
		}
		--count;
		c.release();
	}

	ssize_t watch_leaks_t::count (std::string const& name)
	{
		auto& c = counters();
		c.acquire();
		auto it = c.counts.find(name);
		ssize_t res = it == c.counts.end() ? 0 : it->second;
		c.release();
		return res;
	}

	std::map<std::string, ssize_t> watch_leaks_t::live_counts ()
	{
		std::map<std::string, ssize_t> res;
		auto& c = counters();
		c.acquire();
		for(auto const& [name, count] : c.counts)
		{
			if(count != 0)
				res.emplace(name, count);
		}
		c.release();
		return res;
	}

} /* oak_debug */
