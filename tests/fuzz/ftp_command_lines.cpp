// The command lines of remote operations, built from entry URLs (names as a
// server listed them) and from texts a user typed. The input is three lines:
// the entry URL, the second argument (a new name, a target folder path or a
// permission mode) and the server-side root folder path; missing lines are
// empty.
//
// A crash: a command line holding a carriage return, a line feed or a NUL
// (it could end the command and start another), an entry name that is not
// one path component, an SFTP argument that does not read back as the path
// it quotes, or a mode that is not one to four octal digits.
#include "FuzzKit.h"

#include "remote/FtpCommandLines.h"

#include <string>
#include <vector>

namespace {

using namespace ftpcommands;

void checkLine(const std::string &line)
{
    fuzzkit::check(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
                   "a command line holds a line break or a NUL", line);
}

void checkFtp(const std::optional<std::vector<std::string>> &lines)
{
    if (!lines)
        return;
    fuzzkit::check(!lines->empty() && lines->front().rfind("CWD ", 0) == 0, "an FTP list does not start in a folder",
                   lines->empty() ? std::string() : lines->front());
    for (const auto &line : *lines)
        checkLine(line);
}

// The quoted arguments of an SFTP command ("word "quoted" ...), unquoted.
std::vector<std::string> sftpArguments(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        ++at; // the space
        if (at < line.size() && line[at] != '"') {
            at = line.find(' ', at); // the mode of chmod
            continue;
        }
        std::string arg;
        size_t i = at + 1;
        bool closed = false;
        for (; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                arg.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                fuzzkit::check(line[i] != '\\', "an SFTP argument ends in a lone backslash", line);
                arg.push_back(line[i]);
            }
        }
        fuzzkit::check(closed, "an SFTP argument is not closed", line);
        out.push_back(arg);
        at = i + 1;
        fuzzkit::check(at == line.size() || line[at] == ' ', "an SFTP argument runs into the next", line);
    }
    return out;
}

void checkSftp(const std::optional<std::string> &line, const EntryParts &entry)
{
    if (!line)
        return;
    checkLine(*line);
    const auto args = sftpArguments(*line);
    fuzzkit::check(!args.empty() && args.front() == entry.urlPath, "an SFTP command names another path", *line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzkit::text(data, size);
    std::string fields[3];
    size_t start = 0;
    for (int i = 0; i < 3 && start <= input.size(); i++) {
        size_t end = i < 2 ? input.find('\n', start) : std::string_view::npos;
        if (end == std::string_view::npos)
            end = input.size();
        fields[i] = std::string(input.substr(start, end - start));
        start = end + 1;
    }
    const std::string &url = fields[0], &second = fields[1];
    const std::string root = fields[2].empty() ? "/" : fields[2];

    if (auto path = folderURLPath(url))
        fuzzkit::check(!path->empty() && path->front() == '/', "a folder path is not absolute", *path);
    const bool modeValid = isValidMode(second);
    if (modeValid)
        fuzzkit::check(second.size() <= 4 && second.find_first_not_of("01234567") == std::string::npos,
                       "a mode that is not octal passed", second);

    const auto entry = partsOfEntryURL(url);
    if (!entry)
        return 0;
    fuzzkit::check(!entry->name.empty() && entry->name != "." && entry->name != ".." &&
                       entry->name.find('/') == std::string::npos,
                   "an entry name is not one path component", entry->name);
    fuzzkit::check(!entry->parentPath.empty() && entry->parentPath.front() == '/', "a parent path is not absolute",
                   entry->parentPath);

    platform::OptError error;
    checkFtp(ftpCreateFolder(root, *entry, &error));
    checkFtp(ftpDeleteFile(root, *entry, &error));
    checkFtp(ftpRemoveFolder(root, *entry, &error));
    checkFtp(ftpRename(root, *entry, second, &error));
    checkFtp(ftpMove(root, *entry, second, &error));
    const auto chmod = ftpChmod(root, *entry, second, &error);
    fuzzkit::check(!chmod || modeValid, "a permission change took a mode that is not one", second);
    checkFtp(chmod);

    checkSftp(sftpCreateFolder(*entry, &error), *entry);
    checkSftp(sftpDelete(*entry, true, &error), *entry);
    checkSftp(sftpDelete(*entry, false, &error), *entry);
    checkSftp(sftpRename(*entry, second, &error), *entry);
    checkSftp(sftpMove(*entry, second, &error), *entry);
    checkSftp(sftpChmod(*entry, second, &error), *entry);
    return 0;
}
