/*
 * Lays out the row of extra keys, follows one finger over it and turns the choice into a text
 * edit, a caret move or an editor action. Layout builds the key caps once for portrait and once
 * for landscape and shows the set that fits. A touch finds its cap by frame; a special key acts at
 * once, a character key opens a pop-up. From then on the label colours hold the state: moves
 * recolour the nearest label, and lifting reads back the white one and hands its text to
 * applyChoice. The pop-up is found by tag, so only one may be open.
 */
#include "editor/CodeEditorKeyboardView.h"

#include "editor/CodeEditorView.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <limits>

namespace {

// The sizes and colours of the row on one kind of device.
struct RowMetrics {
    // Includes topMargin: a key cap is 40 - 2 = 38 points high on the phone, 60 - 5 = 55 on the
    // iPad.
    CGFloat rowHeight;
    // Counts the two special keys at the end, so the phone has 7 character keys and the iPad 9.
    // This number less two must not exceed the rows in characterKeys().
    int keys;
    // Tag of the leftmost key; a character key's tag less this is its row in characterKeys().
    int firstTag;
    CGFloat sideMargin, gap, topMargin;
    double fontSize, cornerRadius, textInset, faceGrey;
    UIColor background;
    CGFloat choiceSize, choiceSpacing;
    double popupFontSize;
};

const RowMetrics &metrics()
{
    // The values are matched to the fields by position, so a field moved or added above must be
    // moved or added in both lists.
    static const RowMetrics phone{40, 9, -10000, 4, 6, 2, 10, 4, 3, 0.984,
                                  UIColor::colorWithRedGreenBlueAlpha(0.823, 0.831, 0.858, 1), 30, 5, 16};
    static const RowMetrics pad{60, 11, -20000, 7, 13, 5, 14, 6, 5, 0.996,
                                UIColor::colorWithRedGreenBlueAlpha(0.835, 0.850, 0.874, 1), 50, 8, 20};
    return isPadIdiom() ? pad : phone;
}

// The texts of the character keys, by their place in the row, in the order
// top-left, top-right, centre, bottom-left, bottom-right.
const std::vector<std::vector<std::string>> &characterKeys()
{
    // The phone's 7 character keys use only the first seven rows; the last two show on the iPad
    // alone. The first row's arrows double as commands: applyChoice compares against these exact
    // strings, so a change here needs the same change there.
    static const std::vector<std::vector<std::string>> keys = {
        {"\u21E5", "\u21E4", "<?", "\u21E0", "\u21E2"},
        {"(", ")", "$", "[", "]"},
        {"{", "}", "%", "<", ">"},
        {"\\", "/", "|", "\"", "'"},
        {"-", "+", "=", "*", "`"},
        {"!", "?", "#", "@", "&"},
        {"_", ":", ";", ",", "."},
        {"/*", "*/", "//", "<!--", "-->"},
        {"~", "^", "|", "$", "\u20AC"},
    };
    return keys;
}

const UIColor kHighlight = UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1);

// Any value other than the two portrait ones counts as landscape.
bool isPortrait(UIInterfaceOrientation o) { return o == UIInterfaceOrientation::Portrait || o == UIInterfaceOrientation::PortraitUpsideDown; }

bool isLineBreak(const NSTextStorage &storage, std::size_t index)
{
    // Past the end there is no character, and so no line break.
    if (index >= storage.length()) return false;
    char16_t c = storage.characterAtIndex(index);
    return c == u'\r' || c == u'\n';
}

} // namespace

// --- ComponentButton

ComponentButton::ComponentButton(CGRect frame, std::vector<std::string> buttonTexts)
    : UIView(frame), subButtonTexts_(std::move(buttonTexts))
{
    // The caps take no touches themselves, so a touch on one reaches the row, which looks up the
    // key by its frame.
    setUserInteractionEnabled(false);
    setBackgroundColor(UIColor::clearColor());
}

