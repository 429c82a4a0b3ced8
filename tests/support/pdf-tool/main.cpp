// pdf-tool: the PDF library from the command line.
//
//   pdf-tool info FILE [--password P]
//       pages N, locked yes|no (whether the empty password fails), then
//       "outline LEVEL PAGE|- TITLE" per entry, depth first
//   pdf-tool links FILE PAGE
//       "X Y W H uri URI", "X Y W H page N" or "X Y W H none" per link
//       (points, origin at the top left)
//   pdf-tool render FILE PAGE DPI OUT.png [--password P]
//
// Exit status: 0 done; 1 damaged or not a PDF; 2 password missing or wrong;
// 3 page out of range; 64 bad command line. The password is never printed.
#include "platform/foundation/FileManager.h"
#include "platform/pdf/PdfDocument.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::pdf;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: pdf-tool info FILE [--password P]\n"
                         "       pdf-tool links FILE PAGE\n"
                         "       pdf-tool render FILE PAGE DPI OUT.png [--password P]\n");
    return 64;
}

int exitFor(const Error &e)
{
    std::fprintf(stderr, "pdf-tool: %s\n", e.localizedDescription.c_str());
    switch (e.code) {
    case kLocked: return 2;
    case kPageOutOfRange: return 3;
    default: return 1;
    }
}

bool parseInt(const std::string &s, long &out)
{
    if (s.empty()) return false;
    char *end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

std::string number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

PdfDocumentPtr openOrReport(const std::string &file, const std::string &password, int &status)
{
    Error error;
    auto doc = PdfDocument::open(file, password, &error);
    if (!doc) status = exitFor(error);
    return doc;
}

int checkPage(const PdfDocument &doc, long page)
{
    if (page < 1 || page > doc.pageCount()) {
        std::fprintf(stderr, "pdf-tool: page %ld is outside 1..%d\n", page, doc.pageCount());
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string password;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password") {
            if (i + 1 >= args.size()) return usage();
            password = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            break;
        }
    }
    if (args.size() < 2) return usage();
    const std::string &command = args[0], &file = args[1];
    int status = 0;

    if (command == "info" && args.size() == 2) {
        auto locked = PdfDocument::needsPassword(file);
        auto doc = openOrReport(file, password, status);
        if (!doc) {
            if (locked && *locked) std::printf("locked yes\n");
            return status;
        }
        std::printf("pages %d\nlocked %s\n", doc->pageCount(), locked && *locked ? "yes" : "no");
        for (const auto &e : flattenOutline(doc->outline())) {
            std::string page = e.target.kind == LinkTarget::Kind::Page ? std::to_string(e.target.page) : "-";
            std::printf("outline %d %s %s\n", e.level, page.c_str(), e.title.c_str());
        }
        return 0;
    }
    if (command == "links" && args.size() == 3) {
        long page = 0;
        if (!parseInt(args[2], page)) return usage();
        auto doc = openOrReport(file, password, status);
        if (!doc) return status;
        if (int s = checkPage(*doc, page)) return s;
        for (const auto &l : doc->links(int(page))) {
            std::string where = number(l.rect.origin.x) + " " + number(l.rect.origin.y) + " " +
                                number(l.rect.size.width) + " " + number(l.rect.size.height);
            switch (l.target.kind) {
            case LinkTarget::Kind::Uri: std::printf("%s uri %s\n", where.c_str(), l.target.uri.c_str()); break;
            case LinkTarget::Kind::Page: std::printf("%s page %d\n", where.c_str(), l.target.page); break;
            case LinkTarget::Kind::None: std::printf("%s none\n", where.c_str()); break;
            }
        }
        return 0;
    }
    if (command == "render" && args.size() == 5) {
        long page = 0, dpi = 0;
        if (!parseInt(args[2], page) || !parseInt(args[3], dpi) || dpi < 1) return usage();
        auto doc = openOrReport(file, password, status);
        if (!doc) return status;
        if (int s = checkPage(*doc, page)) return s;
        Error error;
        auto png = doc->renderPNG(int(page), double(dpi) / 72.0, &error);
        if (!png) return exitFor(error);
        if (auto e = fs::writeFileAtomically(args[4], *png)) {
            std::fprintf(stderr, "pdf-tool: cannot write %s: %s\n", args[4].c_str(), e->localizedDescription.c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}
