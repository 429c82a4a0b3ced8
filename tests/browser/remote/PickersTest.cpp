/*
 * Drives the server folder picker and the destination picker in front of it with simulated taps,
 * once as an iPhone and once as an iPad. A test builds a picker, usually shows it in a navigation
 * controller, and waits for its listing before it reads rows or taps. Outcomes come back through
 * an Answers object that logs delegate calls as strings, so one comparison checks which callbacks
 * ran, with what values and how often. Pickers receive that object as a weak pointer, so the
 * fixture's answers member has to keep it alive.
 */
#include "RemoteBrowserTestKit.h"

#include "browser/LocationPickerViewController.h"
#include "browser/ServerFolderPickerViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/photos/AssetsLibrary.h"
#include "util/CommonUtils.h"
#include "util/ServerInfoService.h"

using namespace browsertest;
using remotetest::PeerKind;

namespace {

// Both delegate interfaces write into one log. That lets a test tell "server cancel" from "local
// cancel" even when the same object serves as both delegates.
class Answers : public ServerFolderPickerViewControllerDelegate, public LocalFolderPickerViewControllerDelegate {
public:
    std::vector<std::string> log;
    void didPickServerWithFolderWithAction(const ServerInfoPtr &server, const KQMetadataPtr &folder,
                                           int32_t action) override
    {
        // For the server "proftpd", the folder "a" and action 2 the entry reads "pick proftpd a
        // 2".
        log.push_back("pick " + server->displayName() + " " + folder->name + " " + std::to_string(action));
    }
    void didCancelServerFolderPicker() override { log.push_back("server cancel"); }
    void didPickFolderWithAction(const std::string &folder, int32_t action) override
    {
        // The folder argument is not logged, so a test that cares about the local path has to ask
        // the picker itself.
        log.push_back("local " + std::to_string(action));
    }
    void didCancelFolderPicker() override { log.push_back("local cancel"); }
    void didPickCameraRoll() override { log.push_back("camera roll"); }
};

class PickersTest : public RemoteBrowserTest {
protected:
    void TearDown() override
    {
        // The status is set through a static function and outlives the fixture, so a refusal left
        // by one test would reach the next one.
        platform::ALAssetsLibrary::setAuthorizationStatus(platform::ALAuthorizationStatusNotDetermined);
        RemoteBrowserTest::TearDown();
    }
    // Shows the controller as the browsers do: in a navigation controller,
    // in a popover on the iPad, modally on the iPhone.
    template <class Picker> std::shared_ptr<UINavigationController> show(const std::shared_ptr<Picker> &picker)
    {
        auto nav = UINavigationController::create(picker);
        if (pad()) {
            popover = UIPopoverController::create(nav);
            // The picker gets its popover before it is presented. A picker pushed later must carry
            // the same one, which the first test compares.
            picker->setPopoverCtrl(popover);
            popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 10, 10),
                                                                                navigation->view(), 0, false);
        } else {
            navigation->presentViewControllerAnimatedCompletion(nav, false);
        }
        return nav;
    }
    bool chooserShown() const
    {
        // The popover member stays set after the popover closes, so its visibility decides and not
        // the pointer alone. On the iPhone a presented controller is the sign.
        return pad() ? popover && popover->isPopoverVisible() : navigation->presentedViewController() != nullptr;
    }
    // Needs startPeer() first, because server and servedFolderEntry() come from the peer. Each
    // call replaces answers, so the log starts empty and the delegate of an earlier picker
    // expires.
    std::shared_ptr<ServerFolderPickerViewController> folderPicker(const KQMetadataPtr &folder, int32_t action)
    {
        auto picker = ServerFolderPickerViewController::create(UITableViewStyle::Grouped, server, folder, action);
        answers = std::make_shared<Answers>();
        picker->setDelegate(std::weak_ptr<ServerFolderPickerViewControllerDelegate>(answers));
        return picker;
    }
    bool waitPicker(const std::shared_ptr<ServerFolderPickerViewController> &picker)
    {
        // Runs the main loop while waiting, so queued answers can arrive. The result is false if
        // the listing still runs after 60 seconds.
        return platform::MainLoop::runUntil([&] { return !picker->isListing(); }, 60);
    }
    UIBarButtonItemPtr bottomBarButton(const std::shared_ptr<UINavigationController> &nav, const std::string &title)
    {
        // The toolbar is looked up by tag below the navigation controller's view. Where there is
        // none, as on the iPad, the cast yields null and so does the whole lookup.
        auto bar = std::dynamic_pointer_cast<UIToolbar>(nav->view()->viewWithTag(ServerFolderPickerViewController::kToolbarTag));
        if (!bar)
            return nullptr;
        for (auto &item : bar->items())
            if (item->title() == title)
                return item;
        return nullptr;
    }

    std::shared_ptr<Answers> answers;
    std::shared_ptr<UIPopoverController> popover;
};

