// FtpWrapper: listing a remote folder with MLSD or LIST (and SFTP's listing)
// and turning the reply into KQMetadata entries.
#include "remote/FtpWrapper.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpCommandLines.h"
#include "remote/FtpListingParsers.h"
#include "remote/RemoteError.h"
#include "remote/WrapperPorxy.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"
#include "util/NSString+Vantrel.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>

namespace {

// A folder's path as the listing URL libcurl needs: always ending in "/".
std::string folderURLOf(const KQMetadata &folder)
{
    std::string url = folder.path;
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

bool isFileType(const std::string &value)
{
    return nsstring::isEqualToStringIgnoreCase(value, "file");
}

// Gives a file entry its extension and file type.
void classify(KQMetadata &entry)
{
    entry.fileExtension = platform::path::pathExtension(entry.name);
    entry.fileType = FileService::getFileType(entry.fileExtension);
}

} // namespace

std::string FtpWrapper::stringByAppendingPathComponentDirectly(const std::string &base, std::string component)
{
    while (component.size() > 1 && component.front() == '/')
        component.erase(0, 1);
    if (!base.empty() && base.back() == '/')
        return base + component;
    return base + "/" + component;
}

bool FtpWrapper::isSFTP() const
{
    return nsstring::startsWithIgnoreCase(baseServerURL(), "sftp://");
}

bool FtpWrapper::hidesHiddenEntries() const
{
    if (keepHiddenEntries_)
        return false;
    const ServerInfoPtr info = serverInfo();
    auto value = info ? info->valueForKey(SETTING_FTP_SHOW_HIDDEN_FILES) : std::nullopt;
    return value && nsstring::isEqualToStringIgnoreCase(*value, "NO");
}

std::string FtpWrapper::decodeName(const std::string &bytes) const
{
    if (auto text = platform::text::decode(bytes, nsEncodingFromSetting()))
        return *text;
    if (auto roman = platform::text::decode(bytes, platform::text::encoding::MacOSRoman))
        return *roman;
    // Every byte has a Latin 1 reading.
    return platform::text::decode(bytes, platform::text::encoding::ISOLatin1).value_or(std::string());
}

KQMetadataPtr FtpWrapper::newListedEntry(const std::string &folderURL, const std::string &name) const
{
    auto entry = std::make_shared<KQMetadata>();
    entry->name = name;
    entry->path = stringByAppendingPathComponentDirectly(folderURL, name);
    return entry;
}

// --- The operation ---

void FtpWrapper::contentsOfDirectoryAtPath(const KQMetadataPtr &folder)
{
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default), [self, folder, busy = workToken()] {
        platform::OptError error;
        std::vector<std::string> unreadLines;
        auto entries = self->listFolderSyncError(folder, &error, &unreadLines);
        if (entries)
            self->didListDirectoryError(std::move(entries), std::nullopt, std::move(unreadLines));
        else if (error)
            self->didListDirectoryError(std::nullopt, std::move(error));
    });
}

std::optional<KQMetadataList> FtpWrapper::contentsOfDirectoryAtPathSyncError(const KQMetadataPtr &folder,
                                                                             platform::OptError *error)
{
    return listFolderSyncError(folder, error, nullptr);
}

std::optional<KQMetadataList> FtpWrapper::listFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error,
                                                              std::vector<std::string> *unreadLines,
                                                              platform::OptError *unlisted)
{
    if (unreadLines)
        unreadLines->clear();
    if (error)
        *error = std::nullopt;
    if (!folder)
        return std::nullopt;
    const std::string folderURL = folderURLOf(*folder);

    auto lock = lockSession();
    if (cancelled())
        return std::nullopt;
    if (!askCapabilitiesFor(CapabilityUse::Listing, folderURL)) {
        if (error && !cancelled())
            *error = capabilityTimeout();
        return std::nullopt;
    }

    const ServerInfoPtr info = serverInfo();
    // MLSD collects no unread lines: none may stay from an earlier LIST.
    unreadListingLines_.clear();
    platform::OptError listError =
        info && info->supportMLSD() == true ? mlsdCmd(folderURL) : listCmd(folderURL);
    if (error)
        *error = listError;
    std::optional<KQMetadataList> result = folderList_;
    if (unreadLines && result)
        *unreadLines = unreadListingLines_;
    if (unlisted)
        *unlisted = result ? unlistedFolderError(folderURL) : std::nullopt;
    lock.unlock();
    if (cancelled())
        return std::nullopt;
    return result;
}

