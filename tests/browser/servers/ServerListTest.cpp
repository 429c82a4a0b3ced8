// The server list through the stand-in on both idioms: sections and rows,
// the order and images of the servers, what a tap forgets, Add, the two
// ways of deleting (read back from the database, the keychain and the
// cache), the row's edit button found by the touch, and the toolbar.
#include "tests/browser/remote/RemoteBrowserTestKit.h"
#include "tests/browser/servers/ServerScreensTestKit.h"

#include "app/AboutViewController.h"
#include "app/HelpViewController.h"
#include "app/SettingsViewController.h"
#include "browser/ServerFolderListViewController.h"
#include "browser/local/LocalFolderListViewController.h"
#include "browser/servers/FavoritesViewController.h"
#include "browser/servers/RecentViewController.h"
#include "browser/servers/ServerSettingsViewController.h"
#include "photos/PhotoLibraryViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/security/Keychain.h"
#include "remote/LogViewController.h"
#include "remote/WrapperPorxy.h"
#include "util/CommonUtils.h"
#include "util/RemoteCache.h"
#include "util/ServerInfoService.h"

#include <fstream>
#include <regex>

namespace serverstest {
namespace {

using browsertest::queryDatabase;

// Answers an empty string when the cell, its image view or the image is absent, so a missing image
// shows up as a failed comparison and not as a crash.
std::string imageOf(const UITableViewCellPtr &cell)
{
    auto image = cell && cell->hasImageView() ? cell->imageView()->image() : nullptr;
    return image ? image->name() : std::string();
}

// Counts the records of one server. It serves both server_info and server_props, since the two
// tables share the server_uuid column. The arguments are pasted into the SQL as they are, so pass
// only table names and IDs without quotes.
size_t rowsOf(const char *table, const std::string &serverID)
{
    return queryDatabase(std::string("SELECT * FROM ") + table + " WHERE server_uuid='" + serverID + "'").size();
}

class ServerListTest : public ServerScreensTest {};

TEST_P(ServerListTest, WithNoServersThereIsNoServersHeaderAndNothingToDelete)
{
    showList();
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(list->tableViewTitleForHeaderInSection(*table, 0), "Local");
    EXPECT_EQ(list->tableViewTitleForHeaderInSection(*table, 1), "");
    EXPECT_EQ(cellAt(0, 0)->textLabel()->text(), "Local");
    // The image of the Local row depends on the idiom, unlike that of the Photo Library row.
    EXPECT_EQ(imageOf(cellAt(0, 0)), pad() ? "local_ipad.png" : "local_iphone.png");
    EXPECT_EQ(cellAt(0, 1)->textLabel()->text(), "Photo Library");
    EXPECT_EQ(imageOf(cellAt(0, 1)), "photolibrary.png");

    // Neither fixed row can be deleted, so both swipes are refused, which makes the count 2. The
    // table must still be in edit mode afterwards.
    auto out = drive("button Edit\nswipe 0.0\nswipe 0.1\n");
    EXPECT_TRUE(table->isEditing()) << out;
    EXPECT_EQ(refused, 2) << out;
    // One bar button serves both states, turning from Edit to Done and back.
    EXPECT_EQ(list->navigationItem().leftBarButtonItems().front()->systemItem(), UIBarButtonSystemItem::Done);
    drive("button Done\n");
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(list->navigationItem().leftBarButtonItems().front()->systemItem(), UIBarButtonSystemItem::Edit);
}

TEST_P(ServerListTest, ServersShowNewestFirstWithTheirProtocolImagesAndEditButtons)
{
    // The order of storing matters: "tls" is stored last and so must come out as row 0.
    storeServer("plain", SETTING_PROTOCOL_FTP);
    storeServer("secure shell", SETTING_PROTOCOL_SFTP);
    storeServer("tls", SETTING_PROTOCOL_FTPS);
    showList();
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(list->tableViewTitleForHeaderInSection(*table, 1), "FTP Servers");
    const std::pair<const char *, const char *> expected[] = {{"tls", "ftps.png"}, {"secure shell", "sftp.png"},
                                                             {"plain", "ftp.png"}};
    for (int row = 0; row < 3; ++row) {
        auto cell = cellAt(1, row);
        EXPECT_EQ(cell->textLabel()->text(), expected[row].first);
        EXPECT_EQ(imageOf(cell), expected[row].second);
        // The edit button is the cell's accessory view. The script command "accessory s.r" used
        // further down presses it.
        auto button = std::dynamic_pointer_cast<UIButton>(cell->accessoryView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->frame().size.width, 50);
        EXPECT_EQ(button->frame().size.height, 45);
        auto image = button->imageForState(UIControlStateNormal);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->name(), "rename.png");
    }
    // The toolbar: five image buttons, no transfer button.
    std::vector<std::string> images;
    // Spacers and items without an image are skipped, so the comparison below covers the image
    // buttons and their order.
    for (auto &item : list->toolbarItems())
        if (!item->isSpace() && item->image())
            images.push_back(item->image()->name());
    EXPECT_EQ(images, (std::vector<std::string>{"favorites_bar.png", "log_bar.png", "settings_bar.png", "help_bar.png",
                                                "about_bar.png"}));
    EXPECT_EQ(list->title(), "Corblin");
}

TEST_P(ServerListTest, TapForgetsTheSessionLoginAndCapabilitiesAndOpensTheRoot)
{
    auto stored = storeServer("mine", SETTING_PROTOCOL_FTP);
    showList();
    // The record is taken from the list, because the tap works on the list's own object and the
    // checks below read that same object.
    auto server = list->ftpServers().at(0);
    // Fills in what a session would have left behind, so that the checks after the tap have
    // something to find gone.
    server->setValueForKey(std::string("typed"), SMB_TEMP_LOGIN_NAME_KEY);
    server->setValueForKey(std::string("typed pass"), SMB_TEMP_LOGIN_PASSWD_KEY);
    server->setSupportMLSD(true);
    server->setSupportUTF8(true);
    server->setSupportMFMT(true);
    auto out = drive("tap mine\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_FALSE(server->valueForKey(SMB_TEMP_LOGIN_NAME_KEY));
    EXPECT_FALSE(server->valueForKey(SMB_TEMP_LOGIN_PASSWD_KEY));
    EXPECT_FALSE(server->supportMLSD());
    EXPECT_FALSE(server->supportUTF8());
    // The MFMT answer outlives the tap, unlike the MLSD and UTF8 ones. Comparing with an optional
    // tells a kept true from a value that was cleared.
    EXPECT_EQ(server->supportMFMT(), std::optional<bool>(true));
    auto browser = std::dynamic_pointer_cast<ServerFolderListViewController>(top());
    ASSERT_TRUE(browser) << out;
    EXPECT_EQ(browser->serverInfo(), server);
    ASSERT_TRUE(browser->currentFolderMeta());
    EXPECT_EQ(browser->currentFolderMeta()->path, WrapperPorxy::rootFolderForServerInfo(server)->path);
    // The server answers nothing there: wait for the listing to give up.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !browser->isListing(); }, 120));
    // Clears any dialog the failed listing has put up, without running its callbacks, so that none
    // is left for the next test.
    UIDialogView::dismissAllWithoutCallbacks();
}

TEST_P(ServerListTest, AppearingAgainForgetsWhatTheClientLearnt)
{
    storeServer("mine", SETTING_PROTOCOL_FTP);
    showList();
    auto server = list->ftpServers().at(0);
    server->setSupportMLSD(true);
    server->setSupportUTF8(false);
    server->setSupportMFMT(true);
    server->setRootFolderPath("/home/user");
    // Pushing the settings and coming back makes the list appear a second time, which is what
    // triggers the forgetting.
    drive("button <settings_bar.png>\nback\n");
    EXPECT_FALSE(server->supportMLSD());
    EXPECT_FALSE(server->supportUTF8());
    // The learnt root folder goes too, while the MFMT answer stays, just as after a tap.
    EXPECT_EQ(server->rootFolderPath(), "");
    EXPECT_EQ(server->supportMFMT(), std::optional<bool>(true));
}

TEST_P(ServerListTest, AddOpensTheFormOnANewRecordAndTheListWaitsForTheSave)
{
    storeServer("old", SETTING_PROTOCOL_FTP);
    showList();
    auto out = drive("button Add New Server\n");
    auto form = std::dynamic_pointer_cast<ServerSettingsViewController>(top());
    ASSERT_TRUE(form) << out;
    EXPECT_FALSE(form->isInEditingStatus());
    auto record = form->serverInfo();
    EXPECT_EQ(record->protocolType(), ServerProtocolFTP);
    // The new record has its ID before it is saved: an upper-case UUID in groups of 8, 4, 4, 4 and
    // 12 digits. The checks below use that ID to look for it in the database.
    EXPECT_TRUE(std::regex_match(record->serverID(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << record->serverID();
    out = drive("type HOST:PORT 10.0.0.9:21\n");
    // Typing changes only the form's record. Until Save, the list, its table and the database know
    // nothing of the new server.
    EXPECT_EQ(list->ftpServers().size(), 1u);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(1), 1);
    EXPECT_EQ(rowsOf("server_info", record->serverID()), 0u);
    out = drive("button Save\n");
    EXPECT_EQ(top(), list) << out;
    ASSERT_EQ(list->ftpServers().size(), 2u);
    // The newest server comes first, so the saved record is at index 0 and "old" moves down to 1.
    EXPECT_EQ(list->ftpServers()[0]->serverID(), record->serverID());
    // No name was typed, so the row falls back to the host and port.
    EXPECT_EQ(cellAt(1, 0)->textLabel()->text(), "10.0.0.9:21");
    EXPECT_EQ(rowsOf("server_info", record->serverID()), 1u);
}

// One way of deleting the first server row: the name labels failures and the script does the
// deletion.
struct DeleteWay {
    const char *name;
    const char *script;
};

// Adds nothing to the base fixture; the separate name gives the deletion test a suite of its own,
// which needs its own instantiation below.
class ServerListDeleteTest : public ServerScreensTest {};

TEST_P(ServerListDeleteTest, DeletingAServerLeavesNothingBehindAndPostsNothing)
{
    // The whole scenario runs once for each way. Both servers are deleted by the end of a round,
    // so the second round starts from an empty list again. The way applies to the last deletion
    // only; the first is a swipe in both rounds.
    for (const DeleteWay way : {DeleteWay{"swipe", "swipe 1.0\ntap Delete\n"},
                                DeleteWay{"edit mode", "button Edit\nswipe 1.0\ntap Delete\nbutton Done\n"}}) {
        SCOPED_TRACE(way.name);
        auto stored = storeServer("gone", SETTING_PROTOCOL_SFTP, "pw");
        // Gives the server an extra property, so that there are server_props records whose removal
        // can be checked.
        stored->setValueForKey(std::string("YES"), SETTING_FTP_EXTERNAL_IP);
        ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->updateServerInfo(stored));
        // Stored second, so it takes row 1.0 and "gone" sits at 1.1, the row swiped below.
        auto kept = storeServer("kept", SETTING_PROTOCOL_FTP, "pw2");
        showList();
        ASSERT_EQ(list->ftpServers().at(1)->serverID(), stored->serverID());
        std::string cache = RemoteCache::cacheRootFolderWithServerInfo(stored);
        // The result tests true on failure, hence ASSERT_FALSE on a call that is meant to succeed.
        ASSERT_FALSE(platform::fs::createDirectory(cache, true));
        std::ofstream(cache + "/file.txt") << "cached";
        // Properties, password and cached file must exist before the deletion, or the checks for
        // their absence would pass without proving anything.
        ASSERT_GT(rowsOf("server_props", stored->serverID()), 0u);
        ASSERT_TRUE(platform::Keychain::shared().password(ServerInfoService::kKeychainService, stored->serverID()));

        // Created after the servers are stored, so it counts only what is posted while they are
        // being deleted.
        SignedInCounter posted;
        auto out = drive(std::string("swipe 1.1\n") + "tap Delete\n");
        EXPECT_EQ(refused, 0) << out;
        EXPECT_EQ(rowsOf("server_info", stored->serverID()), 0u);
        EXPECT_EQ(rowsOf("server_props", stored->serverID()), 0u);
        EXPECT_FALSE(platform::Keychain::shared().password(ServerInfoService::kKeychainService, stored->serverID()));
        EXPECT_FALSE(platform::fs::existsAtPath(cache));
        EXPECT_EQ(posted.count, 0);
        // The other server keeps its row, its record and its password, so the deletion went by ID
        // and did not sweep up its neighbour.
        ASSERT_EQ(list->ftpServers().size(), 1u);
        EXPECT_EQ(list->ftpServers()[0]->serverID(), kept->serverID());
        EXPECT_EQ(rowsOf("server_info", kept->serverID()), 1u);
        EXPECT_TRUE(platform::Keychain::shared().password(ServerInfoService::kKeychainService, kept->serverID()));

        // Deleting the last one removes the header.
        out = drive(way.script);
        EXPECT_EQ(refused, 0) << out;
        EXPECT_TRUE(list->ftpServers().empty());
        // With no servers left, the section stays but its title is empty, as in a list that never
        // had any.
        EXPECT_EQ(list->tableViewTitleForHeaderInSection(*list->tableView(), 1), "");
        EXPECT_EQ(rowsOf("server_info", kept->serverID()), 0u);
        EXPECT_EQ(posted.count, 0);
    }
}

TEST_P(ServerListTest, TheEditButtonOpensTheFormForTheRowItStandsIn)
{
    storeServer("first", SETTING_PROTOCOL_FTP);
    storeServer("second", SETTING_PROTOCOL_FTP);
    storeServer("third", SETTING_PROTOCOL_FTP);
    showList();
    // The rows read third, second, first, so 1.1 is "second" and 1.2 is "first". The form has to
    // be left with "back" before the next button can be reached.
    auto out = drive("accessory 1.1\n");
    auto form = std::dynamic_pointer_cast<ServerSettingsViewController>(top());
    ASSERT_TRUE(form) << out;
    EXPECT_TRUE(form->isInEditingStatus());
    EXPECT_EQ(form->serverInfo(), list->ftpServers()[1]);
    EXPECT_EQ(form->serverInfo()->displayName(), "second");
    drive("back\naccessory 1.2\n");
    form = std::dynamic_pointer_cast<ServerSettingsViewController>(top());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->serverInfo()->displayName(), "first");
}

// Once the list has scrolled, the edit button's touch still names the row
// it stands in: the last server's form opens, and its Remove deletes that
// server only.
TEST_P(ServerListTest, InAScrolledListTheEditButtonAndRemoveActOnTheirOwnServer)
{
    // Enough rows to run off the screen on both idioms. "server 0" is the oldest and therefore
    // comes last.
    for (int i = 0; i < 30; ++i) storeServer("server " + std::to_string(i), SETTING_PROTOCOL_FTP);
    showList();
    // A copy, not a reference: the IDs are still needed after Remove has taken a server out of the
    // list.
    const auto servers = list->ftpServers();
    ASSERT_EQ(servers.size(), 30u);
    // With 30 servers this is "1.29".
    const std::string last = "1." + std::to_string(servers.size() - 1);
    // A table has no cell for a row that is off screen. This makes sure that the command below
    // really has to scroll, as otherwise the test would show nothing about scrolled lists.
    ASSERT_FALSE(list->tableView()->cellForRowAtIndexPath({1, int(servers.size()) - 1})) << "the last server starts off screen";

    auto out = drive("accessory " + last + "\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_GT(list->tableView()->contentOffset().y, 0) << "the list scrolled to the row";
    auto form = std::dynamic_pointer_cast<ServerSettingsViewController>(top());
    ASSERT_TRUE(form) << out;
    EXPECT_EQ(form->serverInfo()->serverID(), servers.back()->serverID());
    // The name is checked as well as the ID, to show that the touch was matched to the last row
    // and not to the one that stood at that spot before the scroll.
    EXPECT_EQ(form->serverInfo()->displayName(), "server 0");

    // Remove Connection only asks; the record goes once the alert is answered with Remove.
    out = drive("tap Remove Connection\nalert Remove\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_EQ(rowsOf("server_info", servers.back()->serverID()), 0u);
    // Covers indexes 0 to 28, leaving out the last server, which was removed. Writing i + 1 <
    // size() avoids an unsigned wrap-around if the list were empty.
    for (size_t i = 0; i + 1 < servers.size(); ++i) EXPECT_EQ(rowsOf("server_info", servers[i]->serverID()), 1u) << i;
}

TEST_P(ServerListTest, ToolbarPushesFavoritesSettingsAndAboutAndPresentsHelpAndLog)
{
    showList();
    drive("button <favorites_bar.png>\n");
    auto favorites = std::dynamic_pointer_cast<FavoritesViewController>(top());
    ASSERT_TRUE(favorites);
    // The favourites share the list's detail controller, so a file opened from there lands in the
    // same pane.
    EXPECT_EQ(favorites->detailViewController(), list->detailViewController());
    drive("back\nbutton <settings_bar.png>\n");
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(top());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->tableView()->style(), UITableViewStyle::Grouped);
    drive("back\nbutton <about_bar.png>\n");
    ASSERT_TRUE(std::dynamic_pointer_cast<AboutViewController>(top()));
    drive("back\n");

    // Help and the log are presented over the screen instead of being pushed: by the split view on
    // the iPad and by the navigation controller on the phone.
    UIViewControllerPtr presenter = pad() ? UIViewControllerPtr(split) : UIViewControllerPtr(nav());
    for (const char *button : {"button <help_bar.png>\n", "button <log_bar.png>\n"}) {
        drive(button);
        // The presented controller is a navigation controller, so the screen to check is the one
        // on top inside it.
        auto shown = std::dynamic_pointer_cast<UINavigationController>(presenter->presentedViewController());
        ASSERT_TRUE(shown) << button;
        if (std::string(button).find("help") != std::string::npos)
            EXPECT_TRUE(std::dynamic_pointer_cast<HelpViewController>(shown->topViewController()));
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<LogViewController>(shown->topViewController()));
        presenter->dismissViewControllerAnimatedCompletion(false);
        // The dismissal must be complete before the next button is pressed, or the next round
        // could find the old screen still presented.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !presenter->presentedViewController(); }, 30));
    }
}

TEST_P(ServerListTest, HistoryListIsBuiltButNeverShown)
{
    showList();
    // Called on the list itself, since none of the five toolbar buttons leads here.
    list->showRecent();
    auto recent = std::dynamic_pointer_cast<RecentViewController>(top());
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->title(), "History");
    EXPECT_EQ(recent->numberOfSectionsInTableView(*recent->tableView()), 4);
    const char *headers[] = {"Local", "Computers", "Dropbox", "GoogleDocs"};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(recent->tableViewTitleForHeaderInSection(*recent->tableView(), s), headers[s]);
    // The history refuses to turn to landscape on both idioms.
    EXPECT_FALSE(recent->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
}

TEST_P(ServerListTest, PhotoLibraryRowOpensTheAlbumsOfTheListsLibraryHandle)
{
    showList();
    auto out = drive("tap Photo Library\n");
    EXPECT_EQ(refused, 0) << out;
    auto albums = std::dynamic_pointer_cast<PhotoLibraryViewController>(top());
    ASSERT_TRUE(albums) << out;
    ASSERT_TRUE(list->assetsLibrary());
    // The album screen must use the list's own library handle and not open a second one.
    EXPECT_EQ(albums->assetsLibrary(), list->assetsLibrary());
    EXPECT_EQ(albums->tableView()->style(), UITableViewStyle::Plain);
    // Only the iPad has a detail pane to pass on; on the phone the album screen gets none.
    if (pad())
        EXPECT_EQ(albums->detailViewController(), list->detailViewController());
    else
        EXPECT_FALSE(albums->detailViewController());
    // The groups were asked for: the library's own album arrives.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return albums->title() == "Albums"; }, 60));
    // The groups can arrive later than the title, so they are awaited separately before the screen
    // is read. The "(0)" below is the number of pictures in the album.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !albums->assetsGroups().empty(); }, 60));
    out = drive("screen\n");
    EXPECT_NE(out.find("Camera Roll (0)"), std::string::npos) << out;
}

TEST_P(ServerListTest, LocalRowOpensTheDocumentsFolderBrowser)
{
    showList();
    drive("tap Local\n");
    auto browser = std::dynamic_pointer_cast<LocalFolderListViewController>(top());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->currentFolderPath(), CommonUtils::getDocFolderPath());
    if (pad()) {
        // On the iPad the browser gets both the detail pane and the split view that holds it; on
        // the phone there is no pane to hand over.
        EXPECT_EQ(browser->detailViewController(), list->detailViewController());
        EXPECT_EQ(browser->splitContainer(), split);
    } else {
        EXPECT_FALSE(browser->detailViewController());
    }
    // Waits for a first listing to finish, so that the test does not end while one is still
    // running.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->listingsFinished() > 0; }, 60));
}

INSTANTIATE_TEST_SUITE_P(Idioms, ServerListTest, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);
INSTANTIATE_TEST_SUITE_P(Idioms, ServerListDeleteTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

// Help and the log close the master popover only in iPad portrait.
class ServerListPopoverTest : public ServerScreensTest {};

TEST_P(ServerListPopoverTest, HelpAndLogCloseTheMasterPopoverOnlyInPortrait)
{
    showList();
    for (const char *button : {"button <help_bar.png>\n", "button <log_bar.png>\n"}) {
        SCOPED_TRACE(button);
        // Portrait: the list is reached through the split view's master
        // popover, which the pane knows; the screen closes it first.
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
        // In portrait the split view hides its master side, so the list can be reached only
        // through the bar button's popover.
        ASSERT_FALSE(split->isShowingMaster());
        ASSERT_TRUE(split->masterBarButtonItem());
        ASSERT_TRUE(split->masterBarButtonItem()->simulateTap());
        // The pane is given the popover by hand, because the list closes it through the pane. The
        // assertion below makes sure it is open, so that closing it can be seen.
        pane->popover = split->masterPopover();
        ASSERT_TRUE(pane->popover && pane->popover->isPopoverVisible());
        auto out = drive(button);
        EXPECT_EQ(refused, 0) << out;
        EXPECT_FALSE(pane->popover->isPopoverVisible());
        // The popover must be closed with animation; an unanimated dismissal would fail here.
        EXPECT_EQ(pane->popover->lastDismissAnimated(), std::optional<bool>(true));
        ASSERT_TRUE(split->presentedViewController());
        // The log tells that logging is off; that note is not the subject.
        UIDialogView::dismissAllWithoutCallbacks();
        split->dismissViewControllerAnimatedCompletion(false);
        // The presented screen has to be gone before the device is turned and the same button is
        // pressed again.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !split->presentedViewController(); }, 30));

        // Landscape: the popover is left alone.
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
        ASSERT_TRUE(split->isShowingMaster());
        // A fresh popover that was never shown or dismissed. The one from the portrait half
        // already carries a dismissal, which would spoil the check below.
        pane->popover = std::make_shared<UIPopoverController>(std::make_shared<UIViewController>());
        out = drive(button);
        EXPECT_EQ(refused, 0) << out;
        // Still unset, so nobody has dismissed this popover, with or without animation.
        EXPECT_FALSE(pane->popover->lastDismissAnimated());
        ASSERT_TRUE(split->presentedViewController());
        // The log tells that logging is off; that note is not the subject.
        UIDialogView::dismissAllWithoutCallbacks();
        split->dismissViewControllerAnimatedCompletion(false);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !split->presentedViewController(); }, 30));
    }
}

// Runs on the iPad only, because the test needs a split view and its master popover.
INSTANTIATE_TEST_SUITE_P(Idioms, ServerListPopoverTest, ::testing::Values(UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace serverstest