TEST_P(PickersTest, TheFolderPickerShowsOnlyFoldersInNaturalOrderAndSaveReportsTheFolderShown)
{
    startPeer(PeerKind::Proftpd);
    // The names separate natural order from a byte sort, which would give "B", "Folder 10", "a",
    // "folder 2". Ignoring case and comparing 2 with 10 as numbers gives "a", "B", "folder 2",
    // "Folder 10". "a" has to exist before "a/deeper".
    for (const char *d : {"Folder 10", "folder 2", "B", "a", "a/deeper"})
        peer->folder->mkdir(d);
    // "Folder 3.txt" would land between "folder 2" and "Folder 10" if files were not filtered out.
    for (const char *f : {"file.txt", "Folder 3.txt"})
        peer->folder->write(f, "x");
    auto picker = folderPicker(servedFolderEntry(), 2);
    auto nav = show(picker);
    ASSERT_TRUE(waitPicker(picker));
    EXPECT_EQ(names(picker->subfolders()), (std::vector<std::string>{"a", "B", "folder 2", "Folder 10"}));
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 4);
    // Save sits in a bottom toolbar on the iPhone and in the navigation bar on the iPad, so
    // exactly one of the two is expected per idiom.
    EXPECT_EQ(nav->view()->viewWithTag(ServerFolderPickerViewController::kToolbarTag) != nullptr, !pad());
    EXPECT_EQ(picker->navigationItem().rightBarButtonItem() != nullptr, pad());

    // Row 0 is "a". The tap pushes a second picker, which must take over action, delegate and
    // popover: without them its Save could neither report properly nor close the chooser.
    ASSERT_TRUE(picker->tableView()->simulateTapRow(NSIndexPath{0, 0}));
    auto deeper = std::dynamic_pointer_cast<ServerFolderPickerViewController>(nav->topViewController());
    ASSERT_TRUE(deeper && deeper != picker);
    EXPECT_EQ(deeper->action(), 2);
    EXPECT_EQ(deeper->delegate(), picker->delegate());
    EXPECT_EQ(deeper->popoverCtrl(), picker->popoverCtrl());
    ASSERT_TRUE(waitPicker(deeper));
    EXPECT_EQ(names(deeper->subfolders()), std::vector<std::string>{"deeper"});

    // The last dismissal is kept statically. Clearing it here makes sure the value read below
    // comes from this Save.
    UIViewController::resetLastDismissalAnimated();
    if (pad())
        deeper->navigationItem().rightBarButtonItem()->simulateTap();
    else
        bottomBarButton(nav, "Save")->simulateTap();
    // The log names "a", the folder of the picker on top, and not the served folder where the user
    // started.
    EXPECT_EQ(answers->log, std::vector<std::string>{"pick proftpd a 2"});
    EXPECT_FALSE(chooserShown());
    if (pad())
        EXPECT_EQ(popover->lastDismissAnimated(), true);
    else
        EXPECT_EQ(UIViewController::lastDismissalAnimated(), false);
}

