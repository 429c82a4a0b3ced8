// UITableViewRowNames: what a table's data source may also offer, the text
// each row is called by without making the row's cell.
//
// The console finds a row named in `tap` among the rows on screen from
// their cells; for the rows off screen it asks a source that offers this
// instead of making a cell (and decoding its images) for every row, so a
// name in a folder or album of thousands costs a string per row.
//
// Threads: main thread, like the rest of the data source.
#pragma once

#include "platform/uikit/NSIndexPath.h"

#include <optional>
#include <string>

class UITableView;

class UITableViewRowNames {
public:
    virtual ~UITableViewRowNames() = default;
    // The row's text label, or for a row built of its own labels the first
    // that shows text; empty for a row that shows no text. None when the
    // source cannot tell without the cell (the console then makes it).
    virtual std::optional<std::string> tableViewNameOfRowAtIndexPath(UITableView &tableView,
                                                                     const NSIndexPath &indexPath) = 0;
};
