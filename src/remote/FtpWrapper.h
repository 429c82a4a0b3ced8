// FtpWrapper: the one working back end of remote access, a client for FTP,
// FTP over TLS from the first byte (FTPS) and SFTP over libcurl's easy
// interface. The proxy makes one per proxy; the streaming server makes
// stream wrappers of its own.
//
// This file holds what every operation shares: creation and cancellation,
// the server's URL and the charset of its names, the libcurl options set
// before every perform (resetCURL), the relays that carry results to the
// delegate on the main queue, the command runner that sends FTP or SFTP
// commands without a transfer, and the discovery of what a server can do
// (FEAT, UTF-8 names, the server-side root folder).
//
// Trust: FTPS verifies the server's certificate chain and host name against
// the system's trusted certificates plus the CA file named by the setting
// kPrefFtpsExtraCAFile; verification is never turned off. SFTP checks the
// host key against the known-hosts file (KnownHosts). The passive reply's
// address is always ignored (the data connection goes to the control
// connection's address), whatever SETTING_FTP_EXTERNAL_IP says: a server
// can then never point the client at another host.
//
// Ownership: made with initWithServerInfo (a shared_ptr; relays hold a copy
// until they ran). The wrapper borrows the handles of its current session;
// the session registries own sessions and handles.
//
// Threads: operations run on the caller's thread or on a global queue (each
// says which); every operation that performs holds its session's lock around
// all its performs (lockSession()), so the buffers below are only touched by
// that one operation. Relays may be called from any thread and reach the
// delegate on the main queue, only when the wrapper is not cancelled at
// delivery. cancelled() is atomic. The capability fields of the server record
// are atomic (ServerInfo).
#pragma once

#include "platform/foundation/TextEncoding.h"
#include "remote/BaseWrapper.h"
#include "remote/ConnectionStallWatch.h"
#include "remote/CURLSession.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The preferences key of an extra CA file (PEM) trusted for FTPS besides the
// system's certificates. Absent or empty: the system's certificates only.
inline constexpr const char *kPrefFtpsExtraCAFile = "FTPS_EXTRA_CA_FILE";

class FtpWrapper : public BaseWrapper {
public:
    // initWithServerInfo: keeps the record and performs on the command handle
    // of the server's folder-listing session.
    static std::shared_ptr<FtpWrapper> initWithServerInfo(ServerInfoPtr serverInfo);
    // initWithServerInfo:withStreamFile: a stream wrapper for one file: both
    // handles are the stream handle of the folder-listing session.
    static std::shared_ptr<FtpWrapper> initWithServerInfoWithStreamFile(ServerInfoPtr serverInfo,
                                                                         KQMetadataPtr file);

    explicit FtpWrapper(ServerInfoPtr serverInfo);
    // Releasing a wrapper cancels it.
    ~FtpWrapper() override;

    // The current session, or null.
    CURLSessionPtr getCURLSession() const;
    // Holds the current session's lock (see the header comment).
    std::unique_lock<std::mutex> lockSession();

    // Each marks the wrapper cancelled for good.
    void cancelDownload() override;
    void cancelUpload() override;
    void cancelListContents() override;

    // --- Addresses and text ---

    // The server's root folder entry: name "/", a folder, path
    // "<scheme>://<address>/" (or "<scheme>://<address>.<suffix>/"). A scheme
    // typed before the address wins over the protocol setting; one trailing
    // "/" of the address goes. User name and password never enter the URL.
    static KQMetadataPtr rootFolderWithServerInfo(const ServerInfoPtr &serverInfo);
    // The root entry's path.
    std::string baseServerURL() const;

    // The server charset: SETTING_FTP_SERVER_CHARSET as a Core Foundation
    // encoding number when it names an encoding the platform knows, else
    // UTF-8 (0x08000100).
    platform::text::CFStringEncoding kcfEncodingFromSetting() const;
    platform::text::StringEncoding nsEncodingFromSetting() const;

    // A command's bytes: the text in the server charset, or UTF-8 when the
    // charset cannot represent it.
    std::string cStringForCmd(const std::string &command) const;
    // The URL bytes for CURLOPT_URL: scheme and address unchanged (so IPv6
    // literals keep their brackets), the path percent-escaped byte by byte in
    // the server charset (letters, digits and "-_.~*/:@" pass). A path the
    // charset cannot represent is escaped in UTF-8, never passed raw.
    std::string cStringForURL(const std::string &url) const;

    // The address part of a URL text (after "://", up to the first "/"), and
    // the rest from that "/" on ("/" when none). Backslashes count as "/".
    static std::string pureAddressFromFullPath(const std::string &path);
    static std::string purePathFromFullPath(const std::string &path);

    // --- Performing ---

    // curl_easy_reset and the options every perform shares (login, log,
    // PASV without EPSV, passive address ignored, TLS or host-key trust,
    // no signals, the error buffer). Does nothing without a handle.
    void resetCURL();
    // libcurl's text for a failed perform: the error buffer, or
    // curl_easy_strerror(code) when the buffer is empty.
    static std::string curlErrorText(CURLcode code, const char *errorBuffer);
    // The text a failed perform is reported with: kTimedOutText for
    // libcurl's time-out (28), else curlErrorText.
    static std::string failureText(CURLcode code, const char *errorBuffer);
    static constexpr const char *kTimedOutText = "Operation Time Out";

