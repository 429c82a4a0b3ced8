// The transfer screen through the interface stand-in, with rows put straight
// into the store: its eight sections and their headers, the texts of a row,
// the swipe buttons and what they do to the store, the clear sheet, and the
// rescan that fails rows whose transfer died with an earlier run.
#include "tests/transfer/screen/ScreenTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Container.h"
#include "platform/security/Keychain.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "tests/support/common/TempDir.h"
#include "transfer/TransmissionTableViewCell.h"
#include "transfer/TransmissionService.h"
#include "util/CacheSizeCheck.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace screentest;

namespace {

using Screen = ScreenTest;

// The index is the section number. The first four sections hold work in progress and the last four
// what has finished, both in the order download, upload, move, copy. Section 6 is therefore kind 6
// % 4 = 2, "Recent Move".
const char *const kEnglishHeaders[] = {"Downloads in Progress", "Uploads in Progress", "Move in Progress",
                                       "Copy in Progress",      "Recent Downloads",    "Recent Uploads",
                                       "Recent Move",           "Recent Copy"};

// Opens the strip of a cell with a swipe of 100 points to the left.
void openStrip(const std::shared_ptr<TransmissionTableViewCell> &cell)
{
    // A fatal assertion needs a function returning void, so this helper returns nothing. A failure
    // here ends the helper but not the test that called it.
    ASSERT_TRUE(cell && cell->panGesture());
    // From x 250 to x 150 is -100 points. The y stays at 40, so the pan is purely horizontal.
    cell->panGesture()->simulatePan(CGPointMake(250, 40), {CGPointMake(150, 40)}, cell.get());
    ASSERT_TRUE(cell->showingActionView());
}

} // namespace