TEST_P(PickersTest, CancelClosesWithAnimationOnTheIPhoneAndTheIPadHasNoCancel)
{
    startPeer(PeerKind::Proftpd);
    auto picker = folderPicker(servedFolderEntry(), 1);
    auto nav = show(picker);
    ASSERT_TRUE(waitPicker(picker));
    // Nothing was created on the peer, so the list is empty although the listing succeeded.
    EXPECT_TRUE(picker->subfolders().empty());
    UIViewController::resetLastDismissalAnimated();
    if (pad()) {
        EXPECT_FALSE(bottomBarButton(nav, "Cancel"));
        // A tap outside closes the popover without any delegate call, hence the empty log.
        EXPECT_TRUE(popover->simulateTapOutside());
        EXPECT_TRUE(answers->log.empty());
    } else {
        bottomBarButton(nav, "Cancel")->simulateTap();
        EXPECT_EQ(answers->log, std::vector<std::string>{"server cancel"});
        EXPECT_EQ(UIViewController::lastDismissalAnimated(), true);
        EXPECT_FALSE(nav->view()->viewWithTag(ServerFolderPickerViewController::kToolbarTag));
    }
    EXPECT_FALSE(chooserShown());
}

TEST_P(PickersTest, ARejectedFtpLoginShowsTheErrorBoxAndAnEmptyList)
{
    startPeer(PeerKind::PyFtp);
    // This folder would show up if the login went through, so the empty list below really depends
    // on the rejection.
    peer->folder->mkdir("hidden");
    // Has to happen before folderPicker(), because creating the picker already starts the listing
    // with the password the record holds then.
    server->setValueForKey(std::string("wrong"), SMB_PASSWORD_KEY);
    auto picker = folderPicker(servedFolderEntry(), 2);
    show(picker);
    ASSERT_TRUE(waitPicker(picker));
    auto error = waitAlert("Error");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message().empty());
    EXPECT_TRUE(picker->subfolders().empty());
    EXPECT_EQ(error->numberOfTextFields(), 0); // a message box, not a login prompt
}

TEST_P(PickersTest, AListingSavesTheRecordEvenWithBothRememberSettingsOff)
{
    startPeer(PeerKind::Proftpd);
    // Only the object in memory changes here; nothing in the test saves it. The picker is not
    // shown either, since creating it is enough to start the listing that stores the record.
    server->setDisplayName("renamed in memory");
    auto picker = folderPicker(servedFolderEntry(), 2);
    ASSERT_TRUE(waitPicker(picker));
    auto stored = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(server->serverID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->displayName(), "renamed in memory");
    // The lookup through the service does not prove that the row reached the file, so the database
    // is read directly. All columns are searched, which keeps the test independent of the column's
    // name.
    auto rows = queryDatabase("SELECT * FROM server_info WHERE id IS NOT NULL");
    bool found = false;
    for (auto &row : rows)
        for (auto &[column, value] : row)
            found = found || value == "renamed in memory";
    EXPECT_TRUE(found);
}

