// CodeEditorSyntax: the syntax manager of one editor. It knows the 24
// syntax names (also the rows of the syntax picker), which other grammars
// each needs and which file-name extensions choose it; it picks a syntax
// from the file name when made, loads the chosen grammar and the ones it
// needs into the process-wide grammar index, installs that index in the
// editor engine and keeps the syntax buffer that colours the editor's text.
//
// Grammar files are resources named after the syntax, of type "plist.syn".
// A name that is not a syntax, or a syntax whose own file is missing, loads
// nothing and leaves the previous syntax in place; "PlainText" (what a file
// with no known extension gets) is not a syntax, so such a file stays
// uncoloured.
//
// Main thread only (the initialiser and the syntax picker). A load stops the
// running whole-text pass at its next line and waits for no pass: installing
// the index takes no lock that a parse holds.
//
// Colouring (fullSyntaxColor, changeTextColorInRange): passes run on global
// queues and read the editor's text through the main queue, a copy of only
// what they parse. A whole-text pass hands its colours to the main queue in
// slices, one per turn of the main queue (each queues the next when it is
// done, so taps and typing are served between them); a slice finding the text edited
// since the pass copied it drops itself and clears fullSyntaxDone (its
// colours would land on the wrong characters), leaving the text to the next
// pass. Each pass takes the syntax buffer and theme in force when
// it was asked for and keeps them alive to its end, so a syntax or theme
// change never frees what a running parse uses; the manager itself is kept
// alive by its passes (make it with std::make_shared). The four marks are
// atomic flags read and written from any thread.
#pragma once

#include "editor/CodeEditorTheme.h"
#include "editor/SyntaxBuffer.h"

#include "platform/dispatch/WorkCount.h"
#include "platform/uikit/NSTextStorage.h"
#include "platform/uikit/SlicedTextCopy.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CodeEditorView;

class CodeEditorSyntax : public std::enable_shared_from_this<CodeEditorSyntax> {
public:
    CodeEditorSyntax(const std::string &fileName, std::shared_ptr<CodeEditorTheme> theme);
    CodeEditorSyntax(const CodeEditorSyntax &) = delete;
    CodeEditorSyntax &operator=(const CodeEditorSyntax &) = delete;

    // The syntax whose extension list first holds the file's extension
    // (compared exactly), walking the table in its stored order; else
    // "PlainText".
    std::string guessSyntaxNameByFileName(const std::string &fileName) const;
    // Loads the syntax; on success it becomes the current one.
    void setSyntaxName(const std::string &name);
    // Loads the syntax's grammar and the ones it needs (one level) into the
    // index, installs the index, and answers the committed buffer of the
    // syntax's own grammar; none for an unknown name or a missing file.
    std::shared_ptr<SyntaxBuffer> loadSyntaxFileWithName(const std::optional<std::string> &name);

    const std::optional<std::string> &syntaxName() const { return syntaxName_; }
    const std::vector<std::string> &syntaxFileNames() const { return syntaxFileNames_; }
    const std::shared_ptr<SyntaxBuffer> &buf() const { return buf_; }
    const std::shared_ptr<CodeEditorTheme> &theme() const { return theme_; }
    // The grammars a syntax needs besides its own.
    std::vector<std::string> additionalDepends(const std::string &name) const;

    // --- Colouring.
    std::shared_ptr<CodeEditorView> editorView() const { return editorView_.lock(); }
    void setEditorView(std::weak_ptr<CodeEditorView> view) { editorView_ = std::move(view); }

    // Whole-text pass (main thread): unless a finished pass already
    // coloured the text and this one is not forced, waits on the
    // background queue for the running pass to end, then for the window
    // passes already queued, and colours the whole text.
    void fullSyntaxColor(bool force);
    // Window pass (any queue but the main one): colours a window around the
    // range; true when colours were handed to the main queue.
    bool changeTextColorInRange(NSRange range);
    // Queues a window pass on the default-priority queue (main thread); a
    // whole-text pass waits for the queued ones before it parses.
    void queueWindowPass(NSRange range);

    // The view tells every edit of its characters (main thread).
    void noteTextEdited() { ++textGeneration_; }

