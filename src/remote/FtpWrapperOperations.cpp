// FtpWrapper: the remote commands: folder creation, deletion of files and of
// folders with everything in them, rename, move within one server, and
// permission change.
#include "remote/FtpWrapper.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpCommandLines.h"
#include "remote/FtpListingParsers.h"
#include "remote/NamedException.h"
#include "remote/RemoteError.h"
#include "util/FileService.h"
#include "util/RemoteCache.h"

#include <ctime>
#include <map>
#include <set>

using ftpcommands::EntryParts;

// Where the FTP lists run (every one on baseServerURL() below). Each list changes to the parent's absolute path
// itself (FtpCommandLines), and runs on the server's root URL: after the
// list libcurl changes to the URL's folder, relative to the login folder on a
// fresh connection, which from the parent would fail (or land elsewhere)
// after the command already ran. From the root URL it changes nowhere on a
// fresh connection, and back to the login folder on a reused one.

namespace {

// The parts of an entry's URL, its path checked for what may not enter a
// command line; nothing with *error set otherwise.
std::optional<EntryParts> entryParts(const KQMetadataPtr &entry, platform::OptError *error)
{
    auto parts = entry ? ftpcommands::partsOfEntryURL(entry->path) : std::nullopt;
    if (!parts) {
        *error = remoteError(CURLE_URL_MALFORMAT, "The path does not name a file or folder on the server");
        return std::nullopt;
    }
    if (auto unsafe = ftpcommands::checkCommandText(parts->urlPath)) {
        *error = unsafe;
        return std::nullopt;
    }
    return parts;
}

// What ends a removal that stopped because the wrapper was cancelled; never
// relayed (a cancelled wrapper answers nothing).
platform::Error cancelledError()
{
    return remoteError(CURLE_ABORTED_BY_CALLBACK, "Cancelled");
}

} // namespace

bool FtpWrapper::isSymbolicLink(const KQMetadata &entry)
{
    return !entry.symbolLinkTarget.empty();
}

std::optional<std::string> FtpWrapper::knownRootFolderPath(platform::OptError *error)
{
    if (operationRootFolderPath_)
        return operationRootFolderPath_;
    // A PWD lost to a busy server or a dropped connection is asked once
    // more. Without an answer the root is not known, and it is not guessed:
    // "/" on a server whose login folder is elsewhere would point every
    // absolute path of the operation at another folder, where a delete, a
    // rename or a listing would meet other files of the same names.
    std::optional<std::string> learnt;
    for (int attempt = 0; attempt < 2 && !learnt && !cancelled(); ++attempt)
        learnt = learnRootFolderPath(baseServerURL());
    if (!learnt) {
        *error = cancelled() ? cancelledError()
                             : remoteError(kRemoteErrorUnknownRootFolder,
                                           "The server did not tell its login folder; nothing was changed");
        return std::nullopt;
    }
    operationRootFolderPath_ = learnt;
    if (const ServerInfoPtr info = serverInfo(); info && info->rootFolderPath().empty())
        info->setRootFolderPath(*learnt);
    return learnt;
}

bool FtpWrapper::runFtpCommandList(std::vector<std::string> lines, const std::string &root,
                                   platform::OptError *error)
{
    // The list changes folders behind libcurl's back; it takes the
    // connection to stand where the root URL is, and would not change
    // folder for the next perform on it (a listing of the root would list
    // the folder the list ended in). Back to the root, then. A refused
    // command ends the list early, but also costs the connection.
    lines.push_back("CWD " + root);
    return curl_runCommandWithoutBodyWithCommandListWithPathError(lines, baseServerURL(), error).has_value();
}

// --- Folder creation ---

