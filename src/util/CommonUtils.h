// CommonUtils: class-level helpers shared by every subsystem: the folder
// layout inside the application's container (each folder created on demand),
// unique file names, relative paths of favourites, server identifiers, and
// the classification of file-name extensions into file types, icons and MIME
// types (through the type table in FileTypes.h); the device and system tests
// that decide layouts, the viewer's full-screen flag, message boxes and the
// loading overlay; text-encoding detection; the cache size check.
//
// Threads: unless a group says otherwise, every function may run on any
// thread and none keeps state. Folder creation and deletion ignore failures:
// the path is answered either way.
#pragma once

#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/UserFile.h"
#include "platform/uikit/Geometry.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

class UIView;
enum class UIInterfaceOrientation;

class CommonUtils {
public:
    // --- Folder layout ---

    // The user's documents folder: root of the local browser and of the
    // built-in FTP server. Not created.
    static std::string getDocFolderPath();
    // The application container: the documents folder without its last
    // component. Not created.
    static std::string getAppFolderPath();
    // The platform's caches folder of the application. Not created.
    static std::string getCacheFolderPath();
    // ".myDoc" in the documents folder: the preferences file and "db".
    static std::string getAppDocFolderPath();
    // "db" in ".myDoc": the database file.
    static std::string getDBFolderPath();
    // "myCache" in the caches folder: downloaded remote files, thumbnails.
    static std::string getAppCacheFolderPath();
    // "Mordax Free" in the container's own temporary folder (never the
    // shared /tmp): files staged by transfers and by FTP-server uploads.
    static std::string getAppTempPath();
    // "ads" in "myCache".
    static std::string getADsPath();

    // A full path in folder that no item occupies: folder/name when free,
    // else "base-2.ext" ... "base-9999.ext" (the number goes before the
    // extension, or at the end of a name without one). When all of those
    // are taken, "base-<unique id>.ext", so the answer never names an
    // existing item.
    static std::string getUniqueFileNameFilename(const std::string &folder, const std::string &filename);

    // Empties the temporary folder: when it exists, it is removed with its
    // contents (removeItemInBackground) and made again, empty, at once.
    static void cleanAppTempDir();
    // Removes an item of the container that may be large (a cache, the
    // temporary folder) without holding the caller: it is renamed aside at
    // once into the container's removal folder, so its path is free (a
    // folder made there anew starts empty) and nothing reads it half
    // removed, and a worker removes it from there. An item that cannot be
    // renamed there (another disk, a mount point) is removed in place at
    // once, as before. A quit in the middle leaves it in the removal folder, which
    // removeLeftoverRemovals empties at the next start.
    static void removeItemInBackground(const std::string &path);
    // "Library/Removal" of the container (not created): what
    // removeItemInBackground has renamed aside and not yet removed.
    static std::string getRemovalFolderPath();
    // Removes what a process that ended left in the removal folder, on a
    // worker.
    static void removeLeftoverRemovals();
    // Test hook: runs on the worker before it removes an item (null removes
    // it).
    static void setRemovalHookForTesting(std::function<void(const std::string &path)> hook);

    // The form of path stored for a favourite: relative to the container
    // folder ("/Documents/a.txt" for a file in the documents folder), made
    // by removing the container's path as a prefix. A path outside the
    // container is answered whole.
    static std::string getRelativeFilePath(const std::string &path);
    // The full path of a stored relative path: the container folder with the
    // relative path appended.
    static std::string getFullFilePath(const std::string &relativePath);

    // A new server identifier: 36 upper-case characters "XXXXXXXX-XXXX-...".
    static std::string generateUUID();

    // --- iCloud: this system is built without it ---
    static bool isSinginICloud() { return false; }
    // No container: nullopt.
    static std::optional<std::string> getCloudURL() { return std::nullopt; }
    static void resetCloudURL() {}
    // True only for a path inside the iCloud container, so always false.
    static bool isICloudPath(const std::string &path);

    // --- File types of an extension (without the dot, any case; "" = none) ---
    static bool isPDF(const std::string &ext);
    static bool isImage(const std::string &ext);
    // Never "mkv", in any case.
    static bool isMovie(const std::string &ext);
    static bool isAudio(const std::string &ext);
    // "txt", "json", "css", "asp", "aspx", "vbs", "xml", "dtd", or plain
    // text / UTF-8 plain text / source code.
    static bool isText(const std::string &ext);
    // Plain text or any text type (what the web view shows as text).
    static bool isTextForWebView(const std::string &ext);
    static bool isHTML(const std::string &ext);
    static bool isWord(const std::string &ext);     // doc docx
    static bool isExcel(const std::string &ext);    // xls xlsx csv
    static bool isPPT(const std::string &ext);      // ppt pptx ppsx
    static bool isKeynote(const std::string &ext);  // key keynote
    static bool isNumbers(const std::string &ext);  // numbers
    static bool isPages(const std::string &ext);    // pages
    static bool isZip(const std::string &ext);      // zip
    // Movies the photo library accepts: mov mp4 3pg mpv m4v.
    static bool isIOSSupportedMovie(const std::string &ext);
    // Any of the types above that a viewer opens (a zip is not one).
    static bool isSupportedFile(const std::string &ext);

