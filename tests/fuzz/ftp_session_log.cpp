// Header lines a server sends (and the client's own) on their way into the
// FTP session log: the first input byte picks the kind of text (header in,
// header out, or one that is never logged), the rest is the text.
//
// A crash: a logged line that is not UTF-8, a password that reaches the log,
// a line that keeps more than 200 characters of the text, or a logged text
// of a kind that must never be logged.
#include "FuzzKit.h"

#include "platform/foundation/Utf8.h"
#include "remote/FtpSessionLog.h"

#include <cctype>
#include <string>

namespace {

size_t characters(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const curl_infotype kinds[] = {CURLINFO_HEADER_IN, CURLINFO_HEADER_OUT, CURLINFO_TEXT,
                                          CURLINFO_DATA_IN, CURLINFO_SSL_DATA_OUT};
    const curl_infotype kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    const std::string text(fuzzkit::text(data + 1, size - 1));

    const std::string line = FtpSessionLog::lineForHeader(kind, text);
    if (kind != CURLINFO_HEADER_IN && kind != CURLINFO_HEADER_OUT) {
        fuzzkit::check(line.empty(), "a text that is not a header was logged", text);
        return 0;
    }
    if (line.empty()) {
        fuzzkit::check(text.empty() || !platform::isValidUTF8(text), "a header line was not logged", text);
        return 0;
    }
    fuzzkit::check(platform::isValidUTF8(line), "a logged line is not UTF-8", line);
    const std::string head = kind == CURLINFO_HEADER_OUT ? "=> Send header: \n  " : "<= Recv header: \n  ";
    fuzzkit::check(line.compare(0, head.size(), head) == 0, "a logged line lacks its heading", line);
    const std::string body = line.substr(head.size());
    // A command line that begins with PASS (as sent: any case, after white
    // space) never shows its argument. The log may mask more than that.
    const size_t start = text.find_first_not_of(" \t\r\n\v\f");
    bool pass = start != std::string::npos && text.size() - start >= 4;
    for (size_t i = 0; pass && i < 4; i++)
        pass = std::tolower(static_cast<unsigned char>(text[start + i])) == "pass"[i];
    const bool masked = body == "PASS ****";
    if (pass)
        fuzzkit::check(masked, "a password reached the log", line);
    if (masked)
        return 0;
    const std::string cut = " \n...\n";
    if (characters(text) > FtpSessionLog::kMaxLineLength) {
        fuzzkit::check(body.size() >= cut.size() && body.compare(body.size() - cut.size(), cut.size(), cut) == 0,
                       "a long line was not marked as cut", line);
        const std::string kept = body.substr(0, body.size() - cut.size());
        fuzzkit::check(characters(kept) == FtpSessionLog::kMaxLineLength && text.compare(0, kept.size(), kept) == 0,
                       "a cut line does not keep the first 200 characters", line);
    } else {
        fuzzkit::check(body == text, "a short line was changed", line);
    }
    return 0;
}