    // The bounds every perform gets (resetCURL): each TCP connection made
    // within connectSeconds; no reply awaited (the greeting and the login's
    // included), no transfer stalled (under a byte a second) and no
    // connection the perform opened silent (the TLS and SSH handshakes
    // included) for stallSeconds; the request up to its data connection
    // within requestSeconds (kRepliesBeforeData stall times unless a test
    // set it). Any of them ends the perform with libcurl's 28.
    struct Timeouts {
        long connectSeconds = 30;
        long stallSeconds = 60;
        long requestSeconds = 0;
    };
    static constexpr long kRepliesBeforeData = 20;
    // CURLOPT_SOCKOPTFUNCTION: bounds the TCP handshake of each connection
    // to connectSeconds, and hands the connection to the stall watch
    // (clientp).
    static int boundConnectWait(void *clientp, curl_socket_t fd, curlsocktype purpose);
    static Timeouts timeouts();
    // Tests only: shorter bounds for every later perform (0 keeps a shipped
    // value).
    static void setTimeoutsForTesting(long connectSeconds, long stallSeconds, long requestSeconds = 0);

    // --- Results to the delegate (main queue; dropped when cancelled) ---

    // With the lines of the listing that look like entries but cannot be
    // read (the delegate hears didListDirectoryUnreadLinesError).
    void didListDirectoryError(std::optional<KQMetadataList> entries, platform::OptError error,
                               std::vector<std::string> unreadLines = {});
    void didDownloadFileAtPathError(std::optional<std::string> localPath, platform::OptError error);
    void didDownloadThumbnailAtPathError(std::optional<std::string> localPath, platform::OptError error);
    void didUploadFileAtPathError(std::optional<std::string> localPath, platform::OptError error);
    void uploadProgressDataLength(int64_t done, int64_t total);
    void downloadProgressDataLength(int64_t done, int64_t total);
    void copyProgressDataLength(int64_t done, int64_t total);
    void moveProgressDataLength(int64_t done, int64_t total);
    void didCreateFolderError(std::optional<std::string> folderPath, platform::OptError error);
    void didDeletePathError(std::optional<KQMetadataList> entries, platform::OptError error);
    void didCopyFromToPathError(KQMetadataPtr source, KQMetadataPtr target, platform::OptError error);
    void didMoveFromToPathError(KQMetadataPtr source, KQMetadataPtr target, platform::OptError error);
    void didRenameFromToError(KQMetadataPtr oldEntry, KQMetadataPtr newEntry, platform::OptError error);
    // Calls the delegate at once, on the calling thread (nothing sends it).
    void didSignedInWithServerInfoError(const ServerInfoPtr &serverInfo, const platform::OptError &error);

    // --- Stream URL ---

    // Answers the delegate's didLoadStreamableURL:forFile:error: at once, on
    // the calling thread, before it returns: the file's URL on the local
    // streaming server and its path below the server address
    // (FtpStreamWrapper::streamURLForCachePath), or neither with error 3001
    // "Cannot get the server stream URL" when the entry's cache path does not
    // hold the server's identifier. An entry without a localPath is given its
    // cache path first. Sends nothing, takes no lock, and answers whether or
    // not the wrapper is cancelled (the proxy has already selected the file on
    // the streaming server; only the answer is missing). Nothing is called
    // without a delegate.
    void loadStreamableURLForFile(const KQMetadataPtr &file) override;

    // --- Command runner ---

    // Sends the commands, in order, after the login and before libcurl
    // changes to the URL's folder, on the current handle (CURLOPT_QUOTE with
    // no body). Answers every reply line of the perform (an empty text when
    // there are none, as for SFTP), or nothing with *error set (when error
    // is given): domain "SMB", libcurl's result code,
    // and the text mapped as "Permission denied" (550), "Access denied" (530),
    // "Failed to execute command on server with error code 500", "Operation
    // Time Out" (result 28), else libcurl's text. A command holding a line
    // break or a NUL is never sent: the run fails with kRemoteErrorUnsafeCommand.
    // The error slot is written only on failure. Caller holds the session lock.
    std::optional<std::string> curl_runCommandWithoutBodyWithCommandListWithPathError(
        const std::vector<std::string> &commands, const std::string &path, platform::OptError *error);
    // The text of a failed command run: the mapping above applied to
    // libcurl's text.
    static std::string commandErrorDescription(CURLcode result, const std::string &curlText);
    // The same, under its other name.
    std::optional<std::string> runCommandListInBackgroundWithPathError(const std::vector<std::string> &commands,
                                                                       const std::string &path,
                                                                       platform::OptError *error);
    // A list of one command.
    std::optional<std::string> curl_runCommandWithoutBodyWithPathError(const std::string &command,
                                                                       const std::string &path,
                                                                       platform::OptError *error);

    // The body and the reply lines received by the last perform, decoded in
    // the server charset (ASCII when that fails); nothing when empty or
    // undecodable.
    std::optional<std::string> stringForBodyResp() const;
    std::optional<std::string> stringForHeaderResp() const;

    // --- Capabilities (FTP and FTPS; SFTP asks nothing). Caller holds the
    // session lock. ---

