#include "editor/CodeEditorView.h"

#include "editor/CodeEditorKeyboardView.h"
#include "editor/CodeEditorSettings.h"
#include "editor/LineNumberTable.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKeyboard.h"
#include "util/ui/UIDeviceHardware.h"

#include <algorithm>
#include <any>
#include <limits>

namespace dispatch = platform::dispatch;

namespace {

bool rectContainsRect(CGRect outer, CGRect inner)
{
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

} // namespace

bool CodeEditorView::supported()
{
    // The stand-in always has its text stack; decided once all the same.
    static const bool hasTextStorage = [] { return std::make_shared<NSTextStorage>() != nullptr; }();
    return hasTextStorage;
}

std::shared_ptr<CodeEditorView> CodeEditorView::make(CGRect frame, const std::string &fileName)
{
    if (!supported()) return nullptr;
    auto storage = std::make_shared<NSTextStorage>();
    auto layoutManager = std::make_shared<NSLayoutManager>();
    storage->addLayoutManager(layoutManager);
    auto container = std::make_shared<NSTextContainer>(CGSizeMake(frame.size.width, kContainerHeight));
    layoutManager->addTextContainer(container);
    auto view = std::make_shared<CodeEditorView>(Key{}, frame, container, fileName);
    view->setUp();
    return view;
}

CodeEditorView::CodeEditorView(Key, CGRect frame, std::shared_ptr<NSTextContainer> container, std::string fileName)
    : UITextView(frame, std::move(container)), filename_(std::move(fileName))
{
}

void CodeEditorView::setUp()
{
    theme_ = std::make_shared<CodeEditorTheme>();
    syntax_ = std::make_shared<CodeEditorSyntax>(filename_, theme_);
    syntax_->setEditorView(weakAs<CodeEditorView>());
    settings_ = std::make_shared<CodeEditorSettings>();
    settings_->setEditor(weakAs<CodeEditorView>());
    autoSpaceForNewLine_ = true;
    std::weak_ptr<CodeEditorView> weak = weakAs<CodeEditorView>();
    platform::NotificationCenter::defaultCenter().addObserver(
        observerOwner_, UIKeyboardWillShowNotification, [weak](const platform::Notification &n) {
            if (auto self = weak.lock()) self->keyboardWillShow(n);
        });
    setScrollEnabled(true);
    setAutocapitalizationType(UITextAutocapitalizationType::None);
    setAutocorrectionType(UITextAutocorrectionType::No);
    setDelegate(weakAs<UITextViewDelegate>());
    layoutManager()->setDelegate(weakAs<NSLayoutManagerDelegate>());
    // A line-number column that waited for a long text's layout reloads on
    // the turn after the layout's last slice.
    layoutManager()->addLayoutObserver(observerOwner_, [weak] {
        auto self = weak.lock();
        if (!self || !self->lineNumberTable_ || !self->lineNumberTable_->waitingForLayout() ||
            !self->layoutManager()->layoutIsComplete())
            return;
        std::weak_ptr<LineNumberTable> weakTable = self->lineNumberTable_;
        dispatch::async(dispatch::main(), [weakTable] {
            if (auto table = weakTable.lock(); table && table->waitingForLayout()) table->reloadLineNumbers();
        });
    });
    textStorage()->setDelegate(weakAs<NSTextStorageDelegate>());
    lineNumberColumnWidth_ = 30;
    std::string themeName = platform::UserDefaults::standard().stringForKey(CODE_EDITOR_THEME_KEY);
    theme_->setThemeName(themeName.empty() ? "Default" : themeName);
    setBackgroundColor(theme_->backgroundColor());
}

CodeEditorView::~CodeEditorView()
{
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(observerOwner_);
    if (syntax_) {
        syntax_->setCancelledSyntax(true);
        syntax_->setCancelledFullBackgroundSyntax(true);
    }
}

// --- Text

bool CodeEditorView::hasLineTooLongToColour(std::u16string_view units)
{
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= units.size(); ++i) {
        bool end = i == units.size() || isLineTerminator(units[i]);
        if (!end) continue;
        if (i - lineStart > kLongestColouredLine) return true;
        // CR LF ends one line.
        if (i < units.size() && units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') ++i;
        lineStart = i + 1;
    }
    return false;
}

void CodeEditorView::setTextUnits(std::u16string units)
{
    const bool tooLong = hasLineTooLongToColour(units);
    setTextUnitsKnowingLongLines(std::move(units), tooLong);
}

void CodeEditorView::setTextUnitsKnowingLongLines(std::u16string units, bool hasLineTooLong)
{
    noColors_ = hasLineTooLong;
    UITextView::setTextUnits(std::move(units));
}

void CodeEditorView::reloadCodeText()
{
    // The whole text is coloured afresh where it stands. Taking a long text
    // out and setting it again would copy it and lay it all out anew in one
    // block of the main thread (and move the caret); only its colours change.
    // A pass asked for before would lay the old syntax's or theme's colours:
    // counted as an edit, its slices drop themselves.
    syntax_->noteTextEdited();
    if (noColors_) return;
    auto &storage = *textStorage();
    const std::size_t length = storage.length();
    if (length == 0) return;
    if (!syntax_->buf()) {
        // No grammar colours the text: it holds no colour but the theme's
        // (so few runs change), which a long text takes as a new text does.
        NSRange all{0, length};
        storage.beginEditing();
        storage.removeAttribute(NSAttribute::ForegroundColor, all);
        if (length > kImmediateColourLimit)
            storage.addAttribute(NSAttribute::ForegroundColor, theme_->foregroundColor(), all);
        storage.endEditing();
        return;
    }
    // The start at once, as for a new text (a window pass colours only what
    // its grammar names, so the old colours there go first); a long text's
    // rest by a forced whole-text pass, whose colours cover every character
    // and replace the old ones slice by slice.
    const NSRange start{0, std::min(length, kImmediateColourLimit)};
    storage.removeAttribute(NSAttribute::ForegroundColor, start);
    syntax_->queueWindowPass(start);
    if (length > kImmediateColourLimit) syntax_->fullSyntaxColor(true);
}

void CodeEditorView::changeTheme(const std::string &themeName)
{
    theme_->setThemeName(themeName);
    setBackgroundColor(theme_->backgroundColor());
    auto &defaults = platform::UserDefaults::standard();
    defaults.setString(CODE_EDITOR_THEME_KEY, themeName);
    defaults.synchronize();
    reloadCodeText();
}

void CodeEditorView::changeSyntax(const std::string &syntaxName)
{
    syntax_->setSyntaxName(syntaxName);
    reloadCodeText();
}

// --- Colouring

void CodeEditorView::textStorageDidProcessEditingRangeChangeInLength(NSTextStorage &textStorage, unsigned editedMask,
                                                                     NSRange editedRange, long delta)
{
    if (!(editedMask & NSTextStorageEditedCharacters)) return;
    if (findMarking_) findMarking_->textEdited(editedRange, delta);
    syntax_->noteTextEdited();
    if (lineNumberTable_) {
        // The column follows the edit on a later turn of the main queue,
        // once for all the edits made before it (a line can change without
        // the text's height, and so without a layout pass).
        lineNumberTable_->noteTextEdited();
        if (!lineNumberUpdateQueued_) {
            lineNumberUpdateQueued_ = true;
            std::weak_ptr<CodeEditorView> weak = weakAs<CodeEditorView>();
            dispatch::async(dispatch::main(), [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->lineNumberUpdateQueued_ = false;
                if (self->lineNumberTable_) self->lineNumberTable_->updateLineNumbers();
            });
        }
    }
    if (noColors_) return;
    std::size_t L = editedRange.location, N = editedRange.length;
    if (N <= kImmediateColourLimit) {
        syntax_->queueWindowPass(NSMakeRange(L, N));
        return;
    }
    syntax_->queueWindowPass(NSMakeRange(L, kImmediateColourLimit));
    if (N == textStorage.length()) {
        NSRange all{0, textStorage.length()};
        textStorage.removeAttribute(NSAttribute::ForegroundColor, all);
        textStorage.addAttribute(NSAttribute::ForegroundColor, theme_->foregroundColor(), all);
        syntax_->fullSyntaxColor(true);
    } else {
        syntax_->fullSyntaxColor(false);
    }
}

void CodeEditorView::scheduleFullSyntaxColor()
{
    if (noColors_ || scheduleFullSyntaxColorScheduled_) return;
    scheduleFullSyntaxColorScheduled_ = true;
    std::weak_ptr<CodeEditorView> weak = weakAs<CodeEditorView>();
    dispatch::after(dispatch::main(), 1.0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->syntax_->fullSyntaxColor(false);
        self->scheduleFullSyntaxColorScheduled_ = false;
    });
}