    bool fullSyntaxDone() const { return fullSyntaxDone_; }
    // A whole-text pass is parsing (its text copied, its colours not yet
    // handed over).
    bool fullSyntaxParsing() const { return fullSyntaxParsing_; }
    bool fullSyntaxInBackground() const { return fullSyntaxInBackground_; }
    bool cancelledSyntax() const { return cancelledSyntax_; }
    void setCancelledSyntax(bool on) { cancelledSyntax_ = on; }
    bool cancelledFullBackgroundSyntax() const { return cancelledFullBackgroundSyntax_; }
    void setCancelledFullBackgroundSyntax(bool on) { cancelledFullBackgroundSyntax_ = on; }
    // The window a pass asked for (L, N) parses in the text: whole lines
    // around (L - look-behind, N + look-behind) while they total at most 512
    // units, else that span while it is at most 512, else (L, N); empty when
    // the lines are.
    static NSRange windowForRange(const NSTextStorage &storage, NSRange range);
    // A whole-text pass's copy of the text, as the engine's bytes (half the
    // size of its units), taken a slice at a time on the main queue so that
    // no block of it grows with the text: the steps of the storage's sliced
    // copy, whose Progress it carries, with the engine's bytes as output.
    struct WholeTextCopy : SlicedTextCopy::Progress {
        std::string bytes;
    };
    // Copies at most `units` more of the text's units into the copy (main
    // queue); a copy whose text was edited since its last slice (its edit
    // count differs) starts again. True once the copy holds the whole text,
    // or the text up to its first NUL, which ends it for the engine.
    static bool copyWholeTextSlice(const NSTextStorage &storage, uint64_t generation, WholeTextCopy &copy,
                                   std::size_t units);
    // Window passes queued or running. A pass counts until it has let go of
    // what it holds (the manager, the syntax buffer and theme it colours
    // with), so once the count is 0 and the main queue has run the colours
    // it handed over, no pass keeps the editor engine's objects alive.
    int pendingWindowPasses() const { return static_cast<int>(windowPasses_.count()); }
    // Window passes whose colours have been laid on the text (counted on the
    // main thread as each one's colours land; for waits that end on that).
    uint64_t windowColoursApplied() const { return windowColoursApplied_; }
    // Whole-text passes queued or running (skipped ones included until they
    // have looked at the marks), each until it has let go of what it holds,
    // as the window passes.
    int pendingFullPasses() const { return static_cast<int>(fullPasses_.count()); }
    // Whole-text colour hand-overs whose slices are not all laid yet, and
    // the slices laid so far (main thread).
    int wholeTextSlicesPending() const { return wholeTextSlicesPending_; }
    uint64_t wholeTextSlicesApplied() const { return wholeTextSlicesApplied_; }

private:
    // What a pass works with, taken on the main thread when it is asked for.
    struct PassInputs {
        std::shared_ptr<SyntaxBuffer> buf;
        std::shared_ptr<CodeEditorTheme> theme;
    };
    bool colourWindow(NSRange range, const PassInputs &inputs);
    // A whole-text pass's colours being laid on the text, one slice per turn
    // of the main queue, each slice queuing the next when it is done.
    struct WholeTextSlices {
        std::shared_ptr<CodeEditorSyntax> syntax;
        std::weak_ptr<CodeEditorView> view;
        std::shared_ptr<const ColourRuns> runs;
        uint64_t generation = 0;
        std::size_t next = 0;     // the first run not laid yet
        std::size_t location = 0; // where it starts in the text
    };
    static void applyWholeTextSlice(const std::shared_ptr<WholeTextSlices> &slices);
    // The whole text's colours; true when they were handed to the main
    // queue (fullSyntaxDone is then set, and cleared again by a slice that
    // finds the text edited). The text is copied into `copy`, which the
    // caller lets go. A parse stopped by an edit calls endPass(false) before
    // it lets go of the syntax buffer.
    bool colourWholeText(const PassInputs &inputs, std::string &copy, const std::function<void(bool)> &endPass);

    std::weak_ptr<CodeEditorView> editorView_;
    std::atomic<bool> fullSyntaxDone_{false};
    std::atomic<bool> fullSyntaxInBackground_{false};
    std::atomic<bool> fullSyntaxParsing_{false};
    std::atomic<uint64_t> textGeneration_{0};
    std::atomic<uint64_t> windowColoursApplied_{0};
    std::atomic<bool> cancelledSyntax_{false};
    std::atomic<bool> cancelledFullBackgroundSyntax_{false};
    platform::dispatch::WorkCount windowPasses_;
    platform::dispatch::WorkCount fullPasses_;
    std::atomic<int> wholeTextSlicesPending_{0};
    std::atomic<uint64_t> wholeTextSlicesApplied_{0};

    std::vector<std::string> syntaxFileNames_;
    std::optional<std::string> syntaxName_;
    std::shared_ptr<SyntaxBuffer> buf_;
    std::shared_ptr<CodeEditorTheme> theme_;
    std::vector<std::pair<std::string, std::vector<std::string>>> additionalDepends_;
    std::vector<std::pair<std::string, std::vector<std::string>>> extDict_;
};
