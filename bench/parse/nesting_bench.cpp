// Deep nesting, side by side with a fifth of it: the cost of each input should
// grow with its size, not with its square (five times the input, at most
// about eight times the time).
//
//   nesting_bench GRAMMAR_DIR
//
// Rows, each with the time of the input, of its fifth and their ratio:
//   tokenize: one line of 50,000 "{" and 100,000 lines "if (x) {" with the
//   C grammar, parsed line by line as the tokenize tool does;
//   symbol list: a text buffer's symbol list (after its parse) over 10,000
//   and 50,000 nested braces on one line, with the C grammar and with a
//   grammar whose every "{" opens a named block inside the one before (so
//   scopes grow as deep as the nesting), "meta.block" shown in the list.
// Times are the best of three runs, in seconds of processor time of this
// thread (a machine busy with other work changes them least).

#include "bench_input.h"
#include <buffer/buffer.h>
#include <buffer/symbols.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace
{
	double thread_seconds ()
	{
		timespec ts;
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		return ts.tv_sec + ts.tv_nsec / 1e9;
	}

	// Best of three runs of `run`, which times what it measures itself.
	double best_of_three (std::function<double()> const& run)
	{
		double best = run();
		for(int i = 0; i < 2; ++i)
			best = std::min(best, run());
		return best;
	}

	double tokenize (parse::grammar_t& grammar, std::string const& text)
	{
		double const start = thread_seconds();
		grammar_testkit::line_tokenizer_t tokenizer(grammar);
		size_t tokens = 0;
		grammar_testkit::for_each_line(text, [&](char const* first, char const* last){
			tokens += tokenizer.add_line(first, last, [](size_t, size_t, size_t, std::string const&){ });
		});
		return thread_seconds() - start;
	}

	// The symbol list of a parsed buffer, worked out again over the whole text.
	double symbol_list (bundles::item_ptr const& grammar, std::string const& text, size_t* symbols = nullptr)
	{
		ng::buffer_t buffer;
		buffer.replace(0, 0, text);
		buffer.install_grammar(grammar);
		buffer.parse_dirty_lines();
		double const start = thread_seconds();
		buffer.symbols().did_parse(&buffer, 0, buffer.size());
		double const res = thread_seconds() - start;
		if(symbols)
			*symbols = buffer.symbols().symbols().size();
		return res;
	}

	void row (char const* what, char const* input, size_t n, double full, double fifth)
	{
		printf("%-12s %-28s %8zu %10.3f %10.3f %7.1fx\n", what, input, n, full, fifth, fifth > 0 ? full / fifth : 0.0);
		fflush(stdout);
	}
}

int main (int argc, char const* argv[])
{
	if(argc != 2)
	{
		fprintf(stderr, "usage: %s GRAMMAR_DIR\n", argv[0]);
		return 2;
	}
	bundles::item_ptr c = bench_input::grammar(argv[1], "C");
	if(!c)
		return 1;
	std::vector<bundles::item_ptr> nesting = grammar_testkit::add_grammar_texts({ R"({ scopeName = 'source.nesting'; patterns = (
		{ name = 'meta.block'; begin = '\{'; end = '\}'; patterns = ( { include = '$self'; } ); },
	); })" });
	grammar_testkit::add_items(bundles::kItemTypeSettings, { R"({ scope = 'meta.block'; settings = { showInSymbolList = 1; }; })" });
	parse::grammar_ptr grammar = parse::make_grammar(c);

	auto braces = [](size_t n){ return std::string(n, '{') + "\n"; };
	auto blocks = [](size_t n){ std::string res; for(size_t i = 0; i < n; ++i) res += "if (x) {\n"; return res; };

	printf("%-12s %-28s %8s %10s %10s %8s\n", "", "input", "n", "seconds", "fifth s", "ratio");
	row("tokenize", "one line of n \"{\" (C)", 50000, best_of_three([&]{ return tokenize(*grammar, braces(50000)); }), best_of_three([&]{ return tokenize(*grammar, braces(10000)); }));
	row("tokenize", "n lines \"if (x) {\" (C)", 100000, best_of_three([&]{ return tokenize(*grammar, blocks(100000)); }), best_of_three([&]{ return tokenize(*grammar, blocks(20000)); }));
	for(size_t n : { 10000, 50000 })
	{
		row("symbol list", "n nested braces (C)", n, best_of_three([&]{ return symbol_list(c, braces(n)); }), best_of_three([&]{ return symbol_list(c, braces(n / 5)); }));
		row("symbol list", "n nested named blocks", n, best_of_three([&]{ return symbol_list(nesting.front(), braces(n)); }), best_of_three([&]{ return symbol_list(nesting.front(), braces(n / 5)); }));
	}
	return 0;
}
