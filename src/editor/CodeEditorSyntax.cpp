#include "editor/CodeEditorSyntax.h"

#include "editor/BundleIndex.h"
#include "editor/CodeEditorView.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Resources.h"

#include <bundles/index.h>
#include <plist/load.h>

#include <algorithm>
#include <chrono>

namespace {

// Syntax names with their extensions, in stored order: the walk meets "h"
// first under Objective-C and "jsp" first under JSP.
const std::vector<std::pair<std::string, std::vector<std::string>>> &syntaxTable()
{
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"Plain text", {"txt"}},
        {"JavaScript", {"js", "htc", "jsx"}},
        {"Objective-C", {"m", "h"}},
        {"Objective-C++", {"mm", "M", "h"}},
        {"PHP", {"php", "php3", "php4", "php5", "phpt", "phtml", "aw", "ctp"}},
        {"C#", {"cs"}},
        {"Perl", {"pl", "pm", "pod", "t", "PL"}},
        {"C++", {"cc", "cpp", "cp", "cxx", "c++", "C", "h", "hh", "hpp", "h++"}},
        {"C", {"c", "j"}},
        {"CSS", {"css", "css.erb"}},
        {"Python", {"py", "rpy", "pyw", "cpy", "SConstruct", "sconstruct", "Sconstruct", "SConscript", "gyp", "gypi"}},
        {"HTML", {"html", "htm", "shtml", "xhtml", "inc", "tmpl", "tpl"}},
        {"JSON", {"json"}},
        {"JSP", {"jsp", "jspf", "tag"}},
        {"Ruby", {"rb", "rbx", "rjs", "Rakefile", "rake", "cgi", "fcgi", "gemspec", "irbrc", "capfile", "ru", "prawn",
                  "Gemfile", "Guardfile", "Vagrantfile", "Appraisals", "Rantfile"}},
        {"SQL", {"sql", "ddl", "dml"}},
        {"Java", {"java", "bsh"}},
        {"Shell-Unix-Bash", {"sh", "bash", "zsh", "bashrc", "bash_profile", "bash_login", "profile", "bash_logout"}},
        {"Textile", {"textile"}},
        {"Markdown", {"md", "mdown", "markdown", "markdn"}},
        {"XML", {"xml", "xsd", "tld", "jsp", "pt", "cpt", "dtml", "rss", "opml"}},
        {"XSL", {"xsl", "xslt"}},
        {"Postscript", {"ps", "eps"}},
        {"Lua", {"lua"}},
    };
    return table;
}

// The dependency rows in stored order. "C#" is listed twice; a dictionary
// keeps one list per key, the later one ("XML").
std::vector<std::pair<std::string, std::vector<std::string>>> dependencyTable()
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"C++", {"C"}},
        {"Objective-C", {"C++", "C"}},
        {"Objective-C++", {"Objective-C", "C++", "C"}},
        {"C#", {"C"}},
        {"JavaScript", {"Regex(JavaScript)"}},
        // A PHP file is HTML with PHP islands: the PHP language itself is
        // the grammar "PHP Source".
        {"PHP", {"PHP Source", "HTML", "SQL", "CSS", "JSON", "XML", "Python", "Regex(Python)"}},
        {"C#", {"XML"}},
        {"Perl", {"SQL", "Postscript", "HTML"}},
        {"Python", {"SQL", "Regex(Python)"}},
        {"HTML", {"SQL", "Regex(Python)"}},
        {"Ruby", {"Lua"}},
        {"Shell-Unix-Bash", {"Textile", "Markdown", "AppleScript"}},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (auto &row : rows) {
        auto it = std::find_if(out.begin(), out.end(), [&](auto &p) { return p.first == row.first; });
        if (it == out.end()) out.push_back(row);
        else it->second = row.second;
    }
    return out;
}

} // namespace

CodeEditorSyntax::CodeEditorSyntax(const std::string &fileName, std::shared_ptr<CodeEditorTheme> theme)
    : theme_(std::move(theme))
{
    setSyntaxName("PlainText"); // no list yet: loads nothing
    for (auto &[name, extensions] : syntaxTable()) syntaxFileNames_.push_back(name);
    additionalDepends_ = dependencyTable();
    extDict_ = syntaxTable();
    setSyntaxName(guessSyntaxNameByFileName(fileName));
}