TEST_F(Screen, EmptyQueueShowsEightEmptySectionsWithoutHeaders)
{
    showScreen();
    auto table = scheduler->tableView();
    EXPECT_EQ(scheduler->title(), "File Transfer");
    ASSERT_NE(scheduler->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(scheduler->navigationItem().rightBarButtonItem()->title(), "Clear All");
    EXPECT_EQ(scheduler->navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_DOUBLE_EQ(table->rowHeight(), 90);
    EXPECT_TRUE(scheduler->hidesBottomBarWhenPushed());
    ASSERT_EQ(table->numberOfSections(), 8);
    // A section without rows still exists for the table and answers an empty string as its header,
    // so section numbers stay fixed whatever the queue holds.
    for (int section = 0; section < 8; ++section) {
        EXPECT_EQ(table->numberOfRowsInSection(section), 0) << section;
        EXPECT_EQ(table->headerTitleForSection(section), "") << section;
    }
}

TEST_F(Screen, EachSectionListsItsRowsNewestFirstUnderItsHeader)
{
    // Failed rows go to the in-progress sections, finished ones to the recent
    // sections; nothing waits, so nothing starts.
    const int32_t types[] = {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeMove,
                             kTransmissionTypeCopy};
    // Runs parallel to the types above and to the section order, so one index picks the type, the
    // file name and, modulo four, the section.
    const char *const prefixes[] = {"down", "up", "move", "copy"};
    // Sixteen rows in all, two for each of the eight sections. Number 1 goes in before number 2,
    // which is why the checks below expect number 2 on top.
    for (int i = 0; i < 4; ++i) {
        for (const char *n : {"1", "2"}) {
            insert(makeRow(types[i], kTransmissionStatusFailed, std::string(prefixes[i]) + "-failed-" + n + ".txt"));
            insert(makeRow(types[i], kTransmissionStatusFinished, std::string(prefixes[i]) + "-done-" + n + ".txt"));
        }
    }
    showScreen();
    auto table = scheduler->tableView();
    // Section 6, for example, takes "-done-" because 6 is not below 4, and prefix 6 % 4 = 2, so
    // its rows must be move-done-2.txt and then move-done-1.txt.
    for (int section = 0; section < 8; ++section) {
        const std::string kind = section < 4 ? "-failed-" : "-done-";
        const std::string prefix = prefixes[section % 4];
        SCOPED_TRACE(section);
        EXPECT_EQ(table->headerTitleForSection(section), kEnglishHeaders[section]);
        ASSERT_EQ(table->numberOfRowsInSection(section), 2);
        EXPECT_EQ(names(*scheduler->tableDataForSection(section)),
                  (std::vector<std::string>{prefix + kind + "2.txt", prefix + kind + "1.txt"}));
        auto cell = cellAt(section, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(labelTexts(cell).front(), prefix + kind + "2.txt");
        EXPECT_EQ(cell->transInfo(), scheduler->tableDataForSection(section)->front());
    }
}

TEST_F(Screen, HeadersFollowTheInterfaceLanguage)
{
    // The language is set before the screen is shown, so the header and the status text are both
    // built under it.
    preferLanguage("de");
    insert(makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "a.txt"));
    showScreen();
    EXPECT_EQ(scheduler->tableView()->headerTitleForSection(4), "Letzte Downloads");
    EXPECT_EQ(labelTexts(cellAt(4, 0)).back(), "Abgeschlossen");
}

// A missing message and an empty one must give the same line, the plain status text. Only a
// message with text in it replaces that, for failed and finished rows alike.
TEST_F(Screen, StatusLineShowsTheMessageElseTheStatusText)
{
    struct Case {
        int32_t status;
        std::optional<std::string> message;
        int section;
        std::string shown;
    };
    const Case cases[] = {
        {kTransmissionStatusFailed, "Failed:Server doesn't exist", 0, "Failed:Server doesn't exist"},
        {kTransmissionStatusFailed, std::nullopt, 0, "Failed"},
        {kTransmissionStatusFailed, "", 0, "Failed"},
        {kTransmissionStatusFinished, std::nullopt, 4, "Finished"},
        {kTransmissionStatusFinished, "Synchronized at Mar 05 14:07", 4, "Synchronized at Mar 05 14:07"},
    };
    // Each pass stores one row, shows the screen and takes both away again, so row 0 of the
    // section can only be the row of the current case.
    for (const Case &c : cases) {
        auto info = makeRow(kTransmissionTypeDownload, c.status, "a.txt");
        info.message = c.message;
        int32_t id = insert(info);
        showScreen();
        auto cell = cellAt(c.section, 0);
        ASSERT_NE(cell, nullptr);
        // The fallback text tells a missing message from an empty one in the failure output.
        EXPECT_EQ(labelTexts(cell).back(), c.shown) << c.message.value_or("<none>");
        EXPECT_TRUE(cell->cellContentView()->subviewsOfType<UIProgressView>().empty());
        hideScreen();
        TransmissionService::sharedTransmissionService()->deleteTransmissionInfoByRowID(id);
    }
}

TEST_F(Screen, FromAndToLinesNameTheServerUnknownForADeletedOneAndLocalForTheDevice)
{
    auto alpha = saveServer("Alpha");
    auto longName = saveServer(std::string(80, 'W'));

    // A download sets only its source server and an upload only its target. The side left unset is
    // the device, which the screen calls Local. A copy sets both sides.
    auto download = makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "d.txt");
    download.serverID = alpha->serverID();
    insert(download);
    auto orphanDownload = makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "orphan.txt");
    // No server is saved under this ID, so the look-up finds nothing and the line must read
    // Unknown rather than Local.
    orphanDownload.serverID = "deleted-server";
    insert(orphanDownload);
    auto upload = makeRow(kTransmissionTypeUpload, kTransmissionStatusFinished, "u.txt");
    upload.targetServerID = "deleted-server";
    insert(upload);
    auto copy = makeRow(kTransmissionTypeCopy, kTransmissionStatusFinished, "c.txt");
    copy.serverID = longName->serverID();
    copy.targetServerID = alpha->serverID();
    insert(copy);
    showScreen();

    struct Case {
        int section;
        std::string name;
        std::string from;
        std::string to;
    };
    const Case cases[] = {
        {4, "orphan.txt", "From: Unknown", "To: Local"},
        {4, "d.txt", "From: Alpha", "To: Local"},
        {5, "u.txt", "From: Local", "To: Unknown"},
        {7, "c.txt", "From: " + std::string(80, 'W'), "To: Alpha"},
    };
    auto rowsOf = [&](int section) { return names(*scheduler->tableDataForSection(section)); };
    for (const Case &c : cases) {
        auto list = rowsOf(c.section);
        // The row is looked up by name, so the cases do not depend on the newest-first order. For
        // a name that is not listed the index would equal the list's size, one past the last row.
        int index = int(std::find(list.begin(), list.end(), c.name) - list.begin());
        auto cell = cellAt(c.section, index);
        ASSERT_NE(cell, nullptr) << c.name;
        auto labels = cell->cellContentView()->subviewsOfType<UILabel>();
        // The labels come in the order name, from, to, status. The count is asserted because
        // indexes 0 to 3 are used below.
        ASSERT_EQ(labels.size(), 4u) << c.name;
        EXPECT_EQ(labels[0]->text(), c.name);
        EXPECT_EQ(labels[1]->text(), c.from);
        EXPECT_EQ(labels[2]->text(), c.to);
        for (int i : {1, 2}) {
            EXPECT_LE(labels[i]->frame().size.width, 200);
            EXPECT_DOUBLE_EQ(labels[i]->frame().origin.x, 90);
        }
        // Each line sits 5 points below the one above it.
        EXPECT_DOUBLE_EQ(labels[1]->frame().origin.y, CGRectGetMaxY(labels[0]->frame()) + 5);
        EXPECT_DOUBLE_EQ(labels[2]->frame().origin.y, CGRectGetMaxY(labels[1]->frame()) + 5);
        EXPECT_DOUBLE_EQ(labels[3]->frame().origin.y, CGRectGetMaxY(labels[2]->frame()) + 5);
    }
    // The long display name is cut to the label's 200 points.
    auto wide = TransmissionViewController::fromLocationLableWithServerInfoWithTransmissionInfo(longName, copy);
    // Eighty wide letters need more than 200 points, so the width stops exactly at the limit.
    // "Alpha" below, given the same transfer, stays under it: the label fits its text up to the
    // limit and is not always 200 wide.
    EXPECT_DOUBLE_EQ(wide->frame().size.width, 200);
    auto narrow = TransmissionViewController::fromLocationLableWithServerInfoWithTransmissionInfo(alpha, copy);
    EXPECT_LT(narrow->frame().size.width, 200);
    EXPECT_EQ(narrow->textColor(), UIColor::grayColor());
    EXPECT_EQ(narrow->font(), UIFont::systemFontOfSize(13));
}

