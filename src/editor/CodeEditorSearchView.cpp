#include "editor/CodeEditorSearchView.h"

#include "editor/CodeEditorView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIImage.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cctype>
#include <optional>

namespace dispatch = platform::dispatch;

namespace {

// Asked by the matcher while it runs: false stops the match.
UBool U_CALLCONV keepMatching(const void *context, int32_t)
{
    return !static_cast<const std::atomic<bool> *>(context)->load();
}

} // namespace

std::optional<NSRange> CodeEditorSearchView::rangeAfterEdit(NSRange range, NSRange editedRange, long delta)
{
    const std::size_t L = editedRange.location;
    // The end of the edited range as it stood before the edit.
    const long oldEnd = static_cast<long>(NSMaxRange(editedRange)) - delta;
    if (static_cast<long>(range.location) >= oldEnd)
        return NSMakeRange(static_cast<std::size_t>(static_cast<long>(range.location) + delta), range.length);
    if (NSMaxRange(range) <= L) return range;
    return std::nullopt; // its characters changed
}

namespace {

// Marks being taken off the whole text and then put on the hits, a slice
// per turn; owned by the editor, so a newer job or the editor's end stops it.
// An edit between slices moves what is still to do with the text: old marks
// are looked for again from the edit on (an edit before the point reached
// brings later marks behind it), and hits not yet marked move with the
// characters they were found on, or are dropped when those changed.
struct FindMarking : FindMarkingWork {
    std::weak_ptr<NSTextStorage> storage;
    std::weak_ptr<CodeEditorSearchView> bar; // for the current hit, which keeps its own colour
    struct Hit {
        NSRange range;
        std::size_t index; // in the find's results
    };
    std::vector<Hit> hits;
    UIColor colour, currentColour;
    std::size_t clearedTo = 0; // no old mark before this
    bool cleared = false;
    std::size_t next = 0; // the next hit to mark

    void textEdited(NSRange editedRange, long delta) override
    {
        clearedTo = std::min(clearedTo, editedRange.location);
        // The find's results follow the edit too; the hits still to mark
        // take their new places in them.
        auto shown = bar.lock();
        const std::vector<long> moved = shown ? shown->followEdit(editedRange, delta) : std::vector<long>{};
        std::size_t kept = next;
        for (std::size_t i = next; i < hits.size(); ++i) {
            Hit hit = hits[i];
            auto range = CodeEditorSearchView::rangeAfterEdit(hit.range, editedRange, delta);
            if (!range) continue;
            hit.range = *range;
            if (hit.index < moved.size()) hit.index = static_cast<std::size_t>(moved[hit.index]);
            hits[kept++] = hit;
        }
        hits.resize(kept);
    }

    static void runSlice(const std::weak_ptr<FindMarking> &weak)
    {
        auto job = weak.lock();
        if (!job) return;
        auto storage = job->storage.lock();
        if (!storage) return;
        std::size_t budget = CodeEditorSearchView::kMarksPerSlice;
        storage->beginEditing();
        while (!job->cleared && budget > 0) {
            const NSRange old = storage->nextRangeWithBackgroundColor(job->clearedTo);
            if (old.location == NSNotFound) {
                job->cleared = true;
                break;
            }
            storage->removeAttribute(NSAttribute::BackgroundColor, old);
            job->clearedTo = NSMaxRange(old);
            --budget;
        }
        if (job->cleared) {
            auto bar = job->bar.lock();
            const long current = bar ? bar->currentSearchResultIndex() : -1;
            for (; job->next < job->hits.size() && budget > 0; ++job->next, --budget) {
                const Hit &hit = job->hits[job->next];
                // A hit past the end of a text edited since the search is skipped.
                if (NSMaxRange(hit.range) > storage->length()) continue;
                storage->addAttribute(NSAttribute::BackgroundColor,
                                      static_cast<long>(hit.index) == current ? job->currentColour : job->colour,
                                      hit.range);
            }
        }
        storage->endEditing();
        if (!job->cleared || job->next < job->hits.size()) dispatch::nextSlice([weak] { runSlice(weak); });
    }
};

} // namespace

std::shared_ptr<CodeEditorSearchView> CodeEditorSearchView::make(CGRect frame)
{
    auto bar = std::make_shared<CodeEditorSearchView>(Key{}, frame);
    bar->loadCodeSearchBar();
    return bar;
}

CodeEditorSearchView::CodeEditorSearchView(Key, CGRect frame) : UIView(frame)
{
    setBackgroundColor(UIColor::whiteColor());
}

