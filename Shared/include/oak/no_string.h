#ifndef OAK_NO_STRING_H
#define OAK_NO_STRING_H

// The engine's value for "no text": the three bytes EF BF BF (U+FFFF in
// UTF-8). A text is "given" when it differs from this marker. A constant
// array, so it is usable during static initialisation of any file.
inline constexpr char no_string[] = "\xEF\xBF\xBF";

#endif /* end of include guard: OAK_NO_STRING_H */
