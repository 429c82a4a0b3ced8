// User-perceived characters (grapheme clusters, by ICU's rules): an emoji
// with its skin tone or joined sequence, a letter with its combining marks,
// a flag's pair of regional indicators and CR LF each count as one. Pure
// functions, any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The start of the user-perceived character that ends at `offset` in the
// units (the boundary before it); 0 at the start. An offset inside a
// character is treated as its end.
std::size_t previousGraphemeBoundary(std::u16string_view units, std::size_t offset);

// The boundary between user-perceived characters nearest to `offset`: the
// offset itself when it lies on one, else the start or the end of the
// character it falls inside, whichever is closer (the start on a tie).
std::size_t nearestGraphemeBoundary(std::u16string_view units, std::size_t offset);

// Whether a boundary between user-perceived characters lies between two
// neighbouring code points whatever comes before them. It does after a
// control character (but CR before LF) and before one, and after a plain
// character (no prepended mark, Hangul jamo, regional indicator or
// joiner) that is not followed by a mark or joiner. Where it answers false
// the answer depends on what went before: a flag's half in a run of
// regional indicators, a mark after a run of marks. A text read from such
// a boundary has the character boundaries of the whole text.
bool isGraphemeBoundaryAnywhere(char32_t before, char32_t after);

} // namespace platform