// A row names its server without its password: drawing the screen does not
// even open the keychain's file (it did once per row and line).
TEST_F(Screen, RowsNameTheirServerWithoutOpeningTheKeychain)
{
    auto alpha = saveServer("Alpha");
    // Proves that a password is stored for this server, so there is something a row could have
    // fetched. It has to come before the watch is set, or this read itself would be reported as an
    // access.
    ASSERT_TRUE(platform::Keychain::shared().password(ServerInfoService::kKeychainService, alpha->serverID()));
    for (int i = 0; i < 12; ++i) {
        auto row = makeRow(kTransmissionTypeCopy, kTransmissionStatusFinished, "r" + std::to_string(i) + ".txt");
        row.serverID = alpha->serverID();
        row.targetServerID = alpha->serverID();
        insert(row);
    }
    // Non-blocking, so that the read at the end returns at once when no event was queued. A
    // blocking one would hang in just the case the test hopes for.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch reports only what happens from here on, so saving the server and reading its
    // password above do not count. The file must exist by now, or adding the watch fails.
    ASSERT_GE(inotify_add_watch(watch, platform::Container::shared().keychainPath().c_str(), IN_OPEN | IN_ACCESS), 0);

    showScreen();
    auto cell = cellAt(TransmissionViewController::kSectionCopied, 0);
    ASSERT_NE(cell, nullptr);
    const auto labels = labelTexts(cell);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[1], "From: Alpha");
    EXPECT_EQ(labels[2], "To: Alpha");
    // Without drawn cells the test would pass for the wrong reason, since nothing would have asked
    // for a server's name.
    EXPECT_FALSE(scheduler->tableView()->visibleCells().empty());

    // The buffer must have room for at least one whole event. With one too small the read fails as
    // well, and that would look the same as no event.
    char events[4096];
    // With an empty event queue the read fails and returns -1. A positive result is the size of
    // the events queued, meaning the file was opened or read while the screen was drawn.
    const ssize_t read = ::read(watch, events, sizeof events);
    EXPECT_LT(read, 0) << "the keychain was opened to draw the rows";
    ::close(watch);
}

