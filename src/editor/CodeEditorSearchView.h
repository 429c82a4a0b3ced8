// CodeEditorSearchView: the code editor's find bar, a strip with a search
// field, previous and next buttons and "Done". Half a second after the last
// keystroke it searches a copy of the editor's text (taken a slice per turn
// of the main queue) for the typed pattern (a regular expression, letter
// case ignored) on the default-priority queue, marks every hit yellow,
// steps through them marking the current one orange and scrolling it into
// view, and clears every mark when it goes away. Marks are taken off and put
// on a slice of them per turn of the main queue (old marks found by the
// storage's index of marked runs), so neither costs the text nor, in one
// block, the hits; an edit meanwhile moves what is still to do with the
// text, so no mark is left behind and none lands off its hit.
//
// Going away sets abortSearch, which also stops a match in progress (the
// matcher asks it while it runs), so a runaway pattern stops working when
// the bar is dismissed. Make it with CodeEditorSearchView::make. Main
// thread only, but for the search itself, which reads only its copy of the
// text and abortSearch.
#pragma once

#include "platform/dispatch/WorkCount.h"
#include "platform/uikit/SlicedTextCopy.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UIView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CodeEditorView;

struct CESearchResult {
    std::string searchKey;
    NSRange range{}; // UTF-16 units of the editor's text
};

class CodeEditorSearchView : public UIView, public UISearchBarDelegate {
    struct Key {};

public:
    using Action = std::function<void(CodeEditorSearchView &)>;

    static std::shared_ptr<CodeEditorSearchView> make(CGRect frame);
    CodeEditorSearchView(Key, CGRect frame);
    // Drops a copy of the text still being taken for a search.
    ~CodeEditorSearchView() override;

    std::shared_ptr<CodeEditorView> codeEditorView() const { return codeEditorView_.lock(); }
    void setCodeEditorView(std::weak_ptr<CodeEditorView> view) { codeEditorView_ = std::move(view); }
    void setPreviousButtonAction(Action action) { previousAction_ = std::move(action); }
    void setNextButtonAction(Action action) { nextAction_ = std::move(action); }
    void setDoneButtonAction(Action action) { doneAction_ = std::move(action); }

    // Ends editing, clears the marks and removes the bar (sliding up when
    // animated).
    void dismissSearchViewWithAnimation(bool animated);
    // The hits of a pattern in a text (see the search loop in the source).
    std::vector<CESearchResult> searchInText(const std::u16string &text, const std::string &key) const;
    static bool isEmptyString(const std::string &text);
    // Where a range of the text is after an edit (the edited range in the
    // new text and the change in length): moved with its characters, or
    // none when the edit changed them.
    static std::optional<NSRange> rangeAfterEdit(NSRange range, NSRange editedRange, long delta);
    // The editor's text was edited: the hits follow their characters, and
    // those the edit changed are dropped (the current one with them).
    // Answers each old hit's index now, or -1 for one dropped.
    std::vector<long> followEdit(NSRange editedRange, long delta);
    void searchAndHighlightResultsWithKeyword(const std::string &keyword);

    // --- Search-field delegate.
    void searchBarTextDidBeginEditing(UISearchBar &searchBar) override;
    void searchBarTextDidChange(UISearchBar &searchBar, const std::string &searchText) override;
    void searchBarSearchButtonClicked(UISearchBar &searchBar) override;

    // --- Button actions.
    void previousButtonClicked();
    void nextButtonClicked();
    void doneButtonClicked();

    bool abortSearch() const { return abortSearch_; }
    // Marks taken off or put on in one turn of the main queue.
    static constexpr std::size_t kMarksPerSlice = 1024;
    // True while a search copies the text or runs on its queue (until its
    // block there has let go of the bar and the copy it searched).
    bool searching() const { return searches_.count() > 0 || (textCopy_ && textCopy_->running()); }
    const std::string &searchKeyword() const { return searchKeyword_; }
    const std::vector<CESearchResult> &searchResults() const { return searchResults_; }
    // The index of the current hit, or -1.
    int currentSearchResultIndex() const { return currentIndex_; }
    const std::shared_ptr<UISearchBar> &searchBar() const { return searchBar_; }
    std::shared_ptr<UIButton> previousButton() const { return previousButton_.lock(); }
    std::shared_ptr<UIButton> nextButton() const { return nextButton_.lock(); }
    const UIColor &searchResultsColor() const { return searchResultsColor_; }
    const UIColor &highlightedColor() const { return highlightedColor_; }

private:
    void loadCodeSearchBar();
    void step(int direction);
    // Searches a whole copy of the editor's text on the default-priority
    // queue and marks the hits (main thread).
    void searchCopiedText(std::u16string text, const std::string &keyword);
    // Takes every mark off the editor's text, then marks the hits (their
    // ranges, in text order), in slices; replaces any marking under way.
    void remark(std::vector<NSRange> hits);

    std::atomic<bool> abortSearch_{false};
    platform::dispatch::WorkCount searches_; // searches running on their queue
    std::shared_ptr<SlicedTextCopy> textCopy_; // the text being copied for a search, a slice at a time
    std::weak_ptr<CodeEditorView> codeEditorView_;
    std::string searchKeyword_;
    std::vector<CESearchResult> searchResults_;
    int currentIndex_ = -1;
    std::weak_ptr<UIButton> previousButton_, nextButton_;
    std::shared_ptr<UISearchBar> searchBar_;
    UIColor searchResultsColor_ = UIColor::yellowColor();
    UIColor highlightedColor_ = UIColor::orangeColor();
    Action previousAction_, nextAction_, doneAction_;
};