std::optional<bool> FtpWrapper::anyNameExistsInFolderSyncError(const KQMetadataPtr &folder,
                                                               const std::vector<std::string> &names,
                                                               const std::string &renamedFrom,
                                                               platform::OptError *error)
{
    if (error)
        *error = std::nullopt;
    if (!folder)
        return std::nullopt;
    const std::string folderURL = folderURLOf(*folder);
    auto failWith = [&](const platform::OptError &failure) -> std::optional<bool> {
        if (error && !cancelled())
            *error = failure;
        return std::nullopt;
    };

    auto lock = lockSession();
    operationRootFolderPath_.reset();
    if (cancelled())
        return std::nullopt;
    if (!askCapabilitiesFor(CapabilityUse::Listing, folderURL))
        return failWith(capabilityTimeout());

    // One listing of the folder, hidden entries kept, settles most names.
    const ServerInfoPtr info = serverInfo();
    const bool byMLSD = !isSFTP() && info && info->supportMLSD() == true;
    platform::OptError listError;
    keepHiddenEntries_ = true;
    auto entries = byMLSD ? mlsdCmdError(folderURL, &listError) : listDirError(folderURL, &listError);
    keepHiddenEntries_ = false;
    if (!entries)
        return failWith(listError);
    // A listing that shows nothing without showing that the server read
    // the folder, or the LIST that answered a refused MLSD, proves no name
    // absent: every name is asked about.
    const bool askEveryName = listingUnproven_ || listingAfterRefusal_;
    // MLSD leaves no unread lines (and a refused one was answered by LIST).
    std::vector<std::string> unread = unreadListingLines_;
    std::set<std::string> listed;
    NameProbes probes;
    for (const auto &entry : *entries) {
        if (!entry)
            continue;
        listed.insert(entry->name);
        if (probes.entry.empty())
            probes.entry = entry->name;
        if (probes.file.empty() && !entry->isDir && entry->symbolLinkTarget.empty())
            probes.file = entry->name;
    }
    if (!isSFTP()) {
        // Plain LIST hides dot-files on many servers, MLSD leaves out links
        // whose target is gone: "LIST -a" shows both.
        auto kinds = linkShowingFolderKinds(folderURL, &listError, &unread);
        if (!kinds)
            return failWith(listError);
        for (const auto &kind : *kinds)
            listed.insert(kind.first);
    }
    if (cancelled())
        return std::nullopt;
    for (const auto &name : names)
        if (listed.count(name))
            return true;

    // The names the listing cannot settle are asked about one by one: all
    // of them when it holds lines no parser reads or cannot be trusted to
    // show every name (above), else a dot-name (a
    // server may hide those even from "LIST -a") and a name listed in
    // another case (the server may match names without regard to case).
    auto listedInAnotherCase = [&listed](const std::string &name) {
        return std::any_of(listed.begin(), listed.end(), [&name](const std::string &other) {
            return nsstring::isEqualToStringIgnoreCase(other, name);
        });
    };
    std::optional<std::string> untold;
    for (const auto &name : names) {
        if (!askEveryName && unread.empty() && name.front() != '.' && !listedInAnotherCase(name))
            continue;
        const NamePresence presence = askNamePresence(folderURL, name, probes);
        if (cancelled())
            return std::nullopt;
        if (presence == NamePresence::Present && !isOnlyTheRenamedEntry(folderURL, name, renamedFrom, listed, probes))
            return true;
        if (presence == NamePresence::Unknown && !untold)
            untold = name;
        if (cancelled())
            return std::nullopt;
    }
    if (untold)
        return failWith(remoteError(kRemoteErrorUnknownEntryKind,
                                    "The server will not say whether \"" + *untold +
                                        "\" is in this folder; nothing was changed"));
    return false;
}

