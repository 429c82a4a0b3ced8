// The engine's date text ("%F %T %z") as property lists and old-style text
// carry it; a date that parses formats again without trouble.
#include "FuzzKit.h"

#include <plist/date.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oak::date_t date;
    if (oak::date_t::parse(std::string(fuzzkit::text(data, size)), date))
        (void)date.to_string();
    return 0;
}