    // Asks FEAT on the server's root URL and sets supportMLSD, supportUTF8
    // and supportMFMT. A failed or cancelled FEAT leaves them unknown.
    void sendFEATCommand();
    // True when names are UTF-8 and the server announced UTF8.
    bool canSendUTF8Command() const;
    // Sends "OPTS UTF8 ON" on the root URL; its answer is not looked at (a
    // refusal does not close the connection).
    void sendUTF8Command();
    // The folder the connection stood in when the perform began (PWD on the
    // URL); "/" when the reply names none.
    std::string currentWorkingDirectory(const std::string &url);
    // The server-side folder the URL root stands for: the login folder
    // libcurl learnt (CURLINFO_FTP_ENTRY_PATH) after PWD on the URL, else
    // worked out from the PWD answer and the URL's path.
    std::string rootFolderPath(const std::string &url);
    // The same, or nothing when the PWD run failed or its reply named no
    // folder (the root is then not known, and "/" must not be taken for it).
    // url must name a folder (end with "/"): libcurl takes any other URL for
    // a file, and the run fails when no such file exists.
    std::optional<std::string> learnRootFolderPath(const std::string &url);
    // The root path from a PWD answer r and a URL path s (the fallback of
    // rootFolderPath): r without s at its end, "/" when they are equal.
    static std::string rootFromWorkingDirectory(const std::string &r, const std::optional<std::string> &s);
    // The folder named by a PWD reply text ("/" when it names none).
    static std::string folderFromPwdReply(const std::string &reply);
    // The same, or nothing when the reply names no folder (no 257 line, or
    // one without a quoted, non-empty path).
    static std::optional<std::string> folderNamedByPwdReply(const std::string &reply);

    // What an operation asks the server before its own work.
    enum class CapabilityUse {
        // FEAT when supportMLSD is unknown, OPTS UTF8 ON when
        // canSendUTF8Command, the root folder path (PWD on folderURL, taken
        // as a folder whether or not it ends with "/") when unknown; a root
        // that could not be learnt stays unknown.
        Listing,
        // Downloads, uploads and moves: FEAT when supportUTF8 is unknown,
        // then OPTS UTF8 ON when canSendUTF8Command.
        Transfer,
        // Stream reads: OPTS UTF8 ON when supportUTF8 is YES, whatever the
        // charset.
        StreamRead,
    };
    // Runs those steps (FTP and FTPS only); false when the wrapper was
    // cancelled after a step of a listing or transfer (the operation then
    // ends without a result), or when FEAT timed out (the server does not
    // answer: the operation ends with capabilityTimeout() instead of
    // waiting out the bound again). Caller holds the session lock.
    bool askCapabilitiesFor(CapabilityUse use, const std::string &folderURL = {});
    // The time-out of the last askCapabilitiesFor's FEAT, or none.
    const platform::OptError &capabilityTimeout() const { return capabilityTimeout_; }

    // The FTP session log (see FtpSessionLog).
    static std::string logtext();

    // --- Folder listing (FtpWrapperListing.cpp) ---
    // Entries come in the order of the reply. Names that cannot be one path
    // component (empty, ".", "..", holding "/" or NUL) are dropped, so no
    // listed entry's path or cache path can name anything outside its
    // folder. Names are decoded in the server charset, or read as Mac OS
    // Roman when they are not valid in it. Hidden entries (leading ".") are
    // dropped when SETTING_FTP_SHOW_HIDDEN_FILES is "NO" (any case), except
    // in Windows-form listings. Every entry's localPath is its cache path.

    // Returns at once; on a default-priority global queue lists the folder
    // and relays didListDirectory:error: with the entries, or with the error;
    // with the entries go the LIST lines that look like entries but cannot
    // be read, so the browser can say that the folder holds more than it
    // shows. A cancelled listing relays nothing.
    void contentsOfDirectoryAtPath(const KQMetadataPtr &folder) override;
    // Lists on the calling thread, holding the session lock: FTP and FTPS ask
    // FEAT, "OPTS UTF8 ON" and the root folder path first when needed, then
    // MLSD when the server offers it, else LIST (always LIST for SFTP).
    // *error is always written. Nothing (and no error) when cancelled.
    std::optional<KQMetadataList> contentsOfDirectoryAtPathSyncError(const KQMetadataPtr &folder,
                                                                     platform::OptError *error) override;
    // Holding the session lock: one listing of the folder that keeps hidden
    // entries whatever SETTING_FTP_SHOW_HIDDEN_FILES says (MLSD or LIST,
    // over FTP also "LIST -a": plain LIST hides dot-files on many servers,
    // MLSD leaves out links whose target is gone) settles every name it
    // shows. The server is asked about a name itself only where that
    // listing cannot settle it: every name when the listing holds lines no
    // parser reads, else a dot-name (a server may hide those from any
    // listing) and a name listed in another case (the server may match
    // names without regard to case). The question: a stat over SFTP; over
    // FTP MDTM and SIZE (a date or a size proves the name), then MLST and
    // STAT of the name's absolute path. A name the server will say nothing
    // of fails the check (nothing, with kRemoteErrorUnknownEntryKind): a
    // create or rename is refused rather than sent, since RNTO, STOR and
    // SFTP's rename replace an existing file without a word. renamedFrom:
    // see BaseWrapper::nameExistsInFolderSyncError.
    std::optional<bool> anyNameExistsInFolderSyncError(const KQMetadataPtr &folder,
                                                       const std::vector<std::string> &names,
                                                       const std::string &renamedFrom,
                                                       platform::OptError *error) override;
    // The same listing for a walk that must not go round through links
    // (the transfer engines): every entry that is a symbolic link carries
    // its target in symbolLinkTarget. LIST and SFTP's listing show links
    // already; after an MLSD listing (which describes a link by what it
    // points to) that holds folders, "LIST -a" of the folder tells which
    // of them are links, and to what. A listing with lines that look like
    // entries but cannot be read fails the walk (nothing, with error
    // kRemoteErrorUnreadableListing naming the first such line): the walk
    // would otherwise leave them out and end as if it had everything.
    std::optional<KQMetadataList> contentsOfDirectoryShowingLinksSyncError(const KQMetadataPtr &folder,
                                                                          platform::OptError *error) override;
    // List by MLSD or LIST, keep the entries (or nothing) as folderList()
    // and answer the error. Caller holds the session lock.
    platform::OptError mlsdCmd(const std::string &folderURL);
    platform::OptError listCmd(const std::string &folderURL);
    // The working forms. MLSD: any failed perform is an error; an empty
    // reply is an empty folder. An MLSD the server refuses (5xx) in the
    // folder is answered by LIST: for the rest of the session on a server
    // whose MLSD never listed a folder, else for this folder alone (its
    // permissions refuse it). LIST: FTP asks "LIST -a" (hidden entries and
    // the folder's own "." too; the parsers drop what the setting hides),
    // and plain LIST where that fails or shows nothing; a failure is an
    // error, except that an FTP server refusing LIST of an existing folder
    // with 550 (libcurl's 78, or 19 with "550") lists it as empty; SFTP's
    // 78 (no such folder) stays an error. "Operation Time Out" for result
    // 28, else libcurl's text. Each sets listingUnproven_ and
    // listingAfterRefusal_.
    std::optional<KQMetadataList> mlsdCmdError(const std::string &folderURL, platform::OptError *error);
    std::optional<KQMetadataList> listDirError(const std::string &folderURL, platform::OptError *error);
    // listDirError with its error put into *error (the recursive delete).
    std::optional<KQMetadataList> listCmdError(const std::string &folderURL, platform::OptError *error);
    // The last listing's entries; nothing after a failed or cancelled one.
    std::optional<KQMetadataList> folderList() const;