std::string CodeEditorSyntax::guessSyntaxNameByFileName(const std::string &fileName) const
{
    std::size_t dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    if (!extension.empty())
        for (auto &[name, extensions] : extDict_)
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return name;
    return "PlainText";
}

std::vector<std::string> CodeEditorSyntax::additionalDepends(const std::string &name) const
{
    for (auto &[syntax, depends] : additionalDepends_)
        if (syntax == name) return depends;
    return {};
}

void CodeEditorSyntax::setSyntaxName(const std::string &name)
{
    // The running whole-text pass colours by the syntax being replaced: it
    // stops at its next line. The load waits for no pass.
    if (fullSyntaxInBackground_) cancelledFullBackgroundSyntax_ = true;
    if (auto buffer = loadSyntaxFileWithName(name)) {
        buf_ = buffer;
        syntaxName_ = name;
    }
}

std::shared_ptr<SyntaxBuffer> CodeEditorSyntax::loadSyntaxFileWithName(const std::optional<std::string> &name)
{
    if (!name || std::find(syntaxFileNames_.begin(), syntaxFileNames_.end(), *name) == syntaxFileNames_.end())
        return nullptr;
    std::vector<std::string> loadList{*name};
    for (auto &depend : additionalDepends(*name)) loadList.push_back(depend);

    auto &index = vantrel::bundle_index_t::shared();
    std::shared_ptr<SyntaxBuffer> buffer;
    for (auto &grammar : loadList) {
        std::string path = platform::Resources::pathForResource(grammar, "plist.syn");
        if (path.empty()) continue;
        auto item = index.add(bundles::kItemTypeGrammar, plist::load_file(path));
        if (grammar == *name) buffer = std::make_shared<SyntaxBuffer>(item, theme_);
    }
    // Installed even when nothing was added; running parses go on with the
    // grammars they hold.
    bundles::install_index(index.items);
    if (!buffer) return nullptr;
    buffer->commit();
    return buffer;
}

// --- Colouring

namespace {

// The longest look-behind, the widest line-aligned window and the widest
// window that stays (S, T).
constexpr std::size_t kLookBehind = 128;
constexpr std::size_t kWindowLimit = 512;
// A slice of a whole-text pass's colours lays at most this many runs, and
// stops sooner once it has taken this long: between slices the main thread
// serves whatever waits, so a tap is answered while a large text colours.
constexpr std::size_t kSliceRuns = 16384;
constexpr std::chrono::milliseconds kSliceTime{10};

struct WindowText {
    NSRange window{};
    std::u16string text;
};

} // namespace

void CodeEditorSyntax::queueWindowPass(NSRange range)
{
    PassInputs inputs{buf_, theme_};
    auto self = shared_from_this();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default),
                              windowPasses_.counted([self, range, inputs] { self->colourWindow(range, inputs); }));
}

bool CodeEditorSyntax::changeTextColorInRange(NSRange range)
{
    PassInputs inputs = platform::dispatch::syncValue(platform::dispatch::main(), [this] { return PassInputs{buf_, theme_}; });
    return colourWindow(range, inputs);
}

void CodeEditorSyntax::fullSyntaxColor(bool force)
{
    // A pass for an editor going away would be dropped: none is started.
    if ((fullSyntaxDone_ && !force) || cancelledSyntax_) return;
    PassInputs inputs{buf_, theme_};
    auto self = shared_from_this();
    auto background = platform::dispatch::global(platform::dispatch::Priority::Background);
    platform::dispatch::async(background, fullPasses_.counted([self, force, inputs] {
        for (bool expected = false; !self->fullSyntaxInBackground_.compare_exchange_strong(expected, true); expected = false)
            platform::Delay::sleepFor(0.1);
        if (self->fullSyntaxDone_ && !force) {
            self->fullSyntaxInBackground_ = false;
            return;
        }
        // Window passes already queued (the first screen of a large load)
        // go first: the whole text takes long and they are what the user
        // sees.
        while (self->pendingWindowPasses() > 0 && !self->cancelledSyntax_) platform::Delay::sleepFor(0.1);
        self->cancelledFullBackgroundSyntax_ = false;
        // The pass ends (its marks cleared) once: when it stops for an edit,
        // before it hands the buffer over, so the window pass of the
        // keystroke that stopped it does not find the marks still set and
        // drop its colours; else when it is done. The copy of the text is
        // let go after that.
        std::string copy;
        bool ended = false;
        auto endPass = [&](bool coloured) {
            if (ended) return;
            ended = true;
            if (!coloured) self->fullSyntaxDone_ = false;
            self->cancelledFullBackgroundSyntax_ = false;
            self->fullSyntaxInBackground_ = false;
        };
        endPass(self->colourWholeText(inputs, copy, endPass));
    }));
}