bool FtpWrapper::isOnlyTheRenamedEntry(const std::string &folderURL, const std::string &name,
                                       const std::string &renamedFrom, const std::set<std::string> &listed,
                                       const NameProbes &probes)
{
    // A change of case only, with the old name the one spelling of it the
    // listing holds.
    if (renamedFrom.empty() || renamedFrom == name || !nsstring::isEqualToStringIgnoreCase(renamedFrom, name) ||
        !listed.count(renamedFrom))
        return false;
    for (const auto &other : listed)
        if (other != renamedFrom && nsstring::isEqualToStringIgnoreCase(other, name))
            return false;
    // The server matches names without regard to case when a third
    // spelling, which no entry has, answers too: then the name is the
    // renamed entry's.
    auto spelled = [](std::string text, bool upper) {
        for (char &c : text)
            c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const std::string &third : {spelled(name, false), spelled(name, true)})
        if (third != name && third != renamedFrom)
            return askNamePresence(folderURL, third, probes) == NamePresence::Present;
    // No third spelling ("a" to "A"): the two names are one file when the
    // server tells the same date and size for both.
    if (isSFTP())
        return false;
    const RemoteName asked = askRemoteName(cStringForURL(stringByAppendingPathComponentDirectly(folderURL, name)));
    const RemoteName own = askRemoteName(cStringForURL(stringByAppendingPathComponentDirectly(folderURL, renamedFrom)));
    return asked.exists && own.exists && asked.version.modified && own.version.modified && asked.version.size &&
           own.version.size && *asked.version.modified == *own.version.modified &&
           *asked.version.size == *own.version.size;
}

FtpWrapper::NamePresence FtpWrapper::askNamePresence(const std::string &folderURL, const std::string &name,
                                                     const NameProbes &probes)
{
    if (!curl_)
        return NamePresence::Unknown;
    const std::string url = cStringForURL(stringByAppendingPathComponentDirectly(folderURL, name));
    if (isSFTP()) {
        // A stat of the name: SFTP tells a missing name apart from one it
        // will not show.
        resetCURL();
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
        errorBuffer_[0] = '\0';
        const CURLcode result = performCURL();
        if (result == CURLE_OK)
            return NamePresence::Present;
        return result == CURLE_REMOTE_FILE_NOT_FOUND ? NamePresence::Absent : NamePresence::Unknown;
    }
    // MDTM and SIZE: a date or a size proves the name. Their 550 alone
    // never proves it absent: a folder answers so, and so does a server
    // that refuses the commands (for every name, "Permission denied").
    const RemoteName asked = askRemoteName(url);
    if (asked.exists) {
        noteAnswerInFolder(NameCommand::Date, folderURL);
        return NamePresence::Present;
    }
    if (cancelled())
        return NamePresence::Unknown;
    // The name itself, by its absolute path on the control connection:
    // MLST answers for files and folders, hidden or not; STAT lists the
    // name.
    const auto parts = ftpcommands::folderURLPath(folderURL);
    platform::OptError rootError;
    const auto root = parts ? knownRootFolderPath(&rootError) : std::nullopt;
    if (!root)
        return NamePresence::Unknown;
    const std::string folderPath = ftpcommands::joinPaths(*root, *parts);
    const std::string path = ftpcommands::joinPaths(folderPath, name);
    auto refusedName = [](const ControlReply &reply) {
        return reply.answered && (reply.code == 550 || reply.code == 450);
    };
    const ControlReply mlst = askControlCommand("MLST " + path);
    if (mlst.answered && mlst.code < 400 && !mlst.lines.empty()) {
        noteAnswerInFolder(NameCommand::Facts, folderURL);
        return NamePresence::Present;
    }
    // A refused MLST says "no such name" only where MLST answers for the
    // names this folder lists; a server that refuses it here (a denied
    // command, one it does not know) tells nothing by it.
    if (refusedName(mlst) && commandAnswersInFolder(NameCommand::Facts, folderURL, folderPath, probes))
        return NamePresence::Absent;
    if (cancelled())
        return NamePresence::Unknown;
    const ControlReply stat = askControlCommand("STAT " + path);
    if (stat.answered && stat.code < 400 && !stat.lines.empty()) {
        noteAnswerInFolder(NameCommand::Status, folderURL);
        return NamePresence::Present;
    }
    if (cancelled())
        return NamePresence::Unknown;
    if (refusedName(stat) && commandAnswersInFolder(NameCommand::Status, folderURL, folderPath, probes))
        return NamePresence::Absent;
    // A STAT that lists nothing, or refuses, may be hiding the name (as
    // LIST hid it): it stands for "absent" only beside an MDTM that answers
    // for the folder's files and said "no such file" for this one. (A
    // hidden folder may still be there; no file is replaced by that.)
    if ((refusedName(stat) || (stat.answered && stat.code < 400)) && asked.known &&
        commandAnswersInFolder(NameCommand::Date, folderURL, folderPath, probes))
        return NamePresence::Absent;
    return NamePresence::Unknown;
}

