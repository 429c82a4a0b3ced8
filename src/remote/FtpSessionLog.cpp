/*
 * Builds a size-bounded in-memory transcript out of the header lines libcurl reports and the
 * application's own notes. Text is filtered, masked and cut on the calling thread, then handed to
 * a serial queue that alone touches the shared buffer, so no mutex is needed. Sizes are counted in
 * UTF-8 characters, not bytes, which is why text that is not valid UTF-8 is dropped or replaced
 * before it gets that far.
 */
#include "remote/FtpSessionLog.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Utf8.h"
#include "util/AppPreference.h"
#include "util/NSString+Vantrel.h"

namespace {

using platform::dispatch::QueuePtr;

QueuePtr &logQueue()
{
    static QueuePtr queue = platform::dispatch::createSerial("com.vantrel.ftp_log_queue");
    return queue;
}

// Only touched on the log queue.
struct LogText {
    std::string text;
    // Must equal countCharacters(text) after every change, so that the trim check need not rescan
    // the text.
    size_t characters = 0;
};

LogText &logText()
{
    // Never deleted, so a block still running while the process exits cannot meet a destroyed
    // string.
    static LogText *t = [] {
        auto *l = new LogText;
        l->text.reserve(2048);
        return l;
    }();
    return *t;
}

bool isContinuation(unsigned char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
    return (c & 0xC0) == 0x80;
}

size_t countCharacters(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if (!isContinuation(c))
            ++n;
    return n;
}

// The byte offset where character number `chars` begins (s is valid UTF-8).
size_t offsetOfCharacter(const std::string &s, size_t chars)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(s[i])))
            continue;
        if (n == chars)
            return i;
        ++n;
    }
    return s.size();
}

// On the log queue.
void trimLocked(LogText &log)
{
    if (log.characters <= FtpSessionLog::kTrimAbove)
        return;
    // With 102,500 characters the cut falls at character 101,476, leaving 1,024. The check above
    // keeps the subtraction from wrapping.
    size_t from = offsetOfCharacter(log.text, log.characters - FtpSessionLog::kKeepAfterTrim);
    log.text.erase(0, from);
    log.characters = FtpSessionLog::kKeepAfterTrim;
}

} // namespace

std::string FtpSessionLog::logtext()
{
    return platform::dispatch::syncValue(logQueue(), [] {
        LogText &log = logText();
        trimLocked(log);
        return log.text;
    });
}

void FtpSessionLog::clear()
{
    platform::dispatch::sync(logQueue(), [] {
        LogText &log = logText();
        log.text.clear();
        log.characters = 0;
    });
}

std::string FtpSessionLog::lineForHeader(curl_infotype type, const std::string &bytes)
{
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return {};
    if (bytes.empty() || !platform::isValidUTF8(bytes))
        return {};
    std::string text = bytes;
    // Replaces the whole text, line ending included, before the length cut. Trimming a copy lets
    // leading whitespace not hide the command.
    if (nsstring::startsWithIgnoreCase(nsstring::trim(text), "PASS"))
        text = "PASS ****";
    // Cutting at a character's first byte keeps the line valid UTF-8; the marker comes on top of
    // the 200 characters.
    if (countCharacters(text) > kMaxLineLength)
        text = text.substr(0, offsetOfCharacter(text, kMaxLineLength)) + " \n...\n";
    return (type == CURLINFO_HEADER_OUT ? "=> Send header: \n  " : "<= Recv header: \n  ") + text;
}

int FtpSessionLog::debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *)
{
    if (!data)
        return 0;
    // libcurl's data has no terminating NUL and is valid only during the call, so it is copied by
    // size.
    std::string line = lineForHeader(type, std::string(data, size));
    if (line.empty())
        return 0;
    appendLine(std::move(line));
    return 0;
}

void FtpSessionLog::note(const std::string &text)
{
    if (!AppPreference::sharedAppPreference()->boolForKey(kPrefEnableFtpLog))
        return;
    std::string line = platform::isValidUTF8(text) ? text : std::string("(a name that is not UTF-8)");
    if (countCharacters(line) > kMaxLineLength)
        line = line.substr(0, offsetOfCharacter(line, kMaxLineLength)) + " ...";
    appendLine("-- " + line);
}

void FtpSessionLog::receivedAside(const std::string &replies)
{
    if (replies.empty() || !AppPreference::sharedAppPreference()->boolForKey(kPrefEnableFtpLog))
        return;
    // One line at a time, as libcurl hands over the replies it reads.
    size_t start = 0;
    while (start < replies.size()) {
        size_t end = replies.find('\n', start);
        // The piece keeps its line feed; a last line without one runs to the end of the text.
        end = end == std::string::npos ? replies.size() : end + 1;
        std::string line = lineForHeader(CURLINFO_HEADER_IN, replies.substr(start, end - start));
        if (!line.empty())
            appendLine(std::move(line));
        start = end;
    }
}

void FtpSessionLog::appendLine(std::string line)
{
    platform::dispatch::async(logQueue(), [line = std::move(line)] {
        LogText &log = logText();
        // Trimming comes before the append, so the newest line stays whole and the text may exceed
        // the limit until the next call.
        trimLocked(log);
        std::string piece = "\n" + line;
        log.characters += countCharacters(piece);
        log.text += piece;
    });
}
