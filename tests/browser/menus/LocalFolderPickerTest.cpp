/*
 * Drives the folder picker through console scripts and checks what it lists, what it reports and
 * how it closes. Each test first makes folders below the documents folder, then calls open(),
 * which builds a picker with a fresh recording delegate and shows it in a popover or modally.
 * Scripts then tap rows and buttons, and the tests compare the transcript, the delegate's log and
 * the number of bottom bars. Folders a test expects to see listed at once must exist before
 * open().
 */
#include "browser/LocalFolderPickerViewController.h"

#include "MenuTestKit.h"
#include "platform/foundation/FileManager.h"
#include "util/CommonUtils.h"

namespace {

// Keeps the full path, unlike a display name, so a test can tell apart folders of the same name at
// different depths.
class Answers : public LocalFolderPickerViewControllerDelegate {
public:
    std::vector<std::string> log;
    void didPickFolderWithAction(const std::string &folder, int32_t action) override
    {
        log.push_back("pick " + folder + " " + std::to_string(action));
    }
    void didCancelFolderPicker() override { log.push_back("cancel"); }
};

class FolderPicker : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        docs = CommonUtils::getDocFolderPath();
        platform::fs::createDirectory(docs);
    }
    // A false result means no error. Missing parents are made too, as "one/two/three" needs. The
    // assertion leaves only this helper, so a test goes on after a failure here.
    void mkdir(const std::string &relative) { ASSERT_FALSE(platform::fs::createDirectory(docs + "/" + relative)); }

    // Opens a picker as its users do: modally on the iPhone, in a popover
    // on the iPad (with action 5, modally on both).
    std::shared_ptr<LocalFolderPickerViewController> open(const std::string &folder, int32_t action)
    {
        picker = std::make_shared<LocalFolderPickerViewController>(UITableViewStyle::Grouped, folder, action);
        // A new recorder for each opening, so the log starts empty.
        answers = std::make_shared<Answers>();
        picker->setDelegate(answers);
        nav = UINavigationController::create(picker);
        // With action 5 the popover member stays null even on the iPad, and shown() relies on that
        // to look at the root instead.
        if (pad() && action != 5) {
            popover = UIPopoverController::create(nav);
            picker->setPopoverCtrl(popover);
            popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 10, 10), root->view(), 0, false);
        } else {
            root->presentViewControllerAnimatedCompletion(nav, false);
        }
        return picker;
    }
    // Counts the tagged views directly below the navigation controller's view. A lookup by tag
    // yields one view at most and could not show that a second bar was left behind.
    int toolbars() const
    {
        int n = 0;
        for (auto &v : nav->view()->subviews())
            if (v->tag() == LocalFolderPickerViewController::kToolbarTag)
                n++;
        return n;
    }
    // The condition groups as "iPad and a popover exists"; in every other case the modal
    // presentation decides.
    bool shown() const { return pad() && popover ? popover->isPopoverVisible() : root->presentedViewController() != nullptr; }

    std::string docs;
    std::shared_ptr<LocalFolderPickerViewController> picker;
    std::shared_ptr<Answers> answers;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIPopoverController> popover;
};

