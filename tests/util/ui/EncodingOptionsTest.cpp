// The encoding option lists and the encoding selection list built on them.
#include "UiHelpersFixture.h"

#include "platform/foundation/TextEncoding.h"
#include "util/TextEncodingOptions.h"
#include "util/ui/VNTEncodingSelectionViewController.h"

#include <set>

namespace {

using Options = std::vector<TextEncodingOption>;

// The scan stops at the first row with the name. A missing name records a failure without ending
// the test and returns -999, which none of the expected values equals, so the caller's comparison
// fails as well.
int64_t valueNamed(const Options &options, const std::string &name)
{
    for (const auto &o : options)
        if (o.name == name) return o.value;
    ADD_FAILURE() << "no row " << name;
    return -999;
}

TEST(EncodingOptions, ListsHaveTheirRowCountsAndHeads)
{
    const auto &viewer = TextEncodingOptions::textViewerOptions();
    // The size is asserted, not just expected, because the lines below index into the list and
    // would read past the end of a short one.
    ASSERT_EQ(viewer.size(), 141u);
    EXPECT_EQ(viewer[0].name, "Automatic Detect");
    EXPECT_EQ(viewer[0].value, 0);
    EXPECT_EQ(viewer[1].name, "UTF8");
    EXPECT_EQ(viewer[2].name, "WindowsLatin1");
    EXPECT_EQ(viewer.back().name, "ShiftJIS_X0213_00");

    // The flag leaves the automatic row out: false gives 143 rows and true gives 142. The viewer's
    // list has an automatic row of its own, with another name and the value 0 instead of -1.
    const auto &withAuto = TextEncodingOptions::selectionOptions(false);
    const auto &withoutAuto = TextEncodingOptions::selectionOptions(true);
    ASSERT_EQ(withAuto.size(), 143u);
    ASSERT_EQ(withoutAuto.size(), 142u);
    EXPECT_EQ(withAuto[0].name, "Automatic");
    EXPECT_EQ(withAuto[0].value, -1);
    // The decimal values are the ones written in hex further down: 1280 is 0x0500 and 513 is
    // 0x0201.
    const std::vector<std::pair<std::string, int64_t>> head = {
        {"UTF8", 0x08000100}, {"MacRoman", 0}, {"WindowsLatin1", 1280}, {"ISOLatin1", 513}};
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(withoutAuto[i].name, head[i].first);
        EXPECT_EQ(withoutAuto[i].value, head[i].second) << head[i].first;
        // The automatic row pushes the others down by one, so UTF8 is row 0 without it and row 1
        // with it. An index saved against one list does not fit the other.
        EXPECT_EQ(withAuto[i + 1].name, head[i].first);
    }
}

TEST(EncodingOptions, TellingValues)
{
    const auto &viewer = TextEncodingOptions::textViewerOptions();
    const auto &selection = TextEncodingOptions::selectionOptions(true);
    // These names must be in both lists with the same value. Unicode and UTF16 share 0x0100, and
    // the two ShiftJIS_X0213 rows share 0x0628.
    const std::vector<std::pair<std::string, int64_t>> both = {
        {"UTF8", 0x08000100}, {"WindowsLatin1", 0x0500}, {"ISOLatin1", 0x0201}, {"ASCII", 0x0600},
        {"UTF16BE", 0x10000100}, {"UTF16LE", 0x14000100}, {"UTF32", 0x0C000100}, {"MacJapanese", 1},
        {"MacFarsi", 0x8C}, {"UTF7", 0x04000100}, {"UTF7_IMAP", 0x0A10}, {"Chinese GB_18030", 0x0632},
        {"Chinese Big5", 0x0A03}, {"KoreanJohab", 0x0510}, {"Unicode", 0x0100}, {"UTF16", 0x0100},
        {"ShiftJIS_X0213", 0x0628}, {"ShiftJIS_X0213_00", 0x0628}, {"ShiftJIS", 0x0A01}, {"EUC_KR", 0x0940}};
    for (const auto &[name, value] : both) {
        EXPECT_EQ(valueNamed(viewer, name), value) << name;
        EXPECT_EQ(valueNamed(selection, name), value) << name;
    }
    // One value can carry a different name in each list: 0x0502 is WindowsCyrillic for the viewer
    // and Cyrillic (Windows-1251) for the selection. Code that moves between the lists has to go
    // by value.
    EXPECT_EQ(valueNamed(viewer, "WindowsCyrillic"), 0x0502);
    EXPECT_EQ(valueNamed(selection, "Cyrillic (Windows-1251)"), 0x0502);
    EXPECT_EQ(valueNamed(selection, "Central Europe (Windows-1250)"), 0x0501);
    // Mac Roman's 0 is the automatic row's in the viewer's list.
    EXPECT_EQ(TextEncodingOptions::indexOfValue(viewer, 0), std::optional<std::size_t>(0));
}

