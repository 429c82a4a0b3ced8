// OutlineTableView: the navigator's outline list: a plain table whose
// entries are the document's outline read with its password and flattened
// depth first (each entry, then its children).
#pragma once

#include "PDFReader/ReaderDocument.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/uikit/UITableView.h"

#include <memory>
#include <vector>

class OutlineTableView : public UITableView {
public:
    static constexpr double kRowHeight = 60;
    static constexpr double kHeaderHeight = 64;

    static std::shared_ptr<OutlineTableView> initWithFrameWithDocument(CGRect frame, const ReaderDocumentPtr &document);
    OutlineTableView(CGRect frame) : UITableView(frame, UITableViewStyle::Plain) {}

    const std::vector<platform::pdf::OutlineEntry> &outlines() const { return outlines_; }

private:
    std::vector<platform::pdf::OutlineEntry> outlines_;
};