    // The lines of a LIST reply as text: decoded in the server charset as a
    // whole, else line by line as names are (empty lines left out).
    std::vector<std::string> decodedReplyLines(const std::string &bytes) const;
    // A LIST reply in the fixed columns of Windows (IIS) servers: the first
    // line longer than 17 characters starts with "MM-dd-yy  hh:mma".
    static bool isDosFormat(const std::vector<std::string> &lines);
    // The parsers of the three reply forms (see FtpListingParsers.h for the
    // line formats).
    KQMetadataList parseIISFolderListingWithFolderPath(const std::vector<std::string> &lines,
                                                       const std::string &folderURL);
    KQMetadataList parseFolderListingWithFolderPath(const std::string &bytes, const std::string &folderURL);
    KQMetadataList parseMLSDListingWithFolderPath(const std::string &bytes, const std::string &folderURL);

    // base joined with component: the component's leading "/" characters
    // removed while it is longer than one character, then one "/" between
    // unless base ends with one. No normalisation ("//" after a scheme stays).
    static std::string stringByAppendingPathComponentDirectly(const std::string &base, std::string component);

    // --- Download and upload (FtpWrapperTransfer.cpp) ---
    // Both run on the server's file-transfer session (downloads of a
    // quickDownload wrapper on the quick-download session) and move the
    // wrapper there for good. Progress is relayed when the whole percentage
    // changes. A transfer whose link broke (isBreak: 18, 55, 56, over SFTP
    // a lost session; both directions) is tried again as long as the
    // attempts move it forward, and given up after kTransferAttempts
    // failures in a row that did not (see RetryCount), after waits of 1 s,
    // then 2 s (through platform::Delay): a download from 10240 bytes before
    // the break, an upload from the size the remote file actually has when
    // those bytes are its own, else from byte 0. A server that will not
    // continue a file part way (APPE or REST refused) gets it again from
    // byte 0 at once. A transfer the server refused for good (serverRefusal:
    // a full disk, no permission) is not tried again and fails with the
    // server's reply. A cancelled transfer stops at libcurl's next callback
    // and relays nothing.

    // Returns at once; on a default-priority global queue downloads the file
    // to localPath and relays didDownloadFileAtPath:error: (nothing for a
    // folder entry). The bytes go under a staging name beside localPath,
    // renamed over it once whole: a file already there (a cached copy) is
    // replaced only by the whole new one, and a failed, cancelled or killed
    // download leaves it as it was.
    void startDownloadSaveTo(const KQMetadataPtr &file, const std::string &localPath) override;
    // Synchronous forms, on the calling thread; the caller holds the session
    // lock. localPath is emptied first; on success it carries the entry's
    // timestamp as its modification date. Errors: 1004 "Cannot open file to
    // write"; 1010 with "File not found, check permission" (result 78),
    // "Download Canncelled", or libcurl's text. A partial file stays.
    platform::OptError downloadFileSaveTo(const KQMetadataPtr &file, const std::string &localPath);
    platform::OptError downloadFileSaveToResumeFrom(const KQMetadataPtr &file, const std::string &localPath,
                                                    int64_t offset);

    // Returns at once; on a default-priority global queue uploads the local
    // file into the folder under its own name and relays
    // didUploadFileAtPath:error: (no path and 1008 "Uploading folder isn't
    // supported" for a folder).
    void startUploadLocalFileToServerFolder(const std::string &localPath, const KQMetadataPtr &folder) override;
    // Synchronous forms. Errors: 1004 "Cannot open file to read"; 1200
    // "Download Canncelled"; a refusal by the server (a disk full, a quota)
    // ends the upload at once with libcurl's result code and the server's
    // reply line as the text; 1210 after the last interrupted attempt (the
    // server's last failure reply when it sent one, else libcurl's text);
    // libcurl's result code and text otherwise. An offset of -1 continues
    // the remote file from its size (the caller vouches for its bytes). A
    // retry continues only bytes this upload put on the server
    // (uploadResumePoint), else sends the file again from byte 0; the
    // upload is done only when the bytes it sent make up the whole file and
    // the server holds the whole file: its size is asked afterwards, and a
    // size that differs from the local file's is 1210 too (a server that
    // refuses or tells no size is judged by the transfer itself). After
    // success, a server that announced MFMT gets the local file's
    // modification time (a failed MFMT does not fail the upload).
    platform::OptError uploadFileForFTPToServerFolder(const std::string &localPath, const KQMetadataPtr &folder);
    platform::OptError uploadFileForFTPToServerFolderResumeFrom(const std::string &localPath,
                                                                const KQMetadataPtr &folder, int64_t offset);

