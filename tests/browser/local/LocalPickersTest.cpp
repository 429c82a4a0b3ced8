// The second chooser of local places (never shown by the application),
// driven through the interface stand-in: the root rows, the multi-select
// file picker with its per-screen selection, and the Camera Roll question.
#include "LocalBrowserTestKit.h"

#include "browser/local/LocalPickerViewController.h"
#include "platform/photos/AssetsLibrary.h"

namespace {

class Answers : public LocalFilePickViewControllerDelegate, public LocalFolderPickerViewControllerDelegate {
public:
    // Both delegates write to this one log in the order of their calls, so comparing it whole also
    // shows that nothing else was reported.
    std::vector<std::string> log;
    void didPickFilesWithAction(const std::vector<std::string> &files, int32_t action) override
    {
        // Only the last path component of each file is kept, so the expected text does not depend
        // on where the container lies: action 7 with ".../two" and ".../one" becomes "files 7 two
        // one".
        std::string line = "files " + std::to_string(action);
        for (auto &f : files) line += " " + platform::path::lastPathComponent(f);
        log.push_back(line);
    }
    void didCancelFilePicker() override { log.push_back("cancel files"); }
    void didPickFolderWithAction(const std::string &folder, int32_t action) override
    {
        log.push_back("folder " + platform::path::lastPathComponent(folder) + " " + std::to_string(action));
    }
    void didCancelFolderPicker() override { log.push_back("cancel folder"); }
    void didPickCameraRoll() override { log.push_back("camera roll"); }
};

class LocalPickers : public LocalBrowserTest {
protected:
    void TearDown() override
    {
        // The access switch belongs to the class and not to a fixture, so a test that turns it off
        // would otherwise leave it off for the tests after it.
        platform::ALAssetsLibrary::setAccessAllowed(true);
        LocalBrowserTest::TearDown();
    }
    // Builds a new window, root and picker on each call, so a test may open the chooser several
    // times. The answers object is not renewed: its log runs on over all openings of one test.
    void open(int32_t type)
    {
        root = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        picker = std::make_shared<LocalPickerViewController>();
        picker->pickerType = type;
        picker->folderPath = docs;
        // The two actions differ so that the log shows which one was handed on: picked files must
        // come with 7, a picked folder with 2.
        picker->fileAction = 7;
        picker->action = 2;
        picker->filePickerDelegate = answers;
        picker->folderPickerDelegate = answers;
        pickerNav = UINavigationController::create(picker);
        // On the iPad the picker also gets the popover that holds it. On the iPhone the popover
        // member stays null and the root presents the picker modally.
        if (pad()) {
            popover = UIPopoverController::create(pickerNav);
            picker->popoverCtrl = popover;
            popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 10, 10), root->view(), 0, false);
        } else {
            root->presentViewControllerAnimatedCompletion(pickerNav, false);
        }
    }
    // Needs open() first: on the iPad the popover is null until then.
    bool shown() const { return pad() ? popover->isPopoverVisible() : root->presentedViewController() != nullptr; }

    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<LocalPickerViewController> picker;
    std::shared_ptr<UINavigationController> pickerNav;
    std::shared_ptr<UIPopoverController> popover;
};