namespace {

// The bits of ServerInfo::folderAnswers for a command: tried, and answered
// for a name that is there.
int triedBit(int command)
{
    return 1 << (2 * command);
}

int answersBit(int command)
{
    return triedBit(command) << 1;
}

} // namespace

void FtpWrapper::noteAnswerInFolder(NameCommand command, const std::string &folderURL)
{
    const int index = static_cast<int>(command);
    if (const ServerInfoPtr info = serverInfo())
        info->setFolderAnswers(folderURL, info->folderAnswers(folderURL) | triedBit(index) | answersBit(index));
}

bool FtpWrapper::commandAnswersInFolder(NameCommand command, const std::string &folderURL,
                                        const std::string &folderPath, const NameProbes &probes)
{
    const ServerInfoPtr info = serverInfo();
    const int tried = triedBit(static_cast<int>(command));
    const int answers = answersBit(static_cast<int>(command));
    const int learnt = info ? info->folderAnswers(folderURL) : 0;
    if ((learnt & tried) && !(learnt & answers))
        return false;
    // Only an answer for a name this listing shows can make a refusal of
    // another name mean "absent": never the folder's own answer (its rules
    // may differ from those for what it holds), nor one learnt earlier (the
    // folder may have been replaced, or the server's rules changed since).
    // So the listed name is asked again, in this same check: one command.
    const std::string &probe = command == NameCommand::Facts ? probes.entry : probes.file;
    if (probe.empty())
        return false;
    bool answered = false;
    switch (command) {
    case NameCommand::Date:
        answered = askRemoteName(cStringForURL(stringByAppendingPathComponentDirectly(folderURL, probe))).exists;
        break;
    case NameCommand::Facts:
    case NameCommand::Status: {
        const ControlReply reply = askControlCommand((command == NameCommand::Facts ? "MLST " : "STAT ") +
                                                     ftpcommands::joinPaths(folderPath, probe));
        answered = reply.answered && reply.code < 400 && !reply.lines.empty();
        break;
    }
    }
    // A question cut short (a cancel) is not kept.
    if (cancelled())
        return false;
    if (info)
        info->setFolderAnswers(folderURL, (info->folderAnswers(folderURL) & ~answers) | tried | (answered ? answers : 0));
    return answered;
}

FtpWrapper::ControlReply FtpWrapper::askControlCommand(const std::string &command)
{
    ControlReply reply;
    if (!curl_ || ftpcommands::checkCommandText(command))
        return reply;
    resetCURL();
    // "*": a refusal does not fail the perform, so it does not cost the
    // connection either; the reply is read from the replies the perform
    // collected.
    curl_slist *quote = curl_slist_append(nullptr, ("*" + cStringForCmd(command)).c_str());
    if (!quote)
        return reply;
    const std::string url = cStringForURL(baseServerURL());
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_QUOTE, quote);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendCallback<&FtpWrapper::dataHeader_>);
    const CURLcode result = performCURL();
    curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    if (result != CURLE_OK)
        return reply;
    return readControlReply(dataHeader_);
}

