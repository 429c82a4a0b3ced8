// Dirent: one entry listed by the local file picker: whether it is a folder
// and its absolute path. A plain record.
#pragma once

#include <string>

struct Dirent {
    bool isDir = false;
    std::string filePath;

    bool isFolder() const { return isDir; }
    void setIsFolder(bool folder) { isDir = folder; }
    // "Dirent: isDir=true, path=/a/b"
    std::string description() const { return std::string("Dirent: isDir=") + (isDir ? "true" : "false") + ", path=" + filePath; }
};