TEST_P(FolderPicker, ShowsOnlyVisibleFoldersInNaturalOrder)
{
    // Eight folders give four rows: the top "Inbox" and ".myDoc" are left out, and "A/Inbox" and
    // "A/Inbox/x" lie deeper. The file "c.txt" is no row either.
    for (const char *f : {"Inbox", ".myDoc", "b", "A", "Folder 10", "Folder 2", "A/Inbox", "A/Inbox/x"})
        mkdir(f);
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/c.txt", "text"));
    open(docs, 1);
    auto t = drive("screen\n");
    EXPECT_EQ(refused, 0) << t;
    // The iPad has Save in the navigation bar; on the iPhone it sits in the bottom bar, so the
    // title stands alone.
    EXPECT_TRUE(has(t, "# Documents" + std::string(pad() ? " [Save]" : ""))) << t;
    EXPECT_TRUE(has(t, "0.0  A  >")) << t;
    EXPECT_TRUE(has(t, "0.1  b  >")) << t;
    EXPECT_TRUE(has(t, "0.2  Folder 2  >")) << t;
    EXPECT_TRUE(has(t, "0.3  Folder 10  >")) << t;
    // The paths follow the rows: case is ignored, and 2 sorts before 10.
    EXPECT_EQ(picker->subfolders(), (std::vector<std::string>{docs + "/A", docs + "/b", docs + "/Folder 2", docs + "/Folder 10"}));
    // An "Inbox" deeper down is an ordinary folder; the empty one inside it
    // has no rows, yet its parent's row has the indicator like any other.
    t = drive("tap 0.0\n");
    EXPECT_TRUE(has(t, "0.0  Inbox  >")) << t;
    t = drive("tap 0.0\n");
    EXPECT_TRUE(has(t, "0.0  x  >")) << t;
    t = drive("tap 0.0\n");
    // Cuts off what was printed before the tap's echo, so that a row of an earlier screen cannot
    // be taken for a row of "x".
    std::string after = t.substr(t.find("> tap 0.0"));
    EXPECT_TRUE(has(after, "[< Inbox] # x" + std::string(pad() ? " [Save]" : ""))) << t;
    EXPECT_EQ(after.find("0.0  "), std::string::npos) << t;
    // Documents, "A", "Inbox" and "x": every tap pushed one screen.
    EXPECT_EQ(nav->viewControllers().size(), 4u);
}

TEST_P(FolderPicker, SaveAtTheTopReportsTheDocumentsFolderAndCloses)
{
    open(docs, 2);
    // The iPhone's screen is printed before Save, since the bar that is checked below is gone once
    // the picker closes.
    auto t = drive(pad() ? "button Save\n" : "screen\nbutton Save\n");
    EXPECT_EQ(refused, 0) << t;
    if (!pad()) {
        EXPECT_TRUE(has(t, "toolbar: [Cancel] [Save]")) << t;
    }
    EXPECT_EQ(answers->log, std::vector<std::string>{"pick " + docs + " 2"});
    EXPECT_FALSE(shown());
    EXPECT_EQ(toolbars(), 0); // the bar goes with the picker
}

