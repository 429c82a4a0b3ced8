// Cost of one typed character in the middle of a text view holding 1 MB
// and 100 MB of C with a colour run every 5 characters: the storage edit,
// the runs, the layout of the edited paragraph and the caret rectangle.
// Each edit touches only the gap, the runs and the paragraph at the caret
// and the summed trees above them, so the time per character should stay
// within a factor of 2 from 1 MB to 100 MB.
//
// Run: text_bench --benchmark_counters_tabular=true

#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UITextView.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::string makeC(std::size_t bytes)
{
    const std::string lines[] = {
        "static int value_of(const char *name, int fallback) /* look up */\n",
        "{\n",
        "    if (name == NULL) return fallback; // nothing to find\n",
        "    return table[hash(name) % 1021].value + 42;\n",
        "}\n",
    };
    std::string text;
    text.reserve(bytes + 128);
    for (std::size_t i = 0; text.size() < bytes; ++i) text += lines[i % 5];
    text.resize(bytes);
    return text;
}

struct Editor {
    std::shared_ptr<UITextView> view;
    std::size_t caret = 0;

    explicit Editor(std::size_t bytes)
    {
        view = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 480));
        view->setText(makeC(bytes));
        auto storage = view->textStorage();
        const UIColor colours[] = {UIColor::redColor(), UIColor::blueColor()};
        storage->beginEditing();
        for (std::size_t at = 0, k = 0; at < storage->length(); at += 5, ++k)
            storage->addAttribute(NSAttribute::ForegroundColor, colours[k % 2], {at, 5});
        storage->endEditing();
        // The turns of the main loop that lay out a long text after its
        // first slice run before the user types, as they do in the
        // application.
        platform::MainLoop::drain();
        // The caret is placed and its first character typed before the
        // timing: that first edit moves the gap buffer's gap to the caret,
        // which costs the distance once, like any gap buffer.
        caret = storage->length() / 2;
        view->replaceRangeWithText({caret, 0}, "x");
        ++caret;
    }
};

void BM_TypeMidText(benchmark::State &state)
{
    static std::unique_ptr<Editor> editor;
    static std::size_t size = 0;
    std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    if (size != bytes) {
        editor.reset();
        editor = std::make_unique<Editor>(bytes);
        size = bytes;
    }
    for (auto _ : state) {
        editor->view->replaceRangeWithText({editor->caret, 0}, "x");
        ++editor->caret;
        benchmark::DoNotOptimize(editor->view->caretRectForPosition(editor->caret));
    }
    state.counters["runs"] = static_cast<double>(editor->view->textStorage()->numberOfRuns());
}

BENCHMARK(BM_TypeMidText)->Arg(1)->Arg(100)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