FtpWrapper::ControlReply FtpWrapper::readControlReply(const std::string &replies)
{
    // Every other command of such a perform (the login, PWD, CWD) must
    // succeed for the perform to: a reply of 400 or more is the asked
    // command's refusal. Otherwise it was taken, and its lines are those
    // inside its multi-line reply (STAT's 211 to 213, MLST's 250).
    ControlReply reply;
    reply.answered = true;
    reply.code = 200;
    auto codeOf = [](std::string_view line) {
        if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
            return 0;
        return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    };
    const auto lines = ftplisting::splitLines(replies);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int code = codeOf(lines[i]);
        if (code == 0)
            continue;
        if (code >= 400) {
            reply.code = code;
            reply.lines.clear();
            return reply;
        }
        if (lines[i][3] != '-')
            continue;
        // A multi-line reply: its lines up to the one with the code and a
        // space.
        std::vector<std::string> inner;
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            if (codeOf(lines[j]) == code && lines[j][3] == ' ')
                break;
            inner.emplace_back(lines[j]);
        }
        if ((code >= 211 && code <= 213) || code == 250)
            reply.lines = std::move(inner);
        i = j;
    }
    return reply;
}

std::optional<KQMetadataList> FtpWrapper::contentsOfDirectoryShowingLinksSyncError(const KQMetadataPtr &folder,
                                                                                  platform::OptError *error)
{
    std::vector<std::string> unreadLines;
    platform::OptError unlisted;
    auto entries = listFolderSyncError(folder, error, &unreadLines, &unlisted);
    if (!entries)
        return entries;
    if (unlisted) {
        // A walk that took it for empty would end as if it had everything.
        if (error)
            *error = unlisted;
        return std::nullopt;
    }
    if (!unreadLines.empty()) {
        // A walk that skipped what it could not read would copy or move a
        // part of the folder and call it done.
        if (error)
            *error = remoteError(kRemoteErrorUnreadableListing,
                                 "The listing of \"" + (folder ? folder->name : std::string()) +
                                     "\" holds entries that cannot be read: " + unreadLines.front());
        return std::nullopt;
    }
    const ServerInfoPtr info = serverInfo();
    const bool byMLSD = !isSFTP() && info && info->supportMLSD() == true;
    const bool holdsFolders =
        std::any_of(entries->begin(), entries->end(), [](const KQMetadataPtr &e) { return e && e->isDir; });
    if (!byMLSD || !holdsFolders)
        return entries;

    const std::string folderURL = folderURLOf(*folder);
    auto lock = lockSession();
    operationRootFolderPath_.reset();
    if (cancelled())
        return std::nullopt;
    platform::OptError kindsError;
    auto kinds = linkShowingFolderKinds(folderURL, &kindsError);
    if (!kinds) {
        // A folder whose links cannot be told is not walked into blindly.
        if (error && !cancelled())
            *error = kindsError;
        return std::nullopt;
    }
    for (const auto &entry : *entries) {
        if (!entry || !entry->isDir)
            continue;
        auto found = kinds->find(entry->name);
        if (found == kinds->end() || found->second.linkTarget.empty())
            continue;
        entry->symbolLinkTarget = found->second.linkTarget;
        // A link to something a viewer opens is a file, as in LIST.
        if (CommonUtils::isSupportedFile(platform::path::pathExtension(entry->symbolLinkTarget))) {
            entry->isDir = false;
            classify(*entry);
        }
    }
    return entries;
}

platform::OptError FtpWrapper::mlsdCmd(const std::string &folderURL)
{
    platform::OptError error;
    folderList_ = mlsdCmdError(folderURL, &error);
    return error;
}

platform::OptError FtpWrapper::listCmd(const std::string &folderURL)
{
    platform::OptError error;
    folderList_ = listDirError(folderURL, &error);
    return error;
}

