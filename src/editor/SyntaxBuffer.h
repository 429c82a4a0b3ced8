// SyntaxBuffer: the editor engine's text buffer with one grammar, turning a
// piece of editor text into coloured runs (SyntaxBlock) that the editor lays
// over its text storage.
//
// The engine counts bytes and the editor UTF-16 units: parse() feeds the
// engine one byte per unit (units above 127 become the byte 127), so every
// offset it answers is also an offset into the editor's text.
//
// A whole text (parseWholeText) is parsed line by line straight from the
// grammar, without the engine buffer's per-line records: those cost about a
// hundred bytes per scope change and per line, gigabytes on a text of a
// hundred megabytes, and the next window's parse throws them away. Its
// colours are the ones parse() gives, as compact runs.
//
// Threads: parse() and parseWholeText() are called from background queues,
// possibly at once; one caller at a time parses (the others wait in steps
// of 100 ms through the platform's delay, and are let in as soon as the
// holder is done). A parse holds the grammar index's lock shared
// (bundles::index_mutex), so a grammar rebuild never overlaps it (loading a
// syntax does not take it); it never waits for the main queue while holding
// it. commit() runs on the main
// thread before the buffer is shared. Colours come from the theme, held
// weakly.
#pragma once

#include "editor/CodeEditorTheme.h"

#include <buffer/buffer.h>
#include <bundles/item.h>
#include <scope/scope.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One run of text with one scope.
struct SyntaxBlock {
    std::optional<UIColor> fgcolor;
    int32_t location = 0; // from the start of the parsed text
    int32_t length = 0;
    // The engine's scope path, shared with it (a whole-text pass over a
    // large text holds millions of runs: a reference each, no text);
    // unset when the buffer had no theme. to_string() gives the atoms
    // from the outermost to the innermost, separated by single spaces.
    std::optional<scope::scope_t> scope;
};

// The colours of a whole text: runs in order from its start, each of one
// colour of the palette; adjacent runs never share a colour.
struct ColourRuns {
    struct Run {
        uint32_t length = 0;
        uint32_t colour = 0; // index into palette
    };
    std::vector<UIColor> palette;
    std::vector<Run> runs;
};

class SyntaxBuffer {
public:
    SyntaxBuffer(std::shared_ptr<bundles::item_t> grammarItem, std::weak_ptr<CodeEditorTheme> theme);
    SyntaxBuffer(const SyntaxBuffer &) = delete;
    SyntaxBuffer &operator=(const SyntaxBuffer &) = delete;

    // Attaches the grammar to the engine buffer (after the index is
    // installed).
    void commit();

    void setTheme(std::weak_ptr<CodeEditorTheme> theme);
    std::shared_ptr<CodeEditorTheme> theme() const;
    const std::shared_ptr<bundles::item_t> &grammarItem() const { return grammarItem_; }

    // The runs of the text, in order, covering it up to its first NUL.
    // superseded, when given, is asked between lines; when it answers true
    // the parse stops and answers no runs (its result would be dropped).
    std::vector<SyntaxBlock> parse(std::u16string_view text, const std::function<bool()> &superseded = nullptr);

    // The engine's bytes for units (one each, see above), appended to `out`
    // up to the first NUL; false when a NUL ended them.
    static bool appendEngineBytes(std::string &out, std::u16string_view units);
    // The colours of a whole text given as engine bytes (so a pass copies a
    // large text once, at half the size of its units). superseded, when
    // given, is asked between lines; when it answers true the parse stops
    // and answers nothing. Empty runs for an empty text.
    std::optional<ColourRuns> parseWholeText(std::string_view bytes, const std::function<bool()> &superseded = nullptr);

    // Whether a caller is parsing now (the others wait).
    bool busy() const { return inParsing_; }

private:
    // Waits for the turn to parse; the returned guard hands it back.
    class Turn;
    Turn takeTurn();

    std::shared_ptr<bundles::item_t> grammarItem_;
    ng::buffer_t buf_;
    std::atomic<bool> inParsing_{false};
    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    mutable std::mutex themeMutex_;
    std::weak_ptr<CodeEditorTheme> theme_;
};
