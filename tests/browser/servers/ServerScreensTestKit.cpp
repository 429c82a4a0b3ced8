/*
 * Builds up and takes down the state around a server screen test. SetUp fixes the language,
 * console, idiom and database before a test makes a screen. A test then stores its records and
 * calls showList, which builds the list and, on the iPad, a split view with a recording pane.
 * TearDown drops the pane maker first, then the screens, and closes the database last.
 */
#include "tests/browser/servers/ServerScreensTestKit.h"

#include "platform/foundation/Locale.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

namespace serverstest {

SignedInCounter::SignedInCounter()
{
    // The observer captures this, so a counter must stay at one address until its destructor
    // removes the token.
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        kSignedInNotification, [this](const platform::Notification &) { ++count; });
}

SignedInCounter::~SignedInCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

void ServerScreensTest::SetUp()
{
    platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
    testsupport::ConsoleScreen::resetInterface();
    UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
    // The iPad in landscape shows the list beside the viewer pane.
    if (GetParam() == UIUserInterfaceIdiom::Pad)
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    UIViewController::resetLastDismissalAnimated();
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    ViewerPanes::install([this](const KQMetadataPtr &entry) -> ViewerPanePtr {
        auto made = std::make_shared<RecordingPane>(entry);
        madePanes.push_back(made);
        return made;
    });
}

void ServerScreensTest::TearDown()
{
    // The installed maker captures this fixture, so it must not outlive it.
    ViewerPanes::install(nullptr);
    testsupport::ConsoleScreen::resetInterface();
    window.reset();
    list.reset();
    split.reset();
    nav_.reset();
    DBManager::sharedDBManager()->closeDB();
}

ServerInfoPtr ServerScreensTest::storeServer(const std::string &name, const char *protocol, const std::string &password)
{
    auto server = remotetest::makeServer("127.0.0.1:1", protocol, "user", password);
    server->setDisplayName(name);
    EXPECT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    return server;
}

void ServerScreensTest::showList()
{
    list = ServerListViewController::initWithStyle(UITableViewStyle::Grouped);
    nav_ = UINavigationController::create(list);
    window = std::make_shared<UIWindow>();
    if (pad()) {
        split = std::make_shared<UISplitViewController>();
        pane = std::make_shared<RecordingPane>();
        list->setSplitViewController(split);
        list->setDetailViewController(pane);
        // Calls the list makes on its detail controller land in pane, which stays null on the
        // iPhone.
        split->setViewControllers({nav_, pane->screen});
        window->setRootViewController(split);
    } else {
        window->setRootViewController(nav_);
    }
    window->makeKeyAndVisible();
}

UITableViewCellPtr ServerScreensTest::cellAt(int section, int row)
{
    auto table = list->tableView();
    NSIndexPath ip{section, row};
    // UIKit answers null for a cell that is not visible, so the row is scrolled into view first,
    // without animation.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
    return table->cellForRowAtIndexPath(ip);
}

} // namespace serverstest
