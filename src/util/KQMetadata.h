// KQMetadata: the one record of a file or folder anywhere in the system (local
// and remote listings, cached copies, photo-library items, search hits,
// favourites, history items, transfer sources and targets).
//
// A plain record: created empty and filled field by field. Listings hold
// entries as KQMetadataPtr so that an entry handed from a listing to a viewer
// or a transfer is the same object everywhere, as the platform's references
// were. Records are filled on the queue that builds them and then handed on;
// only `isLocalFile` and `fileType` may be read and written from several
// threads at once (they are atomics). No other field is guarded.
#pragma once

#include "platform/foundation/Date.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ALAsset; // a photo-library item, defined by the photo-library layer
}

// File-type codes of `KQMetadata::fileType`.
enum KQFileType : int32_t {
    KQFileTypeUnknown = -1,       // classified, and matched no known type
    KQFileTypeUnclassified = 0,   // a fresh record nothing has classified yet
    KQFileTypeOffice = 1,         // Word, Excel, PowerPoint, Keynote, Numbers, Pages
    KQFileTypePDF = 2,
    KQFileTypeMovie = 3,
    KQFileTypeImage = 4,
    KQFileTypeAudio = 5,
    KQFileTypeText = 6,
    KQFileTypeLibraryPhoto = 7,   // photo-library item that is not a video
    KQFileTypeLibraryVideo = 8,   // photo-library video
};

class KQMetadata {
public:
    KQMetadata() = default;

    // The copy rule of the record: every field but `timestampString`,
    // `unixModeString`, `symbolLinkTarget` and `readonlyTextFile`, which stay
    // empty / false in the copy. Assignment follows the same rule.
    KQMetadata(const KQMetadata &other);
    KQMetadata &operator=(const KQMetadata &other);

    // A new shared record made by the copy rule above.
    std::shared_ptr<KQMetadata> copy() const;

    // Fields, in declared order.
    std::optional<platform::Date> timestamp;  // modification date; empty when unknown
    std::string timestampString;              // shown instead of an empty timestamp
    std::string unixModeString;               // permission text of a remote entry
    bool isDir = false;
    std::string symbolLinkTarget;             // target of a symlink in a Unix listing
    std::string path;                         // absolute local path, or full URL text of a remote entry
    std::string localPath;                    // where the content is on the device
    std::string name;                         // last path component, shown in lists
    uint64_t fileSizeInBytes = 0;
    std::atomic<bool> isLocalFile{false};     // one of the user's local documents
    std::atomic<int32_t> fileType{KQFileTypeUnclassified};
    std::optional<double> audioDuration;      // remembered by the audio player
    std::string fileExtension;                // without the dot; empty when none
    std::string identifier;                   // server-side unique identifier
    std::string gdocs_editlink;               // document-service fields
    std::string gdocs_etag;
    std::string gdocs_full_identifier;
    bool openInTextEditor = false;            // open as text whatever the extension
    bool readonlyTextFile = false;            // the text viewer shows it without editing
    bool isSyncDownload = false;              // part of a synchronising download
    int32_t protocolType = 0;                 // ServerInfo protocol type of its server
    std::string serverID;                     // left empty by every builder
    std::shared_ptr<platform::ALAsset> asset; // the library item of a photo-library entry
};

using KQMetadataPtr = std::shared_ptr<KQMetadata>;
// A folder listing: entries in order.
using KQMetadataList = std::vector<KQMetadataPtr>;
