// What the console reaches beyond rows and titled buttons: sliders by their
// number on screen, a view that prints a line of its own and answers
// touches (by that line), a tap recognizer over a printed view, the segments
// of a control standing in a bar, a button called by its accessibility
// label, and the views a screen puts on its navigation bar.
#include "platform/console/Console.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UITouch.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A view that prints a fixed line and counts the taps that end on it.
class TouchedView : public UIView {
public:
    // The counter is held by reference, so it has to outlive the view. ReachScreen passes its own
    // slideTaps, which lets a test read the count without keeping a pointer to the view.
    TouchedView(CGRect frame, std::string text, int &taps) : UIView(frame), text_(std::move(text)), taps_(taps) {}
    std::string consoleText() const override { return text_; }
    void touchesEndedWithEvent(const UITouchSet &, const UIEvent &) override { ++taps_; }

private:
    std::string text_;
    int &taps_;
};

// A plain view that prints a line (a page thumbnail's number).
class LabelledView : public UIView {
public:
    LabelledView(CGRect frame, std::string text) : UIView(frame), text_(std::move(text)) {}
    std::string consoleText() const override { return text_; }

private:
    std::string text_;
};

// Each control appends a short word to events, so a test can compare the whole sequence and not
// just the final state. Touches on the printed slideshow view are the exception: they go to
// slideTaps.
class ReachScreen : public UIViewController {
public:
    void loadView() override
    {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        setView(root);
        for (int i = 0; i < 2; ++i) {
            auto slider = std::make_shared<UISlider>(CGRectMake(10, 10 + 40 * i, 200, 30));
            // The limit of 100 matters to the test: "slide #50 120" asks for more than the range
            // and is expected to arrive as "value 1 100".
            slider->setMaximumValue(100);
            // The tags are 50 and 51 while the places on screen are 1 and 2, so a script can name
            // the same slider either way: "slide #50" means the tag and "slide 2" means the place.
            slider->setTag(50 + i);
            // Down, value and up are logged separately to show that a slide goes through a full
            // touch, in that order, and does not merely set the value.
            slider->addTarget([this, i](UIControl &) { events.push_back("down " + std::to_string(i + 1)); }, UIControlEventTouchDown);
            slider->addTarget(
                [this, i](UIControl &c) {
                    events.push_back("value " + std::to_string(i + 1) + " " +
                                     std::to_string(static_cast<int>(static_cast<UISlider &>(c).value())));
                },
                UIControlEventValueChanged);
            slider->addTarget([this, i](UIControl &) { events.push_back("up " + std::to_string(i + 1)); }, UIControlEventTouchUpInside);
            root->addSubview(slider);
        }
        root->addSubview(std::make_shared<TouchedView>(CGRectMake(0, 100, 320, 100), "slideshow: a.jpg (1 of 2)", slideTaps));
        // A grid that takes taps itself, with a printed cell inside.
        grid = std::make_shared<UIView>(CGRectMake(0, 200, 320, 200));
        // The cell has no touch handling of its own, so a tap on "7" has to end at the recognizer
        // of the grid around it. Its centre is at 100 + 25 and 50 + 25 in the grid, which gives
        // the expected "grid 125,75".
        grid->addSubview(std::make_shared<LabelledView>(CGRectMake(100, 50, 50, 50), "7"));
        tap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer &r) {
            // The point is taken in the grid's own coordinates. In the root view the same tap
            // would have a y 200 greater, because the grid starts at y 200.
            CGPoint p = r.locationInView(grid.get());
            events.push_back("grid " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
        });
        tap->attachToView(grid);
        root->addSubview(grid);
        auto photo = UIButton::buttonWithType(UIButtonType::Custom);
        photo->setFrame(CGRectMake(0, 420, 50, 50));
        // The button gets no title, so the accessibility label is the name the transcript prints
        // and the script taps.
        photo->setAccessibilityLabel("IMG_0001.JPG");
        photo->addTarget([this](UIControl &) { events.push_back("photo"); }, UIControlEventTouchUpInside);
        root->addSubview(photo);
        tabs = std::make_shared<UISegmentedControl>(std::vector<std::string>{"thumbs.png", "outline.png"});
        // Segment 0 starts selected, so the test taps segment 1 first and then goes back to 0.
        // Both taps are real changes and each one logs a "tab" event.
        tabs->setSelectedSegmentIndex(0);
        tabs->addTarget([this](UIControl &c) { events.push_back("tab " + std::to_string(static_cast<UISegmentedControl &>(c).selectedSegmentIndex())); },
                        UIControlEventValueChanged);
        navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(tabs));
        setTitle("Reach");
    }
    // Call this only once the screen is inside a navigation controller, since it reaches the bar
    // through navigationController(). The fixture's show() comes first for that reason.
    void putFindBar()
    {
        auto bar = std::make_shared<UIView>(CGRectMake(0, 0, 320, 44));
        auto field = std::make_shared<UITextField>(CGRectMake(5, 2, 200, 40));
        field->setPlaceholder("Find");
        field->addTarget([this](UIControl &c) { events.push_back("find " + static_cast<UITextField &>(c).text()); },
                         UIControlEventEditingChanged);
        bar->addSubview(field);
        auto done = UIButton::buttonWithType(UIButtonType::System);
        done->setTitleForState("Done", UIControlStateNormal);
        done->setFrame(CGRectMake(250, 2, 60, 40));
        // The bar owns the button and the button keeps this handler, so a strong pointer to the
        // bar in the capture would form a cycle and keep all three alive.
        std::weak_ptr<UIView> weakBar = bar;
        done->addTarget([this, weakBar](UIControl &) {
            events.push_back("done");
            if (auto b = weakBar.lock()) b->removeFromSuperview();
        }, UIControlEventTouchUpInside);
        bar->addSubview(done);
        navigationController()->navigationBar()->addSubview(bar);
    }

    std::vector<std::string> events;
    int slideTaps = 0;
    UIViewPtr grid;
    std::shared_ptr<UITapGestureRecognizer> tap;
    std::shared_ptr<UISegmentedControl> tabs;
};