NSRange CodeEditorSyntax::windowForRange(const NSTextStorage &storage, NSRange range)
{
    std::size_t L = range.location, N = range.length;
    std::size_t E = std::min<std::size_t>(L, kLookBehind);
    std::size_t S = L - E, T = N + E;
    // The text may have changed since the pass was asked for: what lies past
    // its end is left out.
    std::size_t length = storage.length();
    std::size_t from = std::min(S, length);
    NSRange asked{from, std::min(T, length - from)};
    NSRange lines = storage.lineRangeForRange(asked);
    if (lines.length == 0) return NSMakeRange(lines.location, 0);
    if (lines.length <= kWindowLimit) return lines;
    if (T <= kWindowLimit) return asked;
    std::size_t at = std::min(L, length);
    return NSMakeRange(at, std::min(N, length - at));
}

bool CodeEditorSyntax::colourWindow(NSRange range, const PassInputs &inputs)
{
    if (!inputs.buf || cancelledSyntax_) return false;
    std::size_t L = range.location, N = range.length;

    // Only the window's text is copied from the main queue.
    std::weak_ptr<CodeEditorView> weakView = editorView_;
    auto fetched = platform::dispatch::syncValue(platform::dispatch::main(), [&]() -> std::optional<WindowText> {
        auto view = weakView.lock();
        if (!view) return std::nullopt;
        auto &storage = *view->textStorage();
        NSRange window = windowForRange(storage, range);
        if (window.length == 0) return std::nullopt;
        return WindowText{window, storage.substring(window)};
    });
    if (!fetched) return false;

    inputs.buf->setTheme(inputs.theme);
    auto blocks = inputs.buf->parse(fetched->text);
    if (cancelledSyntax_ || (cancelledFullBackgroundSyntax_ && fullSyntaxInBackground_)) return false;
    if (blocks.empty()) return false;

    auto self = shared_from_this();
    NSRange window = fetched->window;
    platform::dispatch::async(platform::dispatch::main(), [self, weakView, blocks = std::move(blocks), window, L, N] {
        auto view = weakView.lock();
        if (!view) return;
        auto storage = view->textStorage();
        storage->beginEditing();
        for (auto &block : blocks) {
            std::size_t A = window.location + static_cast<std::size_t>(block.location);
            std::size_t Z = A + static_cast<std::size_t>(block.length);
            if (Z < L || A > L + N || !block.fgcolor || Z > storage->length()) continue;
            if (self->cancelledSyntax_) break;
            storage->addAttribute(NSAttribute::ForegroundColor, *block.fgcolor, NSMakeRange(A, static_cast<std::size_t>(block.length)));
        }
        storage->endEditing();
        ++self->windowColoursApplied_;
    });
    return true;
}