bool FtpWrapper::createFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error)
{
    platform::OptError failure;
    bool ok = false;
    {
        auto lock = lockSession();
        operationRootFolderPath_.reset();
        if (auto parts = entryParts(folder, &failure)) {
            if (isSFTP()) {
                if (auto line = ftpcommands::sftpCreateFolder(*parts, &failure))
                    ok = curl_runCommandWithoutBodyWithCommandListWithPathError({*line}, baseServerURL(), &failure)
                             .has_value();
            } else if (auto root = knownRootFolderPath(&failure)) {
                if (auto lines = ftpcommands::ftpCreateFolder(*root, *parts, &failure))
                    ok = runFtpCommandList(*lines, *root, &failure);
            }
        }
    }
    if (!ok && error)
        *error = failure;
    return ok;
}

void FtpWrapper::createFolder(const KQMetadataPtr &folder)
{
    // Off the caller's thread: the browser asks from the main thread, which
    // must not wait for the server.
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default),
                              [self, folder, busy = workToken()] {
                                  platform::OptError error;
                                  if (self->createFolderSyncError(folder, &error))
                                      self->didCreateFolderError(folder->path, std::nullopt);
                                  else
                                      self->didCreateFolderError(std::nullopt, std::move(error));
                              });
}

// --- Deletion ---

platform::OptError FtpWrapper::deletePathWithMetadata(const KQMetadataPtr &entry)
{
    platform::OptError error;
    auto parts = entryParts(entry, &error);
    if (!parts)
        return error;
    // A link goes as a file: removing it never touches what it points to.
    const bool folder = entry->isDir && !isSymbolicLink(*entry);
    if (isSFTP()) {
        if (auto line = ftpcommands::sftpDelete(*parts, folder, &error))
            curl_runCommandWithoutBodyWithCommandListWithPathError({*line}, baseServerURL(), &error);
        return error;
    }
    const auto root = knownRootFolderPath(&error);
    if (!root)
        return error;
    auto lines = folder ? ftpcommands::ftpRemoveFolder(*root, *parts, &error)
                        : ftpcommands::ftpDeleteFile(*root, *parts, &error);
    if (lines)
        runFtpCommandList(*lines, *root, &error);
    return error;
}

std::optional<std::map<std::string, bool>> FtpWrapper::linkShowingFolderFlags(const std::string &folderURL,
                                                                                platform::OptError *error)
{
    auto kinds = linkShowingFolderKinds(folderURL, error);
    if (!kinds)
        return std::nullopt;
    std::map<std::string, bool> flags;
    for (const auto &[name, kind] : *kinds)
        flags[name] = kind.isRealFolder;
    return flags;
}

std::optional<std::map<std::string, FtpWrapper::ListedKind>>
FtpWrapper::linkShowingFolderKinds(const std::string &folderURL, platform::OptError *error,
                                   std::vector<std::string> *unread)
{
    // MLSD may describe a link by what it points to (RFC 3659 lets a server
    // follow links), so the kinds come from LIST, which shows a link as
    // one. "-a" asks for hidden entries too; a server that refuses it is
    // asked plain LIST. SFTP's listing shows links as they are.
    std::vector<std::string> placement;
    if (!isSFTP()) {
        // The command lists leave the connection in folders libcurl does not
        // know of, and it changes nowhere for a URL it thinks it stands in:
        // the listing first changes to the folder's absolute path itself.
        const auto path = ftpcommands::folderURLPath(folderURL);
        if (!path) {
            *error = remoteError(CURLE_URL_MALFORMAT, "The path does not name a file or folder on the server");
            return std::nullopt;
        }
        const auto root = knownRootFolderPath(error);
        if (!root)
            return std::nullopt;
        const std::string absolute = ftpcommands::joinPaths(*root, *path);
        if (auto unsafe = ftpcommands::checkCommandText(absolute)) {
            *error = unsafe;
            return std::nullopt;
        }
        placement.push_back("CWD " + absolute);
    }
    CURLcode result = performBodyRequest(folderURL, isSFTP() ? nullptr : "LIST -a", placement);
    if (result != CURLE_OK && !isSFTP() && !cancelled())
        result = performBodyRequest(folderURL, nullptr, placement);
    if (cancelled()) {
        *error = cancelledError();
        return std::nullopt;
    }
    if (result != CURLE_OK) {
        *error = performError(result);
        return std::nullopt;
    }
    std::map<std::string, ListedKind> kinds;
    const std::vector<std::string> lines = decodedReplyLines(data_);
    if (isDosFormat(lines)) {
        // Windows servers show no links.
        for (const auto &line : lines) {
            if (auto parsed = ftplisting::parseDosListLine(line, std::time(nullptr)))
                kinds[parsed->name] = ListedKind{parsed->isDir, {}};
            else if (unread && !line.empty())
                unread->push_back(line);
        }
        return kinds;
    }
    if (unread) {
        // Any line but the "total" one that is not read as an entry: the
        // name asked about may be in it.
        for (const auto &line : lines)
            if (!line.empty() && line.rfind("total ", 0) != 0 && !ftplisting::parseUnixListLine(line, std::time(nullptr)))
                unread->push_back(line);
    }
    for (const auto &line : ftplisting::parseUnixListing(data_, std::time(nullptr))) {
        ListedKind kind;
        kind.isRealFolder = line.kind == ftplisting::UnixEntryKind::Folder;
        if (line.kind == ftplisting::UnixEntryKind::Link)
            kind.linkTarget = decodeName(line.targetBytes);
        kinds[decodeName(line.nameBytes)] = std::move(kind);
    }
    return kinds;
}

