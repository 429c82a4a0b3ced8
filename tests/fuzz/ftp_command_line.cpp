// The FTP server's command lines as read from a client (the bytes up to and
// including CR LF): split into words and the raw argument, and the file name
// a handler takes from the words.
#include "FuzzKit.h"

#include "platform/foundation/Utf8.h"
#include "server/FtpConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line(fuzzkit::text(data, size));
    line += "\r\n";
    std::string rawArgument;
    const FtpConnection::Words words = FtpConnection::wordsOfLine(line, rawArgument);
    fuzzkit::check(!words.empty(), "a line has no word list");
    for (const auto &word : words) {
        fuzzkit::check(word.find('\0') == std::string::npos, "a word holds NUL", word);
        fuzzkit::check(word.find(' ') == std::string::npos, "a word holds a space", word);
        fuzzkit::check(platform::isValidUTF8(word), "a word is not UTF-8", word);
    }
    fuzzkit::check(rawArgument.find('\0') == std::string::npos && platform::isValidUTF8(rawArgument),
                   "the raw argument holds NUL or is not UTF-8", rawArgument);
    const std::string name = FtpConnection::fileNameFromArgs(words);
    fuzzkit::check(name.find('\0') == std::string::npos && platform::isValidUTF8(name),
                   "a file name holds NUL or is not UTF-8", name);
    return 0;
}