TEST_F(Screen, DeleteButtonRemovesTheRowAndTheLastRowTakesItsHeaderAlong)
{
    int32_t failed = insert(makeRow(kTransmissionTypeUpload, kTransmissionStatusFailed, "f.txt"));
    int32_t older = insert(makeRow(kTransmissionTypeCopy, kTransmissionStatusFinished, "old.txt"));
    int32_t newer = insert(makeRow(kTransmissionTypeCopy, kTransmissionStatusFinished, "new.txt"));
    showScreen();
    auto table = scheduler->tableView();

    // Section 7 lists the newest copy first, so row 0 is new.txt and old.txt stays behind to keep
    // the header in place.
    auto cell = cellAt(7, 0);
    openStrip(cell);
    EXPECT_TRUE(cell->deleteButton()->simulateTap());
    QueueDatabase db;
    EXPECT_FALSE(db.row(newer));
    EXPECT_TRUE(db.row(older));
    EXPECT_EQ(names(scheduler->copiedTableData()), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(table->headerTitleForSection(7), "Recent Copy");

    // The cell is fetched again because old.txt has moved up to row 0. The earlier pointer belongs
    // to the deleted row.
    cell = cellAt(7, 0);
    openStrip(cell);
    EXPECT_TRUE(cell->deleteButton()->simulateTap());
    EXPECT_FALSE(db.row(older));
    EXPECT_EQ(table->numberOfRowsInSection(7), 0);
    EXPECT_EQ(table->headerTitleForSection(7), "");

    cell = cellAt(1, 0);
    openStrip(cell);
    // A failed upload offers deletion but no sync button.
    EXPECT_EQ(cell->syncButton(), nullptr);
    EXPECT_TRUE(cell->deleteButton()->simulateTap());
    EXPECT_FALSE(db.row(failed));
    EXPECT_TRUE(db.rows().empty());
    EXPECT_EQ(table->headerTitleForSection(1), "");
}

TEST_F(Screen, StartingASwipeClosesTheOpenStripOfAnotherCell)
{
    insert(makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "a.txt"));
    insert(makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "b.txt"));
    showScreen();
    auto first = cellAt(4, 0);
    auto second = cellAt(4, 1);
    ASSERT_TRUE(first && second);
    openStrip(first);
    // The finger moved 100 points, yet the content rests at -160: an opened strip settles at its
    // own width, not where the drag ended.
    EXPECT_DOUBLE_EQ(first->contentView()->frame().origin.x, -160);

    // Only the start of a pan is simulated, with no movement, so the other strip has to close as
    // soon as the gesture begins and not when it ends.
    ASSERT_TRUE(second->panGesture()->simulateBeganAt(CGPointMake(250, 40), second.get()));
    EXPECT_FALSE(first->showingActionView());
    EXPECT_DOUBLE_EQ(first->contentView()->frame().origin.x, 0);
    // Ends the gesture left open above, so the recognizer is not still tracking when the test
    // finishes.
    second->panGesture()->simulateCancelled();
}