// --- Typing

bool CodeEditorView::textViewShouldChangeTextInRangeReplacementText(UITextView &, NSRange range, const std::string &text)
{
    syntax_->setCancelledFullBackgroundSyntax(true);
    bool newline = text == "\n";
    if (newline) {
        disableContentOffset_ = true;
        double freeze = UIDeviceHardware().isSlowDevice() ? 1.0 : 0.5;
        std::weak_ptr<CodeEditorView> weak = weakAs<CodeEditorView>();
        dispatch::after(dispatch::main(), freeze, [weak] {
            if (auto self = weak.lock()) self->disableContentOffset_ = false;
        });
    }
    if (autoSpaceForNewLine_ && newline) {
        // The run of tabs, vertical bars and spaces that starts the line
        // where the edit begins (its start from the layout's index of lines:
        // a long line is not walked back over).
        auto &storage = *textStorage();
        const std::size_t at = std::min(range.location, storage.length());
        std::u16string indent;
        for (std::size_t i = layoutManager()->startOfTextLineForCharacterAtIndex(at); i < storage.length(); ++i) {
            char16_t c = storage.characterAtIndex(i);
            if (c != u'\t' && c != u'|' && c != u' ') break;
            indent.push_back(c);
        }
        replaceRangeWithText(range, "\n" + platform::utf8FromUTF16(indent));
        return false;
    }
    return true;
}