platform::OptError FtpWrapper::removeListedFolder(const KQMetadataPtr &entry, bool isRealFolder, int depth)
{
    if (isRealFolder)
        return rmdir_force(entry, depth);
    // A link (or anything but a folder) goes as itself: DELE or rm removes
    // the link, never what it points to.
    auto asLink = entry->copy();
    asLink->isDir = false;
    return deletePathWithMetadata(asLink);
}

namespace {

platform::Error unknownKindError(const std::string &name)
{
    return remoteError(FtpWrapper::kRemoteErrorUnknownEntryKind,
                       "Cannot tell whether \"" + name + "\" is a folder or a link; nothing in it was deleted");
}

} // namespace

platform::OptError FtpWrapper::deleteListedFolder(const KQMetadataPtr &entry)
{
    platform::OptError error;
    auto parts = entryParts(entry, &error);
    if (!parts)
        return error;
    auto flags = linkShowingFolderFlags(parts->parentURL, &error);
    if (!flags)
        return error;
    auto found = flags->find(parts->name);
    if (found == flags->end())
        return unknownKindError(parts->name);
    return removeListedFolder(entry, found->second, 0);
}

void FtpWrapper::forgetAnswersUnder(const KQMetadataPtr &entry)
{
    // Whatever the operation's outcome: a rename the server carried out
    // may still be answered with a failure.
    const ServerInfoPtr info = serverInfo();
    if (entry && info && !entry->path.empty())
        info->forgetFolderAnswersUnder(entry->path);
}

