/*
 * Parses a page into a libxml2 tree and reads that tree twice: titleOf looks for the title, then
 * Walker gathers the lines. Walker keeps one unfinished line, to which text nodes add and which
 * block elements push to the result. Empty, oversized or unparsable input gives an empty HtmlText.
 */
#include "platform/uikit/HtmlText.h"

#include "platform/foundation/TestHook.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// ASCII only and independent of the locale, so the bytes of a multi-byte UTF-8 character are never
// taken for spaces.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends text to the line being built with runs of white space folded to
// one space.
void appendFolded(std::string &line, std::string_view text)
{
    for (char c : text) {
        if (isSpace(c)) {
            // Looking at the line's last character makes folding work across text nodes: "a "
            // followed by " b" gives "a b". One space may remain at the end, which trimmed
            // removes.
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
}

std::string trimmed(const std::string &s)
{
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool named(const xmlNode *node, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0) return true;
    return false;
}

bool isHidden(const xmlNode *node) { return named(node, {"head", "script", "style", "noscript", "template"}); }

bool endsLine(const xmlNode *node)
{
    return named(node, {"p", "div", "br", "li", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6",
                        "tr", "table", "pre", "blockquote", "section", "article", "header", "footer", "nav",
                        "aside", "main", "form", "hr", "address", "figure", "figcaption", "caption", "body"});
}

struct Walker {
    HtmlText out;
    std::string line;

    void endLine()
    {
        // Dropping empty text makes repeated calls harmless, as when nested blocks close one after
        // another.
        if (auto text = trimmed(line); !text.empty()) out.lines.push_back(std::move(text));
        line.clear();
    }

    void walk(const xmlNode *node)
    {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) appendFolded(line, reinterpret_cast<const char *>(node->content));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            // Skipped before any line is ended, so a script in the middle of a sentence does not
            // break it.
            if (isHidden(node)) continue;
            const bool block = endsLine(node);
            // Ending the line on both sides keeps a block apart from the text around it:
            // "a<p>b</p>c" gives three lines.
            if (block) endLine();
            // Recursion goes down one level per nested element, while siblings are handled by the
            // loop.
            walk(node->children);
            if (block) endLine();
        }
    }
};

// The text of the first <title> element.
std::string titleOf(const xmlNode *node)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && named(node, {"title"})) {
            std::string title;
            std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(node), xmlFree);
            if (text) appendFolded(title, reinterpret_cast<const char *>(text.get()));
            return trimmed(title);
        }
        if (node->type == XML_ELEMENT_NODE && !named(node, {"script", "style"}))
            if (auto title = titleOf(node->children); !title.empty()) return title;
    }
    return {};
}

platform::TestHook<> &gate()
{
    static platform::TestHook<> hook;
    return hook;
}

} // namespace

void setHtmlTextGateForTesting(std::function<void()> g) { gate().set(std::move(g)); }

HtmlText htmlText(const std::string &html)
{
    gate()();
    // The parser takes its length as an int, so a larger size would not survive the cast below.
    if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return {};
    // NONET: the parser never fetches anything the page names.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    // A page that names its encoding is read in it; the parser would take
    // any other for Latin-1, where UTF-8 is what pages without one use now.
    std::string head = html.substr(0, 2048);
    for (auto &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searching for rfind at position 0 tests only the start, where a byte-order mark must stand.
    // The word "charset" counts anywhere in these first 2048 bytes.
    const bool namesEncoding = head.find("charset") != std::string::npos || head.rfind("\xef\xbb\xbf", 0) == 0 ||
                               head.rfind("\xff\xfe", 0) == 0 || head.rfind("\xfe\xff", 0) == 0;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, namesEncoding ? nullptr : "UTF-8", options),
        xmlFreeDoc);
    if (!doc) return {};
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    Walker walker;
    // A document without a root is fine here: both loops end at once on null.
    walker.out.title = titleOf(root);
    walker.walk(root);
    // Pushes text that no closing block has ended.
    walker.endLine();
    return std::move(walker.out);
}
