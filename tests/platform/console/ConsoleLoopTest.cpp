// The console as one source of the main loop: serve() runs the loop while no
// command is typed, runs commands in order (a command that pumps the loop
// does not let the next one in), prints again what changes on screen for a
// person at a terminal, and ends at the end of input or "quit". After a
// command, its screen prints once the dialogs it put on their way have shown.
#include "platform/console/Console.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LargeMemory.h"

#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/GivenBackWatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// A screen whose buttons show an alert after a delay, as the application's
// alerts do a moment after a tap.
class DelayedAlerts : public UIViewController {
public:
    void viewDidLoad() override
    {
        setTitle("Delays");
        for (auto [title, delay] : {std::pair{"Soon", 0.3}, std::pair{"Much later", 60.0}}) {
            auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
            button->setTitleForState(title, UIControlStateNormal);
            button->addTarget([title = std::string(title), delay = delay](UIControl &) { showAlertAfter(title, delay); },
                              UIControlEventTouchUpInside);
            view()->addSubview(button);
        }
    }
    static void showAlertAfter(const std::string &title, double delay)
    {
        platform::dispatch::after(platform::dispatch::main(), delay, [title] {
            auto alert = std::make_shared<UIAlertView>(title, "", std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                                       std::vector<std::string>{});
            alert->show();
        });
    }
};

// Output that another thread can wait on: the console writes on the main
// thread, the test's writer watches for a text.
class WatchedOutput : public std::streambuf {
public:
    bool waitFor(const std::string &text, double seconds)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return text_.find(text) != std::string::npos; });
    }
    std::string text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) {
            char ch = static_cast<char>(c);
            xsputn(&ch, 1);
        }
        return c;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        {
            std::lock_guard lock(mutex_);
            text_.append(s, static_cast<size_t>(n));
        }
        changed_.notify_all();
        return n;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

class ConsoleLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.show(UINavigationController::create(std::make_shared<DelayedAlerts>()));
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    }
    void TearDown() override
    {
        if (writer.joinable()) writer.join();
        closeInput();
        ::close(input[0]);
        platform::MainLoop::drain();
    }
    void send(const std::string &text) { ASSERT_EQ(::write(input[1], text.data(), text.size()), ssize_t(text.size())); }
    void closeInput()
    {
        if (input[1] >= 0) ::close(input[1]);
        input[1] = -1;
    }
    // Runs serve() on this thread with `writer` feeding it; answers the
    // number of refused commands.
    int serve(bool watch)
    {
        std::ostream os(&out);
        Console console(os);
        return console.serve(input[0], watch);
    }

    testsupport::ConsoleScreen ui;
    int input[2] = {-1, -1};
    WatchedOutput out;
    std::thread writer;
};

TEST(ConsoleSettle, TheScreenOfACommandShowsTheAlertItPutOnItsWayButDoesNotWaitForLongWork)
{
    testsupport::ConsoleScreen ui;
    ui.show(UINavigationController::create(std::make_shared<DelayedAlerts>()));
    auto t = ui.drive("tap Soon\n");
    EXPECT_EQ(ui.refused, 0) << t;
    EXPECT_TRUE(ui.has(t, "== Alert: Soon ==")) << t;
    t = ui.drive("alert OK\ntap Much later\n");
    EXPECT_EQ(ui.refused, 0) << t;
    EXPECT_EQ(t.find("== Alert: Much later =="), std::string::npos) << t;
    EXPECT_TRUE(ui.has(t, "# Delays")) << t;
}

// waitfreed waits until what a screen let go of on the main thread has been
// freed on a worker and its memory given back: while the freeing cannot end
// it is refused at its time-out, and once it can it ends after the memory
// went back.
TEST(ConsoleWaitfreed, WaitsUntilALargeModelLetGoIsFreedAndItsMemoryGivenBack)
{
    testsupport::ConsoleScreen ui;
    ui.show(UINavigationController::create(std::make_shared<DelayedAlerts>()));
    testsupport::GivenBackWatch given;
    std::promise<void> mayFree;
    std::shared_future<void> allowed = mayFree.get_future().share();
    bool freed = false; // written by the worker before it gives memory back
    platform::releaseLargeModel([allowed, &freed] {
        allowed.wait();
        freed = true;
    });
    auto t = ui.drive("waitfreed 0\n");
    EXPECT_EQ(ui.refused, 1) << t;
    EXPECT_TRUE(ui.has(t, "! memory let go was still being freed after 0 s")) << t;
    mayFree.set_value();
    t = ui.drive("waitfreed 60\n");
    EXPECT_EQ(ui.refused, 0) << t;
    ASSERT_FALSE(given.calls().empty()) << t;
    EXPECT_TRUE(freed);
    EXPECT_EQ(platform::largeReleasesUnderWay(), 0);
}

