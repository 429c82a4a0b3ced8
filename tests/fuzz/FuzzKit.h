// Shared pieces of the fuzz targets: the libFuzzer entry points every target
// defines, a scratch folder for targets whose parser reads files, and the
// check that turns a broken promise of the code into a crash the fuzzer (or
// the corpus replay) reports.
//
// Each target is one .cpp file defining LLVMFuzzerTestOneInput (and, when it
// needs set-up, LLVMFuzzerInitialize). The same file is linked either into a
// libFuzzer binary (clang, MORDAX_FUZZ) or into the corpus replay driver
// (FuzzReplay.cpp) of the normal test build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace fuzzkit {

// The input as text.
inline std::string_view text(const uint8_t *data, size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// A broken promise of the code under test: print what and abort, so that the
// fuzzer saves the input and the replay fails.
[[noreturn]] inline void fail(const char *what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s [%.*s]\n", what, int(detail.size()), detail.data());
    std::abort();
}

inline void check(bool ok, const char *what, std::string_view detail = {})
{
    if (!ok)
        fail(what, detail);
}

// A private folder for this process, made on first use and removed at a
// normal exit.
const std::string &scratchFolder();

// Writes bytes to a file of the scratch folder (replacing it) and answers its
// path.
std::string writeScratchFile(const std::string &name, std::string_view bytes);

} // namespace fuzzkit