class ConsoleReach : public ::testing::Test, protected testsupport::ConsoleScreen {
protected:
    void SetUp() override
    {
        // The fixture keeps its own pointer to the screen, so a test can read events and slideTaps
        // after the script has run.
        screen = std::make_shared<ReachScreen>();
        show(UINavigationController::create(screen));
    }
    std::shared_ptr<ReachScreen> screen;
};

TEST_F(ConsoleReach, SlidersPrintedViewsBarSegmentsAndLabelledButtonsTakeInput)
{
    auto t = drive("slide 2 30\n"
                   "slide #50 120\n"
                   "tap slideshow\n"
                   "tap slideshow: a.jpg (1 of 2)\n"
                   "tap 7\n"
                   "tap outline.png\n"
                   "button <thumbs.png>\n"
                   "tap IMG_0001.JPG\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "[IMG_0001.JPG]")) << t;
    // The second slider is moved first, to show that the number picks the slider. "tap
    // outline.png" then gives index 1 and "button <thumbs.png>" gives index 0, so a segment in the
    // bar answers to both commands.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"down 2", "value 2 30", "up 2", "down 1", "value 1 100", "up 1",
                                                        "grid 125,75", "tab 1", "tab 0", "photo"}));
    // The view is hit once by the start of its line, "slideshow", and once by the whole line.
    // Neither touch adds to events.
    EXPECT_EQ(screen->slideTaps, 2);

    // Refusals: a slider that is not there, bad values, a text shown by no
    // view.
    for (const char *line : {"slide 3 1", "slide", "slide 1 fast", "slide 1 nan", "slide one 5", "tap slideshow: b.jpg"}) {
        // Each bad line is driven alone, so that refused must be exactly 1 for it. The count
        // covers the latest script and does not add up over the loop.
        drive(std::string(line) + "\n");
        EXPECT_EQ(refused, 1) << line;
    }
    // The script above left ten events, and the refused lines must not add to them, not even a
    // touch down without its value.
    EXPECT_EQ(screen->events.size(), 10u);
}

TEST_F(ConsoleReach, AViewOnTheNavigationBarPrintsAndTakesTypingAndTaps)
{
    screen->putFindBar();
    // The field has no label beside it, so the script names it by its placeholder, "Find".
    auto t = drive("screen\n"
                   "type Find int\n"
                   "tap Done\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "bar field: [Find: ]")) << t;
    EXPECT_TRUE(has(t, "bar field: [Find: int]")) << t;
    EXPECT_TRUE(has(t, "bar: [Done]")) << t;
    EXPECT_EQ(screen->events.back(), "done");
    // The event is looked for anywhere in the list, so the test does not fix how many change
    // events typing "int" produces.
    EXPECT_NE(std::find(screen->events.begin(), screen->events.end(), "find int"), screen->events.end());
    // Gone from the bar, it prints no more.
    t = drive("screen\n");
    EXPECT_EQ(t.find("bar field:"), std::string::npos) << t;
}

} // namespace
