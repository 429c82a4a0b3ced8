// FtpWrapper: the command runner and the discovery of a server's
// capabilities (FEAT, UTF-8 names, the current and the root folder).
#include "remote/FtpWrapper.h"

#include "remote/RemoteError.h"
#include "util/NSString+Vantrel.h"

#include <cctype>
#include <memory>

namespace {

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    lines.push_back(cur);
    return lines;
}

bool isSafeCommand(const std::string &command)
{
    return command.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The scheme of a URL text, lower case ("" when none).
std::string schemeOf(const std::string &url)
{
    auto at = url.find("://");
    std::string scheme = at == std::string::npos ? std::string() : url.substr(0, at);
    for (char &c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

struct SlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

} // namespace

std::optional<std::string> FtpWrapper::curl_runCommandWithoutBodyWithCommandListWithPathError(
    const std::vector<std::string> &commands, const std::string &path, platform::OptError *error)
{
    for (const auto &command : commands) {
        if (!isSafeCommand(command)) {
            if (error)
                *error = remoteError(kRemoteErrorUnsafeCommand, "A name with a line break cannot be sent to the server");
            return std::nullopt;
        }
    }

    resetCURL();
    curl_slist *raw = nullptr;
    for (const auto &command : commands)
        if (curl_slist *grown = curl_slist_append(raw, cStringForCmd(command).c_str()))
            raw = grown;
    Slist list(raw);
    const std::string url = cStringForURL(path);
    CURLcode result = CURLE_BAD_FUNCTION_ARGUMENT;
    if (curl_) {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_QUOTE, list.get());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendCallback<&FtpWrapper::dataHeader_>);
        result = performCURL();
        // The list is freed below; the handle must not point at it.
        curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
    }
    // A success always answers a text (empty when the server sent no reply
    // lines, as SFTP commands do), so "nothing" means failure only.
    if (result == CURLE_OK)
        return stringForHeaderResp().value_or(std::string());

    if (error)
        *error = remoteError(static_cast<int>(result),
                             commandErrorDescription(result, curlErrorText(result, curl_ ? errorBuffer_ : nullptr)));
    return std::nullopt;
}

std::string FtpWrapper::commandErrorDescription(CURLcode result, const std::string &curlText)
{
    if (result == CURLE_OPERATION_TIMEDOUT)
        return kTimedOutText;
    if (curlText.find("550") != std::string::npos)
        return "Permission denied";
    if (curlText.find("530") != std::string::npos)
        return "Access denied";
    if (curlText.find("QUOT command failed with 500") != std::string::npos)
        return "Failed to execute command on server with error code 500";
    return curlText;
}

std::optional<std::string> FtpWrapper::runCommandListInBackgroundWithPathError(
    const std::vector<std::string> &commands, const std::string &path, platform::OptError *error)
{
    return curl_runCommandWithoutBodyWithCommandListWithPathError(commands, path, error);
}

std::optional<std::string> FtpWrapper::curl_runCommandWithoutBodyWithPathError(const std::string &command,
                                                                               const std::string &path,
                                                                               platform::OptError *error)
{
    return curl_runCommandWithoutBodyWithCommandListWithPathError({command}, path, error);
}

std::optional<std::string> FtpWrapper::decodeReply(const std::string &bytes) const
{
    if (bytes.empty())
        return std::nullopt;
    if (auto text = platform::text::decode(bytes, nsEncodingFromSetting()))
        return text;
    return platform::text::decode(bytes, platform::text::encoding::ASCII);
}

std::optional<std::string> FtpWrapper::stringForBodyResp() const
{
    return decodeReply(data_);
}

std::optional<std::string> FtpWrapper::stringForHeaderResp() const
{
    return decodeReply(dataHeader_);
}

// --- Capabilities ---

void FtpWrapper::sendFEATCommand()
{
    const ServerInfoPtr info = serverInfo();
    const std::string base = baseServerURL();
    if (!info || schemeOf(base) == "sftp")
        return;
    platform::OptError error;
    auto reply = curl_runCommandWithoutBodyWithPathError("FEAT", base, &error);
    if (!reply && error && error->code == CURLE_OPERATION_TIMEDOUT)
        capabilityTimeout_ = error;
    if (cancelled() || !reply)
        return;
    bool mlsd = false, utf8 = false, mfmt = false;
    for (const auto &raw : splitLines(*reply)) {
        const std::string line = nsstring::trim(raw);
        if (nsstring::isEqualToStringIgnoreCase(line, "MLSD") || line.rfind("MLST", 0) == 0)
            mlsd = true;
        else if (nsstring::isEqualToStringIgnoreCase(line, "UTF8"))
            utf8 = true;
        else if (nsstring::isEqualToStringIgnoreCase(line, "MFMT"))
            mfmt = true;
    }
    // An MLSD the server refused stays off for the session, whatever FEAT
    // says when it is asked again.
    if (info->supportMLSD() != std::optional<bool>(false))
        info->setSupportMLSD(mlsd);
    info->setSupportUTF8(utf8);
    info->setSupportMFMT(mfmt);
}

