// Shared libraries opened with dlopen on first use, for the outside
// libraries that only some processes need (media decoding, images): a
// program that links them directly pays for loading them, and their many
// dependencies, at every start.
//
// A SharedLibraries opens its files in order and resolves functions in them
// into pointers typed from the libraries' own declarations. The first
// failure closes every library it had opened and keeps a reason that names
// the file and, for a function, the function. On success the libraries stay
// loaded until the process ends: the tables of pointers made from them are
// kept as long.
//
// Ownership: one loader at a time, owned by the code that fills a table
// (typically inside a function-local static, so once per process).
// Threads: not thread-safe on its own; the caller loads once.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class SharedLibraries {
public:
    // kind names the libraries in the reasons: "media" gives "Cannot load
    // the media library libavcodec.so.59: ...".
    explicit SharedLibraries(std::string kind) : kind_(std::move(kind)) {}

    // Opens the file after those opened before (its index is their count
    // before). False once any step failed: then nothing stays open.
    bool open(const std::string &file);

    // Sets pointer to the function named in the library of that index; false
    // (and everything closed) when the library lacks it or an earlier step
    // failed.
    template <typename Pointer>
    bool resolve(std::size_t library, const char *name, Pointer &pointer)
    {
        pointer = reinterpret_cast<Pointer>(symbol(library, name));
        return pointer != nullptr;
    }

    // Why the last step failed; empty while none did.
    const std::string &reason() const { return reason_; }

private:
    void *symbol(std::size_t library, const char *name);
    void fail(std::string reason);

    struct Library {
        std::string file;
        void *handle = nullptr;
    };
    std::string kind_;
    std::vector<Library> libraries_;
    std::string reason_;
};

// What loading a table of functions gave: the table, or why there is none.
template <typename Table>
struct LoadedFunctions {
    Table table;
    std::string reason; // empty when the table is whole

    // The table, or nullptr with *why (when given) set to the reason.
    const Table *get(std::string *why) const
    {
        if (!reason.empty() && why)
            *why = reason;
        return reason.empty() ? &table : nullptr;
    }
};

// The file names a loader opens: its defaults, unless a test chose others
// before the first load. Thread-safe.
template <typename Names>
class ChosenLibraryNames {
public:
    void choose(Names names)
    {
        std::lock_guard lock(mutex_);
        chosen_ = std::move(names);
    }
    Names orDefaults(Names defaults) const
    {
        std::lock_guard lock(mutex_);
        return chosen_ ? *chosen_ : std::move(defaults);
    }

private:
    mutable std::mutex mutex_;
    std::optional<Names> chosen_;
};

} // namespace platform
