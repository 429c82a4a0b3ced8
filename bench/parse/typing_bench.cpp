// Typing into a large text while its whole-text parse runs, as the code
// editor does it: a pass thread parses the buffer from the top with
// parse_dirty_lines (to the end, giving way between lines); once it has
// passed PARSED lines, a typing thread types KEYS characters into the middle
// of that part, a key every PACE milliseconds. For each key the typing
// thread asks the pass to give way, takes the buffer, inserts the character
// and parses the dirty lines of the VISIBLE lines from the edited line on;
// the time from asking to the coloured lines is the key's latency. The
// typed text opens and closes comments and strings, so keys change the
// state at the ends of lines and leave the rest of the text to the pass.
// Prints the latencies (median, 90th percentile, maximum), how far the pass
// got, and the peak memory.
//
//   typing_bench GRAMMAR_DIR SYNTAX FILE [MB=100] [KEYS=100] [PARSED=40000] [PACE=20] [VISIBLE=60]
//
// FILE is repeated up to MB megabytes.

#include "bench_input.h"
#include <buffer/buffer.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>
#include <sys/resource.h>

namespace
{
	double peak_mb ()
	{
		struct rusage usage;
		getrusage(RUSAGE_SELF, &usage);
		return usage.ru_maxrss / 1024.0;
	}

	double ms_since (std::chrono::steady_clock::time_point start)
	{
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	}
}

int main (int argc, char const* argv[])
{
	if(argc < 4)
	{
		fprintf(stderr, "usage: %s GRAMMAR_DIR SYNTAX FILE [MB] [KEYS] [PARSED] [PACE] [VISIBLE]\n", argv[0]);
		return 2;
	}
	size_t const megabytes = argc > 4 ? atol(argv[4]) : 100;
	size_t const keys      = argc > 5 ? atol(argv[5]) : 100;
	size_t const parsed    = argc > 6 ? atol(argv[6]) : 40000;
	int const pace         = argc > 7 ? atoi(argv[7]) : 20;
	size_t const visible   = argc > 8 ? atol(argv[8]) : 60;

	std::string piece;
	if(!bench_input::read_text(argv[3], piece))
		return 1;
	if(piece.empty())
	{
		fprintf(stderr, "%s is empty\n", argv[3]);
		return 1;
	}
	std::string text;
	text.reserve(megabytes << 20);
	while(text.size() < (megabytes << 20))
		text += piece;
	text.resize(megabytes << 20);

	bundles::item_ptr item = bench_input::grammar(argv[1], argv[2]);
	if(!item)
		return 1;

	ng::buffer_t buffer;
	buffer.replace(0, 0, text);
	text = std::string();
	size_t const lines = buffer.lines();
	buffer.install_grammar(item);

	std::mutex bufferMutex;                 // the buffer belongs to whoever holds it
	std::condition_variable handedBack;
	std::atomic<bool> keyWaiting{ false }, done{ false };
	std::atomic<size_t> passLines{ 0 };
	size_t yields = 0;

	auto const start = std::chrono::steady_clock::now();
	std::thread pass([&](){
		std::unique_lock<std::mutex> lock(bufferMutex);
		while(!done)
		{
			bool const finished = buffer.parse_dirty_lines(SIZE_MAX, [&](){
				passLines.fetch_add(1, std::memory_order_relaxed);
				return keyWaiting.load(std::memory_order_relaxed) || done.load(std::memory_order_relaxed);
			});
			if(finished)
				break;
			++yields;
			handedBack.wait(lock, [&](){ return !keyWaiting || done; });
		}
	});

	while(passLines < parsed && !done)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	double const reachedMs = ms_since(start);

	std::string const typed = "/* note */ int x = \"s\"; // end\n";
	std::vector<double> latencies;
	size_t const editLine = parsed / 2;
	size_t offset = 0;
	for(size_t k = 0; k < keys; ++k)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(pace));
		auto const asked = std::chrono::steady_clock::now();
		keyWaiting = true;
		{
			std::lock_guard<std::mutex> lock(bufferMutex);
			size_t const pos = buffer.begin(editLine) + offset++;
			buffer.insert(pos, typed.substr(k % typed.size(), 1));
			size_t const line = buffer.convert(pos).line;
			buffer.parse_dirty_lines(buffer.begin(std::min(line + visible, buffer.lines() - 1)), nullptr);
			latencies.push_back(ms_since(asked));
			keyWaiting = false;
		}
		handedBack.notify_all();
	}
	done = true;
	handedBack.notify_all();
	pass.join();

	std::vector<double> sorted = latencies;
	std::sort(sorted.begin(), sorted.end());
	printf("%zu MB, %zu lines; pass reached %zu lines after %.0f ms; %zu keys at line %zu: latency median %.2f ms, 90%% %.2f ms, max %.2f ms; pass gave way %zu times and parsed %zu lines in %.1f s; peak memory %.0f MB\n",
		megabytes, lines, parsed, reachedMs, keys, editLine, sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back(), yields, passLines.load(), ms_since(start) / 1000, peak_mb());
	grammar_testkit::clear_grammars();
	return 0;
}