    // Sends "MFMT <yyyyMMddHHmmss UTC> <path>", the path being the file's URL
    // path joined to the server's root folder path (learnt once when
    // unknown), so it names the file whatever the login folder; nothing is
    // sent when that root cannot be learnt. The answer is ignored. Caller
    // holds the session lock.
    void modifyDateTimeForServerFile(platform::Date date, const KQMetadataPtr &file);
    // The fourteen digits of a date in UTC.
    static std::string mfmtTimeText(platform::Date date);

    // Attempts of an interrupted transfer that may fail in a row without
    // moving it forward. Only a dropped connection is tried again (it may
    // well work the next time); the wait before the next attempt doubles
    // from kRetryFirstWaitSeconds with each failure of the row (through
    // platform::Delay).
    static constexpr int kTransferAttempts = 3;
    static constexpr double kRetryFirstWaitSeconds = 1.0;
    static double retryWaitSeconds(int failedAttempt);
    // The failures of one interrupted transfer. An attempt that got further
    // into the file than every attempt before it (the transfer moved on)
    // starts the row of failures again at 1: a link that keeps dropping
    // still brings a file of any size home. Attempts that got no further
    // add to the row, and the transfer is given up once the row holds
    // kTransferAttempts. Bounded: every attempt that resets the row reaches
    // further into a file of finite size.
    class RetryCount {
    public:
        explicit RetryCount(int64_t start) : furthest_(start) {}
        // Records a failed attempt that reached `reached` bytes of the file;
        // true when another attempt is due. failuresInARow() is then the
        // number to pass to retryWaitSeconds.
        bool failedAt(int64_t reached);
        int failuresInARow() const { return failures_; }

    private:
        int64_t furthest_;
        int failures_ = 0;
    };
    // The server's refusal among the reply lines of a failed transfer: the
    // last reply when it refuses for good, a 5yz (no permission, a quota, a
    // name not allowed) or a full disk's 452, as lastFailureReply gives it
    // ("452 Insufficient storage space"). Nothing when there is none: a
    // 4yz other than 452 is transient (the connection went, the transfer
    // was aborted) and may work the next time.
    static std::optional<std::string> serverRefusal(const std::string &replyText);
    // The last reply of class 4 or 5, whatever it says: its first line, the
    // code and a space before the text also for a multi-line reply
    // ("451-Error during read" ... "451 2.0 seconds" gives "451 Error
    // during read"). Nothing when the last reply is no failure.
    static std::optional<std::string> lastFailureReply(const std::string &replyText);
    // Whether a refusal says the server's disk or the user's quota is full
    // (452, 552).
    static bool isFullDiskReply(const std::string &reply);
    // The error an upload fails with: the server's refusal (serverRefusal)
    // when there is one, else libcurl's result and text. A server's full
    // disk or quota gives nserror::serverNoSpaceError.
    static platform::Error failedUploadError(CURLcode result, const std::optional<std::string> &refusal,
                                             const std::string &libcurlText);
    // A result of libcurl that says the link broke part way through a
    // transfer: 18, 55 and 56; over SFTP also 79 (the session was lost).
    static bool isBreak(CURLcode result, bool sftp);
    // What a failed attempt of a transfer calls for.
    enum class TransferFailure {
        Break,          // the link broke: try again, resuming where that helps
        RestartRefused, // the server will not continue the file part way: again from byte 0, at once
        Refused,        // the server refuses for good (serverRefusal): fail with its reply
        Final,          // anything else: fail with libcurl's result
    };
    // replyText: the server's replies during the attempt; resumed: the
    // attempt continued the file part way (APPE, or REST before RETR).
    static TransferFailure classifyTransferFailure(CURLcode result, const std::string &replyText, bool resumed,
                                                   bool sftp);

    // --- Remote commands (FtpWrapperOperations.cpp) ---
    // Folder creation, deletion (folders with everything in them), rename,
    // move within the server and permission change. Every name and path is
    // checked before anything is sent (FtpCommandLines): one holding a line
    // break, or a mode other than one to four octal digits, fails with
    // kRemoteErrorUnsafeCommand and no command reaches the server. FTP and
    // FTPS lists change to the parent's absolute path (the server's root
    // folder path, asked once per operation, joined with the parent path)
    // before their bare-name command, so a command acts in the parent even
    // on a fresh connection, and run on the root URL; SFTP commands carry
    // the full path. Refusals come
    // back as the command runner's errors ("Permission denied" for 550...).
    // Each operation holds its session's lock around all its performs.

