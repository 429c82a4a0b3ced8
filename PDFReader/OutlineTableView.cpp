/*
 * Builds the outline list once, at creation; without a document, or when the file does not open,
 * the table is still returned and its entries stay empty.
 */
#include "PDFReader/OutlineTableView.h"

std::shared_ptr<OutlineTableView> OutlineTableView::initWithFrameWithDocument(CGRect frame, const ReaderDocumentPtr &document)
{
    auto table = std::make_shared<OutlineTableView>(frame);
    table->setRowHeight(kRowHeight);
    table->setTableHeaderView(std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, kHeaderHeight)));
    if (document) {
        if (auto pdf = platform::pdf::PdfDocument::open(document->fileURL(), document->password(), nullptr))
            table->outlines_ = platform::pdf::flattenOutline(pdf->outline());
    }
    return table;
}
