// DetailViewController: the viewer pane, the screen that shows one file at a
// time and hands it to the viewer that suits its type.
//
// On the iPad one pane lives for the whole run as the right side of the
// split view (made with make()); every opened file is loaded into it again
// (reloadFileWithMetadata / reloadServerFileWithMetadata, which clear it
// first). On the iPhone every opened file gets a new pane (initWithMetadata
// or make), pushed on the browser's navigation controller and dropped when
// the user goes back; leaving it cancels its download.
//
// For each file the pane classifies the entry by its name, sets its title
// and bars, records the file in the history and shows it: images in the
// gallery, photo-library items in the gallery or the movie player, movies in
// the movie player (streamed when media streaming is on and the file is on a
// server), audio in the playlist player, PDF in the PDF host view, text in
// the text view, HTML after asking "Open With", and other supported
// documents in the web view. A remote file is first brought into the
// server's cache through a WrapperPorxy unless the cached copy is current.
//
// The gallery, the audio player and the movie player attach at the three
// creation points openGallery, openAudioPlayer and openMoviePlayer
// (DetailViewControllerMedia.cpp): the roads here compute what each viewer
// is given (files, current index, URL and source) and hand it there.
// Text reading and saving live in DetailViewControllerText.cpp.
//
// Ownership: the pane owns its viewers, its current proxy and its overlays.
// Proxies, alerts, the web view and the media views hold the pane weakly,
// so a popped iPhone pane is not kept alive by its download; the local read
// keeps the pane alive until the read is done.
//
// Threads: main thread only, except the local read, which blocks on the file
// coordinator on the high-priority global queue and reaches the interface
// through the main queue, and the read of a large text, which detects and
// decodes on that queue and hands the text to the main queue (holding the
// pane weakly).
#pragma once

#include "PDFReader/PDFReaderViewController.h"
#include "PDFReader/PDFView.h"
#include "photos/PhotoGalleryScrollView.h"
#include "photos/SlideshowSettingsViewController.h"
#include "photos/SlideshowViewController.h"
#include "browser/ServerFolderListViewController.h"
#include "browser/ViewerPane.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/OutwardActions.h"
#include "platform/uikit/SlicedTextCopy.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWebView.h"
#include "remote/WrapperPorxy.h"
#include "util/FileService.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"
#include "util/PageScrollViewDelegate.h"
#include "viewer/AudioPlayerView.h"
#include "viewer/MoviePlayerView.h"
#include "viewer/TextViewerSettingDelegate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CodeEditorSearchView;

// What the gallery is given: the files in folder order, the page to open
// (from 0), and the server its pages are fetched from (none for local and
// photo-library files).
struct GalleryRoad {
    KQMetadataList files;
    int currentPage = 0;
    ServerInfoPtr serverInfo;
};

// What the audio player is given. isLocalFiles: the files are read from the
// device (a local entry, or a remote one in the cache with streaming off);
// otherwise they are played through the streaming server.
struct AudioRoad {
    KQMetadataList files;
    int currentFileIndex = 0;
    bool isLocalFiles = true;
    ServerInfoPtr serverInfo;
};

// What the movie player is given: the frame, the URL (a file path or the
// streaming server's address) and its source.
struct MovieRoad {
    enum Source { File = 1, Stream = 2 };
    CGRect frame{};
    std::string url;
    Source source = File;
};

// The viewer the last load handed the file to (tests and the console read it).
enum class ViewerRoad {
    None,
    Gallery,        // images of the folder (types 4 and 7)
    LibraryMovie,   // photo-library movie (type 8)
    Movie,          // movie player on a file
    StreamMovie,    // movie player on the streaming server's URL
    Audio,          // playlist player
    PDF,
    Text,
    OpenWith,       // the HTML question is up
    Web,            // the web view
    Unsupported,    // nothing shown
};

class ExitHold;

