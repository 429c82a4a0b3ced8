/*
 * Writes diagnostics to stderr and decides which debug channels are on. debug_enabled looks names
 * up in a set split from the DebugFlags environment variable, while debug_flags_contain splits the
 * list it is given on each call; in both, "All" turns every channel on. debug_log consults
 * neither, so filtering is up to its callers.
 */
#include <oak/debug.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace
{
	std::set<std::string, std::less<>> split_flags (std::string_view flags)
	{
		std::set<std::string, std::less<>> res;
		size_t from = 0;
		while(from <= flags.size())
		{
			size_t to = flags.find_first_of(", ;", from);
			if(to == std::string_view::npos)
				to = flags.size();
			// Adjacent separators give empty pieces, which are dropped: "a, b" yields "a" and "b".
			if(to > from)
				res.emplace(flags.substr(from, to - from));
			from = to + 1;
		}
		return res;
	}
}

namespace oak
{
	bool debug_flags_contain (std::string_view flags, std::string_view channel)
	{
		auto const names = split_flags(flags);
		return names.find("All") != names.end() || names.find(channel) != names.end();
	}

	bool debug_enabled (char const* channel)
	{
		// Read once per process, on first use from whichever thread asks.
		static std::mutex mutex;
		static std::set<std::string, std::less<>>* names = nullptr;

		std::lock_guard<std::mutex> lock(mutex);
		if(!names)
		{
			char const* value = getenv("DebugFlags");
			// Never deleted, so the set can still be read during static destruction.
			names = new std::set<std::string, std::less<>>(split_flags(value ? value : ""));
		}
		return names->find("All") != names->end() || names->find(std::string_view(channel)) != names->end();
	}

	void debug_log (char const* path, char const* function, int line, char const* format, ...)
	{
		char* buf = nullptr;
		va_list ap;
		va_start(ap, format);
		int len = vasprintf(&buf, format, ap);
		va_end(ap);

		fprintf(stderr, "%s\t%s\t%d\t", path, function, line);
		// A negative length means formatting failed and buf is undefined; the prefix alone is
		// printed.
		if(len >= 0)
		{
			std::string message = capped_text(std::string(buf, len), 4 * kMaxDiagnosticText); // room for a backtrace
			fputs(message.c_str(), stderr);
			free(buf);
		}
	}

} /* oak */