TEST(EncodingOptions, NamesAreDistinctAndOnlyTheKnownPairsShareAValue)
{
    for (const Options *list : {&TextEncodingOptions::textViewerOptions(), &TextEncodingOptions::selectionOptions(true)}) {
        std::set<std::string> names;
        // Rows are gathered in list order under their value, so the comparisons below check the
        // order within a shared value as well as its members.
        std::map<int64_t, std::vector<std::string>> byValue;
        for (const auto &o : *list) {
            EXPECT_TRUE(names.insert(o.name).second) << o.name;
            byValue[o.value].push_back(o.name);
            // A value of 0 is looked up only for MacRoman, because in the viewer's list 0 also
            // belongs to Automatic Detect, which is no encoding. Values below zero are kept out of
            // the cast to an unsigned type.
            if (o.value > 0 || o.name == "MacRoman") {
                EXPECT_NE(platform::text::encodingInfoForCF(static_cast<uint32_t>(o.value)), nullptr) << o.name;
            }
        }
        for (const auto &[value, rows] : byValue) {
            if (rows.size() == 1) continue;
            // Unicode has to stay ahead of UTF16, since a lookup by value answers with the first
            // row: 0x0100 reads back as Unicode. A newly added row that repeats some other value
            // ends in the failure branch.
            if (value == 0x0100) EXPECT_EQ(rows, (std::vector<std::string>{"Unicode", "UTF16"}));
            else if (value == 0x0628) EXPECT_EQ(rows, (std::vector<std::string>{"ShiftJIS_X0213", "ShiftJIS_X0213_00"}));
            else ADD_FAILURE() << "rows share value " << value << ": " << rows.front() << ", " << rows.back();
        }
    }
}

class EncodingSelectionList : public UiHelpersTest {};

TEST_F(EncodingSelectionList, FillsTheBaseListAndMarksNothing)
{
    for (bool disable : {false, true}) {
        auto list = std::make_shared<VNTEncodingSelectionViewController>(UITableViewStyle::Plain, disable);
        EXPECT_EQ(list->data.size(), disable ? 142u : 143u);
        EXPECT_EQ(list->data.front(), disable ? "UTF8" : "Automatic");
        EXPECT_EQ(list->tableTitle, "Select Encoding");
        // No row is chosen until the caller or a tap sets one, and -1 stands for that state.
        EXPECT_EQ(list->selectedIndex, -1);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), disable ? 142 : 143);
        EXPECT_EQ(list->navigationItem().title(), "Select Encoding");
        for (int row = 0; row < 3; ++row) {
            // The cell is asked of the controller itself, so no window or layout is needed to see
            // its checkmark.
            auto cell = list->tableViewCellForRowAtIndexPath(*list->tableView(), NSIndexPath{0, row});
            EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::None) << row;
        }
    }
}

TEST_F(EncodingSelectionList, LooksUpNamesAndValues)
{
    // Without arguments the list includes the automatic row, as the value -1 at index 0 below
    // shows.
    auto withAuto = std::make_shared<VNTEncodingSelectionViewController>();
    auto server = std::make_shared<VNTEncodingSelectionViewController>(UITableViewStyle::Plain, true);
    struct Case {
        std::optional<int64_t> value;
        std::string withAuto, server;
    };
    // No value at all reads as Automatic even in the list that lacks that row, while -1 is looked
    // up like any other value and gives an empty name there. An unknown value such as 0x7777 gives
    // an empty name in both.
    const std::vector<Case> cases = {
        {std::nullopt, "Automatic", "Automatic"},
        {-1, "Automatic", ""},
        {0x0100, "Unicode", "Unicode"},
        {0x0628, "ShiftJIS_X0213", "ShiftJIS_X0213"},
        {0x0502, "Cyrillic (Windows-1251)", "Cyrillic (Windows-1251)"},
        {0, "MacRoman", "MacRoman"},
        {0x7777, "", ""},
    };
    for (const auto &c : cases) {
        // The case without a value is printed as -2 in a failure message, because -1 is already a
        // case of its own.
        EXPECT_EQ(withAuto->encodingNameForValue(c.value), c.withAuto) << c.value.value_or(-2);
        EXPECT_EQ(server->encodingNameForValue(c.value), c.server) << c.value.value_or(-2);
    }
    EXPECT_EQ(withAuto->encodingValueForSelectedIndex(0), std::optional<int64_t>(-1));
    EXPECT_EQ(withAuto->encodingValueForSelectedIndex(1), std::optional<int64_t>(0x08000100));
    EXPECT_EQ(server->encodingValueForSelectedIndex(0), std::optional<int64_t>(0x08000100));
    // With 142 rows, 141 is the last index and 142 the first one outside. Indexes outside the
    // list, -1 included, give no value rather than an error.
    EXPECT_EQ(server->encodingValueForSelectedIndex(141), std::optional<int64_t>(0x0628));
    EXPECT_EQ(server->encodingValueForSelectedIndex(142), std::nullopt);
    EXPECT_EQ(server->encodingValueForSelectedIndex(-1), std::nullopt);
}

TEST_F(EncodingSelectionList, ATapReportsTheRowWhoseValueTheCallerReads)
{
    auto list = std::make_shared<VNTEncodingSelectionViewController>(UITableViewStyle::Plain, true);
    std::optional<int64_t> chosen;
    // The handler is stored in the list, so a shared pointer captured in it would make the list
    // own itself and never be freed.
    std::weak_ptr<VNTEncodingSelectionViewController> weak = list;
    list->selectedHandler = [&chosen, weak](int32_t row) {
        if (auto l = weak.lock()) chosen = l->encodingValueForSelectedIndex(row);
    };
    list->view();
    // The handler runs within this call, since the value is checked right after it without
    // draining the main queue. The handler gets only a row number and turns it into a value
    // through the same list.
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath{0, 94});
    EXPECT_EQ(list->data[94], "Cyrillic (Windows-1251)");
    EXPECT_EQ(chosen, std::optional<int64_t>(0x0502));
    EXPECT_EQ(list->selectedIndex, 94);
}

} // namespace
