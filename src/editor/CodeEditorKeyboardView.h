// CodeEditorKeyboardView: the row of extra keys the code editor shows above
// the keyboard. Each character key carries five characters or snippets;
// a finger on a key opens a pop-up of the five, slides to one and inserts it
// on lifting (or tabs, untabs, or moves the caret to the line's start or
// end). The last keys save the file, open the find bar (iPad) or hide the
// keyboard (iPhone). ComponentButton draws one key cap.
//
// Edits go straight into the editor's text storage: no auto-indent and no
// cancelling of a running whole-text pass, but the storage edit is coloured
// like any other. Main thread only.
#pragma once

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <string>
#include <vector>

class CodeEditorView;

inline constexpr const char *SPECIAL_KEY_SEARCH_KEYBOARD = "SPECIAL_KEY_SEARCH_KEYBOARD";
inline constexpr const char *SPECIAL_KEY_SAVE_KEYBOARD = "SPECIAL_KEY_SAVE_KEYBOARD";
inline constexpr const char *SPECIAL_KEY_HIDE_KEYBOARD = "SPECIAL_KEY_HIDE_KEYBOARD";

// Tags of the special keys, the pop-up and its first choice.
inline constexpr int kKeyTagHide = -30000;
inline constexpr int kKeyTagSave = -30001;
inline constexpr int kKeyTagSearch = -30002;
inline constexpr int kKeyPopupTag = -8080;
inline constexpr int kKeyFirstChoiceTag = -6001;

// One key cap: five texts (a character key) or one special-key name.
class ComponentButton : public UIView {
public:
    ComponentButton(CGRect frame, std::vector<std::string> buttonTexts);
    const std::vector<std::string> &subButtonTexts() const { return subButtonTexts_; }
    bool isSpecialKey() const { return subButtonTexts_.size() == 1; }
    void drawRect(CGRect rect) override;

private:
    std::vector<std::string> subButtonTexts_;
};

class CodeEditorKeyboardView : public UIView {
public:
    // The frame is ignored: the row spans the screen's width at its height.
    explicit CodeEditorKeyboardView(CGRect frame);

    std::shared_ptr<CodeEditorView> editorView() const { return editorView_.lock(); }
    void setEditorView(std::weak_ptr<CodeEditorView> view) { editorView_ = std::move(view); }

    // Sets the keys up again when there are none or the orientation changed.
    void layoutSubviews() override;
    // The main screen's width in the current orientation.
    static CGFloat screenWidth();

    const std::vector<std::shared_ptr<ComponentButton>> &buttons() const { return buttons_; }
    // The pop-up while a finger is on a character key, else none.
    std::shared_ptr<UIView> popup() { return viewWithTag(kKeyPopupTag); }

    void touchesBeganWithEvent(const UITouchSet &touches, const UIEvent &event) override;
    void touchesMovedWithEvent(const UITouchSet &touches, const UIEvent &event) override;
    void touchesEndedWithEvent(const UITouchSet &touches, const UIEvent &event) override;
    void touchesCancelledWithEvent(const UITouchSet &touches, const UIEvent &event) override;

    // Applies one choice to the editor's text at its selection.
    static void applyChoice(CodeEditorView &editor, const std::string &choice);

private:
    void setupButtons();
    std::vector<std::shared_ptr<ComponentButton>> buttonsWithNumberStartTag(int count, int startTag);
    std::shared_ptr<ComponentButton> buttonViewWithFrameTag(CGRect frame, int tag);
    void addPopHintViewForButton(const std::shared_ptr<ComponentButton> &button);
    void highlightNearest(CGPoint pointInWindow);
    void removePopup();

    std::vector<std::shared_ptr<ComponentButton>> portraitKeyButtons_, landscapeKeyButtons_;
    int currentOrientation_ = 0;
    std::weak_ptr<CodeEditorView> editorView_;
    std::vector<std::shared_ptr<ComponentButton>> buttons_;
};