platform::OptError FtpWrapper::rmdir_force(const KQMetadataPtr &folder, int depth)
{
    platform::OptError error;
    if (!entryParts(folder, &error))
        return error;
    // Nothing below this level is listed or deleted: a tree this deep is
    // more likely a loop the server does not show as links than real data.
    if (depth > kMaxDeleteDepth)
        return remoteError(kRemoteErrorFolderTooDeep, "The folder is nested too deeply to be deleted");
    if (cancelled())
        return cancelledError();

    std::string folderURL = folder->path;
    if (folderURL.back() != '/')
        folderURL += '/';
    const ServerInfoPtr info = serverInfo();
    platform::OptError listError;
    // Hidden entries are listed whatever the setting: left behind, they
    // would keep the folder from being removed.
    keepHiddenEntries_ = true;
    bool byMLSD = !isSFTP() && info && info->supportMLSD() == true;
    auto entries = byMLSD ? mlsdCmdError(folderURL, &listError) : listDirError(folderURL, &listError);
    keepHiddenEntries_ = false;
    // A refused MLSD was answered by LIST, which shows links as links.
    byMLSD = byMLSD && !listingAfterRefusal_;
    if (!entries)
        return listError ? listError : platform::OptError(cancelledError());
    // A folder the server will not list is left whole: its files would go
    // and its RMD fail on what the listing did not show.
    if (auto unlisted = unlistedFolderError(folderURL))
        return unlisted;

    // LIST and SFTP's listing show links as links; an MLSD folder is
    // entered only once LIST shows it as a real folder. MLSD also leaves
    // out what it cannot describe (a link whose target is gone), and the
    // folder's RMD would then fail after everything else went: before
    // anything here is removed, "LIST -a" is asked too, and what only it
    // shows is removed as well (a link as a link).
    std::optional<std::map<std::string, bool>> flags;
    if (byMLSD) {
        platform::OptError flagsError;
        if (!(flags = linkShowingFolderFlags(folderURL, &flagsError)))
            return flagsError;
        std::set<std::string> listed;
        for (const auto &entry : *entries)
            listed.insert(entry->name);
        for (const auto &[name, isRealFolder] : *flags) {
            if (listed.count(name) || !ftplisting::isUsableEntryName(name))
                continue;
            auto unseen = newListedEntry(folderURL, name);
            unseen->isDir = isRealFolder;
            entries->push_back(std::move(unseen));
        }
    }
    for (const auto &entry : *entries) {
        if (cancelled())
            return cancelledError();
        platform::OptError entryError;
        if (!entry->isDir || isSymbolicLink(*entry)) {
            entryError = deletePathWithMetadata(entry);
        } else if (!byMLSD) {
            entryError = rmdir_force(entry, depth + 1);
        } else {
            if (!flags && !(flags = linkShowingFolderFlags(folderURL, &entryError)))
                return entryError;
            auto found = flags->find(entry->name);
            entryError = found == flags->end() ? platform::OptError(unknownKindError(entry->name))
                                               : removeListedFolder(entry, found->second, depth + 1);
        }
        if (entryError)
            return entryError;
    }
    return deletePathWithMetadata(folder);
}

void FtpWrapper::delete_(const KQMetadataList &entries)
{
    if (entries.empty())
        return;
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Low), [self, entries, busy = workToken()] {
        const ServerInfoPtr info = self->serverInfo();
        auto lock = self->lockSession();
        self->operationRootFolderPath_.reset();
        if (self->cancelled())
            return;
        for (const auto &entry : entries) {
            if (self->cancelled())
                return;
            platform::OptError error;
            self->forgetAnswersUnder(entry);
            if (entry && entry->isDir && !isSymbolicLink(*entry)) {
                error = self->deleteListedFolder(entry);
                platform::OptError ignored;
                if (entryParts(entry, &ignored))
                    (void)platform::fs::removeItem(RemoteCache::cachePathForMetadataWithServerInfo(entry, info));
            } else {
                error = self->deletePathWithMetadata(entry);
                if (entry)
                    FileService::removeCacheFileMetaWithServerInfo(entry, info);
            }
            if (error && !self->cancelled()) {
                lock.unlock();
                self->didDeletePathError(std::nullopt, std::move(error));
                return;
            }
        }
        lock.unlock();
        if (!self->cancelled())
            self->didDeletePathError(entries, std::nullopt);
    });
}

// --- Rename and move ---

void FtpWrapper::renameFromTo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry)
{
    // Off the caller's thread, like createFolder.
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default),
                              [self, oldEntry, newEntry, busy = workToken()] { self->runRename(oldEntry, newEntry); });
}

void FtpWrapper::runRename(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry)
{
    platform::OptError error;
    {
        auto lock = lockSession();
        operationRootFolderPath_.reset();
        if (cancelled())
            return;
        auto from = entryParts(oldEntry, &error);
        auto to = from ? entryParts(newEntry, &error) : std::nullopt;
        forgetAnswersUnder(oldEntry);
        forgetAnswersUnder(newEntry);
        if (from && to) {
            if (isSFTP()) {
                if (auto line = ftpcommands::sftpRename(*from, to->name, &error))
                    curl_runCommandWithoutBodyWithCommandListWithPathError({*line}, baseServerURL(), &error);
            } else if (auto root = knownRootFolderPath(&error)) {
                if (auto lines = ftpcommands::ftpRename(*root, *from, to->name, &error))
                    runFtpCommandList(*lines, *root, &error);
            }
        }
    }
    if (cancelled())
        return;
    if (error) {
        didRenameFromToError(nullptr, nullptr, std::move(error));
        return;
    }
    FileService::renameCacheFileFromToFileWithServerInfo(oldEntry, newEntry, serverInfo());
    didRenameFromToError(oldEntry, newEntry, std::nullopt);
}

