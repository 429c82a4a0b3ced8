// Cost of one edit of a text buffer holding 1, 10 and 100 MB: an edit touches
// only the chunks and map entries at the edit point, so its cost grows with
// the logarithm of the text's size, not with the size.

#include <buffer/buffer.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace
{
	// A text of `bytes` bytes in lines of 80 bytes, as a source file would be.
	std::string make_text (size_t bytes)
	{
		std::string line(79, 'x');
		line += '\n';
		std::string res;
		res.reserve(bytes);
		while(res.size() + line.size() <= bytes)
			res += line;
		res.append(bytes - res.size(), 'y');
		return res;
	}

	std::unique_ptr<ng::buffer_t> make_buffer (size_t bytes)
	{
		auto buffer = std::make_unique<ng::buffer_t>();
		buffer->replace(0, 0, make_text(bytes));
		// A scope change every 16 bytes, as a parsed document would have.
		for(size_t pos = 0; pos < bytes; pos += 16)
			buffer->scopes().set(pos, scope::scope_t(pos % 32 ? "source.c" : "source.c string.quoted"));
		buffer->dirty().clear();
		return buffer;
	}

	// Typing: insert one byte at a random place, then remove it again, so
	// the size stays the same from one iteration to the next.
	void BM_TypeAndDelete (benchmark::State& state)
	{
		size_t const bytes = state.range(0) << 20;
		auto buffer = make_buffer(bytes);
		std::mt19937_64 rng(1);
		for(auto _ : state)
		{
			size_t const pos = rng() % bytes;
			buffer->replace(pos, pos, "a");
			buffer->replace(pos, pos + 1, "");
		}
		state.SetComplexityN(bytes);
	}

	// Replacing a range with a new line in it: every later newline, scope and
	// dirty mark moves.
	void BM_ReplaceAcrossLines (benchmark::State& state)
	{
		size_t const bytes = state.range(0) << 20;
		auto buffer = make_buffer(bytes);
		std::mt19937_64 rng(2);
		for(auto _ : state)
		{
			size_t const pos = rng() % (bytes - 200);
			std::string const old = buffer->substr(pos, pos + 100);
			buffer->replace(pos, pos + 100, "new\nline");
			buffer->replace(pos, pos + 8, old);
		}
		state.SetComplexityN(bytes);
	}

	// Line lookups: the line of a position and the start of a line.
	void BM_ConvertAndLineStart (benchmark::State& state)
	{
		size_t const bytes = state.range(0) << 20;
		auto buffer = make_buffer(bytes);
		std::mt19937_64 rng(3);
		size_t sum = 0;
		for(auto _ : state)
		{
			auto lp = buffer->convert(rng() % bytes);
			sum += buffer->begin(lp.line);
		}
		benchmark::DoNotOptimize(sum);
		state.SetComplexityN(bytes);
	}
}

BENCHMARK(BM_TypeAndDelete)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oLogN);
BENCHMARK(BM_ReplaceAcrossLines)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oLogN);
BENCHMARK(BM_ConvertAndLineStart)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oLogN);

BENCHMARK_MAIN();