    // The list icon's resource name for an extension ("pdf.png", ...,
    // "unknown.png").
    static std::string iconFileName(const std::string &ext);
    // The resource name of a server's icon: "ftp.png" for the FTP family,
    // "local_iphone.png" for anything else (a null server included).
    static std::string iconImageFromServerInfo(const ServerInfoPtr &info);
    // The MIME type of the path's extension, or nullopt when unknown.
    static std::optional<std::string> mimeTypeForPath(const std::string &path);

    // --- Device, system and layout (main thread) ---

    static bool isIPhone();
    static bool isIPad();
    // The system's Foundation version number, rounded down, is above 993.
    static bool isIOS7orLater();
    // The platform's Foundation version number for the device's system
    // version (992 or more from iOS 6 on).
    static double systemFoundationVersion();
    // The device's orientation when it is portrait, upside down or one of the
    // landscapes (as the same number); otherwise (face up or down, unknown)
    // the status bar's orientation.
    static UIInterfaceOrientation currentOrientation();
    // The main screen's bounds. Up to iOS 7.1, where those do not follow the
    // orientation, a rectangle at 0,0 whose width and height are exchanged
    // in the landscape orientations.
    static CGRect screenBounds();
    // The longest image side, in pixels, the image viewer decodes, by the
    // device's model identifier: 1024 for iPods and the first three iPhones,
    // 1536 for other iPhones, the first two iPads and anything else, 2600
    // for later iPads.
    static int maxImageSizeForDisplay();
    // The application's short version text.
    static std::string currentAppVersion();

    // The viewer's full-screen flag (false at start; any thread reads it).
    static bool isFullscreen();
    // Sets the flag, then, from iOS 7 on, asks the root view controller of
    // the application delegate's window to update its status bar (which
    // asks isFullscreen). Main thread.
    static void switchFullscreen(bool fullscreen);

    // --- Text and size arithmetic ---

    // The text is missing or "" (white space counts as content).
    static bool isEmptyString(const std::optional<std::string_view> &text);
    // 1 when the sizes are equal; otherwise the smaller of the width and the
    // height ratios of target to source.
    static double getScaleFactorWithOriginalSize(CGSize target, CGSize source);
    // The source scaled by that factor: the largest size of the source's
    // proportions inside the target (the target itself when equal).
    static CGSize scaleToTargetSizeWithOriginalSize(CGSize target, CGSize source);

    // --- Dialogs and the loading overlay (any thread; the interface work
    // runs on the main queue, later, also when called there) ---

    // A plain alert with the title, the message and one button "OK" that
    // only closes it.
    static void showMessageBoxWithTitleMessage(const std::string &title, const std::string &message);
    // Tag of the loading overlay's covering view.
    static constexpr int kLoadingActivatorTag = -2001;
    // Unless the view already holds a subview tagged -2001 when the main
    // queue gets to it: adds a view of the view's bounds tagged -2001 that
    // holds a started progress overlay with the title, centred. The test and
    // the insertion happen together on the main queue, so quick repeated
    // calls leave one overlay. Nothing for a null view.
    static void showLoadingActivatorInViewWithTitle(const std::shared_ptr<UIView> &view, const std::string &title);
    // The same with the title "Loading...".
    static void showLoadingActivatorInView(const std::shared_ptr<UIView> &view);
    // Removes the first subview tagged -2001, if any. Nothing for a null view.
    static void removeLoadingActivatorFromView(const std::shared_ptr<UIView> &view);

    // --- Text-encoding detection (any thread; no state) ---

    // The string encoding of a text file: UTF-8 (4) when the file is
    // UTF-8 (an empty or pure ASCII file included); else uchardet's verdict
    // through encodingFromCharsetname; 0 when nothing is at the path, it is
    // not a file, it cannot be read or the detector has no verdict.
    static platform::text::StringEncoding detectTextEncodingOfFilePath(const std::string &path);
    // The same for a file already opened, judged on its first
    // kEncodingSampleBytes (one read): a text whose first part is UTF-8 and
    // whose later part is not is read as UTF-8, and its decode then fails.
    static constexpr uint64_t kEncodingSampleBytes = 4u << 20;
    static platform::text::StringEncoding detectTextEncodingOfFile(const platform::fs::UserFile &file);
    // The same for bytes in memory, fed to the detector at once.
    static platform::text::StringEncoding detectTextEncodingOfData(std::string_view bytes);
    // The string encoding of a character-set name the detector reports,
    // compared without regard to case; ASCII (1) for names it does not know.
    static platform::text::StringEncoding encodingFromCharsetname(std::string_view charsetName);

    // --- Cache size check (see CacheSizeCheck.h) ---

    // After launching and on each return to the foreground (main thread):
    // when checkCacheSizeConditionsHaveBeenMet, measures the cache folder on
    // the background queue and offers to clean it when it is over the limit.
    static void checkCacheSpace();
    // False on the first call ever (which stamps the date), within two days
    // of the last measurement, and within a day of "Remind me later".
    static bool checkCacheSizeConditionsHaveBeenMet();
};
