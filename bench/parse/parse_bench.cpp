// A full parse of one file by a text buffer, as the code editor does it:
// set the text, install the grammar, parse every dirty line. Prints the
// file's size and lines, the time to build the grammar and to parse, lines
// and megabytes per second, and the process's resident memory before the
// parse and at its peak.
//
//   parse_bench GRAMMAR_DIR SYNTAX FILE [REPEAT]

#include "bench_input.h"
#include <buffer/buffer.h>
#include <parse/parse.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace
{
	// Resident memory now, in megabytes (from /proc/self/statm).
	double resident_mb ()
	{
		long pages = 0, resident = 0;
		if(FILE* f = fopen("/proc/self/statm", "r"))
		{
			if(fscanf(f, "%ld %ld", &pages, &resident) != 2)
				resident = 0;
			fclose(f);
		}
		return resident * (double)sysconf(_SC_PAGESIZE) / (1024 * 1024);
	}

	double peak_mb ()
	{
		struct rusage usage;
		getrusage(RUSAGE_SELF, &usage);
		return usage.ru_maxrss / 1024.0;
	}

	double seconds_since (std::chrono::steady_clock::time_point start)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
}

int main (int argc, char const* argv[])
{
	if(argc < 4)
	{
		fprintf(stderr, "usage: %s GRAMMAR_DIR SYNTAX FILE [REPEAT]\n", argv[0]);
		return 2;
	}
	int const repeat = argc > 4 ? std::max(1, atoi(argv[4])) : 1;

	std::string text;
	bundles::item_ptr item;
	if(!bench_input::read_text(argv[3], text) || !(item = bench_input::grammar(argv[1], argv[2])))
		return 1;

	double best = 0, grammarTime = 0, before = 0;
	size_t lines = 0, searches = 0;
	for(int i = 0; i < repeat; ++i)
	{
		ng::buffer_t buffer;
		buffer.replace(0, 0, text);
		lines = buffer.lines();
		before = resident_mb();

		auto start = std::chrono::steady_clock::now();
		buffer.install_grammar(item);
		grammarTime = seconds_since(start);

		start = std::chrono::steady_clock::now();
		size_t const searchesBefore = parse::search_count();
		buffer.parse_dirty_lines();
		double const elapsed = seconds_since(start);
		searches = parse::search_count() - searchesBefore;
		best = i == 0 ? elapsed : std::min(best, elapsed);
	}

	printf("%-28s %-12s %8.2f MB %8zu lines  grammar %6.3f s  parse %7.3f s  %10.0f lines/s  %6.2f MB/s  %6.1f searches/line  memory %7.1f MB before, %7.1f MB peak\n",
		argv[3], argv[2], text.size() / (1024.0 * 1024.0), lines, grammarTime, best, lines / best, text.size() / (1024.0 * 1024.0) / best, (double)searches / lines, before, peak_mb());
	grammar_testkit::clear_grammars();
	return 0;
}