TEST_F(Screen, ClearSheetOffersClearAllClearUnsyncedAndCancel)
{
    int32_t unsynced = insert(makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "plain.txt"));
    // Only this row is inserted with the second argument true, and it alone outlives "Clear
    // Unsynced Items" below.
    int32_t synced = insert(makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "synced.txt"), true);
    int32_t failed = insert(makeRow(kTransmissionTypeMove, kTransmissionStatusFailed, "moved.txt"));
    showScreen();
    QueueDatabase db;

    // Taps the bar button and returns the topmost dialog, or null when there is none or it is no
    // action sheet. It uses EXPECT because a lambda that returns a value cannot hold a fatal
    // assertion; the callers assert on the result instead.
    auto sheetShown = [&]() -> std::shared_ptr<UIActionSheet> {
        EXPECT_TRUE(scheduler->clearButtonItem()->simulateTap());
        auto dialogs = UIDialogView::visibleDialogs();
        if (dialogs.empty()) return nullptr;
        return std::dynamic_pointer_cast<UIActionSheet>(dialogs.back());
    };

    auto sheet = sheetShown();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "");
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Clear All");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Clear Unsynced Items");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Cancel");
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->actionSheetStyle(), UIActionSheetStyle::BlackTranslucent);
    EXPECT_EQ(sheet->presentation(), UIActionSheetPresentation::FromBarButtonItem);
    EXPECT_EQ(sheet->anchorItem(), scheduler->clearButtonItem());

    EXPECT_TRUE(sheet->simulateTapButtonWithTitle("Cancel"));
    // Lets any block the sheet has queued run first. Counting the rows straight after the tap
    // could pass before a wrong deletion had its turn.
    platform::MainLoop::drain();
    EXPECT_EQ(db.rows().size(), 3u);

    sheet = sheetShown();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->simulateTapButtonWithTitle("Clear Unsynced Items"));
    // The sheet runs its button's block on the main loop after it closed.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return db.rows().size() == 1; }, 300));
    // Of the three rows two go: the finished download that was not synced, and the failed move.
    // Failed rows count as unsynced here, so the in-progress sections are cleared too.
    EXPECT_FALSE(db.row(unsynced));
    EXPECT_FALSE(db.row(failed));
    EXPECT_TRUE(db.row(synced));
    EXPECT_EQ(names(scheduler->downloadedTableData()), std::vector<std::string>{"synced.txt"});
    EXPECT_EQ(scheduler->tableView()->numberOfRowsInSection(2), 0);

    sheet = sheetShown();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->simulateTapButtonWithTitle("Clear All"));
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return db.rows().empty(); }, 300));
    EXPECT_TRUE(db.rows().empty());
    EXPECT_EQ(scheduler->tableView()->numberOfRowsInSection(4), 0);
}

TEST_F(Screen, ViewIsHiddenOnlyBetweenDisappearingAndTheNextAppearance)
{
    showScreen();
    EXPECT_FALSE(scheduler->isViewHidden());
    hideScreen();
    EXPECT_TRUE(scheduler->isViewHidden());
    // The second appearance matters: it shows that the flag is set back on return and not merely
    // false at the start.
    showScreen();
    EXPECT_FALSE(scheduler->isViewHidden());
}

TEST_F(Screen, DoneButtonShowsOnceWhenAsked)
{
    // Must be set before the screen appears. Appearing uses the request up: the button is added
    // and the flag falls back to false, so the next appearance has no button.
    scheduler->setShowDoneButton(true);
    showScreen();
    ASSERT_NE(scheduler->navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_EQ(scheduler->navigationItem().leftBarButtonItem()->title(), "Done");
    EXPECT_FALSE(scheduler->showDoneButton());
    hideScreen();
    showScreen();
    EXPECT_EQ(scheduler->navigationItem().leftBarButtonItem(), nullptr);
}

// --- The rescan ------------------------------------------------------------

// The rows name no server: run again, each ends at once, failed with why.
TEST_F(Screen, RowsLeftTransferringByAnEarlierRunRunAgainWhenTheScreenFirstAppears)
{
    struct Case {
        std::string language;
        std::string failed;
    };
    // Only the word in front is translated; the reason after it stays in English. Japanese also
    // uses a full-width colon, so the separator belongs to the translation.
    for (const Case &c : {Case{"en", "Failed:Server doesn't exist"}, Case{"de", "Fehlgeschlagen:Server doesn't exist"},
                          Case{"ja", "失敗：Server doesn't exist"}}) {
        SCOPED_TRACE(c.language);
        preferLanguage(c.language);
        std::vector<int32_t> ids;
        for (int32_t type : {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy,
                             kTransmissionTypeMove}) {
            // Imitates what an interrupted run leaves behind: a row still marked as transferring,
            // with its progress message and 40 percent done, but no task behind it.
            auto info = makeRow(type, kTransmissionStatusTransferring, "t" + std::to_string(type) + ".txt");
            info.message = "Downloading";
            info.transmissionPercent = 0.4f;
            ids.push_back(insert(info));
        }
        // Making the screen, loading its view and reloading its table (as the
        // shell does on a return to the foreground) do not rescan.
        TransmissionViewController::sharedTransmissionViewController()->tableView()->reloadData();
        QueueDatabase db;
        // The rows must still be untouched here, so that the change found below can only come from
        // the screen appearing.
        for (int32_t id : ids) EXPECT_EQ(db.row(id)->status, kTransmissionStatusTransferring);

        // The checks follow without a wait of their own, so they rely on the rescan and the failed
        // runs being over when this returns.
        showScreen();
        for (int32_t id : ids) {
            auto row = db.row(id);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->status, kTransmissionStatusFailed);
            // The translated text is stored in the row itself. The cells below show the same
            // string, so a row keeps the language it failed in.
            EXPECT_EQ(row->message, c.failed);
        }
        for (int section = 0; section < 4; ++section) {
            ASSERT_EQ(scheduler->tableDataForSection(section)->size(), 1u) << section;
            auto cell = cellAt(section, 0);
            EXPECT_EQ(labelTexts(cell).back(), c.failed);
        }
        EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled())
            << "failed rows do not keep the device awake";
        hideScreen();
        // The next language needs an empty queue. With these four rows left in place each section
        // would hold two rows and the size check above would fail.
        scheduler->clearAllRows();
    }
}

