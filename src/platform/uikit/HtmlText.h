// HtmlText: what a page shows as text, read with libxml2's HTML parser
// (which recovers from broken markup as browsers do): its title and the
// lines of its body. Scripts, styles and the head are left out; block
// elements and <br> end a line; runs of white space become one space; empty
// lines are dropped. The page's own encoding (a meta charset or a byte-order
// mark) is honoured, else UTF-8 is assumed.
//
// Threads: any; nothing is shared but the test gate.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct HtmlText {
    std::string title;
    std::vector<std::string> lines;
};

HtmlText htmlText(const std::string &html);

// Test hook: every htmlText calls it first, on the thread that parses,
// before the page is parsed and walked for its lines; a test holds it to
// keep a parse under way and learns where the parse runs. An empty function
// removes it.
void setHtmlTextGateForTesting(std::function<void()> gate);