    // Returns at once; on a default-priority global queue runs
    // createFolderSyncError, then relays didCreateFolder:error: with the
    // entry's path, or with the error.
    void createFolder(const KQMetadataPtr &folder) override;
    // On the calling thread; true, or false with *error set.
    bool createFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error) override;
    // Returns at once; on a low-priority global queue deletes the entries in
    // order (a folder with everything in it, depth first) and relays
    // didDeletePath:error: with the entries, or with no entries and the
    // first error (the remaining entries are left). An empty list does
    // nothing. Cancelled: no answer. Cached copies and images of the entries
    // are removed. A symbolic link (an entry with a link target, or one a
    // listing that shows links lists as a link, whatever MLSD said) is
    // deleted as a file, never listed or descended: a folder entry, given
    // or found inside, is entered only once LIST (or SFTP's listing) of its
    // parent shows it as a real folder. A folder more than kMaxDeleteDepth
    // levels below the entry is not touched: the delete fails with
    // kRemoteErrorFolderTooDeep.
    void delete_(const KQMetadataList &entries) override;
    // Returns at once; on a default-priority global queue renames (newEntry
    // is the entry under its new name in the same folder) and relays
    // didRenameFrom:to:error: (both entries, or neither and the error);
    // nothing when cancelled. Renames the cached images.
    void renameFromTo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry) override;
    // Returns at once; on a default-priority global queue moves the entry
    // into the target folder of the same server, on the server's
    // file-transfer session (the wrapper stays there), and relays
    // didMoveFrom:toPath:error:. Moves the cached images along.
    void moveFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder) override;
    // The client cannot copy (queued copies go through the transfer
    // engines): throws NamedException "NOT IMPL".
    void copyFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder) override;
    // On the calling thread: changes the mode of every entry, going on after
    // a failure; answers the last failure, or none. A refused mode answers
    // its error at once, and so does an FTP server that does not tell its
    // login folder (no entry is changed). Stops after the current entry
    // when cancelled.
    platform::OptError chmodSyncWithModString(const KQMetadataList &entries, const std::string &mode) override;

    // Steps of the operations; the caller holds the session lock.
    // The server's root folder path (the login folder): asked once per
    // operation (PWD on the root URL, asked again once when it fails), and
    // kept in the record when the record does not know it yet. The record's
    // value is not trusted here: it may have been worked out from a folder
    // URL, and a wrong root would point a bare-name command at another
    // folder of the same name. Nothing, with *error
    // (kRemoteErrorUnknownRootFolder, or the cancellation), when the server
    // did not tell it: the operation must then send no command that names
    // a path.
    std::optional<std::string> knownRootFolderPath(platform::OptError *error);
    // Runs an FTP command list (FtpCommandLines) on the root URL, then
    // changes back to root (the server's root folder path), where libcurl
    // takes the connection to stand; true when every command succeeded.
    bool runFtpCommandList(std::vector<std::string> lines, const std::string &root, platform::OptError *error);
    // Deletes one file, link or (empty) folder.
    platform::OptError deletePathWithMetadata(const KQMetadataPtr &entry);
    // Deletes a folder with everything in it, hidden entries included
    // whatever SETTING_FTP_SHOW_HIDDEN_FILES says; depth is the folder's
    // level below the entry the delete was asked for. The folder must be a
    // real one (deleteListedFolder checks the entry asked for); inside it a
    // link is deleted as a link, and a folder listed by MLSD is entered only
    // once LIST shows it as a folder. A folder listed by MLSD is listed by
    // "LIST -a" too before anything in it goes, and what only LIST shows (a
    // dangling link MLSD leaves out) is deleted with the rest.
    platform::OptError rmdir_force(const KQMetadataPtr &folder, int depth = 0);
    // Deletes an entry a listing showed as a folder: by its parent's
    // link-showing listing, a real folder with everything in it, a link as a
    // link; an entry that listing does not show is left (error
    // kRemoteErrorUnknownEntryKind).
    platform::OptError deleteListedFolder(const KQMetadataPtr &entry);
    // Name -> whether it is a real folder, by a listing of the folder that
    // shows links as links ("LIST -a", plain LIST when refused; SFTP's
    // listing). Nothing, with *error, when it fails.
    std::optional<std::map<std::string, bool>> linkShowingFolderFlags(const std::string &folderURL,
                                                                      platform::OptError *error);
    // The same listing, by name: whether it is a real folder, and a link's
    // target (empty for anything but a link).
    struct ListedKind {
        bool isRealFolder = false;
        std::string linkTarget;
    };
    // With unread, every line of the reply that is not read as an entry
    // (but the "total" line) is added to it.
    std::optional<std::map<std::string, ListedKind>> linkShowingFolderKinds(const std::string &folderURL,
                                                                            platform::OptError *error,
                                                                            std::vector<std::string> *unread = nullptr);
    // What the server says of one name in a folder, asked of the name
    // itself (see anyNameExistsInFolderSyncError). Caller holds the lock.
    // An answer for the name proves it there (a date or a size, an MLST
    // fact line, a STAT line). Only a reply the server is known to give for
    // missing names proves it absent: a refusal of MLST or STAT where the
    // command answers for names the folder holds, or MDTM's 550 beside a
    // STAT that lists nothing (or refuses) where MDTM answers for the
    // folder's files. Whether a command answers in a folder is asked, in
    // the same check, of a name this listing shows (`probes`), never of
    // the folder itself; a command found not to answer there is kept on
    // the server record (forgotten when the folder is renamed, moved or
    // deleted); a refusal the server also gives for names that are there,
    // or with no listed name to ask, is Unknown, never Absent.
    enum class NamePresence { Absent, Present, Unknown };
    struct NameProbes {
        std::string file;  // a listed plain file, or empty
        std::string entry; // a listed entry of any kind, or empty
    };
    NamePresence askNamePresence(const std::string &folderURL, const std::string &name, const NameProbes &probes);
    // The commands a name is asked with, as askNamePresence learns them per
    // folder: each has a bit saying it was tried and one saying it
    // answered for a listed name.
    enum class NameCommand { Date = 0, Facts = 1, Status = 2 };
    bool commandAnswersInFolder(NameCommand command, const std::string &folderURL, const std::string &folderPath,
                                const NameProbes &probes);
    // The command answered for a name in the folder: it is known to answer.
    void noteAnswerInFolder(NameCommand command, const std::string &folderURL);
    // Forgets what was learnt of the folders at and below the entry's path:
    // it is being renamed, moved or deleted, and another folder may take
    // its place.
    void forgetAnswersUnder(const KQMetadataPtr &entry);
    // For a rename that changes only the case of renamedFrom, which the
    // listing holds as the one spelling of the name: true when the server
    // matches the name with that entry only (a third spelling answers too,
    // or, for a name without one, both tell the same date and size).
    bool isOnlyTheRenamedEntry(const std::string &folderURL, const std::string &name, const std::string &renamedFrom,
                               const std::set<std::string> &listed, const NameProbes &probes);
    // One command on the control connection, sent so that a refusal costs
    // neither the perform nor the connection. answered: the perform went
    // through; code: the command's refusal (400 and more), or 200 when it
    // was taken; lines: the lines inside its multi-line reply.
    struct ControlReply {
        bool answered = false;
        int code = 0;
        std::vector<std::string> lines;
    };
    ControlReply askControlCommand(const std::string &command);
    static ControlReply readControlReply(const std::string &replies);
    // rmdir_force for a real folder, else deletes the entry as a link.
    platform::OptError removeListedFolder(const KQMetadataPtr &entry, bool isRealFolder, int depth);
    // True for an entry that is a symbolic link.
    static bool isSymbolicLink(const KQMetadata &entry);

    // How many folder levels below an entry a delete goes.
    static constexpr int kMaxDeleteDepth = 64;
    // The error code of a delete stopped at that depth.
    static constexpr int kRemoteErrorFolderTooDeep = 1022;
    // The error code of a delete that could not tell a folder from a link.
    static constexpr int kRemoteErrorUnknownEntryKind = 1023;
    // The error code of an operation stopped because the server did not
    // tell its login folder (PWD failed twice).
    static constexpr int kRemoteErrorUnknownRootFolder = 1024;
    // The error code of a walk (a folder download, copy or move) stopped at
    // a listing with lines that look like entries but cannot be read.
    static constexpr int kRemoteErrorUnreadableListing = 1025;
    // The error code of a walk stopped at a folder the server will not list.
    static constexpr int kRemoteErrorFolderNotListed = 1026;