void ComponentButton::drawRect(CGRect)
{
    auto *context = UIGraphicsGetCurrentContext();
    if (!context) return;
    auto &m = metrics();
    CGFloat W = bounds().size.width, H = bounds().size.height;
    // The face drawn next stops one point short of the bottom, so of this grey strip only a thin
    // lower edge stays visible.
    context->fillRoundedRect(CGRectMake(0, H - 20, W, 20), m.cornerRadius, UIColor::grayColor());
    context->fillRoundedRect(CGRectMake(0, 0, W, H - 1), m.cornerRadius,
                             UIColor::colorWithRedGreenBlueAlpha(m.faceGrey, m.faceGrey, m.faceGrey, 1));
    if (isSpecialKey()) {
        const std::string &name = subButtonTexts_.front();
        std::string image;
        if (name == SPECIAL_KEY_SAVE_KEYBOARD) image = "keyboard_save";
        else if (name == SPECIAL_KEY_SEARCH_KEYBOARD && isPadIdiom()) image = "keyboard_search";
        else if (name == SPECIAL_KEY_HIDE_KEYBOARD && !isPadIdiom()) image = "keyboard_dismiss";
        if (!image.empty()) context->drawImageInRect(UIImage::imageNamed(image), CGRectMake((W - 25) / 2, (H - 25) / 2, 25, 25));
        // A special key has a single text, so it must not reach the drawing below, which reads
        // texts 0 to 4.
        return;
    }
    UIFont font = UIFont::systemFontOfSize(m.fontSize);
    double inset = m.textInset;
    double textHeight = font.lineHeight();
    auto width = [&](std::size_t i) { return font.widthOfText(subButtonTexts_[i]); };
    UIColor black = UIColor::blackColor();
    context->drawTextAtPoint(subButtonTexts_[0], CGPointMake(inset, inset), font, black);
    context->drawTextAtPoint(subButtonTexts_[1], CGPointMake(W - inset - width(1), inset), font, black);
    context->drawTextAtPoint(subButtonTexts_[2], CGPointMake(W / 2 - width(2) / 2, (H - 1) / 2 - textHeight / 2), font, black);
    context->drawTextAtPoint(subButtonTexts_[3], CGPointMake(inset, H - 1 - inset - textHeight), font, black);
    context->drawTextAtPoint(subButtonTexts_[4], CGPointMake(W - inset - width(4), H - 1 - inset - textHeight), font, black);
}

// --- CodeEditorKeyboardView

