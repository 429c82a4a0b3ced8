// Format strings: parsed (to the end, and up to a "/" as a transformation's
// format is) and expanded against a fixed regular-expression match with
// numbered and named captures, some of which took no part.
#include "FuzzKit.h"

#include <format_string/format_string.h>
#include <regexp/regexp.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const regexp::pattern_t pattern("(?<word>\\w+)(?: (\\d+))?(x)?|(é+)");
    static const std::string source = "Hello 42 wörld éé straße\nZ 7";
    static const format_string::variables_t variables = {
        {"TM_FILENAME", "a b.txt"}, {"TM_SELECTED_TEXT", "line1\nline2"}, {"empty", ""}};

    const std::string text(fuzzkit::text(data, size));
    const format_string::format_string_t format(text);
    fuzzkit::check(format.length() <= text.size(), "the parser consumed more than its input", text);
    (void)format_string::replace(source, pattern, format, true, variables);
    (void)format_string::replace(source, pattern, format, false);

    const format_string::format_string_t stopped(text, "/");
    fuzzkit::check(stopped.length() <= text.size(), "the parser consumed more than its input", text);
    (void)stopped.expand(variables);
    return 0;
}
