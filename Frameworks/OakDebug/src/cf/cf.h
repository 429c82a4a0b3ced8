#ifndef CF_CF_H
#define CF_CF_H

// Conversion of platform strings to the engine's UTF-8 texts. The platform's
// strings are UTF-8 `std::string` values, or UTF-16 where character positions
// matter; a missing string (a null pointer or an empty optional) becomes the
// no-string marker EF BF BF. Pure functions, any thread.

#include <oak/no_string.h>
#include <optional>
#include <string>

namespace cf
{
	std::string to_string (char const* utf8);
	std::string to_string (std::optional<std::string> const& str);
	// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
	std::string to_string (std::u16string const* utf16);

} /* cf */

#endif /* end of include guard: CF_CF_H */