TEST_F(Screen, NothingRunningMeansTheIdleTimerRunsAndTheCacheCheckMayClean)
{
    // Starts from the opposite state, so that the false expected below shows the screen changed
    // it.
    UIApplication::sharedApplication().setIdleTimerDisabled(true);
    insert(makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "done.txt"));
    insert(makeRow(kTransmissionTypeUpload, kTransmissionStatusFailed, "failed.txt"));
    showScreen();
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    EXPECT_FALSE(TransmissionViewController::isAnyTransferRunning());
    EXPECT_FALSE(CacheSizeCheck::transfersRunning());
}

TEST_F(Screen, OnTheIPadTheScreenAsksForAPopoverOfThreeHundredTwentyBySixHundred)
{
    for (auto idiom : {UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad}) {
        // The device kind is set before the view is loaded, because loading is when the preferred
        // size is chosen. On the phone it stays at 0 by 0, which means no preference.
        UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
        // A screen of its own: the shared one has loaded its view already.
        auto screen = std::make_shared<TransmissionViewController>(UITableViewStyle::Plain);
        screen->view();
        EXPECT_EQ(screen->tableStyle(), UITableViewStyle::Plain);
        EXPECT_EQ(screen->preferredContentSize(),
                  idiom == UIUserInterfaceIdiom::Pad ? CGSizeMake(320, 600) : CGSizeMake(0, 0));
        EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::PortraitUpsideDown));
    }
}

namespace {

// Counts, through the one connection every thread of the store shares, the
// events of statements on the queue's table run on the main thread: the
// rows reads answer (SQLITE_TRACE_ROW), or the statements that ended
// (SQLITE_TRACE_PROFILE), those whose text holds `verb` when one is given.
class MainThreadQueueStatements {
public:
    // SQLite keeps one trace callback per connection, so only one of these objects may be alive at
    // a time: a second would replace the first, and its destructor would turn tracing off. Members
    // are initialised before this body runs, so the callback finds them ready.
    explicit MainThreadQueueStatements(unsigned event, const char *verb = nullptr) : verb_(verb)
    {
        sqlite3_trace_v2(DBManager::sharedDBManager()->getDatabase(), event, &MainThreadQueueStatements::traced, this);
    }
    // An empty event mask with no callback ends the tracing. Without this the next statement would
    // call back into a destroyed object.
    ~MainThreadQueueStatements() { sqlite3_trace_v2(DBManager::sharedDBManager()->getDatabase(), 0, nullptr, nullptr); }
    int count() const { return count_.load(); }
    void reset() { count_ = 0; }

private:
    // For the row and profile events SQLite passes the prepared statement as the third argument,
    // which the cast below relies on. Other events, such as the closing of a connection, pass
    // something else and must not be asked for.
    static int traced(unsigned, void *context, void *statement, void *)
    {
        auto &self = *static_cast<MainThreadQueueStatements *>(context);
        // This is the statement's text with its placeholders, not the bound values, so a file name
        // cannot match by chance. The search is case-sensitive, and "transmission_info" also
        // matches longer table names such as transmission_info_2.
        const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
        if (std::this_thread::get_id() == self.main_ && sql && std::strstr(sql, "transmission_info") &&
            (!self.verb_ || std::strstr(sql, self.verb_)))
            ++self.count_;
        return 0;
    }
    // Only the pointer is kept, so the text must outlive the object. The callers here pass a
    // literal or nothing.
    const char *verb_;
    // The thread that creates the object counts as the main one, so it has to be created on the
    // main thread.
    const std::thread::id main_ = std::this_thread::get_id();
    std::atomic<int> count_{0};
};

} // namespace