void CodeEditorSearchView::loadCodeSearchBar()
{
    CGFloat F = frame().size.width - 145;
    searchBar_ = UISearchBar::make(CGRectMake(5, 2, F, 40));
    searchBar_->setSearchBarStyle(UISearchBarStyle::Minimal);
    searchBar_->setDelegate(weakAs<UISearchBarDelegate>());
    addSubview(searchBar_);

    std::weak_ptr<CodeEditorSearchView> weak = weakAs<CodeEditorSearchView>();
    auto button = [&](CGFloat x, const char *image, const char *title, void (CodeEditorSearchView::*clicked)()) {
        auto b = UIButton::buttonWithType(UIButtonType::System);
        b->setFrame(CGRectMake(x, 2, 40, 40));
        if (image) b->setImageForState(UIImage::imageNamed(image), UIControlStateNormal);
        if (title) b->setTitleForState(title, UIControlStateNormal);
        b->addTarget([weak, clicked](UIControl &) { if (auto self = weak.lock()) ((*self).*clicked)(); },
                     UIControlEventTouchUpInside);
        addSubview(b);
        return b;
    };
    previousButton_ = button(F + 10, "search_previous", nullptr, &CodeEditorSearchView::previousButtonClicked);
    nextButton_ = button(F + 55, "search_next", nullptr, &CodeEditorSearchView::nextButtonClicked);
    button(F + 100, nullptr, "Done", &CodeEditorSearchView::doneButtonClicked);

    if (searchBar_->canBecomeFirstResponder()) searchBar_->becomeFirstResponder();
}

CodeEditorSearchView::~CodeEditorSearchView()
{
    if (textCopy_) textCopy_->cancel();
}

bool CodeEditorSearchView::isEmptyString(const std::string &text)
{
    for (unsigned char c : text)
        if (!std::isspace(c)) return false;
    return true;
}

// --- Typing

void CodeEditorSearchView::searchBarTextDidBeginEditing(UISearchBar &)
{
    if (auto b = previousButton()) b->setEnabled(false);
    if (auto b = nextButton()) b->setEnabled(false);
}

void CodeEditorSearchView::searchBarTextDidChange(UISearchBar &searchBar, const std::string &)
{
    searchKeyword_ = searchBar.text();
    std::string keyword = searchKeyword_;
    std::weak_ptr<CodeEditorSearchView> weak = weakAs<CodeEditorSearchView>();
    dispatch::after(dispatch::main(), 0.5, [weak, keyword] {
        if (auto self = weak.lock()) self->searchAndHighlightResultsWithKeyword(keyword);
    });
}

void CodeEditorSearchView::searchBarSearchButtonClicked(UISearchBar &searchBar)
{
    searchKeyword_ = searchBar.text();
    searchAndHighlightResultsWithKeyword(searchKeyword_);
    searchBar.resignFirstResponder();
}

void CodeEditorSearchView::searchAndHighlightResultsWithKeyword(const std::string &keyword)
{
    if (abortSearch_ || keyword != searchKeyword_) return;
    if (auto b = previousButton()) b->setEnabled(true);
    if (auto b = nextButton()) b->setEnabled(true);
    currentIndex_ = -1;
    searchResults_.clear();
    auto editor = codeEditorView();
    if (isEmptyString(keyword)) {
        remark({});
        return;
    }
    if (!editor) return;
    // The text is copied a slice per turn of the main queue (a long text's
    // copy is no one long block) and searched on a worker once whole. A
    // newer search drops the copy of an older one.
    if (textCopy_) textCopy_->cancel();
    std::weak_ptr<CodeEditorSearchView> weak = weakAs<CodeEditorSearchView>();
    textCopy_ = SlicedTextCopy::start(editor->textStorage(), [weak, keyword](std::u16string text, uint64_t) {
        auto self = weak.lock();
        if (!self || self->abortSearch_ || keyword != self->searchKeyword_) return;
        self->searchCopiedText(std::move(text), keyword);
    });
}

void CodeEditorSearchView::searchCopiedText(std::u16string text, const std::string &keyword)
{
    auto self = sharedAs<CodeEditorSearchView>();
    dispatch::async(dispatch::global(dispatch::Priority::Default), searches_.counted([self, text = std::move(text), keyword] {
        auto results = self->searchInText(text, keyword);
        std::vector<NSRange> hits;
        hits.reserve(results.size());
        for (auto &hit : results) hits.push_back(hit.range);
        dispatch::sync(dispatch::main(), [&] {
            // A search for a text the field no longer holds is dropped: a
            // slow older one must not replace what a newer one found.
            if (self->abortSearch_ || keyword != self->searchKeyword_) return;
            self->searchResults_ = std::move(results);
            self->remark(std::move(hits));
        });
    }));
}