CodeEditorKeyboardView::CodeEditorKeyboardView(CGRect) : UIView(CGRectMake(0, 0, screenWidth(), metrics().rowHeight))
{
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

// Chooses by orientation between the shorter and the longer side, so the result is the same
// whether or not the screen's bounds turn with the device.
CGFloat CodeEditorKeyboardView::screenWidth()
{
    CGRect b = UIScreen::mainScreen().bounds();
    CGFloat shorter = std::min(b.size.width, b.size.height), longer = std::max(b.size.width, b.size.height);
    return isPortrait(UIApplication::sharedApplication().statusBarOrientation()) ? shorter : longer;
}

void CodeEditorKeyboardView::layoutSubviews()
{
    int orientation = static_cast<int>(UIApplication::sharedApplication().statusBarOrientation());
    if (!buttons_.empty() && orientation == currentOrientation_) return;
    // Iterates over a copy, since each removal changes the view's own list. The removal also takes
    // away an open pop-up, which is a subview like the keys.
    auto copy = subviews();
    for (auto &v : copy) v->removeFromSuperview();
    setupButtons();
    currentOrientation_ = orientation;
}

void CodeEditorKeyboardView::setupButtons()
{
    auto &m = metrics();
    bool portrait = isPortrait(UIApplication::sharedApplication().statusBarOrientation());
    auto &set = portrait ? portraitKeyButtons_ : landscapeKeyButtons_;
    // Each set is made on its first use, with the screen width of that moment, and reused whenever
    // the orientation comes back.
    if (set.empty()) set = buttonsWithNumberStartTag(m.keys, m.firstTag);
    buttons_ = set;
    auto background = std::make_shared<UIView>(bounds());
    background->setBackgroundColor(m.background);
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    // Added before the keys so that it lies behind them.
    addSubview(background);
    for (auto &button : buttons_) addSubview(button);
}

std::vector<std::shared_ptr<ComponentButton>> CodeEditorKeyboardView::buttonsWithNumberStartTag(int count, int startTag)
{
    auto &m = metrics();
    CGFloat S = screenWidth();
    // Shares out what the margins and gaps leave. On a 320-point phone that is (320 - 8 - 48) / 9
    // = 29.33 points a key, and the last key ends at 316, one side margin short of the edge.
    CGFloat K = (S - 2 * m.sideMargin - (count - 1) * m.gap) / count;
    CGFloat height = m.rowHeight - m.topMargin;
    bool pad = isPadIdiom();
    std::vector<std::shared_ptr<ComponentButton>> out;
    for (int i = 0; i < count; ++i) {
        int tag = startTag + i;
        // The last two places lose their running tag to a special key: save then hide on the
        // phone, search then save on the iPad.
        if (i == count - 1) tag = pad ? kKeyTagSave : kKeyTagHide;
        else if (i == count - 2) tag = pad ? kKeyTagSearch : kKeyTagSave;
        CGRect frame = CGRectMake(m.sideMargin + i * (K + m.gap), m.topMargin, K, height);
        out.push_back(buttonViewWithFrameTag(frame, tag));
    }
    return out;
}

std::shared_ptr<ComponentButton> CodeEditorKeyboardView::buttonViewWithFrameTag(CGRect frame, int tag)
{
    std::vector<std::string> texts;
    if (tag == kKeyTagHide) texts = {SPECIAL_KEY_HIDE_KEYBOARD};
    else if (tag == kKeyTagSave) texts = {SPECIAL_KEY_SAVE_KEYBOARD};
    else if (tag == kKeyTagSearch) texts = {SPECIAL_KEY_SEARCH_KEYBOARD};
    else {
        // On the phone, tag -9999 gives -9999 + 10000 = 1, the round brackets' key. A tag outside
        // the table makes at() throw.
        int index = tag - metrics().firstTag;
        texts = characterKeys().at(static_cast<std::size_t>(index));
    }
    auto button = std::make_shared<ComponentButton>(frame, std::move(texts));
    button->setTag(tag);
    button->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
    return button;
}

// --- Touches

void CodeEditorKeyboardView::touchesBeganWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (touches.size() != 1) return UIView::touchesBeganWithEvent(touches, event);
    CGPoint p = touches.front()->locationInView(this);
    std::shared_ptr<ComponentButton> key;
    for (auto &button : buttons_)
        if (CGRectContainsPoint(button->frame(), p)) {
            key = button;
            break;
        }
    // The finger came down in a gap or margin between keys.
    if (!key) return;
    auto editor = editorView();
    switch (key->tag()) {
    case kKeyTagHide:
        if (editor) editor->resignFirstResponder();
        return;
    case kKeyTagSave:
        if (editor && editor->saveAction()) editor->saveAction()();
        return;
    case kKeyTagSearch:
        if (editor && editor->searchAction()) editor->searchAction()();
        return;
    // Special keys have acted by now, on touch down; a character key waits for the finger to lift.
    default: addPopHintViewForButton(key);
    }
}

void CodeEditorKeyboardView::touchesMovedWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (touches.size() != 1) return UIView::touchesMovedWithEvent(touches, event);
    if (popup()) highlightNearest(touches.front()->locationInView(nullptr));
}

void CodeEditorKeyboardView::touchesEndedWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (touches.size() != 1) return UIView::touchesEndedWithEvent(touches, event);
    auto pop = popup();
    if (!pop) return;
    std::string choice;
    bool chosen = false;
    // White text marks the highlighted label. The text is copied out before the pop-up is removed.
    for (int i = 0; i < 5; ++i) {
        auto label = std::dynamic_pointer_cast<UILabel>(pop->viewWithTag(kKeyFirstChoiceTag - i));
        if (label && label->textColor() == UIColor::whiteColor()) {
            choice = label->text();
            chosen = true;
            break;
        }
    }
    removePopup();
    auto editor = editorView();
    if (chosen && editor) applyChoice(*editor, choice);
}

