#include "editor/CodeEditorSyntax.h"

#include "editor/BundleIndex.h"
#include "platform/foundation/Resources.h"

#include <bundles/index.h>
#include <plist/load.h>

#include <algorithm>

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
        {"PHP", {"HTML", "SQL", "CSS", "JSON", "XML", "Python", "Regex(Python)"}},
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
    // Installed even when nothing was added; waits for running parses.
    bundles::install_index(index.items);
    if (!buffer) return nullptr;
    buffer->commit();
    return buffer;
}