TEST_P(LocalPickers, FilePickerSelectionsLivePerFolderScreen)
{
    // The names cover the listing's cases: a hidden folder and a hidden file, upper and lower case
    // mixed, numbers of one and two digits, and a folder with nothing but a hidden file inside.
    mkdir(".myDoc");
    mkdir("Sub 10");
    mkdir("sub 2");
    mkdir("hiddenonly");
    write("hiddenonly/.secret");
    write("b.txt");
    write("A.pdf");
    write(".dot");
    write("sub 2/inner.txt");
    open(LocalPickerViewController::kFilePicker);
    auto t = drive("screen\n");
    EXPECT_TRUE(has(t, "0.0  {local.png} Local  >")) << t;
    EXPECT_TRUE(has(t, "0.1  {photolibrary.png} Photo Library  >")) << t;
    t = drive("tap Local\n");
    // The cast fails unless tapping "Local" really put a file picker on top of the stack.
    auto files = std::dynamic_pointer_cast<LocalFilePickerViewController>(pickerNav->topViewController());
    ASSERT_TRUE(files) << t;
    // Both screens draw light grey separators on the iPad only.
    const std::optional<UIColor> separators = pad() ? std::optional<UIColor>(UIColor::lightGrayColor()) : std::nullopt;
    EXPECT_EQ(picker->tableView()->separatorColor(), separators);
    EXPECT_EQ(files->tableView()->separatorColor(), separators);
    std::vector<std::string> listed;
    // Taken in the order the picker holds them, which is also the order of its rows. Case is
    // ignored and digits compare as numbers, so "sub 2" comes before "Sub 10", and files and
    // folders are mixed.
    for (auto &d : files->contentsInFolder()) listed.push_back(platform::path::lastPathComponent(d.filePath));
    // Hidden names are rows; ".myDoc" of the documents folder is not.
    EXPECT_EQ(listed, (std::vector<std::string>{".dot", "A.pdf", "b.txt", "hiddenonly", "sub 2", "Sub 10"}));
    EXPECT_TRUE(has(t, "0.3  hiddenonly")) << t;         // only hidden items: no indicator
    EXPECT_TRUE(has(t, "0.4  sub 2  >")) << t;
    // The taps hit rows 2, 0, 1 and 0 again. The second tap on ".dot" takes its tick away, which
    // leaves 2 and 1.
    t = drive("tap b.txt\ntap .dot\ntap A.pdf\ntap .dot\n");
    EXPECT_TRUE(has(t, "0.2  {check_box_selected.png} b.txt")) << t;
    EXPECT_TRUE(has(t, "0.0  {check_box.png} .dot")) << t;
    // Row numbers in the order of ticking, not sorted: {1, 2} would be wrong here.
    EXPECT_EQ(files->selectedItems(), (std::vector<int>{2, 1}));
    // Assistive technology hears each file row's state: the label follows
    // the tick at once, every file row carries the selected trait, a folder
    // row neither.
    auto cell = [&](int row) { return files->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)); };
    // Row 3 is left out; row 4, "sub 2", stands for the folders and has an empty label.
    const std::pair<int, const char *> labels[] = {{0, "UnSelected"}, {1, "Selected"}, {2, "Selected"}, {4, ""}};
    for (auto [row, label] : labels) {
        auto c = cell(row);
        ASSERT_TRUE(c) << row;
        EXPECT_EQ(c->accessibilityLabel(), label) << row;
        EXPECT_EQ(c->accessibilityTraits(), row == 4 ? UIAccessibilityTraitNone : UIAccessibilityTraitSelected) << row;
    }
    // Unticking changes the label but not the trait, which marks a file row as such and not its
    // tick.
    drive("tap A.pdf\n");
    EXPECT_EQ(cell(1)->accessibilityLabel(), "UnSelected");
    EXPECT_EQ(cell(1)->accessibilityTraits(), UIAccessibilityTraitSelected);
    // After a reload the rows are set up again, so the labels have to come from the picker's
    // selection and not from what a cell last showed.
    files->tableView()->reloadData();
    EXPECT_EQ(cell(1)->accessibilityLabel(), "UnSelected");
    EXPECT_EQ(cell(2)->accessibilityLabel(), "Selected");
    // A row ticked anew goes to the end, so the selection is {2, 1} once more.
    drive("tap A.pdf\n");
    EXPECT_EQ(files->selectedItems(), (std::vector<int>{2, 1}));
    // A subfolder's screen starts with no ticks and reports only its own.
    t = drive("tap sub 2\n");
    auto inner = std::dynamic_pointer_cast<LocalFilePickerViewController>(pickerNav->topViewController());
    // Comparing the pointers makes sure that a new screen was pushed and the first one was not
    // pointed at the subfolder.
    ASSERT_TRUE(inner && inner != files) << t;
    EXPECT_TRUE(inner->selectedItems().empty());
    // "b.txt" and "A.pdf" are still ticked on the screen below, yet Save reports "inner.txt"
    // alone.
    drive("tap inner.txt\nbutton Save\n");
    EXPECT_EQ(answers->log, std::vector<std::string>{"files 7 inner.txt"});
    EXPECT_FALSE(shown());
}

