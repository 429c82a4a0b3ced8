// tokenize [--quiet] GRAMMAR_DIR SCOPE_OR_SYNTAX_NAME FILE
//
// Loads the grammar (by scope name or by syntax name, the grammar file's name
// without ".plist.syn") with the grammars it includes from GRAMMAR_DIR,
// parses FILE line by line and prints one row per token:
//   LINE<TAB>START<TAB>END<TAB>SCOPES
// LINE counts from 1; START and END are byte offsets in the line (END
// exclusive, the newline excluded); SCOPES is the scope path from the
// grammar's root scope. Adjacent bytes with the same scope path form one
// token. Rows are written as each line is parsed, so the tool's memory does
// not grow with the file.
//
// With --quiet every line is parsed and its tokens counted, but the only
// output is "LINES lines, TOKENS tokens, SECONDS s" (the time spent reading
// and parsing, the grammar's build left out): the engine alone.

#include "grammar_testkit.h"
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
	// Rows collected in a buffer and written in large blocks.
	struct row_writer_t
	{
		explicit row_writer_t (FILE* out) : _out(out) { }
		~row_writer_t () { flush(); }

		void row (size_t line, size_t begin, size_t end, std::string const& path)
		{
			if(_used + path.size() + 64 > sizeof(_buf))
				flush();
			if(path.size() + 64 > sizeof(_buf))
			{
				char head[64];
				size_t n = numbers(head, line, begin, end);
				write(head, n);
				write(path.data(), path.size());
				write("\n", 1);
				return;
			}
			_used += numbers(_buf + _used, line, begin, end);
			memcpy(_buf + _used, path.data(), path.size());
			_used += path.size();
			_buf[_used++] = '\n';
		}

		bool flush ()
		{
			write(_buf, _used);
			_used = 0;
			return !_failed;
		}

	private:
		static size_t numbers (char* dst, size_t line, size_t begin, size_t end)
		{
			char* p = dst;
			for(size_t value : { line, begin, end })
			{
				p = std::to_chars(p, p + 24, value).ptr;
				*p++ = '\t';
			}
			return p - dst;
		}

		void write (char const* data, size_t size)
		{
			if(size && fwrite(data, 1, size, _out) != size)
				_failed = true;
		}

		FILE* _out;
		char _buf[1 << 16];
		size_t _used = 0;
		bool _failed = false;
	};
}

int main (int argc, char const* argv[])
{
	bool const quiet = argc > 1 && strcmp(argv[1], "--quiet") == 0;
	if(quiet)
		--argc, ++argv;
	if(argc != 4)
	{
		fprintf(stderr, "usage: %s [--quiet] GRAMMAR_DIR SCOPE_OR_SYNTAX_NAME FILE\n", argv[0]);
		return 2;
	}

	FILE* in = fopen(argv[3], "rb");
	if(!in)
	{
		fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[3], strerror(errno));
		return 1;
	}

	std::string error;
	bundles::item_ptr item = grammar_testkit::load_grammar(argv[1], argv[2], &error);
	if(!item)
	{
		fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
		fclose(in);
		return 1;
	}

	int res = 0;
	{
		parse::grammar_ptr grammar = parse::make_grammar(item);
		auto const start = std::chrono::steady_clock::now();

		row_writer_t writer(stdout);
		grammar_testkit::line_tokenizer_t tokenizer(*grammar);
		size_t tokens = 0;
		char* line = nullptr;
		size_t capacity = 0;
		for(ssize_t length; (length = getline(&line, &capacity, in)) > 0; )
		{
			if(quiet)
				tokens += tokenizer.add_line(line, line + length, [](size_t, size_t, size_t, std::string const&){ });
			else
				tokens += tokenizer.add_line(line, line + length, [&](size_t n, size_t begin, size_t end, std::string const& path){ writer.row(n, begin, end, path); });
		}
		if(ferror(in))
		{
			fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[3], strerror(errno));
			res = 1;
		}
		free(line);

		if(!writer.flush() || fflush(stdout) != 0)
			res = 1;
		if(quiet)
			printf("%zu lines, %zu tokens, %.3f s\n", tokenizer.lines(), tokens, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
	fclose(in);
	grammar_testkit::clear_grammars();
	return res;
}