std::optional<KQMetadataList> FtpWrapper::listCmdError(const std::string &folderURL, platform::OptError *error)
{
    platform::OptError listError;
    auto entries = listDirError(folderURL, &listError);
    if (error)
        *error = listError;
    return entries;
}

std::optional<KQMetadataList> FtpWrapper::folderList() const
{
    return folderList_;
}

platform::Error FtpWrapper::performError(CURLcode result) const
{
    return remoteError(static_cast<int>(result), failureText(result, curl_ ? errorBuffer_ : nullptr));
}

CURLcode FtpWrapper::performBodyRequest(const std::string &folderURL, const char *customRequest,
                                        const std::vector<std::string> &firstCommands)
{
    // A listing whose link broke is read again from its start, as a file's
    // bytes are fetched again: given up after kTransferAttempts breaks in a
    // row that got no further into the listing than an earlier attempt.
    RetryCount retries(0);
    for (;;) {
        const CURLcode result = performBodyRequestOnce(folderURL, customRequest, firstCommands);
        if (!isBreak(result, isSFTP()) || cancelled() || !retries.failedAt(static_cast<int64_t>(data_.size())))
            return result;
        platform::Delay::sleepFor(retryWaitSeconds(retries.failuresInARow()));
        if (cancelled())
            return result;
    }
}

CURLcode FtpWrapper::performBodyRequestOnce(const std::string &folderURL, const char *customRequest,
                                            const std::vector<std::string> &firstCommands)
{
    resetCURL();
    if (!curl_)
        return CURLE_FAILED_INIT;
    const std::string url = cStringForURL(folderURL);
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (customRequest)
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, customRequest);
    curl_slist *quote = nullptr;
    for (const auto &command : firstCommands)
        quote = curl_slist_append(quote, cStringForCmd(command).c_str());
    if (quote)
        curl_easy_setopt(curl_, CURLOPT_QUOTE, quote);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendCallback<&FtpWrapper::data_>);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    const CURLcode result = performCURL();
    if (quote) {
        curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(quote);
    }
    return result;
}

bool FtpWrapper::listResultMeansEmptyFolder(CURLcode result) const
{
    if (isSFTP()) {
        // SFTP answers 78 for a folder that does not exist; that is an error,
        // never an empty folder.
        return false;
    }
    if (result == CURLE_REMOTE_FILE_NOT_FOUND)
        return true;
    // After the change into the folder worked, some servers refuse LIST of
    // an empty folder with 550 ("No files found"); libcurl reports that as
    // result 19 with the reply code in its text.
    if (result == CURLE_FTP_COULDNT_RETR_FILE) {
        const std::string text = curl_ ? std::string(errorBuffer_) : std::string();
        return text.find("550") != std::string::npos;
    }
    return false;
}

std::optional<KQMetadataList> FtpWrapper::listDirError(const std::string &folderURL, platform::OptError *error)
{
    unreadListingLines_.clear();
    listingUnproven_ = false;
    listingAfterRefusal_ = false;
    const bool ftp = !isSFTP();
    // "-a" shows hidden entries (the parsers drop them where the setting
    // says so) and the folder's own "." entry, which tells a folder the
    // server read from one it will not read. A server that refuses "-a",
    // or answers it with nothing (it may take it for a name), is asked
    // plain LIST.
    CURLcode result = performBodyRequest(folderURL, ftp ? "LIST -a" : nullptr);
    if (ftp && !cancelled() && (result != CURLE_OK || data_.empty()))
        result = performBodyRequest(folderURL, nullptr);
    if (cancelled())
        return std::nullopt;
    if (result != CURLE_OK) {
        if (!listResultMeansEmptyFolder(result)) {
            if (error)
                *error = performError(result);
            return std::nullopt;
        }
        data_.clear();
    }

    // The Windows form is told by its text.
    const std::vector<std::string> lines = decodedReplyLines(data_);
    const bool dos = isDosFormat(lines);
    KQMetadataList entries = dos ? parseIISFolderListingWithFolderPath(lines, folderURL)
                                 : parseFolderListingWithFolderPath(data_, folderURL);
    if (ftp) {
        // Every name the reply holds, those the setting drops and "." too.
        std::vector<std::string> names;
        if (dos) {
            for (const auto &line : lines)
                if (auto parsed = ftplisting::parseDosListLine(line, std::time(nullptr)))
                    names.push_back(parsed->name);
        } else {
            for (auto &line : ftplisting::parseUnixListing(data_, std::time(nullptr)))
                names.push_back(std::move(line.nameBytes));
        }
        const bool showsOwnEntry = std::find(names.begin(), names.end(), ".") != names.end();
        const ServerInfoPtr info = serverInfo();
        if (showsOwnEntry && info)
            info->setListShowsOwnEntry();
        listingUnproven_ = entries.empty() && names.empty() && unreadListingLines_.empty();
    }
    return entries;
}

