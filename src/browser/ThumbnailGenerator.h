// ThumbnailGenerator: the small copies of an image that file lists show: a
// screen-sized copy "screen_<name>" (longer side at most 480 pixels) and a
// square list thumbnail "thumb_<name>" (52 points at the screen's scale,
// filled and cropped around the centre), both JPEG data whatever the name
// says, written into a cache folder chosen by the caller (the entry's image
// folder, EntryImageFolders).
//
// Reads of the image are coordinated (FileCoordinator), so deleting or
// moving the image waits for a running job.
//
// Each copy carries the modification date of the image it was made from
// (as its own modification date). A copy whose date no longer matches its
// image's belongs to a file since replaced under the same name (a new
// download, an overwrite, an upload): it is not reused, and the viewers and
// lists drop it (dropStaleImages) and make it again.
//
// No state. Threads: runs synchronously on the caller's queue (the local
// browser's serial queue, the FTP server's thumbnail queue); never the main
// thread for big images.
#pragma once

#include <string>

class ThumbnailGenerator {
public:
    static constexpr int kScreenImageMaxSize = 480;
    static constexpr int kThumbnailPoints = 52;

    // Creates the folder when missing; reuses an existing screen copy (or
    // makes it from the image, decoded straight at the reduced size); then
    // writes the thumbnail, replacing an earlier one. Nothing happens when a
    // path is empty or the image cannot be read.
    static void genThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder);

    // Only the thumbnail, always decoded from the image file.
    static void genSingleThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder);

    // Whether the copy at copyPath was made from the image as it is now:
    // both exist and the copy carries the image's modification date.
    static bool isCurrentCopy(const std::string &copyPath, const std::string &imagePath);
    // Whether a list may show the copy: it exists, and it was made from the
    // image as it is now, or the image is not on the device (a remote
    // entry's file not fetched, or dropped from the cache).
    static bool isUsableCopy(const std::string &copyPath, const std::string &imagePath);
    // Removes the image's screen copy and thumbnail in folder when they
    // were made from an earlier file of the same name. Nothing happens when
    // the image is missing (a copy may then serve a remote entry whose
    // file is not fetched yet).
    static void dropStaleImages(const std::string &imagePath, const std::string &folder);

private:
    // Removes the copies made of an image that was deleted while they were
    // made (a delete does not wait for the read).
    static void dropCopiesOfDeletedImage(const std::string &imagePath, const std::string &folder);
    static void generateScreenImageAndThumbnail(const std::string &imagePath, const std::string &folder);

public:
    static std::string screenImagePath(const std::string &imagePath, const std::string &folder);
    static std::string thumbnailPath(const std::string &imagePath, const std::string &folder);
};