// Long work done slice by slice on the main queue, each slice queuing the
// next, started with the alert a moment after a tap.
struct SlicedWork {
    int slicesRun = 0;
    bool stopped = false;
    void slice(const std::shared_ptr<SlicedWork> &self)
    {
        if (stopped) return;
        ++slicesRun;
        platform::dispatch::nextSlice([self] { self->slice(self); });
    }
};

TEST(ConsoleSettle, TheScreenShowsTheAlertOfACommandWhileItsLongWorkGoesOnAfterThePrint)
{
    testsupport::ConsoleScreen ui;
    auto work = std::make_shared<SlicedWork>();
    auto screen = std::make_shared<DelayedAlerts>();
    ui.show(UINavigationController::create(screen));
    auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
    button->setTitleForState("Work", UIControlStateNormal);
    button->addTarget(
        [work](UIControl &) {
            platform::dispatch::nextSlice([work] { work->slice(work); });
            DelayedAlerts::showAlertAfter("Working", 0.3);
        },
        UIControlEventTouchUpInside);
    screen->view()->addSubview(button);

    auto t = ui.drive("tap Work\nscreen\nscreen\n");
    EXPECT_EQ(ui.refused, 0) << t;
    EXPECT_TRUE(ui.has(t, "== Alert: Working ==")) << t;
    // Not one slice ran while the console waited for the alert and printed.
    EXPECT_EQ(work->slicesRun, 0) << t;
    // The work was kept back, not dropped: the loop runs it afterwards.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return work->slicesRun >= 3; }, 60));
    work->stopped = true;
    platform::MainLoop::drain();
}

TEST_F(ConsoleLoop, TheLoopServesItsWorkWhileNoCommandIsTyped)
{
    // The writer types nothing until a block queued on the main loop has
    // run; only a loop that runs between commands gets there.
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    bool waitedInVain = false;
    platform::dispatch::after(platform::dispatch::main(), 0.05, [&] {
        std::lock_guard lock(mutex);
        done = true;
        ran.notify_all();
    });
    writer = std::thread([&] {
        std::unique_lock lock(mutex);
        waitedInVain = !ran.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
        lock.unlock();
        send("screen\n");
        closeInput();
    });
    EXPECT_EQ(serve(false), 0);
    writer.join();
    EXPECT_FALSE(waitedInVain) << "the main loop stood still while the console waited for input";
    EXPECT_NE(out.text().find("> screen\n# Delays"), std::string::npos) << out.text();
}

TEST_F(ConsoleLoop, CommandsRunInOrderAndQuitEndsTheInput)
{
    // Sent at once: the wait pumps the loop, and the tap must not run inside it.
    send("wait 0.2\ntap Soon\nalert OK\nquit\ntap Soon\n");
    EXPECT_EQ(serve(false), 0);
    const std::string t = out.text();
    const auto wait = t.find("> wait 0.2\n# Delays"), tap = t.find("> tap Soon\n== Alert: Soon =="), ok = t.find("> alert OK");
    ASSERT_NE(wait, std::string::npos) << t;
    ASSERT_NE(tap, std::string::npos) << t;
    ASSERT_NE(ok, std::string::npos) << t;
    EXPECT_LT(wait, tap);
    EXPECT_LT(tap, ok);
    EXPECT_EQ(t.find("> tap Soon", tap + 1), std::string::npos) << "nothing runs after quit\n" << t;
}

TEST_F(ConsoleLoop, AtATerminalWhatChangesOnScreenPrintsWithoutACommand)
{
    bool shown = false;
    writer = std::thread([&] {
        send("screen\n");
        // Once that command's screen is out, an alert comes from the loop
        // alone; no command follows until it has printed.
        if (out.waitFor("> screen\n# Delays", 60))
            platform::dispatch::async(platform::dispatch::main(), [] { DelayedAlerts::showAlertAfter("Arrived", 0); });
        shown = out.waitFor("== Alert: Arrived ==", 60);
        send("quit\n");
    });
    EXPECT_EQ(serve(true), 0);
    writer.join();
    EXPECT_TRUE(shown) << out.text();
    // Printed once, not at every look.
    const std::string t = out.text();
    EXPECT_EQ(t.find("== Alert: Arrived ==", t.find("== Alert: Arrived ==") + 1), std::string::npos) << t;
}

} // namespace