platform::OptError FtpWrapper::unlistedFolderError(const std::string &folderURL) const
{
    if (!listingUnproven_)
        return std::nullopt;
    const ServerInfoPtr info = serverInfo();
    if (!listingAfterRefusal_ && !(info && info->listShowsOwnEntry()))
        return std::nullopt;
    std::string path = folderURL;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string name = platform::path::lastPathComponent(path);
    return remoteError(kRemoteErrorFolderNotListed,
                       "The server will not list the folder \"" + name + "\"");
}

std::optional<KQMetadataList> FtpWrapper::mlsdCmdError(const std::string &folderURL, platform::OptError *error)
{
    unreadListingLines_.clear();
    listingUnproven_ = false;
    listingAfterRefusal_ = false;
    const CURLcode result = performBodyRequest(folderURL, "MLSD");
    if (cancelled())
        return std::nullopt;
    const ServerInfoPtr info = serverInfo();
    if (result == CURLE_FTP_COULDNT_RETR_FILE && curl_) {
        // The folder was entered and MLSD itself refused. On a server whose
        // MLSD has listed a folder, the refusal is this folder's (its
        // permissions): it alone is listed by LIST. Otherwise the server
        // lists MLST in FEAT but denies the command: it is listed by LIST
        // from now on, for the rest of the session.
        long reply = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply);
        if (reply >= 500 && reply < 600 && info) {
            if (!info->mlsdListedAFolder())
                info->setSupportMLSD(false);
            auto entries = listDirError(folderURL, error);
            listingAfterRefusal_ = true;
            return entries;
        }
    }
    if (result != CURLE_OK) {
        if (error)
            *error = performError(result);
        return std::nullopt;
    }
    if (info)
        info->setMlsdListedAFolder();
    // A server that lists an empty folder without "cdir" and "pdir" lines
    // sends no body at all: that is an empty folder, not a missing answer.
    return parseMLSDListingWithFolderPath(data_, folderURL);
}

// --- Parsers ---

std::vector<std::string> FtpWrapper::decodedReplyLines(const std::string &bytes) const
{
    // A reply that does not decode as a whole (one name in another charset)
    // is decoded line by line, each name as the Unix form reads names, so one
    // odd name does not cost the listing.
    std::vector<std::string> lines;
    if (auto text = decodeReply(bytes)) {
        for (auto line : ftplisting::splitLines(*text))
            lines.emplace_back(line);
    } else {
        for (auto line : ftplisting::splitLines(bytes))
            lines.push_back(decodeName(std::string(line)));
    }
    return lines;
}

bool FtpWrapper::isDosFormat(const std::vector<std::string> &lines)
{
    return ftplisting::isDosFormat(lines, std::time(nullptr));
}