// Closes the pop-up without applying a choice. Lifting the finger, however far away, applies the
// highlighted one.
void CodeEditorKeyboardView::touchesCancelledWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (touches.size() != 1) return UIView::touchesCancelledWithEvent(touches, event);
    removePopup();
}

void CodeEditorKeyboardView::removePopup()
{
    if (auto pop = popup()) pop->removeFromSuperview();
}

void CodeEditorKeyboardView::addPopHintViewForButton(const std::shared_ptr<ComponentButton> &button)
{
    removePopup();
    auto &m = metrics();
    CGFloat C = m.choiceSize, P = m.choiceSpacing;
    // Five squares with a space before, between and after them: 5 * 30 + 6 * 5 = 180 by 40 points
    // on the phone.
    CGFloat width = 5 * C + 6 * P, height = C + 2 * P;
    CGFloat x = CGRectGetMidX(button->frame()) - width / 2;
    // Comes to minus the height (-20 - 20 = -40 on the phone), so the pop-up stands above the row
    // with its lower edge on the row's top.
    CGFloat y = -(C / 2 + P) - height / 2;
    // Keeps the pop-up on screen. At 320 points the first key's centre is 18.67, which would put x
    // at -71.33; it becomes 5.
    if (x < 0) x = P;
    else if (x + width > screenWidth()) x = screenWidth() - width - P;
    auto pop = std::make_shared<UIView>(CGRectMake(x, y, width, height));
    pop->setTag(kKeyPopupTag);
    pop->setBackgroundColor(UIColor::whiteColor());
    pop->layer().borderColor = UIColor::lightGrayColor();
    pop->layer().borderWidth = 0.5;
    pop->layer().cornerRadius = 6;
    pop->layer().shadowOpacity = 0.5;
    pop->layer().shadowOffset = CGSizeMake(0, 1);
    for (int i = 0; i < 5; ++i) {
        auto label = std::make_shared<UILabel>(CGRectMake(P + i * (C + P), P, C, C));
        // Tags count down from the first choice; highlightNearest and touchesEndedWithEvent find
        // the labels by the same sum.
        label->setTag(kKeyFirstChoiceTag - i);
        label->setText(button->subButtonTexts()[static_cast<std::size_t>(i)]);
        label->setTextAlignment(NSTextAlignment::Center);
        label->setFont(UIFont::systemFontOfSize(m.popupFontSize));
        label->setTextColor(UIColor::blackColor());
        label->setBackgroundColor(UIColor::clearColor());
        label->setShadowColor(UIColor::clearColor());
        label->setShadowOffset(CGSizeMake(0.5, 0.5));
        label->layer().cornerRadius = 3;
        pop->addSubview(label);
    }
    // Must come before the highlighting, which looks the pop-up up by tag and converts its labels'
    // places to window coordinates.
    addSubview(pop);
    CGPoint centre = CGPointMake(CGRectGetMidX(button->frame()), CGRectGetMidY(button->frame()));
    // Gives a plain tap a choice, the label nearest the key's centre. That is the middle one
    // unless the pop-up was shifted: for the first key at 320 points the labels centre on 25, 60,
    // 95 and so on, and 18.67 picks the first.
    highlightNearest(convertPointToView(centre, nullptr));
}

// Takes a point in window coordinates and compares squared distances, which order the labels as
// true distances would. On a tie the label further left wins. There is no distance limit.
void CodeEditorKeyboardView::highlightNearest(CGPoint point)
{
    auto pop = popup();
    if (!pop) return;
    std::shared_ptr<UILabel> nearest;
    double best = std::numeric_limits<double>::max();
    std::vector<std::shared_ptr<UILabel>> labels;
    for (int i = 0; i < 5; ++i) {
        auto label = std::dynamic_pointer_cast<UILabel>(pop->viewWithTag(kKeyFirstChoiceTag - i));
        if (!label) continue;
        labels.push_back(label);
        CGRect f = label->frame();
        CGPoint c = pop->convertPointToView(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), nullptr);
        double d = (c.x - point.x) * (c.x - point.x) + (c.y - point.y) * (c.y - point.y);
        if (d < best) {
            best = d;
            nearest = label;
        }
    }
    // The nearest label is already highlighted, so small finger moves repaint nothing.
    if (!nearest || nearest->textColor() == UIColor::whiteColor()) return;
    // Clearing all labels first keeps at most one white, as touchesEndedWithEvent relies on.
    for (auto &label : labels) {
        label->setTextColor(UIColor::blackColor());
        label->setShadowColor(UIColor::clearColor());
        label->setBackgroundColor(UIColor::clearColor());
    }
    nearest->setTextColor(UIColor::whiteColor());
    nearest->setShadowColor(UIColor::blackColor());
    nearest->setBackgroundColor(kHighlight);
}

