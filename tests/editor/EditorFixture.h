// A code editor on a fresh interface and container, with the real grammars
// and themes of the build's resources, and helpers to wait for its passes
// and to hold a pass where it waits (through the Delay observer).
#pragma once

#include "editor/CodeEditorView.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/common/SanitizerHooks.h"
#include "tests/support/common/ScopedContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace editortest {

// C source of at least `bytes` bytes, in chunks of comments, a string, a
// keyword and a number.
inline std::string cSource(std::size_t bytes)
{
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "/* block " + std::to_string(i) + " */\nint f" + std::to_string(i) +
               "(int x) {\n    // line comment\n    char *s = \"text\";\n    return x + 42;\n}\n\n";
    return out;
}

// Holds the first background wait of 0.1 s (a pass waiting for another)
// until released; later waits pass.
class WaitGate {
public:
    void install()
    {
        platform::Delay::setObserver([this](double seconds) {
            if (seconds != 0.1 || platform::dispatch::isMainThread()) return;
            std::unique_lock<std::mutex> lock(m_);
            if (open_) return;
            held_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return open_; });
        });
    }
    void waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return held_; });
    }
    bool held()
    {
        std::lock_guard<std::mutex> lock(m_);
        return held_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    ~WaitGate() { release(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, open_ = false;
};

#if MORDAX_SANITIZER_HOOKS
// Holds the worker thread that frees the next block of the armed size, or
// the block that holds the armed address (the first such free off the main
// thread), until open() is called. The
// sanitizer's allocator calls the hook before each free; hooks cannot be
// removed, so there is one gate for the process, doing nothing while unarmed.
class FreeGate {
public:
    static FreeGate &shared()
    {
        static FreeGate *gate = [] {
            auto *made = new FreeGate;
            __sanitizer_install_malloc_and_free_hooks([](const volatile void *, std::size_t) {},
                                                      [](const volatile void *p) { shared().onFree(p); });
            return made;
        }();
        return *gate;
    }
    void arm(std::size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            held_ = open_ = false;
        }
        size_ = size;
    }
    void armAt(const void *inside)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            held_ = open_ = false;
        }
        inside_ = inside;
    }
    bool held()
    {
        std::lock_guard<std::mutex> lock(m_);
        return held_;
    }
    // Lets the held thread go, and disarms the gate if nothing was held.
    void open()
    {
        size_ = 0;
        inside_ = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    void onFree(const volatile void *p)
    {
        std::size_t size = size_;
        const void *inside = inside_;
        const void *block = const_cast<const void *>(p);
        if ((size == 0 && !inside) || !block || platform::dispatch::isMainThread() || !__sanitizer_get_ownership(block))
            return;
        const std::size_t allocated = __sanitizer_get_allocated_size(block);
        if (inside) {
            auto *start = static_cast<const char *>(block), *at = static_cast<const char *>(inside);
            if (at < start || at >= start + allocated || !inside_.compare_exchange_strong(inside, nullptr)) return;
        } else if (allocated != size || !size_.compare_exchange_strong(size, 0)) {
            return;
        }
        std::unique_lock<std::mutex> lock(m_);
        held_ = true;
        opened_.wait(lock, [this] { return open_; });
    }

    std::atomic<std::size_t> size_{0};
    std::atomic<const void *> inside_{nullptr};
    std::mutex m_;
    std::condition_variable opened_;
    bool held_ = false, open_ = false;
};
#endif

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        platform::Delay::setScale(0);
    }
    void TearDown() override
    {
        if (view) {
            EXPECT_TRUE(waitIdle());
        }
        view.reset();
        platform::MainLoop::drain();
        platform::Delay::setObserver({});
        platform::Delay::setScale(1);
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }

    std::shared_ptr<CodeEditorView> makeView(const std::string &fileName = "main.c",
                                             CGRect frame = CGRectMake(0, 0, 320, 480))
    {
        view = CodeEditorView::make(frame, fileName);
        view->setFont(UIFont::systemFontOfSize(15));
        return view;
    }

    // Until no pass is queued, running or scheduled, and their colours are
    // applied.
    bool waitIdle(double timeout = 300)
    {
        auto syntax = view->syntax();
        bool idle = platform::MainLoop::runUntil(
            [&] {
                return syntax->pendingWindowPasses() == 0 && syntax->pendingFullPasses() == 0 &&
                       syntax->wholeTextSlicesPending() == 0 && !view->fullSyntaxColorScheduled();
            },
            timeout);
        platform::MainLoop::drain();
        return idle;
    }

    std::optional<UIColor> fg(std::size_t index) const
    {
        return view->textStorage()->attributesAtIndex(index).foregroundColor;
    }
    UIColor colourOf(const std::string &scope) const { return view->theme()->foregroundColorForScope(scope); }
    std::size_t offsetOf(const std::string &needle, std::size_t from = 0) const
    {
        return view->text().find(needle, from);
    }

    testsupport::ScopedContainer container;
    std::shared_ptr<CodeEditorView> view;
};

} // namespace editortest