KQMetadataList FtpWrapper::parseMLSDListingWithFolderPath(const std::string &bytes, const std::string &folderURL)
{
    KQMetadataList entries;
    const bool hide = hidesHiddenEntries();
    const ServerInfoPtr info = serverInfo();
    for (std::string_view line : ftplisting::splitLines(bytes)) {
        // Split the raw line, then decode: the facts are ASCII, and a name
        // that is not valid in the server charset still lists (read as
        // Mac OS Roman) instead of costing the whole listing.
        auto parsed = ftplisting::splitMlsdLine(line);
        if (!parsed)
            continue;
        auto entry = std::make_shared<KQMetadata>();
        bool dropped = false;
        for (const auto &[key, value] : parsed->facts) {
            if (nsstring::isEqualToStringIgnoreCase(key, "type")) {
                if (isFileType(value))
                    entry->isDir = false;
                else if (nsstring::isEqualToStringIgnoreCase(value, "dir"))
                    entry->isDir = true;
                else if (nsstring::isEqualToStringIgnoreCase(value, "cdir") || nsstring::isEqualToStringIgnoreCase(value, "pdir"))
                    dropped = true;
            } else if (nsstring::isEqualToStringIgnoreCase(key, "size")) {
                entry->fileSizeInBytes = ftplisting::leadingNumber(value);
            } else if (nsstring::isEqualToStringIgnoreCase(key, "modify")) {
                entry->timestamp = ftplisting::parseMlsdTime(value);
            } else if (nsstring::isEqualToStringIgnoreCase(key, "unique")) {
                entry->identifier = decodeName(value);
            } else if (nsstring::isEqualToStringIgnoreCase(key, "UNIX.mode")) {
                entry->unixModeString = decodeName(value);
            }
            if (dropped)
                break;
        }
        if (dropped)
            continue;
        const std::string name = decodeName(parsed->name);
        if (!ftplisting::isUsableEntryName(name))
            continue;
        if (hide && name.front() == '.')
            continue;
        entry->name = name;
        entry->path = stringByAppendingPathComponentDirectly(folderURL, name);
        entry->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(entry, info);
        if (!entry->isDir)
            classify(*entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

KQMetadataList FtpWrapper::parseIISFolderListingWithFolderPath(const std::vector<std::string> &lines,
                                                               const std::string &folderURL)
{
    KQMetadataList entries;
    const ServerInfoPtr info = serverInfo();
    const std::time_t now = std::time(nullptr);
    for (const auto &line : lines) {
        auto parsed = ftplisting::parseDosListLine(line, now);
        if (!parsed && ftplisting::looksLikeDosEntry(line))
            unreadListingLines_.push_back(line);
        if (!parsed || !ftplisting::isUsableEntryName(parsed->name))
            continue;
        auto entry = newListedEntry(folderURL, parsed->name);
        entry->timestamp = parsed->date;
        entry->isDir = parsed->isDir;
        if (!parsed->isDir)
            entry->fileSizeInBytes = parsed->size;
        entry->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(entry, info);
        if (!entry->isDir)
            classify(*entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

KQMetadataList FtpWrapper::parseFolderListingWithFolderPath(const std::string &bytes, const std::string &folderURL)
{
    KQMetadataList entries;
    const bool hide = hidesHiddenEntries();
    const ServerInfoPtr info = serverInfo();
    std::vector<std::string> unread;
    auto lines = ftplisting::parseUnixListing(bytes, std::time(nullptr), &unread);
    for (const auto &line : unread)
        unreadListingLines_.push_back(decodeName(line));
    for (auto &line : lines) {
        const std::string name = decodeName(line.nameBytes);
        if (!ftplisting::isUsableEntryName(name))
            continue;
        if (hide && name.front() == '.')
            continue;
        auto entry = newListedEntry(folderURL, name);
        entry->timestamp = line.date;
        entry->unixModeString.clear();
        entry->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(entry, info);
        switch (line.kind) {
        case ftplisting::UnixEntryKind::Folder:
            entry->isDir = true;
            break;
        case ftplisting::UnixEntryKind::Link:
            entry->symbolLinkTarget = decodeName(line.targetBytes);
            // A link to something a viewer opens is a file; any other link
            // is taken for a folder.
            if (CommonUtils::isSupportedFile(platform::path::pathExtension(entry->symbolLinkTarget))) {
                entry->isDir = false;
                classify(*entry);
            } else {
                entry->isDir = true;
            }
            break;
        case ftplisting::UnixEntryKind::File:
            entry->fileSizeInBytes = line.size;
            classify(*entry);
            break;
        case ftplisting::UnixEntryKind::Other:
            break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
