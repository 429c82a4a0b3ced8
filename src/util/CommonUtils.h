// CommonUtils: class-level helpers shared by every subsystem: the folder
// layout inside the application's container (each folder created on demand),
// unique file names, relative paths of favourites, server identifiers, and
// the classification of file-name extensions into file types, icons and MIME
// types (through the type table in FileTypes.h).
//
// Threads: every function may run on any thread; none keeps state.
// Folder creation and deletion ignore failures: the path is answered either
// way.
#pragma once

#include "util/ServerInfo.h"

#include <optional>
#include <string>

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

    // Empties the temporary folder: when it exists, deletes it with its
    // contents and creates it again.
    static void cleanAppTempDir();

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
};