TEST_P(LocalPickers, FilePickerSavesInTickingOrderAndCancels)
{
    write("one");
    write("two");
    open(LocalPickerViewController::kFilePicker);
    // "one" is listed above "two", so ticking them the other way round tells ticking order from
    // row order.
    auto t = drive("tap Local\ntap two\ntap one\nbutton Save\n");
    EXPECT_EQ(answers->log, std::vector<std::string>{"files 7 two one"}) << t;
    // Cancel is tried on the iPhone only. The second opening adds to the same log, hence the look
    // at its last entry.
    if (!pad()) {
        open(LocalPickerViewController::kFilePicker);
        t = drive("tap Local\nbutton Cancel\n");
        EXPECT_EQ(answers->log.back(), "cancel files") << t;
        EXPECT_FALSE(shown());
    }
}

TEST_P(LocalPickers, FolderPickerAndTheCameraRollQuestion)
{
    mkdir("dest");
    // For a folder the second root row reads "Camera Roll", where the file picker has "Photo
    // Library".
    open(LocalPickerViewController::kFolderPicker);
    auto t = drive("screen\n");
    EXPECT_TRUE(has(t, "0.1  {photolibrary.png} Camera Roll")) << t;
    // The script waits for the text of the question, as it need not be up yet when the tap
    // returns.
    t = drive("tap Camera Roll\nwaitfor Would you save photos to Camera Roll?\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "== Alert: Save to... ==")) << t;
    EXPECT_TRUE(has(t, "buttons: [NO] [YES]")) << t;
    drive("alert YES\n");
    // The answer may reach the delegate only after the loop has run on, so the test waits up to 30
    // seconds for a first entry.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !answers->log.empty(); }, 30));
    EXPECT_EQ(answers->log, std::vector<std::string>{"camera roll"});
    // The result is not looked at here, because the check that follows fails by itself if the
    // chooser is still up.
    platform::MainLoop::runUntil([&] { return !shown(); }, 30);
    EXPECT_FALSE(shown());

    open(LocalPickerViewController::kFolderPicker);
    drive("tap Camera Roll\nwaitfor Would you save photos to Camera Roll?\nalert NO\n");
    // The log still holds "camera roll" from the first opening, so the answer to NO is its second
    // entry.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return answers->log.size() == 2; }, 30));
    EXPECT_EQ(answers->log.back(), "cancel folder");

    // Refused access: only the privacy alert, the chooser stays.
    platform::ALAssetsLibrary::setAccessAllowed(false);
    open(LocalPickerViewController::kFolderPicker);
    t = drive("tap Camera Roll\n");
    EXPECT_TRUE(has(t, "== Alert: Cannot Reach Your Photos ==")) << t;
    EXPECT_TRUE(has(t, "Corblin may not use your photos. Allow it under Settings > Privacy > Photos.")) << t;
    drive("alert OK\n");
    EXPECT_TRUE(shown());
    // The count is unchanged: a refusal by the system is neither a pick nor a cancel for the
    // delegate.
    EXPECT_EQ(answers->log.size(), 2u);

    // "Local" is the folder picker with the folder action.
    t = drive("tap Local\ntap dest\n" + std::string(pad() ? "button Save\n" : "button Save\n"));
    // The 2 is the picker's action; the file action, 7, must not turn up here.
    EXPECT_EQ(answers->log.back(), "folder dest 2") << t;
}

// Needs no interface, so it is a plain test and runs once. The flag has to be spelled as a word,
// and switching it must leave the path alone.
TEST(Dirent, DescribesItself)
{
    Dirent d;
    d.setIsFolder(true);
    d.filePath = "/a/b";
    EXPECT_TRUE(d.isFolder());
    EXPECT_EQ(d.description(), "Dirent: isDir=true, path=/a/b");
    d.setIsFolder(false);
    EXPECT_EQ(d.description(), "Dirent: isDir=false, path=/a/b");
}

// Runs each LocalPickers test twice, as an iPhone and as an iPad; pad() picks the branch inside.
INSTANTIATE_TEST_SUITE_P(Idioms, LocalPickers, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