class DetailViewController : public UIViewController,
                             public ViewerPane,
                             public WrapperPorxyDelegate,
                             public PageScrollViewDelegate,
                             public PDFReaderViewControllerDelegate,
                             public TextViewerSettingDelegate,
                             public UIWebViewDelegate,
                             public UIAlertViewDelegate,
                             public UIActionSheetDelegate,
                             public MFMailComposeViewControllerDelegate,
                             public UISplitViewControllerDelegate,
                             public SlideshowSettingsViewControllerDelegate,
                             public SlideshowViewControllerDelegate {
public:
    // The tag of the loading overlay (and of the "Exporting..." overlay).
    static constexpr int kLoadingViewTag = -10;
    static constexpr int kGoToPageAlertTag = -11;
    static constexpr int kMoreActionsSheetTag = -13;
    // The user-defaults key of media streaming (a boolean; absent is off).
    static constexpr const char *kEnableMediaStreamingKey = "Enable Media Streaming";

    // init: takes the shared file service and makes the photo-library handle.
    DetailViewController();
    ~DetailViewController() override;
    static std::shared_ptr<DetailViewController> make();
    // init, then setMetadata.
    static std::shared_ptr<DetailViewController> initWithMetadata(KQMetadataPtr entry);

    // --- Plain setters (the caller of a local file sets no server first).
    void setFolderContents(std::shared_ptr<KQMetadataList> contents) override { folderContents_ = std::move(contents); }
    void setServerInfo(ServerInfoPtr serverInfo) override { serverInfo_ = std::move(serverInfo); }
    void setMetadata(KQMetadataPtr entry) { metadata_ = std::move(entry); }
    void setSplitViewController(std::weak_ptr<UISplitViewController> svc) { splitViewController_ = std::move(svc); }

    // --- Entry operations (main thread).
    // Shows `metadata`: the entry is local, or remote with its localPath at
    // its cached copy, or a remote image or streamable file as the remote
    // road leaves it.
    void loadFile() override;
    // Dismisses the master popover, clears the pane, shows the entry.
    void reloadFileWithMetadata(const KQMetadataPtr &entry) override;
    // The remote road; the first ends in loadFile (iPhone), the second in
    // reloadFileWithMetadata (iPad).
    void loadServerFileWithMetadata(const KQMetadataPtr &entry);
    void reloadServerFileWithMetadata(const KQMetadataPtr &entry);
    // Downloads a remote entry and offers the "Open In" menu for the copy.
    void openInServerFileWithMetadata(const KQMetadataPtr &entry);
    // Removes whatever viewer is shown, hides the toolbar, empties the title.
    void cleanContentView() override;
    void localItemMovedFromTo(const std::string &from, const std::string &to) override;
    void localItemDeletedAtPath(const std::string &path) override;
    // A remote item of that server was renamed or moved from one path to
    // another: when it is the shown file or a folder holding it, the shown
    // entry takes its new path and its cached copy the cache path of that
    // name, so that a save uploads under the new name and never makes the
    // old one again. When the copy cannot follow (or is still arriving),
    // the pane is cleared as after a delete.
    void remoteItemMovedFromTo(const std::string &serverID, const std::string &from, const std::string &to);
    // "Enable Media Streaming".
    bool isEnabledStreaming() const;
    // The content frame of the movie player and the PDF view.
    CGRect detailViewFrame();
    // Internal steps, named because callbacks come back to them.
    void openFileWithURL(const std::string &url);
    void openStreamFile();

    // --- Bars and full screen (DetailViewControllerBars.cpp).
    // The toolbar of the entry's type (PDF, image, text), or none.
    void loadToolbar();
    // The action item, and the now-playing item while the shared audio
    // player plays (never for an audio entry).
    void loadRightNavbar();
    void switchToNormalScreen();
    // The download toolbar: a progress bar, a spinner and "Downloading...".
    void showProcessView();

    // --- The pane's chrome and actions: toolbars, popovers, full screen,
    // the more-actions menu and what it does, the PDF buttons
    // (DetailViewControllerBars.cpp, DetailViewControllerActions.cpp).
    void loadTextToolbar();
    void loadImageToolbar();
    void loadPDFToolbar();
    void showTextViewerSettings(const UIBarButtonItemPtr &sender);
    void showPlayingMusic(const UIBarButtonItemPtr &sender);
    void showSlideshowSettings(const UIBarButtonItemPtr &sender);
    // Leaves full screen when in it, else enters it when allowed.
    void switchScreen();
    void switchToFullScreen();
    bool canFullScreen() const;
    bool canUpdateStatusBar() const;
    // iPad: the split view's background behind the status bar.
    void updateStatusBarColor();
    // A single tap that ended toggles full screen; a double tap does nothing.
    void handleSingleTap(UIGestureRecognizer &recognizer);
    void handleDoubleTap(UIGestureRecognizer &recognizer);
    // The recognizers' rules: no touch on a button or a slider, nothing
    // while a movie or audio player is shown, always together with others.
    bool gestureShouldBegin(UIGestureRecognizer &recognizer);
    const std::shared_ptr<UITapGestureRecognizer> &singleTapRecognizer() const { return singleTap_; }
    const std::shared_ptr<UITapGestureRecognizer> &doubleTapRecognizer() const { return doubleTap_; }
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) override;
    void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) override;

    void showMoreActionsMenu(const UIBarButtonItemPtr &sender);
    void actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex) override;
    void closeOpenInMenu(const UIBarButtonItemPtr &sender = nullptr);
    void exportToPhotos(const UIBarButtonItemPtr &sender = nullptr);
    void shareImage(const UIBarButtonItemPtr &sender);
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &controller,
                                                       MFMailComposeResult result,
                                                       const platform::OptError &error) override;
    void showPDFCatalog(const UIBarButtonItemPtr &sender = nullptr);
    void showPDFGoToDialog();
    void bookmarkPDFPage(const UIBarButtonItemPtr &sender = nullptr);
    void alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex) override;
    // The integer at the start of a text as the platform reads it: leading
    // blanks, a sign, then digits up to the first other character ("7x" is
    // 7, "abc" is 0), clamped to the int range.
    static int integerValueOfText(const std::string &text);

    // --- Text (DetailViewControllerText.cpp).
    bool isCodeEditorEnabled() const;
    // The text area: on the iPad the view's bounds less the toolbar's
    // height; on the iPhone the view's bounds.
    CGRect rectForCodeEditor();
    // A new text view (the code editor, or the plain text view), flexible
    // in width and height; its save and search keys reach the pane weakly.
    std::shared_ptr<UITextView> createTextReaderViewInRect(CGRect rect);
    // After a turn: the code editor takes the text area again, and the text
    // view lays out its subviews.
    void textViewDidRotate();
    // Reads the file in the chosen or detected encoding and shows it; the
    // offset has no effect. A file of kBackgroundTextReadBytes or more is
    // detected and read on the high-priority queue behind the "Loading..."
    // overlay, so the interface answers meanwhile; leaving the pane or
    // clearing it drops that read and its text. A smaller one is read at
    // once. A file larger than kMaxTextBytes is refused with "File can't be
    // opened!" before a byte of it is read.
    void showContentsOfFileWithContentsOffset(const std::string &path, int64_t offset);
    // The largest text the viewer holds: its UTF-16 text, the editing room
    // and the code editor's colouring stay within a couple of gigabytes.
    static constexpr uint64_t kMaxTextBytes = 256ull << 20;
    // Taken out of its navigation stack (an iPhone pane going back): a text
    // read still running is dropped.
    void willMoveToParentViewController(const std::shared_ptr<UIViewController> &parent) override;
    static constexpr uint64_t kBackgroundTextReadBytes = 1024 * 1024;
    // Whether a text read runs in the background for this pane now.
    bool textReadRunning() const { return textRead_ != nullptr; }
    // Test hook: runs on the reading thread, with the file's path, before a
    // background text read reads anything. A test holds a read back with it.
    static void setTextReadHookForTesting(std::function<void(const std::string &)> hook);
    // Writes the text back in the encoding it was read with (and uploads a
    // remote file's cached copy). A text of kBackgroundTextReadBytes units
    // or more is copied a slice per turn of the main queue, then encoded and
    // written on a worker, all behind "Saving...", during which a second
    // save does nothing; what is written is the text as it stands when the
    // copy ends. A smaller one is written at once.
    //
    // The write holds the file's claim (platform::FileCoordinator): another
    // road's Delete, Rename or Move of the file waits for it or is refused,
    // and a file found gone under the claim is not made again ("The file no
    // longer exists. Nothing was saved."), unless the pane followed it to a
    // new name meanwhile, which the save then writes.
    void saveFile(const UIBarButtonItemPtr &sender = nullptr);
    // Test hook: runs on the worker that writes a large text, with the
    // file's claim held, before anything is written. A test holds a save
    // there with it.
    static void setTextWriteHookForTesting(std::function<void(const std::string &)> hook);
    // Reads the shown file again with the settings now in force, into the
    // one text view. When the view holds changes not saved, the font size
    // and line numbers apply to it at once and the user is asked
    // ("Unsaved Changes") before a read drops them.
    void reloadText() override;
    std::shared_ptr<CodeEditorView> currentCodeEditor() override;
    void textSyntaxChosen(const std::string &syntaxName) override;
    // The text view holds changes to the file's text not yet saved.
    bool textHasUnsavedChanges() const;
    // Opens or closes the find bar.
    void searchBtnClicked(const UIBarButtonItemPtr &sender = nullptr);

    // --- WrapperPorxyDelegate (main queue).
    void downloadProgressDataLength(int64_t done, int64_t total) override;
    void didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                    const platform::OptError &error) override;
    void didLoadStreamableURLForFileError(const std::optional<std::string> &url, const std::optional<std::string> &path,
                                          const platform::OptError &error) override;

    // --- PageScrollViewDelegate.
    void didScrollToPageWithPageCount(int page, int pageCount) override;
    void didScrollToPageWithPageCountWithFile(int page, int pageCount, const KQMetadataPtr &file) override;
    void didPlayingFile(const KQMetadataPtr &file) override;

    // --- PDFReaderViewControllerDelegate.
    void didOpenPageWithPDFReaderViewControllerIsBookmarked(PDFReaderViewController &controller,
                                                           bool isBookmarked) override;

    // --- UIWebViewDelegate: a failed load shows "File can't be opened!".
    void webViewDidFinishLoad(UIWebView &webView) override;
    void webViewDidFailLoadWithError(UIWebView &webView, const platform::Error &error) override;

    // --- View life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The gallery lays its pages out again for the new size.
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

    // --- ViewerPane.
    UIViewControllerPtr viewController() override { return sharedAs<UIViewController>(); }
    KQMetadataPtr metadata() const override { return metadata_; }
    std::shared_ptr<UIPopoverController> masterPopoverController() const override
    {
        return masterPopoverController_.lock();
    }

    // --- The creation points of the media viewers
    // (DetailViewControllerMedia.cpp).
    void openGallery(const GalleryRoad &road);
    void openAudioPlayer(const AudioRoad &road);
    void openMoviePlayer(const MovieRoad &road);
    // Stops and removes the media viewers (part of cleanContentView).
    void removeMediaViewers();
    // The gallery stops loading its pages and the audio player its seek-bar
    // timer while the pane is off screen.
    void pauseMediaViewers();
    void resumeMediaViewers();

    // --- State, in the order of the pane's fields.
    const std::shared_ptr<UIWebView> &webview() const { return webview_; }
    const PDFViewPtr &pdfview() const { return pdfview_; }
    const PhotoGalleryScrollViewPtr &galleryView() const { return galleryView_; }
    const std::shared_ptr<MoviePlayerView> &moviePlayerView() const { return moviePlayerView_; }
    const std::shared_ptr<AudioPlayerView> &audioPlayerView() const { return audioPlayerView_; }
    const std::shared_ptr<UITextView> &textReaderView() const { return textReaderView_; }
    const std::shared_ptr<FileService> &metadataService() const { return metadataService_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool hasToolbar() const { return hasToolbar_; }
    const std::shared_ptr<platform::ALAssetsLibrary> &assetsLibrary() const { return assetsLibrary_; }
    bool stopDownloading() const { return stopDownloading_; }
    platform::text::StringEncoding currentTextEncoding() const { return currentTextEncoding_; }
    bool isPlayingSlideshow() const { return isPlayingSlideshow_; }
    bool isDownloading() const { return isDownloading_; }
    bool savingFileProcessing() const { return savingFileProcessing_; }
    const UIActionSheetPtr &moreActionsMenuSheet() const { return moreActionsMenuSheet_; }
    // The split view set by the root layout, else the nearest ancestor's.
    std::shared_ptr<UISplitViewController> splitViewController() const;
    const std::shared_ptr<UIPopoverController> &myPopoverController() const { return myPopoverController_; }
    const std::shared_ptr<KQMetadataList> &folderContents() const { return folderContents_; }
    const UIBarButtonItemPtr &pageBarBtn() const { return pageBarBtn_; }
    const UIBarButtonItemPtr &bookmarkBtn() const { return bookmarkBtn_; }
    const std::shared_ptr<UIDocumentInteractionController> &docInteractionCtrl() const { return docInteractionCtrl_; }
    const std::shared_ptr<UIProgressView> &loadingProgressView() const { return loadingProgressView_; }
    const WrapperPorxyPtr &wrapperProxy() const { return wrapperProxy_; }
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    const KQMetadataList &downloadFiles() const { return downloadFiles_; }
    std::shared_ptr<CodeEditorSearchView> codeSearchView() const { return codeSearchView_.lock(); }

    // --- Slideshow and the iPad's master list
    // (DetailViewControllerSlideshow.cpp, DetailViewControllerMasterList.cpp).
    // Seconds of the slideshow's fade in and out.
    static constexpr double kSlideshowFadeSeconds = 1.0;
    // SlideshowSettingsViewControllerDelegate: starts a slideshow of the
    // gallery's images over the whole interface (nothing without a gallery);
    // a remote gallery's files are fetched into the cache meanwhile.
    void playSlideshow(SlideshowSettingsViewController &controller) override;
    // SlideshowViewControllerDelegate: ends it; the gallery goes to the slide
    // that was on screen, unless that was the first one.
    void stopSlideshow(SlideshowViewController &controller) override;
    // Fetches the first file of downloadFiles, then the next: one file at a
    // time, none after the slideshow has stopped.
    void downloadNextFile();
    // The slideshow on screen, if any.
    SlideshowViewControllerPtr slideshowViewController() const { return slideshow_.lock(); }
    // Whether a prefetch download is under way.
    bool isPrefetching() const { return slideshowDownload_ != nullptr; }
    // The controller the slideshow is shown in: the one holding the
    // navigation controller (iPhone) or the split view (iPad).
    UIViewControllerPtr slideshowHostViewController() const;
    // The left button (iPad): in portrait it pops the master list up; in
    // landscape it hides or shows the master list.
    void loadLeftNavbar();
    void toggleMasterView(const UIBarButtonItemPtr &sender = nullptr);
    void popupMasterView(const UIBarButtonItemPtr &sender = nullptr);
    // In portrait only: the master list pops up from the left button (at
    // launch), or closes (before the lock screen comes up).
    void autoPopupMasterView();
    void autoDismissMasterView();
    // UISplitViewControllerDelegate: the split view hides the master list
    // (handing over its popover) or shows it again.
    void splitViewControllerWillHideViewControllerWithBarButtonItemForPopoverController(
        UISplitViewController &svc, const UIViewControllerPtr &master, const UIBarButtonItemPtr &barButtonItem,
        const UIPopoverControllerPtr &popover) override;
    void splitViewControllerWillShowViewControllerInvalidatingBarButtonItem(
        UISplitViewController &svc, const UIViewControllerPtr &master, const UIBarButtonItemPtr &barButtonItem) override;

private:
    std::weak_ptr<SlideshowViewController> slideshow_;
    // The prefetch download in flight (it keeps itself alive until done).
    WrapperPorxyPtr slideshowDownload_;
    void setMasterBarStyle(const UIViewControllerPtr &master, UIBarStyle style);

public:

    // What the last load did, and what the media viewers were given.
    ViewerRoad road() const { return road_; }
    const std::optional<GalleryRoad> &galleryRoad() const { return galleryRoad_; }
    const std::optional<AudioRoad> &audioRoad() const { return audioRoad_; }
    const std::optional<MovieRoad> &movieRoad() const { return movieRoad_; }

private:
    // The server identifier of the device's own files (history, favourites).
    static constexpr const char *kLocalServerID = "Local";
    std::weak_ptr<DetailViewController> weakSelf() { return weakAs<DetailViewController>(); }
    // The entry's type from its name (7 and 8 kept), then openInTextEditor.
    static void classify(const KQMetadataPtr &entry);
    // Records the entry in the history once.
    void recordHistory();
    // The local read: coordinated on the high-priority queue, opened on main.
    void readLocalFile();
    // The gallery and audio roads of loadFile.
    void showImageGallery(bool libraryPhotos);
    void showAudio();
    // The web view on the URL.
    void showWebViewWithURL(const std::string &url);
    // The text view on the file (type 6, and "Text Editor" for HTML).
    void showTextWithPath(const std::string &path);
    void askOpenWithForURL(const std::string &url);
    // The remote road shared by both variants: iPad decides how it ends.
    void openServerFile(const KQMetadataPtr &entry, bool reloadVariant);
    // Loads the entry as the variant says (iPad: reloadFileWithMetadata).
    void finishRemoteLoad(bool reloadVariant);
    void dismissMasterPopoverAnimated(bool animated);
    void cancelProxy();
    void showErrorAlert(const std::string &message);
    void setBarsTranslucent(bool navigationBar, bool toolbar);
    std::shared_ptr<UIView> loadingOverlay() const;

    // --- The chrome's own helpers and state (DetailViewControllerBars.cpp,
    // DetailViewControllerActions.cpp).
    // The settings, now-playing, slideshow-settings and share buttons: when
    // a popover of the pane is up, the tap only closes it (answers true).
    bool dismissPanePopover(bool animated);
    // iPad: the screen in a new popover from the item; iPhone: modal.
    void presentInPanePopover(const UIViewControllerPtr &screen, const UIBarButtonItemPtr &sender);
    // The controller that presents the pane's modal sheets: the split view
    // on the iPad (the navigation controller when there is none), the
    // navigation controller on the iPhone.
    UIViewControllerPtr sheetPresenter();
    void toggleFavorite(const std::string &path);
    // Runs the action on the entry's whole local copy: at once for a local
    // or downloaded file and for a streamed one whose cached copy is
    // current; otherwise once the file is downloaded into the cache (the
    // download toolbar shows meanwhile; an error alert and no action when
    // it fails). Leaving the pane cancels the download.
    void withWholeLocalCopy(const std::function<void(DetailViewController &, const std::string &path)> &action);
    WrapperPorxyPtr localCopyDownload_;
    void openInFile(const std::string &url);
    void printFile(const std::string &url);
    void emailFile(const std::string &url);
    // Whether the entry's file is there to be read; when not, says why (a
    // remote audio or movie that was only streamed, or a file gone or
    // unreadable) and answers false.
    bool entryFileReadableOrComplain(const std::string &path);
    // The screen in a navigation controller (black bars before iOS 7).
    static std::shared_ptr<UINavigationController> wrapScreen(const UIViewControllerPtr &screen);
    // Enters (on) or leaves full screen: the status bar where the pane may
    // change it, the bars, the PDF view's own full screen.
    void applyFullScreen(bool on);
    // The bookmark button's image for the page's state.
    void showBookmarkState(bool bookmarked);
    std::shared_ptr<UITapGestureRecognizer> singleTap_;
    std::shared_ptr<UITapGestureRecognizer> doubleTap_;
    // The recognizers' delegate, which asks the pane (held weakly).
    static std::shared_ptr<UIGestureRecognizerDelegate> makeGestureDelegate(std::weak_ptr<DetailViewController> pane);
    std::shared_ptr<UIGestureRecognizerDelegate> gestureDelegate_;

    // --- Text viewing's own helpers and state (DetailViewControllerText.cpp)
    // go in this block.
    // The file whose text the text view holds; empty while it holds none
    // (before a read, after a failed one). A save writes only that file.
    std::string textFilePath_;
    // Counts the files the pane was asked to load: a read of a local file
    // that waited (for a writer of it) while another load began shows
    // nothing and takes away no overlay of the newer one.
    std::uint64_t loadCount_ = 0;
    // The background read running for the text view, if any: set to stop
    // it (its thread looks before each step) and to drop what it read.
    std::shared_ptr<std::atomic<bool>> textRead_;
    // The file that read is for, following a rename or move of it made
    // while it runs (localItemMovedFromTo).
    std::string textReadPath_;
    // Drops the background read, and its overlay.
    void cancelTextRead();
    // The overlay "Loading..." at the centre of the pane (one at a time).
    void showLoadingOverlay();
    void removeLoadingOverlay();
    // Shows what a read gave: the text, or the encoding message. What walks
    // the whole text (its byte-order mark taken off, whether a line is too
    // long to colour) was done by the read, off the main thread.
    void showReadText(const std::string &path, std::optional<std::u16string> contents,
                      platform::text::StringEncoding remembered, bool byteOrderMark, bool lineTooLong);
    // The file began with a UTF-8 byte-order mark: the mark is the
    // encoding's signature, not a character of the text, so the view does
    // not hold it and a save writes it back first.
    bool textHasByteOrderMark_ = false;
    // A syntax the user picked for a file (its local path, the syntax):
    // every editor made for that file again takes it.
    std::pair<std::string, std::string> chosenSyntax_;
    // The text view's count of character edits when its text was last read
    // or saved, to tell an edit (in constant time, whatever the text's size).
    uint64_t savedTextEditCount_ = 0;
    uint64_t shownTextEditCount() const;
    // Where a save writes, taken when Save is pressed: the file and the
    // encoding (and byte-order mark) its text was read with; and whether
    // the save put up "Saving..." (it then takes it down).
    struct SaveTarget {
        std::string path;
        platform::text::StringEncoding encoding = 0;
        bool byteOrderMark = false;
        bool overlay = false;
    };
    // Writes the text (given as its units, with the edit count they were
    // taken at) to the target's file; a large one on a worker behind
    // "Saving...". Then, while the pane lives, the overlay after a local
    // save or the upload. A pane that went away meanwhile still gets its
    // file written whole. The hold keeps a quit from cutting the save short:
    // it goes once the file is written.
    static void writeSavedText(const std::weak_ptr<DetailViewController> &weak, const SaveTarget &target,
                               std::u16string units, uint64_t editCount, std::shared_ptr<ExitHold> hold);
    // The shown text being copied for a save, a slice per turn of the main
    // queue: the save writes the text as it stands when the copy ends (an
    // edit between slices starts the copy again). A new text is shown only
    // after such a copy has been finished at once.
    std::shared_ptr<SlicedTextCopy> saveCopy_;
    // What the write answered, on the main thread.
    void savedTextWritten(const platform::OptError &failed, const std::string &path, uint64_t editCount);
    // Font size and line numbers from the settings, on the shown view.
    void applyTextDisplaySettings();
    // Reads the entry again (loadFile) into a new text view.
    void readTextAgain();
    // Uploads the saved cached copy of a remote entry, keeping its backup
    // until the upload has succeeded.
    void uploadSavedFile();
    // On opening a remote entry whose last save never reached the server
    // whole (its backup is pending): asks whether to upload the backup
    // again or open the server's copy, and answers true; false (nothing
    // asked) when no backup is pending.
    bool offerPendingBackup(const KQMetadataPtr &entry, bool reloadVariant);
    // "Upload Again": the backup becomes the cached copy, is shown, and is
    // uploaded.
    void openPendingBackup(const KQMetadataPtr &entry, const std::string &backup, bool reloadVariant);

    // Fields, in the pane's order.
    std::shared_ptr<UIWebView> webview_;
    PDFViewPtr pdfview_;
    PhotoGalleryScrollViewPtr galleryView_;
    std::shared_ptr<MoviePlayerView> moviePlayerView_;
    std::shared_ptr<AudioPlayerView> audioPlayerView_;
    std::shared_ptr<UITextView> textReaderView_;
    std::shared_ptr<FileService> metadataService_;
    bool isFullScreen_ = false;
    bool hasToolbar_ = false;
    std::shared_ptr<platform::ALAssetsLibrary> assetsLibrary_;
    bool stopDownloading_ = false;
    platform::text::StringEncoding currentTextEncoding_ = 0;
    bool isPlayingSlideshow_ = false;
    bool isDownloading_ = false;
    bool savingFileProcessing_ = false;
    UIActionSheetPtr moreActionsMenuSheet_;
    std::weak_ptr<UISplitViewController> splitViewController_;
    // Held weakly: the split view owns it while the master list hides, and
    // it shows the master list, whose server list holds the pane.
    std::weak_ptr<UIPopoverController> masterPopoverController_;
    std::shared_ptr<UIPopoverController> myPopoverController_;
    KQMetadataPtr metadata_;
    UIBarButtonItemPtr pageBarBtn_;
    UIBarButtonItemPtr bookmarkBtn_;
    std::shared_ptr<KQMetadataList> folderContents_;
    std::shared_ptr<UIDocumentInteractionController> docInteractionCtrl_;
    std::shared_ptr<UIProgressView> loadingProgressView_;
    WrapperPorxyPtr wrapperProxy_;
    ServerInfoPtr serverInfo_;
    KQMetadataList downloadFiles_;
    std::weak_ptr<CodeEditorSearchView> codeSearchView_;

    ViewerRoad road_ = ViewerRoad::None;
    std::optional<GalleryRoad> galleryRoad_;
    std::optional<AudioRoad> audioRoad_;
    std::optional<MovieRoad> movieRoad_;
};

using DetailViewControllerPtr = std::shared_ptr<DetailViewController>;