void FtpWrapper::moveFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default), [self, source, targetFolder,
                                                                                                   busy = workToken()] {
        const ServerInfoPtr info = self->serverInfo();
        self->useSession(FileTransferCURLSessionService::sharedInstance().CURLSessionByServerInfo(info));
        // Held until the answer is queued, like a download or an upload.
        auto lock = self->lockSession();
        self->operationRootFolderPath_.reset();
        platform::OptError error;
        auto from = entryParts(source, &error);
        auto targetPath = targetFolder ? ftpcommands::folderURLPath(targetFolder->path) : std::nullopt;
        self->forgetAnswersUnder(source);
        if (source && targetFolder)
            self->forgetAnswersUnder(self->newListedEntry(targetFolder->path,
                                                          platform::path::lastPathComponent(source->path)));
        if (from && !targetPath)
            error = remoteError(CURLE_URL_MALFORMAT, "The path does not name a file or folder on the server");
        if (from && targetPath) {
            if (self->isSFTP()) {
                if (auto line = ftpcommands::sftpMove(*from, *targetPath, &error))
                    self->curl_runCommandWithoutBodyWithCommandListWithPathError({*line}, self->baseServerURL(),
                                                                                 &error);
            } else {
                // Checked before anything goes out, FEAT and OPTS included.
                error = ftpcommands::checkCommandText(*targetPath);
                if (!error && !self->askCapabilitiesFor(CapabilityUse::Transfer))
                    error = self->capabilityTimeout();
                if (!error) {
                    if (auto root = self->knownRootFolderPath(&error))
                        if (auto lines = ftpcommands::ftpMove(*root, *from, *targetPath, &error))
                            self->runFtpCommandList(*lines, *root, &error);
                }
            }
        }
        if (error) {
            self->didMoveFromToPathError(nullptr, nullptr, std::move(error));
            return;
        }
        FileService::moveCacheFileFromToWithServerInfo(source, targetFolder, info);
        self->didMoveFromToPathError(source, targetFolder, std::nullopt);
    });
}

void FtpWrapper::copyFromTo(const KQMetadataPtr &, const KQMetadataPtr &)
{
    throw NamedException("NOT IMPL", "Method -[FtpWrapper copyFrom:to:] is not implemented!");
}

// --- Permission change ---

platform::OptError FtpWrapper::chmodSyncWithModString(const KQMetadataList &entries, const std::string &mode)
{
    auto lock = lockSession();
    operationRootFolderPath_.reset();
    if (cancelled())
        return std::nullopt;
    // A mode that is not a number never reaches the server, for no entry.
    if (auto refused = ftpcommands::checkMode(mode))
        return refused;
    platform::OptError kept;
    for (const auto &entry : entries) {
        platform::OptError error;
        if (auto parts = entryParts(entry, &error)) {
            if (isSFTP()) {
                if (auto line = ftpcommands::sftpChmod(*parts, mode, &error))
                    curl_runCommandWithoutBodyWithCommandListWithPathError({*line}, entry->path, &error);
            } else if (auto root = knownRootFolderPath(&error)) {
                if (auto lines = ftpcommands::ftpChmod(*root, *parts, mode, &error))
                    runFtpCommandList(*lines, *root, &error);
            } else {
                // Without the root no entry's path is known: none is changed.
                return cancelled() ? kept : error;
            }
        }
        if (error)
            kept = std::move(error);
        if (cancelled())
            break;
    }
    return kept;
}