// Works from the selection's start. Caret moves collapse the selection, an untab removes one tab
// just before it or does nothing, and other choices replace it. Text is edited before the caret is
// set, so the caret's place refers to the new text.
void CodeEditorKeyboardView::applyChoice(CodeEditorView &editor, const std::string &choice)
{
    auto &storage = *editor.textStorage();
    NSRange selection = editor.selectedRange();
    std::size_t L = selection.location;
    if (choice == "\u21E4") {
        if (L >= 1 && storage.characterAtIndex(L - 1) == u'\t') {
            storage.replaceCharactersInRange(NSMakeRange(L - 1, 1), std::u16string_view());
            editor.setSelectedRange(NSMakeRange(L - 1, 0));
        }
    } else if (choice == "\u21E0") {
        // Steps off a run of line breaks to the character before it: in "ab\n\ncd" with the caret
        // at 3, P goes to 1 and the target is 0. P is signed because it reaches -1 when the text
        // begins with the run.
        long P = static_cast<long>(L);
        while (P >= 0 && isLineBreak(storage, static_cast<std::size_t>(P))) --P;
        // Back to just after the nearest CR or LF: lines are passed over
        // whole, by where the layout's index says each starts (the units
        // between hold no terminator), so a long line is not walked back over.
        std::size_t target = 0;
        auto layout = editor.layoutManager();
        for (long j = P - 1; j >= 0;) {
            if (isLineBreak(storage, static_cast<std::size_t>(j))) {
                target = static_cast<std::size_t>(j) + 1;
                break;
            }
            const std::size_t start = layout->startOfTextLineForCharacterAtIndex(static_cast<std::size_t>(j));
            if (start == 0) break;
            j = static_cast<long>(start) - 1;
        }
        editor.setSelectedRange(NSMakeRange(target, 0));
    } else if (choice == "\u21E2") {
        // On to the first CR or LF: line by line, by where the layout's
        // index says each ends; a terminator of another kind goes on.
        const std::size_t length = storage.length();
        // Stays the end of the text when no CR or LF follows.
        std::size_t target = length;
        auto layout = editor.layoutManager();
        for (std::size_t j = L; j < length;) {
            if (isLineBreak(storage, j)) {
                target = j;
                break;
            }
            const std::size_t end = layout->endOfTextLineForCharacterAtIndex(j);
            // A line end that does not move forward would loop for ever.
            if (end <= j) break;
            std::size_t terminator = end - 1;
            // Puts the caret before the whole CR LF pair: in "ab\r\ncd" from 0, end is 4, the
            // terminator 3 and then 2.
            if (terminator > j && storage.characterAtIndex(terminator) == u'\n' &&
                storage.characterAtIndex(terminator - 1) == u'\r')
                --terminator;
            if (isLineBreak(storage, terminator)) {
                target = terminator;
                break;
            }
            j = end;
        }
        editor.setSelectedRange(NSMakeRange(target, 0));
    } else {
        std::u16string units = choice == "\u21E5" ? std::u16string(u"\t") : platform::utf16FromUTF8(choice);
        storage.replaceCharactersInRange(selection, std::u16string_view(units));
        // Counts UTF-16 units, as the storage does: the euro sign moves the caret by 1, though it
        // is three bytes in UTF-8.
        editor.setSelectedRange(NSMakeRange(L + units.size(), 0));
    }
}
