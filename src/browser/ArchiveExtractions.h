// ArchiveExtractions: the extractions under way in the whole application,
// one per archive. An archive and a folder are known by their real paths
// (links resolved): a link to the folder, or any other spelling of it,
// names the same extraction. An extraction belongs to the folder it writes into (the
// archive's new folder appears there and fills), not to the screen that
// started it: every list of that folder shows it ("Unarchiving...") and
// takes no taps while it runs, whichever screen shows the folder and
// whenever it was opened, and a second start of the same archive anywhere
// is refused instead of unpacking it again into "Name 2".
//
// Each start and each end posts kArchiveExtractionsDidChangeNotification
// (object: the folder written into, a std::string) on the main thread; a
// list of that folder asks isWritingInto() and covers or uncovers itself.
//
// Threads: start, isExtracting and isWritingInto on the main thread. The
// extraction itself runs on a high-priority global queue (FileCompressor),
// reading the archive under file coordination, so a delete or move of the
// archive waits until it is done. The shared instance lives for the process.
#pragma once

#include <functional>
#include <map>
#include <string>

inline constexpr const char *kArchiveExtractionsDidChangeNotification = "ArchiveExtractionsDidChangeNotification";

class ArchiveExtractions {
public:
    static ArchiveExtractions &shared();

    // Extracts archive into a new folder in parentFolder, unless the same
    // archive is being extracted already (then false, and nothing starts).
    // done runs on the main thread once the lists were told of the end;
    // noSpace says the extraction stopped, or never started, for lack of
    // space (nothing was left behind).
    bool start(const std::string &archive, const std::string &parentFolder, std::function<void(bool noSpace)> done);

    bool isExtracting(const std::string &archive) const;
    // True while an extraction writes into folder.
    bool isWritingInto(const std::string &folder) const;
    // True while an extraction writes into item or a folder inside it: a
    // delete or move of item would be undone, in part, as it goes on.
    bool isWritingWithin(const std::string &item) const;

private:
    ArchiveExtractions() = default;
    std::map<std::string, std::string> running_; // the archive's real path -> the real folder written into
};