TEST_P(PickersTest, APickerThatHasGoneDropsItsListing)
{
    testsupport::PyFtpOptions options;
    // The 300 names alone come to 14,290 bytes, about 0.7 seconds at this rate, so the listing is
    // still running when the picker goes away.
    options.throttleBytesPerSecond = 20000;
    startPeer(PeerKind::PyFtp, options);
    for (int i = 0; i < 300; ++i)
        peer->folder->mkdir("a-folder-with-a-long-name-for-a-slow-listing-" + std::to_string(i));
    std::weak_ptr<ServerFolderPickerViewController> gone;
    {
        auto picker = folderPicker(servedFolderEntry(), 2);
        // Only the weak pointer outlives the block. The assertion inside it makes sure that a
        // listing was under way at the moment of release.
        gone = picker;
        ASSERT_TRUE(picker->isListing());
    }
    // Expiry shows that the running listing holds no strong reference to its picker.
    EXPECT_TRUE(gone.expired());
    // The old listing's late answer must have been delivered before the dialog check, or an error
    // box it raised could be missed.
    ASSERT_TRUE(waitForEarlierListings());
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

TEST_P(PickersTest, TheFilterDropsFilesVirtualFoldersAndTheListedFolderItself)
{
    auto entry = [](const std::string &name, const std::string &path, bool dir, const std::string &id = "") {
        auto e = std::make_shared<KQMetadata>();
        e->name = name;
        e->path = path;
        e->isDir = dir;
        e->identifier = id;
        return e;
    };
    auto listed = entry("Sub", "ftp://h/Sub/", true);
    // "self" differs from the listed path only in case and still counts as the same folder. "file"
    // falls out because it is no directory, "all" and "star" because of their identifiers. "root"
    // stays, as its path is not the listed one.
    KQMetadataList entries = {entry("self", "FTP://H/sub/", true), entry("file", "ftp://h/Sub/file", false),
                              entry("all", "ftp://h/Sub/all/", true, "AllFilesWithShared32124213"),
                              entry("star", "ftp://h/Sub/star/", true, "StarredFiles2224213"),
                              entry("kept", "ftp://h/Sub/kept/", true), entry("root", "/", true)};
    EXPECT_EQ(names(ServerFolderPickerViewController::foldersToShow(entries, listed)),
              (std::vector<std::string>{"kept", "root"}));
    // With an empty listed path the entry at "/" is taken for the listed folder and dropped, while
    // "self" now matches nothing and stays.
    auto pathless = std::make_shared<KQMetadata>();
    EXPECT_EQ(names(ServerFolderPickerViewController::foldersToShow(entries, pathless)),
              (std::vector<std::string>{"self", "kept"}));
}

// --- The destination picker

class LocationPickerTest : public PickersTest {
protected:
    // Makes a new picker and a new log on each call, so a test may open several in turn. Delegates
    // and action are set before the picker is shown. Without bothDelegates the server delegate
    // stays unset.
    std::shared_ptr<LocationPickerViewController> open(int32_t action = 0, bool bothDelegates = true)
    {
        location = std::make_shared<LocationPickerViewController>(UITableViewStyle::Grouped);
        answers = std::make_shared<Answers>();
        if (bothDelegates)
            location->setServerFolderPickerDelegate(std::weak_ptr<ServerFolderPickerViewControllerDelegate>(answers));
        location->setLocalFolderPickerDelegate(std::weak_ptr<LocalFolderPickerViewControllerDelegate>(answers));
        location->setFileAction(action);
        chooser = show(location);
        // In UIKit the first access to the view loads it, so the tests need not care whether
        // showing the picker already did.
        location->view();
        return location;
    }
    std::shared_ptr<LocationPickerViewController> location;
    std::shared_ptr<UINavigationController> chooser;
};

TEST_P(LocationPickerTest, TheCameraRollRowFollowsThePhotoLibraryStatus)
{
    // Only Restricted and Denied count as refused. NotDetermined passes, so the picker goes on to
    // its question in that state too.
    struct Case {
        platform::ALAuthorizationStatus status;
        bool refused;
    } cases[] = {{platform::ALAuthorizationStatusNotDetermined, false},
                 {platform::ALAuthorizationStatusRestricted, true},
                 {platform::ALAuthorizationStatusDenied, true},
                 {platform::ALAuthorizationStatusAuthorized, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.status));
        platform::ALAssetsLibrary::setAuthorizationStatus(c.status);
        EXPECT_EQ(platform::ALAssetsLibrary::accessAllowed(), !c.refused);
        open();
        // Row 1 of the first section is the camera roll; row 0 is the local folder.
        ASSERT_TRUE(location->tableView()->simulateTapRow(NSIndexPath{0, 1}));
        if (c.refused) {
            auto alert = waitAlert("Cannot Reach Your Photos");
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), "Corblin may not use your photos. Allow it under Settings > Privacy > Photos.");
            tap(alert, "OK");
            EXPECT_TRUE(answers->log.empty());
            // A refusal leaves the picker open and the delegate uncalled, so another destination
            // can still be chosen.
            EXPECT_TRUE(chooserShown());
        } else {
            auto ask = waitAlert("Save to...");
            ASSERT_TRUE(ask);
            EXPECT_EQ(ask->message(), "Would you save photos to Camera Roll?");
            EXPECT_EQ(ask->shownButtonTitles(), (std::vector<std::string>{"NO", "YES"}));
            // The two allowed states share out the two buttons: Authorized taps YES and expects
            // "camera roll", NotDetermined taps NO and expects "local cancel". Both close the
            // picker.
            tap(ask, c.status == platform::ALAuthorizationStatusAuthorized ? "YES" : "NO");
            EXPECT_EQ(answers->log, std::vector<std::string>{c.status == platform::ALAuthorizationStatusAuthorized
                                                                 ? "camera roll"
                                                                 : "local cancel"});
            EXPECT_FALSE(chooserShown());
        }
        // The next round presents again from the same navigation controller, so dialogs, popovers
        // and modal screens of this round have to be gone.
        UIDialogView::dismissAllWithoutCallbacks();
        UIPopoverController::dismissAllWithoutCallbacks();
        if (navigation->presentedViewController())
            navigation->dismissViewControllerAnimatedCompletion(false);
    }
}

