// Path-string helpers with the platform's string semantics: they work on the
// text only and never touch the file system. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::path {

// "/a/b/c.txt" -> "c.txt"; "/a/b/" -> "b"; "/" -> "/"; "" -> "".
std::string lastPathComponent(std::string_view path);

// The extension of the last component without the dot: "a.tar.gz" -> "gz";
// ".bashrc" -> ""; "a." -> ""; "/x.y/z" -> "".
std::string pathExtension(std::string_view path);

// "/a/b.txt" -> "/a/b"; ".bashrc" stays; trailing slashes are dropped.
std::string stringByDeletingPathExtension(std::string_view path);

// Joins with exactly one slash: ("/a/", "/b") -> "/a/b"; ("", "b") -> "b".
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);

// "/a/b" -> "/a"; "/a" -> "/"; "a" -> ""; "/" -> "/".
std::string stringByDeletingLastPathComponent(std::string_view path);

// ("a", "txt") -> "a.txt"; ("/a/", "txt") -> "/a.txt"; empty extension
// leaves the path unchanged apart from trailing slashes.
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);

// "/a/b" -> {"/", "a", "b"}; "a/b/" -> {"a", "b", "/"}; "" -> {}.
std::vector<std::string> pathComponents(std::string_view path);

// True when the path starts with "/" or "~".
bool isAbsolutePath(std::string_view path);

// Expands a leading "~", removes "." components, resolves ".." textually
// (only for absolute paths; "/.." stays "/"), collapses "//" and drops a
// trailing slash.
std::string stringByStandardizingPath(std::string_view path);

// Expands a leading "~" or "~/..." with $HOME (or the password database).
std::string stringByExpandingTildeInPath(std::string_view path);

// Collapses repeated slashes and drops a trailing slash (except for "/").
std::string normalizeSlashes(std::string_view path);

} // namespace platform::path
