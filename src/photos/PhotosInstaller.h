// PhotosInstaller: joins the photo screens and the photo library to the media
// layer and the local pickers, once at start: the library reads videos'
// lengths and first frames through the media layer, the slideshow plays the music library through
// the application music player, and the local file chooser's "Photo Library"
// row opens MyImagePickerController.
//
// Main thread.
#pragma once

class PhotosInstaller {
public:
    static void install();
    // Removes what install() installed (tests).
    static void uninstall();
};