bool CodeEditorSyntax::colourWholeText(const PassInputs &inputs, std::string &copy,
                                       const std::function<void(bool)> &endPass)
{
    if (!inputs.buf || cancelledSyntax_) return false;

    // The text is copied as the engine's bytes, a slice per block of the
    // main queue, with the edit count it goes with. A slice that finds the
    // text edited starts the copy again; an edit that stops the pass (typing,
    // a new syntax) ends it here too.
    std::weak_ptr<CodeEditorView> weakView = editorView_;
    WholeTextCopy whole;
    // Room for the copy is taken here on the worker: taking hundreds of
    // megabytes can cost some allocators longer than a slice.
    whole.bytes.reserve(platform::dispatch::syncValue(platform::dispatch::main(), [&]() -> std::size_t {
        auto view = weakView.lock();
        return view ? view->textStorage()->length() : 0;
    }));
    for (;;) {
        if (cancelledSyntax_ || cancelledFullBackgroundSyntax_) return false;
        auto done = platform::dispatch::syncValue(platform::dispatch::main(), [&]() -> std::optional<bool> {
            auto view = weakView.lock();
            if (!view) return std::nullopt;
            auto &storage = *view->textStorage();
            if (storage.length() == 0) return std::nullopt;
            return copyWholeTextSlice(storage, textGeneration_.load(), whole, SlicedTextCopy::kSliceUnits);
        });
        if (!done) return false;
        if (*done) break;
    }
    copy = std::move(whole.bytes);

    inputs.buf->setTheme(inputs.theme);
    fullSyntaxParsing_ = true;
    auto runs = inputs.buf->parseWholeText(copy, [&] {
        if (!cancelledSyntax_ && !cancelledFullBackgroundSyntax_) return false;
        endPass(false);
        return true;
    });
    fullSyntaxParsing_ = false;
    if (cancelledSyntax_ || (cancelledFullBackgroundSyntax_ && fullSyntaxInBackground_)) return false;
    if (!runs || runs->runs.empty()) return false;

    // Set before the slices run: one that finds the text edited clears it.
    fullSyntaxDone_ = true;
    auto slices = std::make_shared<WholeTextSlices>();
    slices->syntax = shared_from_this();
    slices->view = weakView;
    slices->runs = std::make_shared<const ColourRuns>(std::move(*runs));
    slices->generation = whole.generation;
    ++wholeTextSlicesPending_;
    platform::dispatch::nextSlice([slices] { applyWholeTextSlice(slices); });
    return true;
}

bool CodeEditorSyntax::copyWholeTextSlice(const NSTextStorage &storage, uint64_t generation, WholeTextCopy &copy,
                                          std::size_t units)
{
    auto &bytes = copy.bytes;
    return SlicedTextCopy::copySlice(
        storage, generation, copy, units,
        [&bytes](std::size_t length) {
            bytes.clear();
            if (bytes.capacity() < length) bytes.reserve(length);
        },
        // A NUL ends the text for the engine.
        [&bytes](std::u16string_view run) { return SyntaxBuffer::appendEngineBytes(bytes, run); });
}

void CodeEditorSyntax::applyWholeTextSlice(const std::shared_ptr<WholeTextSlices> &slices)
{
    auto &self = *slices->syntax;
    // Ends the chain: the count goes down once, whatever stops it.
    auto finish = [&] { --self.wholeTextSlicesPending_; };
    auto view = slices->view.lock();
    if (!view || self.cancelledSyntax_) {
        finish();
        return;
    }
    if (self.textGeneration_ != slices->generation) {
        self.fullSyntaxDone_ = false;
        finish();
        return;
    }
    const auto &all = *slices->runs;
    auto storage = view->textStorage();
    const auto startedAt = std::chrono::steady_clock::now();
    storage->beginEditing();
    std::size_t i = slices->next, A = slices->location;
    const std::size_t last = std::min(all.runs.size(), i + kSliceRuns);
    for (; i < last; ++i) {
        const auto &run = all.runs[i];
        std::size_t Z = A + run.length;
        if (Z <= storage->length())
            storage->addAttribute(NSAttribute::ForegroundColor, all.palette[run.colour], NSMakeRange(A, run.length));
        A = Z;
        // A slice ends early once it has held the main thread for its time.
        if ((i & 255) == 255 && std::chrono::steady_clock::now() - startedAt > kSliceTime) {
            ++i;
            break;
        }
    }
    storage->endEditing();
    slices->next = i;
    slices->location = A;
    ++self.wholeTextSlicesApplied_;
    if (i >= all.runs.size()) {
        finish();
        return;
    }
    // The next slice comes a moment later on the main queue: whatever waits
    // there now (a tap, a timer, a socket) is served first, and the console
    // does not wait for the whole text to be coloured before it prints.
    platform::dispatch::nextSlice([slices] { applyWholeTextSlice(slices); });
}
