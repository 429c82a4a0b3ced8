// ArchiveEntryNames: the one place where an archive entry's stored name meets
// the file system. Decoding turns the stored bytes into text; `relativePath`
// decides whether the name may be written below the target folder at all.
// Both the zip and the RAR extraction go through here.
//
// Pure functions: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ArchiveEntryNames {

// The stored bytes as text: cut at the first NUL, taken as they are when they
// are strict UTF-8, otherwise decoded by the locale's legacy character set:
// "zh_CN" GB 18030; "ja_JP" Shift-JIS (code page 932), then EUC-JP; any other
// "zh..." Big5; "ko_KR" EUC-KR. Nothing when none of those applies or
// succeeds (a byte sequence is never dropped or replaced).
std::optional<std::string> decode(std::string_view stored, const std::string &localeIdentifier);

// The path components to write the entry at, below the target folder, or
// nothing when the entry must be skipped: an empty name, a folder name (ending
// in "/" or "\"), an absolute name ("/..." or "\..."), a ".." component
// (with "/" and "\" both taken as separators), or a name that leaves no
// component once "." and empty ones are dropped (it names the target itself).
std::optional<std::vector<std::string>> relativePath(const std::string &name);

} // namespace ArchiveEntryNames