void CodeEditorView::textViewDidChange(UITextView &) { scheduleFullSyntaxColor(); }

bool CodeEditorView::textViewShouldBeginEditing(UITextView &)
{
    if (!keyRow_) {
        keyRow_ = keyboardAccessoryView();
        keyRow_->setEditorView(weakAs<CodeEditorView>());
        setInputAccessoryView(keyRow_);
    }
    return true;
}

void CodeEditorView::textViewDidBeginEditing(UITextView &)
{
    std::weak_ptr<CodeEditorView> weak = weakAs<CodeEditorView>();
    dispatch::async(dispatch::main(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        CGFloat toolbar = 0;
        if (auto nav = self->navigationController_.lock())
            if (nav->toolbar()) toolbar = nav->toolbar()->frame().size.height;
        CGFloat B = self->keyboardHeight_ - toolbar;
        UIEdgeInsets insets{0, 0, B, 0};
        self->setContentInset(insets);
        self->setScrollIndicatorInsets(insets);
        CGPoint caret = self->cursorPosition();
        if (caret.y - self->contentOffset().y >= self->frame().size.height - self->keyboardHeight_) {
            UIView::animateWithDurationAnimations(0.4, [&] {
                CGPoint offset = self->contentOffset();
                self->setContentOffset(CGPointMake(offset.x, offset.y + B));
            });
        }
    });
}

void CodeEditorView::textViewDidEndEditing(UITextView &)
{
    std::weak_ptr<CodeEditorView> weak = weakAs<CodeEditorView>();
    dispatch::async(dispatch::main(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->scheduleFullSyntaxColor();
        if (self->showLineNumber_ && self->lineNumberTable_) self->lineNumberTable_->updateLineNumbers();
        UIView::animateWithDurationAnimations(0.4, [&] {
            self->setContentInset(UIEdgeInsets{});
            self->setScrollIndicatorInsets(UIEdgeInsets{});
        });
    });
}

bool CodeEditorView::layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(NSLayoutManager &, std::size_t charIndex)
{
    auto &storage = *textStorage();
    return !(charIndex < storage.length() && storage.characterAtIndex(charIndex) == u'*');
}

