// StringsTable: a string table in the platform's ".strings" text format:
//   /* comment */  // comment
//   "key" = "value";
// with the escapes \" \\ \n \t \r \0 \' and \Uxxxx (UTF-16 units, surrogate
// pairs joined). Files may be UTF-8 (with or without a byte-order mark) or
// UTF-16 with a byte-order mark. Parsing refuses malformed input with an
// error naming the line, instead of keeping half a table.
//
// A loaded table is immutable; share it freely between threads.
#pragma once

#include "platform/foundation/Error.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

class StringsTable {
public:
    using Entries = std::map<std::string, std::string>;

    StringsTable() = default;
    explicit StringsTable(Entries entries) : entries_(std::move(entries)) {}

    // Parses text; nullopt (and *error filled) on malformed input.
    static std::optional<StringsTable> parse(std::string_view bytes, platform::Error *error = nullptr);
    // Reads and parses a file.
    static std::optional<StringsTable> load(const std::string &path, platform::Error *error = nullptr);

    // The text of key, or nullopt when the table lacks it.
    std::optional<std::string> lookup(const std::string &key) const;
    const Entries &entries() const { return entries_; }

private:
    Entries entries_;
};
