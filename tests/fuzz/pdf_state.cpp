// The state file kept beside a PDF (".<name>.plist", binary or XML property
// list): a file someone sent along with the PDF, read back as the document's
// record.
//
// A crash: a record whose identifier is no UUID (it names the thumbnail
// folder), whose page number is below 1, whose page count is negative, or
// that holds a bookmark below page 1; a record that does not read back as
// itself once written.
#include "FuzzKit.h"

#include "PDFReader/ReaderDocument.h"
#include "platform/foundation/Uuid.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string pdf = fuzzkit::scratchFolder() + "/document.pdf";
    const std::string state = ReaderDocument::archiveFilePath(pdf);
    // State is written only beside a PDF that is there.
    fuzzkit::writeScratchFile("document.pdf", "%PDF-1.4\n");
    fuzzkit::writeScratchFile(state.substr(state.rfind('/') + 1), fuzzkit::text(data, size));

    auto doc = ReaderDocument::unarchiveFromFilePathPassword(pdf, std::nullopt);
    if (!doc)
        return 0;
    fuzzkit::check(platform::isUUIDString(doc->guid()), "the record's identifier is no UUID", doc->guid());
    fuzzkit::check(doc->pageNumber() >= 1, "the record's page number is below 1");
    fuzzkit::check(doc->pageCount() >= 0, "the record's page count is negative");
    fuzzkit::check(doc->bookmarks().empty() || *doc->bookmarks().begin() >= 1, "a bookmark is below page 1");

    fuzzkit::check(doc->saveReaderDocument(), "the record cannot be written back");
    auto again = ReaderDocument::unarchiveFromFilePathPassword(pdf, std::nullopt);
    fuzzkit::check(again != nullptr, "a written record does not read back");
    fuzzkit::check(again->guid() == doc->guid() && again->pageNumber() == doc->pageNumber() &&
                       again->pageCount() == doc->pageCount() && again->bookmarks() == doc->bookmarks() &&
                       again->fileSize() == doc->fileSize() && again->fileDate() == doc->fileDate() &&
                       again->lastOpen() == doc->lastOpen(),
                   "a written record reads back changed");
    return 0;
}