TEST_P(LocationPickerTest, ActionZeroGivesTheLocalPickerFourAndTheServerPickerTwo)
{
    startPeer(PeerKind::Proftpd);
    // Action 0 makes each picker fall back to its own default, 4 for the local one and 2 for the
    // server one. Action 1 is handed to both unchanged.
    for (int32_t action : {0, 1}) {
        SCOPED_TRACE(action);
        open(action);
        EXPECT_EQ(location->title(), "Copy Files");
        ASSERT_EQ(location->ftpServers().size(), 1u);
        ASSERT_TRUE(location->tableView()->simulateTapRow(NSIndexPath{0, 0}));
        auto local = std::dynamic_pointer_cast<LocalFolderPickerViewController>(chooser->topViewController());
        ASSERT_TRUE(local);
        EXPECT_EQ(local->action(), action ? action : 4);
        EXPECT_EQ(local->currentFolderPath(), CommonUtils::getDocFolderPath());
        // Returns to the destination picker, so that the next tap pushes the server picker
        // directly above it.
        chooser->popViewControllerAnimated(false);
        ASSERT_TRUE(location->tableView()->simulateTapRow(NSIndexPath{1, 0}));
        auto remote = std::dynamic_pointer_cast<ServerFolderPickerViewController>(chooser->topViewController());
        ASSERT_TRUE(remote);
        EXPECT_EQ(remote->action(), action ? action : 2);
        EXPECT_EQ(remote->serverInfo()->serverID(), server->serverID());
        // Lets this round's listing end before its screens are torn down and the next round
        // starts.
        ASSERT_TRUE(waitPicker(remote));
        UIDialogView::dismissAllWithoutCallbacks();
        UIPopoverController::dismissAllWithoutCallbacks();
        if (navigation->presentedViewController())
            navigation->dismissViewControllerAnimatedCompletion(false);
    }
    // Actions 0 and 1 gave the title "Copy Files"; 5 shows that the title depends on the action.
    open(5);
    EXPECT_EQ(location->title(), "Save to...");
}

TEST_P(LocationPickerTest, SeparatorsAreLightGreyOnlyOnTheIPad)
{
    open();
    // On the iPhone the colour stays unset, which is different from being set to some default.
    EXPECT_EQ(location->tableView()->separatorColor(),
              pad() ? std::optional<UIColor>(UIColor::lightGrayColor()) : std::nullopt);
}

