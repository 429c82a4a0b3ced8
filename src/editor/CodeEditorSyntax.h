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
// Main thread only (the initialiser and the syntax picker). A load installs
// the index under the engine's index lock, so it waits for parses running
// on other threads and they wait for it.
#pragma once

#include "editor/CodeEditorTheme.h"
#include "editor/SyntaxBuffer.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CodeEditorSyntax {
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

private:
    std::vector<std::string> syntaxFileNames_;
    std::optional<std::string> syntaxName_;
    std::shared_ptr<SyntaxBuffer> buf_;
    std::shared_ptr<CodeEditorTheme> theme_;
    std::vector<std::pair<std::string, std::vector<std::string>>> additionalDepends_;
    std::vector<std::pair<std::string, std::vector<std::string>>> extDict_;
};
