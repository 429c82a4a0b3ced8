// A grammar file (XML or binary property list, as the shipped grammars are)
// through the engine's loader, built into a grammar with its includes and
// patterns, and a few fixed lines tokenized with it from the initial state.
#include "FuzzKit.h"

#include "../support/tokenize/grammar_testkit.h"

#include <plist/load.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string text =
        "int main(void) { return \"a\\\"b\" + 0x1F; } // note\n"
        "  <tag attr='v'>&amp; $x = @{ 'k' => [1, 2.5e3] };</tag> /* open\n"
        "close */ #include <x.h>\t\xC3\xA9t\xC3\xA9 `cmd` ${var:-d} \\\n"
        "\n";
    const std::string path = fuzzkit::writeScratchFile("grammar.plist", fuzzkit::text(data, size));
    plist::dict_t dict = plist::load_file(path);
    auto items = grammar_testkit::add_grammars({dict});
    {
        parse::grammar_ptr grammar = parse::make_grammar(items.front());
        (void)grammar_testkit::tokenize(*grammar, text);
    }
    grammar_testkit::clear_grammars();
    return 0;
}