TEST_P(LocationPickerTest, DonePrefersTheServerPickerCancel)
{
    // Both delegates are the same object, so the logged text tells which interface was called: the
    // server one when it is set, the local one otherwise.
    for (bool both : {true, false}) {
        open(0, both);
        auto done = location->navigationItem().rightBarButtonItem();
        // On the iPad a picker in a popover has no Done button.
        EXPECT_EQ(done != nullptr, !pad());
        // Without a button to tap, the iPad calls dismiss() directly and must get the same
        // delegate call.
        if (done)
            done->simulateTap();
        else
            location->dismiss();
        EXPECT_EQ(answers->log, std::vector<std::string>{both ? "server cancel" : "local cancel"});
        if (!pad()) {
            EXPECT_FALSE(chooserShown());
        }
        UIPopoverController::dismissAllWithoutCallbacks();
    }
}

TEST_P(LocationPickerTest, OnlyServersOfTheFtpFamilyAreOfferedAndTheLocalRowsCanBeHidden)
{
    auto service = ServerInfoService::sharedServerInfoService();
    // Two of the four records have type 4, and just those may be offered. No peer runs, because
    // the records only have to be in the store.
    for (int32_t type : {4, 3, 4, 1}) {
        auto record = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
        // The count of stored records keeps the names apart: starting from an empty store they are
        // "type 4 #0", "type 3 #1", "type 4 #2" and "type 1 #3".
        record->setDisplayName("type " + std::to_string(type) + " #" + std::to_string(service->allServerInfos().size()));
        record->setProtocolType(type);
        ASSERT_TRUE(service->saveServerInfo(record));
    }
    open();
    ASSERT_EQ(location->ftpServers().size(), 2u);
    for (const auto &s : location->ftpServers())
        EXPECT_EQ(s->protocolType(), 4);
    auto table = location->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(location->tableViewTitleForHeaderInSection(*table, 1), "FTP Servers");
    // Only the last section has space below it; the first one has a footer height of 0.
    EXPECT_EQ(location->tableViewHeightForFooterInSection(*table, 1), 50);
    EXPECT_EQ(location->tableViewHeightForFooterInSection(*table, 0), 0);

    auto hidden = std::make_shared<LocationPickerViewController>(UITableViewStyle::Grouped);
    // Set before the table is first asked for, so the rows are counted with the local section
    // already hidden.
    hidden->setHideLocalLocation(true);
    EXPECT_EQ(hidden->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(hidden->tableViewTitleForHeaderInSection(*hidden->tableView(), 0), "");
    // The hidden section loses its rows and title but keeps a header of 50 points as space at the
    // top.
    EXPECT_EQ(hidden->tableViewHeightForHeaderInSection(*hidden->tableView(), 0), 50);
}

TEST_P(LocationPickerTest, WithNoServerAndHiddenLocalRowsOnlyTheHeaderAndFooterSpaceRemain)
{
    auto hidden = std::make_shared<LocationPickerViewController>(UITableViewStyle::Grouped);
    hidden->setHideLocalLocation(true);
    auto table = hidden->tableView();
    EXPECT_TRUE(hidden->ftpServers().empty());
    // Row counts are not negative, so a sum of 0 means that both sections are empty.
    EXPECT_EQ(table->numberOfRowsInSection(0) + table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(hidden->tableViewHeightForHeaderInSection(*table, 0), 50);
    // With no servers the second section has neither header height nor title, unlike the "FTP
    // Servers" header it gets otherwise.
    EXPECT_EQ(hidden->tableViewHeightForHeaderInSection(*table, 1), 0);
    EXPECT_EQ(hidden->tableViewHeightForFooterInSection(*table, 1), 50);
    EXPECT_EQ(hidden->tableViewTitleForHeaderInSection(*table, 1), "");
}

INSTANTIATE_TEST_SUITE_P(Idioms, PickersTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);
// A derived fixture does not inherit the instantiation of its base, so this suite needs its own to
// run in both idioms.
INSTANTIATE_TEST_SUITE_P(Idioms, LocationPickerTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