protected:
    // See capabilityTimeout(). Under the session lock.
    platform::OptError capabilityTimeout_;
    // The root folder path asked by the running operation; cleared when an
    // operation takes the session lock. Under the session lock.
    std::optional<std::string> operationRootFolderPath_;

public:

protected:
    // Makes session the wrapper's session for good and performs on its
    // command handle (downloads, uploads and moves switch this way).
    void useSession(CURLSessionPtr session);

    // libcurl write callback; userdata is the wrapper. It first checks
    // cancelled(): then it answers a value that is not the byte count, so
    // libcurl aborts the perform. Otherwise it appends to the wrapper's
    // Buffer (data_, dataHeader_ or dataStreaming_).
    template <std::string FtpWrapper::*Buffer>
    static size_t appendCallback(char *ptr, size_t size, size_t count, void *userdata)
    {
        auto *self = static_cast<FtpWrapper *>(userdata);
        if (self->cancelled())
            return static_cast<size_t>(-1);
        (self->*Buffer).append(ptr, size * count);
        return size * count;
    }

    // Decodes bytes in the server charset, else as ASCII.
    std::optional<std::string> decodeReply(const std::string &bytes) const;

    // Queues call(delegate) on the main queue, holding the wrapper.
    void relay(std::function<void(WrapperPorxyDelegate &)> call);

    // Fields of one operation; touched only under the session lock.
    CURL *curl_ = nullptr;            // the handle this wrapper performs on
    CURL *curl4streaming_ = nullptr;  // stream wrappers: the stream handle
    bool skipProgressUpdate_ = false; // progress reported only while false
    KQMetadataPtr metadata_;          // stream: the file; upload: the target folder
    std::string data_;                // body of the current perform
    std::optional<KQMetadataList> folderList_; // result of the last listing
    int32_t currentProgress_ = -1;    // last whole percentage reported
    std::string dataHeader_;          // reply lines of the current perform
    std::string dataStreaming_;       // bytes of the current stream read
    int64_t totalDlSize_ = -1;        // size of the current transfer
    int64_t finishedDlSize_ = 0;      // bytes in place when the attempt began
    int64_t offsetStreaming_ = 0;     // stream read position
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    // Watches the connections each perform opens (resetCURL starts it).
    ConnectionStallWatch stallWatch_;

    // CURLOPT_XFERINFOFUNCTION of every perform (resetCURL); clientp is the
    // wrapper. Non-zero (abort) once its connections stalled.
    static int stallProgressCallback(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // A perform's result as the caller sees it: one the stall watch aborted
    // is libcurl's time-out (28), its text kTimedOutText.
    CURLcode judgedResult(CURLcode result);

    // Performs on curl_: the command handle through its session
    // (CURLSession::performCommandHandle), a stream handle with
    // curl_easy_perform. CURLE_FAILED_INIT without a handle.
    CURLcode performCURL();

    // --- Listing helpers ---
    bool isSFTP() const;
    // True when listings drop hidden entries: SETTING_FTP_SHOW_HIDDEN_FILES
    // is "NO" and no recursive delete is listing (keepHiddenEntries_).
    bool hidesHiddenEntries() const;
    // Set by the recursive delete while it lists a folder it is about to
    // remove: the folder can only go once its hidden entries went too. The
    // browsers' listings never see it set. Under the session lock.
    bool keepHiddenEntries_ = false;
    // Lines of the last listing that look like entries but cannot be read
    // (the parsers leave them out of the entries). Under the session lock.
    std::vector<std::string> unreadListingLines_;
    // The last FTP listing by LIST showed nothing, not even the folder's
    // own "." entry: the folder may be empty, or one the server will not
    // read (a write-only "drop" folder lists so). Under the session lock.
    bool listingUnproven_ = false;
    // The last listing is the LIST that answered the folder's refused MLSD.
    bool listingAfterRefusal_ = false;
    // After a listing: the folder is one the server refuses to list, for a
    // walk that must have every entry (a folder download, copy or delete):
    // it showed nothing where MLSD was refused, or nothing at all on a
    // server whose "LIST -a" shows a folder's "." (kRemoteErrorFolderNotListed
    // naming it). A browser's listing shows such a folder empty.
    platform::OptError unlistedFolderError(const std::string &folderURL) const;
    // contentsOfDirectoryAtPathSyncError, and (when unreadLines is given)
    // the unread lines of that same listing, taken under its lock; with
    // unlisted, unlistedFolderError of that listing.
    std::optional<KQMetadataList> listFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error,
                                                      std::vector<std::string> *unreadLines,
                                                      platform::OptError *unlisted = nullptr);
    // A listed name's bytes in the server charset, else as Mac OS Roman.
    std::string decodeName(const std::string &bytes) const;
    KQMetadataPtr newListedEntry(const std::string &folderURL, const std::string &name) const;
    // resetCURL and one perform that collects the body in data_.
    // firstCommands go before libcurl's own (CURLOPT_QUOTE).
    // A break is tried again under the same RetryCount as a file's bytes.
    CURLcode performBodyRequest(const std::string &folderURL, const char *customRequest,
                                const std::vector<std::string> &firstCommands = {});
    CURLcode performBodyRequestOnce(const std::string &folderURL, const char *customRequest,
                                    const std::vector<std::string> &firstCommands);
    bool listResultMeansEmptyFolder(CURLcode result) const;
    platform::Error performError(CURLcode result) const;

    // --- Transfer helpers ---
    void runDownload(const KQMetadataPtr &file, const std::string &localPath);
    void runUpload(const std::string &localPath, const KQMetadataPtr &folder);
    void runRename(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry);
    // The server's own path of a URL: its path joined to the root folder
    // path (learnt when the record does not know it); nothing when the root
    // is not known and the server did not tell it.
    std::optional<std::string> serverPathForURL(const std::string &url);
    // CURLOPT_XFERINFOFUNCTION of downloads and uploads; clientp is the
    // wrapper. Non-zero (abort) once the wrapper is cancelled.
    static int transferProgressCallback(void *clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                        curl_off_t ulnow);
    // CURLOPT_SEEKFUNCTION of uploads: positions the local file where
    // libcurl resumes.
    static int uploadSeekCallback(void *userp, curl_off_t offset, int origin);
    // A resumed download: the bytes fetched again must be those already
    // written (expected), else another version of the file is coming.
    struct ResumeCheck {
        bool active = false;
        std::string expected; // the local bytes from the resume offset to the break
        size_t compared = 0;
        bool differs = false;
        FILE *file = nullptr;
        int writeErrno = 0; // errno of a write to the file that failed
        bool confirmed() const { return compared == expected.size(); }
    };
    ResumeCheck resumeCheck_;
    // CURLOPT_WRITEFUNCTION of every download (userdata: the wrapper): for a
    // resumed one compares the overlap first; writes to the local file and
    // keeps the errno of a write that failed (a full disk is then named).
    static size_t resumeWriteCallback(char *ptr, size_t size, size_t count, void *userdata);
    // What identifies a version of a remote file, where the server tells it.
    struct RemoteVersion {
        std::optional<int64_t> modified; // seconds since 1970
        std::optional<int64_t> size;
    };
    // The date and size libcurl learnt in the last perform.
    RemoteVersion versionOfLastPerform() const;
    // Asks the file's date and size; false when either differs from
    // version (true when the server tells neither).
    bool sameRemoteVersion(const std::string &url, const RemoteVersion &version);
    // What a remote name holds, as far as the server tells (caller holds
    // the session lock; resets the handle's options).
    struct RemoteName {
        // The server answered: a date or a size, or 550 for the name (a
        // missing file, a folder, or a refusal of the commands); not when
        // it told nothing at all.
        bool known = false;
        bool exists = false; // it told a size or a date for the name
        RemoteVersion version;
    };
    RemoteName askRemoteName(const std::string &url);
    // Where a retried upload continues: the remote file's size now, when
    // those bytes are this upload's own (no more than it sent, and the name
    // no longer holds what it held before the upload); else 0, sending the
    // file again.
    static int64_t uploadResumePoint(const RemoteName &before, const RemoteName &now, int64_t sentThrough,
                                     int64_t fileSize);
    // After an upload the server took whole (every byte sent, 226): the
    // error when the remote file at url is not expected bytes long; nothing
    // when the server will not tell its size.
    platform::OptError checkUploadedSize(const std::string &url, int64_t expected);
    // The local bytes [from, to), leaving the file positioned at from;
    // nothing when they cannot all be read.
    static std::optional<std::string> readBack(FILE *file, int64_t from, int64_t to);
    // Empties the local file for a download that starts over.
    void restartFromZero(FILE *file);
    bool uploading_ = false;       // the current transfer is an upload
    FILE *uploadFile_ = nullptr;   // the local file of the current upload

private:
    mutable std::mutex sessionMutex_;
    CURLSessionPtr session_;
};

using FtpWrapperPtr = std::shared_ptr<FtpWrapper>;
