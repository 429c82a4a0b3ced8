#ifndef BENCH_PARSE_BENCH_INPUT_H
#define BENCH_PARSE_BENCH_INPUT_H

// What the parse benchmarks start from: the text of the input file and the
// grammar by syntax name from a grammar folder. Each reports on the
// standard error stream what it could not get.

#include "grammar_testkit.h"
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace bench_input
{
	// The bytes of `path`; false when it cannot be read.
	inline bool read_text (char const* path, std::string& text)
	{
		std::ifstream in(path, std::ios::binary);
		if(!in)
		{
			fprintf(stderr, "cannot read %s\n", path);
			return false;
		}
		std::stringstream stream;
		stream << in.rdbuf();
		text = stream.str();
		return true;
	}

	// The grammar `syntax` of `dir` with the grammars it includes; null when
	// it cannot be loaded.
	inline bundles::item_ptr grammar (char const* dir, char const* syntax)
	{
		std::string error;
		bundles::item_ptr res = grammar_testkit::load_grammar(dir, syntax, &error);
		if(!res)
			fprintf(stderr, "%s\n", error.c_str());
		return res;
	}
}

#endif /* end of include guard: BENCH_PARSE_BENCH_INPUT_H */
