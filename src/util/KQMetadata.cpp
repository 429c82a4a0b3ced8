/*
 * Copies a file record by hand, because its atomic fields rule out an implicit copy. The rule sits
 * in the assignment, and both the copy constructor and copy() go through it, so a new field has to
 * be added there or copies will lack it.
 */
#include "util/KQMetadata.h"

KQMetadata::KQMetadata(const KQMetadata &other)
{
    *this = other;
}

KQMetadata &KQMetadata::operator=(const KQMetadata &other)
{
    // Without this test, assigning a record to itself would clear its own text fields.
    if (this == &other)
        return *this;
    // Fields a copy leaves out are reset, so assigning over a filled record
    // gives the same result as a fresh copy.
    timestamp = other.timestamp;
    timestampString.clear();
    unixModeString.clear();
    isDir = other.isDir;
    symbolLinkTarget.clear();
    path = other.path;
    localPath = other.localPath;
    name = other.name;
    fileSizeInBytes = other.fileSizeInBytes;
    // Each atomic is loaded and stored separately, so the two values may come from different
    // moments when another thread writes.
    isLocalFile.store(other.isLocalFile.load());
    fileType.store(other.fileType.load());
    audioDuration = other.audioDuration;
    fileExtension = other.fileExtension;
    identifier = other.identifier;
    gdocs_editlink = other.gdocs_editlink;
    gdocs_etag = other.gdocs_etag;
    gdocs_full_identifier = other.gdocs_full_identifier;
    openInTextEditor = other.openInTextEditor;
    readonlyTextFile = false;
    isSyncDownload = other.isSyncDownload;
    protocolType = other.protocolType;
    serverID = other.serverID;
    asset = other.asset;
    return *this;
}

std::shared_ptr<KQMetadata> KQMetadata::copy() const
{
    return std::make_shared<KQMetadata>(*this);
}