// A long selection's rows are inserted on a worker (the insert grows with
// the selection) and listed when it ends; one queued just before a quit is
// stored whole before the queue lets go.
TEST_F(Screen, ALongSelectionIsStoredOffTheMainThreadAndWholeBeforeAQuit)
{
    auto alpha = saveServer("Alpha");
    KQMetadataList many;
    for (size_t i = 0; i < platform::kLargeModelElements; ++i)
        many.push_back(fileEntry(alpha, "f" + std::to_string(i) + ".bin"));
    testsupport::TempDir local;
    showScreen();
    {
        // Counts finished INSERT statements only, so reads by the rescan do not disturb the
        // result. The block ends the tracing before the test reads the store itself.
        MainThreadQueueStatements inserts(SQLITE_TRACE_PROFILE, "INSERT");
        EXPECT_TRUE(scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(alpha, many, local.path()));
        // The worker must be done before the count is read. Checked earlier, a zero would only
        // mean that nothing had been inserted yet.
        settleRescan();
        EXPECT_EQ(inserts.count(), 0) << "rows inserted on the main thread";
    }
    EXPECT_EQ(QueueDatabase().rows().size(), many.size());
    // Summed over the eight sections, because a row that has already run may no longer be where it
    // was first listed.
    size_t listed = 0;
    for (int section = 0; section < TransmissionViewController::kSectionCount; ++section)
        listed += scheduler->tableDataForSection(section)->size();
    EXPECT_EQ(listed, many.size());

    // The queue is emptied, its running row cancelled (a running task that
    // carries an item would drop it from the next selection).
    if (!scheduler->downloadingTableData().empty())
        scheduler->removeDownloadingRow(scheduler->downloadingTableData().front());
    scheduler->clearAllRows();
    settleRescan();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return scheduler->taskTableForTransmissionType(kTransmissionTypeDownload)->empty(); }, 120));
    // The count after the quit is compared with one selection, so a row left over from the first
    // would spoil it.
    ASSERT_TRUE(QueueDatabase().rows().empty());
    EXPECT_TRUE(scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(alpha, many, local.path()));
    // Nothing waits between queueing and stopping, so the insert may still be under way on its
    // worker. Stopping has to hold until it is complete, since the rows are counted right after.
    scheduler->stopAllForTermination();
    EXPECT_EQ(QueueDatabase().rows().size(), many.size()) << "the selection was stored whole before the quit";
    platform::MainLoop::drain();
}

