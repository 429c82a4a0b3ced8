/*
 * Drives the console with typed commands against a search bar and a toolbar and checks both what
 * it prints and what the controls receive. The fixture shows a search screen inside a navigation
 * controller; drive() runs a script and returns the printed text, while refused counts the
 * commands of that script that were turned down. The screen records the bar's delegate calls, so a
 * command that prints well but does not reach the control still fails.
 */
#include "platform/console/Console.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A screen with a search bar at the top, pushed in a navigation controller
// whose view carries a toolbar of its own (as a picker adds one).
class SearchScreen : public UIViewController, public UISearchBarDelegate {
public:
    void viewDidLoad() override
    {
        setTitle("Find");
        bar = UISearchBar::make(CGRectMake(0, 0, 320, 44));
        bar->setPlaceholder("Search");
        bar->setShowsCancelButton(true);
        view()->addSubview(bar);
    }
    // Keeps the whole text after each change, so typing "rep" must leave "r", "re" and "rep".
    void searchBarTextDidChange(UISearchBar &, const std::string &text) override { changes.push_back(text); }
    void searchBarCancelButtonClicked(UISearchBar &) override { cancels++; }

    std::shared_ptr<UISearchBar> bar;
    std::vector<std::string> changes;
    int cancels = 0;
};

class ConsoleBars : public ::testing::Test, protected testsupport::ConsoleScreen {
protected:
    void SetUp() override
    {
        screen = std::make_shared<SearchScreen>();
        nav = UINavigationController::create(screen);
        show(nav);
        // The bar exists only once viewDidLoad has run, so this comes after show().
        screen->bar->setDelegate(screen);
    }

    std::shared_ptr<SearchScreen> screen;
    std::shared_ptr<UINavigationController> nav;
};

TEST_F(ConsoleBars, TypingReachesTheSearchBarAndCancelTapsItsButton)
{
    auto t = drive("type 1 rep\ntap Cancel\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "field: [Search: rep]")) << t;
    EXPECT_TRUE(has(t, "[Cancel]")) << t;
    EXPECT_EQ(screen->changes, (std::vector<std::string>{"r", "re", "rep"}));
    EXPECT_EQ(screen->cancels, 1);
}

TEST_F(ConsoleBars, AToolbarOnTheNavigationViewPrintsAndTakesTaps)
{
    std::vector<std::string> tapped;
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 436, 320, 44));
    toolbar->setTag(-50);
    // The flexible spaces must not appear among the printed buttons.
    toolbar->setItems({UIBarButtonItem::flexibleSpace(),
                       UIBarButtonItem::withTitle("Left", UIBarButtonItemStyle::Bordered, [&](UIBarButtonItem &) { tapped.push_back("Left"); }),
                       UIBarButtonItem::withTitle("Right", UIBarButtonItemStyle::Bordered, [&](UIBarButtonItem &) { tapped.push_back("Right"); }),
                       UIBarButtonItem::flexibleSpace()});
    nav->view()->addSubview(toolbar);
    auto t = drive("screen\nbutton Right\ntap Left\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "toolbar: [Left] [Right]")) << t;
    EXPECT_EQ(tapped, (std::vector<std::string>{"Right", "Left"}));

    // Once the toolbar is gone, its button must be refused and not found through an earlier print.
    toolbar->removeFromSuperview();
    t = drive("screen\nbutton Right\n");
    EXPECT_EQ(refused, 1) << t;
    EXPECT_FALSE(has(t, "toolbar: [Left] [Right]")) << t;
}

} // namespace