void CodeEditorView::keyboardWillShow(const platform::Notification &notification)
{
    auto it = notification.userInfo.find(UIKeyboardFrameEndUserInfoKey);
    if (it == notification.userInfo.end()) return;
    const CGRect *frame = std::any_cast<CGRect>(&it->second);
    if (!frame) return;
    keyboardHeight_ = frame->size.height;
    int orientation = currentOrientation();
    if (std::floor(NSFoundationVersionNumber()) <= 1047.25 && (orientation == 3 || orientation == 4))
        keyboardHeight_ = frame->size.width;
}

// --- Scrolling

void CodeEditorView::setContentOffset(CGPoint offset)
{
    if (disableContentOffset_) return;
    UITextView::setContentOffset(offset);
}

void CodeEditorView::setContentOffsetAnimated(CGPoint offset, bool animated)
{
    if (disableContentOffset_) return;
    UITextView::setContentOffsetAnimated(offset, animated);
}

void CodeEditorView::myScrollRangeToVisible(NSRange range)
{
    CGRect rect = firstRectForRange(range);
    // The stand-in's bounds keep their origin at 0: the visible rectangle is
    // the bounds moved to the content offset.
    CGRect visible = bounds();
    visible.origin = contentOffset();
    if (rectContainsRect(visible, rect)) return;
    CGFloat y = rect.origin.y - bounds().size.height / 2;
    y = std::min(std::max<CGFloat>(y, 0), contentSize().height);
    setContentOffsetAnimated(CGPointMake(contentOffset().x, y), true);
}

CGPoint CodeEditorView::cursorPosition() const { return caretRectForPosition(selectedRange().location).origin; }

int CodeEditorView::currentOrientation() const
{
    int device = static_cast<int>(UIDevice::currentDevice().orientation());
    if (device >= 1 && device <= 4) return device;
    return static_cast<int>(UIApplication::sharedApplication().statusBarOrientation());
}

// --- Key row and line numbers

std::shared_ptr<CodeEditorKeyboardView> CodeEditorView::keyboardAccessoryView()
{
    auto row = std::make_shared<CodeEditorKeyboardView>(CGRectZero);
    row->layoutSubviews();
    return row;
}

void CodeEditorView::setShowLineNumber(bool on)
{
    if (on == showLineNumber_) return;
    showLineNumber_ = on;
    // A change shows at the next layout pass, asked for here: nothing else
    // (a new content size) need come first.
    setNeedsLayoutPass();
}

void CodeEditorView::layoutSubviews()
{
    UITextView::layoutSubviews();
    if (auto accessory = inputAccessoryView()) accessory->layoutSubviews();
    showLineNumber(showLineNumber_);
}

void CodeEditorView::showLineNumber(bool show)
{
    auto container = textContainer();
    if (show) {
        CGSize content = contentSize();
        CGRect columnFrame = CGRectMake(0, 0, lineNumberColumnWidth_, content.height);
        if (lineNumberTable_) {
            auto table = lineNumberTable_->tableView();
            if (table->frame().size.height != content.height || table->frame().size.width != lineNumberColumnWidth_) {
                table->setFrame(columnFrame);
                std::weak_ptr<LineNumberTable> weakTable = lineNumberTable_;
                dispatch::async(dispatch::main(), [weakTable] {
                    if (auto t = weakTable.lock()) t->updateLineNumbers();
                });
            }
        }
        if (container->exclusionPaths().empty()) {
            // The column runs the whole text's height, however tall: rows
            // past a shorter exclusion would lay text under the numbers, and
            // an edit that moves lines across its bottom would lay the whole
            // text out again.
            container->setExclusionPaths({CGRectMake(0, 0, lineNumberColumnWidth_ + container->lineFragmentPadding(),
                                                     std::numeric_limits<CGFloat>::max())});
            lineNumberTable_ = std::make_shared<LineNumberTable>(UITableViewStyle::Plain);
            auto table = lineNumberTable_->tableView();
            table->setFrame(CGRectMake(0, 0, lineNumberColumnWidth_, contentSize().height));
            lineNumberTable_->setCodeView(weakAs<CodeEditorView>());
            addSubview(table);
            lineNumberTable_->viewWillAppear(false);
            lineNumberTable_->reloadLineNumbers();
        }
    } else if (!container->exclusionPaths().empty()) {
        container->setExclusionPaths({});
        if (lineNumberTable_) lineNumberTable_->tableView()->removeFromSuperview();
        lineNumberTable_.reset();
    }
}
