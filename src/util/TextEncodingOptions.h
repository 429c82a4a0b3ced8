// TextEncodingOptions: the named encoding lists that the text viewer's
// encoding picker, the application settings screen and the encoding
// selection list offer. Each row is a name and a Core Foundation encoding
// number; the names are the constants' own names, resolved through the
// platform's encoding registry, except five display names that stand for
// constants of another name ("Chinese GB_18030" for GB_18030_2000, ...).
//
// Two rows of a list may share a value ("Unicode" and "UTF16"); a look-up by
// value answers the first such row, so a stored value always shows under one
// name.
//
// The lists are built once, on first use, and never change; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TextEncodingOption {
    std::string name; // the row's title ("kNameKey")
    int64_t value;    // the Core Foundation number, 0 or -1 for automatic ("kValueKey")
};

class TextEncodingOptions {
public:
    // The text viewer's picker: "Automatic Detect" (0), then 140 encodings.
    static const std::vector<TextEncodingOption> &textViewerOptions();
    // The encoding selection list: "Automatic" (-1) unless disabled, then 142
    // encodings starting with "UTF8".
    static const std::vector<TextEncodingOption> &selectionOptions(bool disableAutomaticEncoding);

    // The row index of the first row with the value; nothing when none has it.
    static std::optional<std::size_t> indexOfValue(const std::vector<TextEncodingOption> &options, int64_t value);
    // The name of the first row with the value; nothing when none has it.
    static std::optional<std::string> nameOfValue(const std::vector<TextEncodingOption> &options, int64_t value);
};
