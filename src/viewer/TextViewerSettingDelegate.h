// TextViewerSettingDelegate: what the text viewer's settings screens ask of
// the screen that shows the text: the editor that shows it now, and a new
// read once a setting (encoding, font size, line numbers) has changed; it is
// told a syntax picked by hand. Main thread only; the screens hold it
// weakly.
#pragma once

#include <memory>
#include <string>

class CodeEditorView;

class TextViewerSettingDelegate {
public:
    virtual ~TextViewerSettingDelegate() = default;

    // Reads the shown file again with the settings now in force.
    virtual void reloadText() = 0;
    // The code editor that shows the text now (a new read makes a new one),
    // or none (none shown, or the screen does not say).
    virtual std::shared_ptr<CodeEditorView> currentCodeEditor() { return nullptr; }
    // The user picked the syntax for the shown text: later reads of that
    // file keep it.
    virtual void textSyntaxChosen(const std::string &syntaxName) {}
};