TEST_P(FolderPicker, ThreeLevelsDownReportTheDeepestFolderAndTheFirstAction)
{
    mkdir("one/two/three");
    open(docs, 4);
    // Each level has a single folder, so row 0.0 leads to "one", "two" and "three" in turn. Save
    // is pressed on the fourth picker, which must have been handed the delegate and the action 4
    // of the first.
    auto t = drive("tap 0.0\ntap 0.0\ntap 0.0\nbutton Save\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(answers->log, std::vector<std::string>{"pick " + docs + "/one/two/three 4"});
    EXPECT_FALSE(shown());
    if (!pad()) {
        EXPECT_EQ(toolbars(), 0);
    }
}

TEST_P(FolderPicker, CancellingOnTheIPhoneTellsTheDelegateAndTappingOutsideTheIPadPopoverTellsNothing)
{
    open(docs, 1);
    if (pad()) {
        EXPECT_EQ(toolbars(), 0); // no bottom bar and no cancel button on the iPad
        auto t = drive("outside\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_TRUE(answers->log.empty());
        EXPECT_FALSE(shown());
    } else {
        EXPECT_EQ(toolbars(), 1);
        auto t = drive("button Cancel\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_EQ(answers->log, std::vector<std::string>{"cancel"});
        EXPECT_FALSE(shown());
        EXPECT_EQ(toolbars(), 0);
    }
}

TEST_P(FolderPicker, ActionFiveClosesItsModalPresentationOnBothIdioms)
{
    mkdir("sub");
    open(docs, 5);
    // Asks the root directly, so the iPad run fails if action 5 ever opens in a popover.
    ASSERT_TRUE(root->presentedViewController());
    // Save is pressed one level down, so the pushed picker has to close a presentation that was
    // started with the one below it.
    auto t = drive("tap 0.0\nbutton Save\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(answers->log, std::vector<std::string>{"pick " + docs + "/sub 5"});
    EXPECT_FALSE(root->presentedViewController());
}

TEST_P(FolderPicker, TheIPhoneBarIsBuiltOnceAndAgainOnRotation)
{
    open(docs, 1);
    if (pad()) {
        // The bottom bar is the iPhone's: the iPad's picker never builds one.
        auto t = drive("rotate landscape\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_EQ(toolbars(), 0);
        return;
    }
    EXPECT_EQ(toolbars(), 1);
    auto bar = nav->view()->viewWithTag(LocalFolderPickerViewController::kToolbarTag);
    EXPECT_EQ(bar->frame().size.height, 44);
    auto t = drive("rotate landscape\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(toolbars(), 1);
    // A different view with the count still at one means that the old bar was taken away and a new
    // one built.
    EXPECT_NE(nav->view()->viewWithTag(LocalFolderPickerViewController::kToolbarTag), bar);
    // A pushed level builds its own bar in place of the one below.
    mkdir("sub");
    picker->setCurrentFolderPath(docs);
    // This rotation builds yet another bar, so the one to compare with is fetched only afterwards.
    drive("rotate portrait\n");
    EXPECT_EQ(toolbars(), 1);
    auto below = nav->view()->viewWithTag(LocalFolderPickerViewController::kToolbarTag);
    // Made by hand and without a delegate, as only the bar matters here and nothing is picked.
    auto next = std::make_shared<LocalFolderPickerViewController>(UITableViewStyle::Grouped, docs + "/sub", 1);
    nav->pushViewControllerAnimated(next, false);
    EXPECT_EQ(toolbars(), 1);
    EXPECT_NE(nav->view()->viewWithTag(LocalFolderPickerViewController::kToolbarTag), below);
}

TEST_P(FolderPicker, AsksForItsPopoverSizeOnTheIPadOnly)
{
    // The picker is never put on screen, so its size has to be known without its view being shown.
    LocalFolderPickerViewController p(UITableViewStyle::Plain, docs, 1);
    if (pad()) {
        EXPECT_EQ(p.contentSizeForViewInPopover().width, 320);
        EXPECT_EQ(p.contentSizeForViewInPopover().height, 400);
    } else {
        EXPECT_EQ(p.contentSizeForViewInPopover().width, 0);
    }
}

TEST_P(FolderPicker, NewFolderMakesOneFolderHereOnly)
{
    open(docs, 1);
    // Made behind the open picker's back, to collide with a name typed further down.
    mkdir("taken");
    picker->newFolder();
    auto t = drive("type 1 Fresh\nalert Save\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::isDirectory(docs + "/Fresh"));
    EXPECT_TRUE(has(t, "0.0  Fresh  >")) << t;

    picker->newFolder();
    // Printing the screen first puts the question itself into the transcript, ahead of the alert
    // about the name.
    t = drive("screen\ntype 1 taken\nalert Save\n");
    EXPECT_TRUE(has(t, "== Alert: New Folder ==")) << t;
    EXPECT_TRUE(has(t, "== Alert: Folder name has been taken! ==")) << t;
    drive("alert OK\n");

    // Names that would lead out of this folder or into a deeper one, and the empty name, are
    // dropped silently: no folder and no further alert.
    for (const char *bad : {"../escape", "a/b", "..", ""}) {
        picker->newFolder();
        drive(std::string("type 1 ") + bad + "\nalert Save\n");
        EXPECT_FALSE(UIDialogView::topDialog()) << bad;
    }
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/../escape"));
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/a"));
    // Exactly the two good folders are listed, so none of the four bad names left a row.
    EXPECT_EQ(picker->subfolders(), (std::vector<std::string>{docs + "/Fresh", docs + "/taken"}));
    EXPECT_TRUE(LocalFolderPickerViewController::hasSubfolders(docs));
    // "Fresh" exists but is empty, which shows that the answer is about the contents and not about
    // the folder itself.
    EXPECT_FALSE(LocalFolderPickerViewController::hasSubfolders(docs + "/Fresh"));
}

INSTANTIATE_TEST_SUITE_P(Idioms, FolderPicker, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