void CodeEditorSearchView::remark(std::vector<NSRange> hits)
{
    auto editor = codeEditorView();
    if (!editor) return;
    auto job = std::make_shared<FindMarking>();
    job->storage = editor->textStorage();
    job->bar = weakAs<CodeEditorSearchView>();
    job->hits.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) job->hits.push_back({hits[i], i});
    job->colour = searchResultsColor_;
    job->currentColour = highlightedColor_;
    editor->setFindMarking(job);
    // The first slice at once: a few marks show with the command that found them.
    FindMarking::runSlice(job);
}

std::vector<long> CodeEditorSearchView::followEdit(NSRange editedRange, long delta)
{
    std::vector<long> moved(searchResults_.size(), -1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < searchResults_.size(); ++i) {
        auto range = rangeAfterEdit(searchResults_[i].range, editedRange, delta);
        if (!range) continue;
        searchResults_[i].range = *range;
        moved[i] = static_cast<long>(kept);
        if (kept != i) searchResults_[kept] = std::move(searchResults_[i]);
        ++kept;
    }
    searchResults_.resize(kept);
    if (currentIndex_ >= 0) currentIndex_ = static_cast<int>(moved[static_cast<std::size_t>(currentIndex_)]);
    return moved;
}

std::vector<CESearchResult> CodeEditorSearchView::searchInText(const std::u16string &text, const std::string &key) const
{
    std::vector<CESearchResult> hits;
    if (text.empty()) return hits;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(key);
    icu::RegexMatcher matcher(pattern, UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status)) return hits; // not a valid pattern: nothing found
    icu::UnicodeString subject(false, reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size()));
    matcher.reset(subject);
    matcher.setMatchCallback(keepMatching, &abortSearch_, status);
    auto length = static_cast<int64_t>(text.size());
    int64_t B = 0;
    while (!abortSearch_) {
        // The rest of the text, with its start as the start for ^ and \A.
        matcher.region(B, length, status);
        matcher.useAnchoringBounds(true);
        if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status)) break;
        int64_t start = matcher.start64(status), end = matcher.end64(status);
        if (U_FAILURE(status) || end == start) break;
        hits.push_back({key, NSMakeRange(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))});
        B = end;
        if (B >= length) break;
    }
    return hits;
}

// --- Stepping

void CodeEditorSearchView::previousButtonClicked() { step(-1); }
void CodeEditorSearchView::nextButtonClicked() { step(+1); }

void CodeEditorSearchView::step(int direction)
{
    if (searchResults_.empty()) return;
    searchBar_->resignFirstResponder();
    auto editor = codeEditorView();
    if (editor) editor->resignFirstResponder();
    int count = static_cast<int>(searchResults_.size());
    auto mark = [&](int index, const UIColor &colour) {
        if (!editor) return;
        auto storage = editor->textStorage();
        NSRange r = searchResults_[static_cast<std::size_t>(index)].range;
        if (NSMaxRange(r) <= storage->length()) storage->addAttribute(NSAttribute::BackgroundColor, colour, r);
    };
    int I = 0;
    if (currentIndex_ >= 0) {
        mark(currentIndex_, searchResultsColor_);
        I = currentIndex_ + direction;
        if (I >= 0 && I < count) currentIndex_ = I;
    } else {
        currentIndex_ = 0;
    }
    if (auto b = previousButton()) b->setEnabled(I > 0);
    if (auto b = nextButton()) b->setEnabled(I >= 0 && I < count - 1);
    mark(currentIndex_, highlightedColor_);
    if (editor) editor->myScrollRangeToVisible(searchResults_[static_cast<std::size_t>(currentIndex_)].range);
    if (direction < 0 && previousAction_) previousAction_(*this);
    if (direction > 0 && nextAction_) nextAction_(*this);
}

// --- Done

void CodeEditorSearchView::doneButtonClicked()
{
    if (doneAction_) doneAction_(*this);
    dismissSearchViewWithAnimation(true);
}

void CodeEditorSearchView::dismissSearchViewWithAnimation(bool animated)
{
    abortSearch_ = true;
    if (textCopy_) textCopy_->cancel();
    searchBar_->resignFirstResponder();
    remark({});
    if (!animated) {
        removeFromSuperview();
        return;
    }
    auto self = sharedAs<CodeEditorSearchView>();
    UIView::animateWithDurationAnimationsCompletion(
        0.25,
        [self] {
            CGRect f = self->frame();
            f.origin.y = f.origin.y - f.size.height - 20;
            self->setFrame(f);
        },
        [self](bool) { self->removeFromSuperview(); });
}