TEST_F(Screen, QueueingDeletingAndClearingReadNoneOfALongQueueOnTheMainThread)
{
    // More rows than two pages of the store's read. They list but never
    // start: failed and finished ones, the downloads synchronised so that
    // "Clear Unsynced Items" keeps them.
    constexpr int kLong = 1200;
    auto alpha = saveServer("Alpha");
    std::vector<TransmissionInfo> stored;
    for (int i = 0; i < kLong; ++i) {
        // Even numbers are downloads and odd ones copies; multiples of three are finished and the
        // rest failed. Of 1200 rows that makes 200 finished and 400 failed downloads, and the same
        // for copies.
        stored.push_back(makeRow(i % 2 == 0 ? kTransmissionTypeDownload : kTransmissionTypeCopy,
                                 i % 3 ? kTransmissionStatusFailed : kTransmissionStatusFinished,
                                 "r" + std::to_string(i)));
    }
    std::vector<const TransmissionInfo *> batch;
    // The batch points into the vector above, which must not grow or go away until the insert is
    // done.
    for (auto &row : stored) batch.push_back(&row);
    ASSERT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfos(batch));
    // Marks the 600 downloads directly in the table, before the screen first reads it.
    QueueDatabase().exec("UPDATE transmission_info_2 SET sync = 1 WHERE transmission_type = " +
                         std::to_string(kTransmissionTypeDownload));
    showScreen();
    auto listed = [&] {
        size_t n = 0;
        for (int section = 0; section < TransmissionViewController::kSectionCount; ++section)
            n += scheduler->tableDataForSection(section)->size();
        return n;
    };
    ASSERT_EQ(listed(), size_t(kLong));
    testsupport::TempDir local;
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = local.write("up.txt", "up");
    localFile->name = "up.txt";

    // Each leaves the queue to a rescan whose read runs in the background;
    // the queue's length shows in the lists once it lands.
    struct Case {
        const char *name;
        std::function<void()> change;
        size_t listedAfter; // at least
    };
    // The cases share one queue, so their order matters. The two deletions lower the floor to 1199
    // and 1198. Clearing keeps the 600 synchronised downloads, less the one deleted, and 598 also
    // leaves room for the restarted one. Lists run newest first, so back() takes an old stored row
    // and not one just queued.
    const Case cases[] = {
        {"download",
         [&] {
             scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(alpha, {fileEntry(alpha, "d.bin")},
                                                                                local.path());
         },
         kLong},
        {"upload",
         [&] {
             scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(alpha, {localFile},
                                                                                      folderEntry(alpha, ""));
         },
         kLong},
        {"copy",
         [&] { scheduler->addBackgroundCopyWithServerInfoFromTo(alpha, {fileEntry(alpha, "c.bin")}, folderEntry(alpha, "in/")); },
         kLong},
        {"copy to another server",
         [&] {
             // Source and target are the same saved server; what is tried is the call for copying
             // between servers, which takes the two separately.
             scheduler->addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(
                 alpha, alpha, {fileEntry(alpha, "x.bin")}, folderEntry(alpha, "in/"));
         },
         kLong},
        {"move",
         [&] { scheduler->addBackgroundMoveWithServerInfoFromTo(alpha, {fileEntry(alpha, "m.bin")}, folderEntry(alpha, "in/")); },
         kLong},
        {"delete a failed row", [&] { scheduler->removeCopyingRow(scheduler->copyingTableData().back()); }, kLong - 1},
        {"delete a finished row", [&] { scheduler->removeDownloadedRow(scheduler->downloadedTableData().back()); },
         kLong - 2},
        {"sync", [&] { scheduler->restartDownloadedRow(scheduler->downloadedTableData().back()); }, kLong - 2},
        {"clear unsynced", [&] { scheduler->clearUnsyncedRows(); }, kLong / 2 - 2},
    };
    // Created after the screen has loaded, so the first listing is not counted. One event comes
    // per row returned, so reading the long queue on the main thread would show up as a count of
    // about a thousand.
    MainThreadQueueStatements reads(SQLITE_TRACE_ROW);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from zero, so a failure is reported under the name of the change that
        // caused it.
        reads.reset();
        c.change();
        // The change only starts a background read. Both checks below need it to have landed: the
        // count to be complete, the lists to be current.
        settleRescan();
        EXPECT_EQ(reads.count(), 0) << "rows of the queue read on the main thread";
        EXPECT_GE(listed(), c.listedAfter);
    }
    reads.reset();
    // Comes last because it leaves nothing for another case to work on. Emptying the queue must
    // not read its rows on the main thread either.
    scheduler->clearAllRows();
    settleRescan();
    EXPECT_EQ(reads.count(), 0);
    EXPECT_TRUE(QueueDatabase().rows().empty());
}