bool FtpWrapper::canSendUTF8Command() const
{
    const ServerInfoPtr info = serverInfo();
    return info && kcfEncodingFromSetting() == platform::text::cf::UTF8 && info->supportUTF8() == true;
}

void FtpWrapper::sendUTF8Command()
{
    resetCURL();
    if (!curl_)
        return;
    const std::string base = baseServerURL();
    // "*" lets libcurl go on when the server refuses the command, so a
    // refusal does not cost the logged-in connection.
    Slist list(curl_slist_append(nullptr, "*OPTS UTF8 ON"));
    curl_easy_setopt(curl_, CURLOPT_URL, base.c_str());
    curl_easy_setopt(curl_, CURLOPT_QUOTE, list.get());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendCallback<&FtpWrapper::dataHeader_>);
    performCURL();
    curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
}

std::optional<std::string> FtpWrapper::folderNamedByPwdReply(const std::string &reply)
{
    for (const auto &raw : splitLines(reply)) {
        const std::string line = nsstring::trim(raw);
        if (line.rfind("257", 0) != 0 || line.size() <= 5)
            continue;
        // 257 "<path>" comment: a quote inside the path is written twice.
        auto open = line.find('"', 4);
        if (open == std::string::npos)
            return std::nullopt;
        std::string folder;
        for (size_t i = open + 1; i < line.size(); ++i) {
            if (line[i] != '"') {
                folder += line[i];
                continue;
            }
            if (i + 1 < line.size() && line[i + 1] == '"') {
                folder += '"';
                ++i;
                continue;
            }
            if (folder.empty())
                return std::nullopt;
            return folder;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string FtpWrapper::folderFromPwdReply(const std::string &reply)
{
    return folderNamedByPwdReply(reply).value_or("/");
}

std::string FtpWrapper::currentWorkingDirectory(const std::string &url)
{
    auto reply = curl_runCommandWithoutBodyWithPathError("PWD", url, nullptr);
    return reply ? folderFromPwdReply(*reply) : "/";
}

std::string FtpWrapper::rootFromWorkingDirectory(const std::string &r, const std::optional<std::string> &s)
{
    if (!s)
        return r;
    if (*s == r)
        return "/";
    if (*s == "/")
        return r;
    // s begins with "/", so a match at the end of r is a whole-component
    // suffix; cutting there (not at s's first occurrence, which may be an
    // earlier folder of the same name) leaves the root.
    if (r.size() > s->size() && r.compare(r.size() - s->size(), s->size(), *s) == 0)
        return r.substr(0, r.size() - s->size());
    return r;
}

std::optional<std::string> FtpWrapper::learnRootFolderPath(const std::string &url)
{
    auto reply = curl_runCommandWithoutBodyWithPathError("PWD", url, nullptr);
    if (!reply)
        return std::nullopt;
    if (curl_) {
        // libcurl asks PWD right after the login and keeps the answer: the
        // login folder, which is what the URL root stands for.
        char *entry = nullptr;
        if (curl_easy_getinfo(curl_, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && entry[0])
            return std::string(entry);
    }
    // A reply that names no folder tells nothing: "/" in its place would be
    // a guess.
    const auto folder = folderNamedByPwdReply(*reply);
    if (!folder)
        return std::nullopt;
    return rootFromWorkingDirectory(*folder, nsstring::relativePath(url));
}

std::string FtpWrapper::rootFolderPath(const std::string &url)
{
    if (auto root = learnRootFolderPath(url))
        return *root;
    return rootFromWorkingDirectory("/", nsstring::relativePath(url));
}

bool FtpWrapper::askCapabilitiesFor(CapabilityUse use, const std::string &folderURL)
{
    capabilityTimeout_.reset();
    const ServerInfoPtr info = serverInfo();
    if (!info || schemeOf(baseServerURL()) == "sftp")
        return !cancelled();
    switch (use) {
    case CapabilityUse::Listing:
        if (!info->supportMLSD())
            sendFEATCommand();
        if (cancelled() || capabilityTimeout_)
            return false;
        if (canSendUTF8Command())
            sendUTF8Command();
        if (cancelled())
            return false;
        if (info->rootFolderPath().empty()) {
            // PWD on the folder itself: without its final "/" libcurl takes
            // the URL for a file, the perform fails and the PWD answer is
            // lost. A root from a failed run is not kept (it would read "/"
            // on a server whose login folder is elsewhere, and the MFMT of
            // an upload would name another file); the next operation asks
            // again.
            std::string url = folderURL.empty() ? baseServerURL() : folderURL;
            if (url.back() != '/')
                url += '/';
            if (auto root = learnRootFolderPath(url))
                info->setRootFolderPath(*root);
        }
        return !cancelled();
    case CapabilityUse::Transfer:
        if (!info->supportUTF8())
            sendFEATCommand();
        if (cancelled() || capabilityTimeout_)
            return false;
        if (canSendUTF8Command())
            sendUTF8Command();
        return !cancelled();
    case CapabilityUse::StreamRead:
        if (info->supportUTF8() == true)
            sendUTF8Command();
        return true;
    }
    return true;
}
