// Text comparison as the platform's strings compare: by options
// (compare:options:) and by the current locale's collation
// (localizedCaseInsensitiveCompare:). Over ICU. Texts are UTF-8; bytes that
// are not UTF-8 compare by their value after every character.
//
// Any thread: the collators are kept per thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform::text {

// The option bits of compare:options:, as the platform numbers them.
enum CompareOptions : unsigned {
    CompareCaseInsensitive = 1,
    CompareNumeric = 64,          // runs of decimal digits compare by their value
    CompareWidthInsensitive = 256, // full-width and half-width forms compare alike
    CompareForcedOrdering = 512,   // texts equal under the other options still order, literally
};

// -1, 0 or 1 as a orders before, with or after b under the options (a
// combination of the bits above; 833 is all four): case folding by Unicode
// simple case folding, code point order otherwise.
int compare(std::string_view a, std::string_view b, unsigned options);

// -1, 0 or 1 by the collation of the current locale
// (Locale::currentLocaleIdentifier; the root collation under C and POSIX) at
// secondary strength: case is ignored, accents are not.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Sort keys of localizedCaseInsensitiveCompare's order: two texts' keys
// compare as byte strings (std::string's <) as the texts compare under it,
// in the locale current when the object was made. A sort of many texts
// makes one key per text instead of collating at every comparison.
class LocalizedCaseInsensitiveKeys {
public:
    LocalizedCaseInsensitiveKeys();
    ~LocalizedCaseInsensitiveKeys();
    LocalizedCaseInsensitiveKeys(const LocalizedCaseInsensitiveKeys &) = delete;
    LocalizedCaseInsensitiveKeys &operator=(const LocalizedCaseInsensitiveKeys &) = delete;

    std::string key(std::string_view text) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

} // namespace platform::text
