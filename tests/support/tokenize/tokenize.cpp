// tokenize GRAMMAR_DIR SCOPE_OR_SYNTAX_NAME FILE
//
// Loads the grammar (by scope name or by syntax name, the grammar file's name
// without ".plist.syn") with the grammars it includes from GRAMMAR_DIR,
// parses FILE line by line and prints one row per token:
//   LINE<TAB>START<TAB>END<TAB>SCOPES
// LINE counts from 1; START and END are byte offsets in the line (END
// exclusive, the newline excluded); SCOPES is the scope path from the
// grammar's root scope. Adjacent bytes with the same scope path form one
// token.

#include "grammar_testkit.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

int main (int argc, char const* argv[])
{
	if(argc != 4)
	{
		fprintf(stderr, "usage: %s GRAMMAR_DIR SCOPE_OR_SYNTAX_NAME FILE\n", argv[0]);
		return 2;
	}

	std::ifstream in(argv[3], std::ios::binary);
	if(!in)
	{
		fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[3], strerror(errno));
		return 1;
	}
	std::stringstream text;
	text << in.rdbuf();

	std::string error;
	bundles::item_ptr item = grammar_testkit::load_grammar(argv[1], argv[2], &error);
	if(!item)
	{
		fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
		return 1;
	}

	int res = 0;
	{
		parse::grammar_ptr grammar = parse::make_grammar(item);
		std::string const out = grammar_testkit::dump(grammar_testkit::tokenize(*grammar, text.str()));
		if(fwrite(out.data(), 1, out.size(), stdout) != out.size())
			res = 1;
	}
	grammar_testkit::clear_grammars();
	return res;
}
