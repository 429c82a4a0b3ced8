/*
 * Chooses and runs the viewer for one entry at a time: gallery, movie, audio, PDF, text or web
 * view. Every entry reaches loadFile, which settles the type and branches; the types without a
 * viewer of their own there go on through readLocalFile, a coordinated read on a worker, to
 * openFileWithURL on the main thread. Remote entries pass openServerFile first, which streams,
 * uses the cached copy or downloads, then calls finishRemoteLoad. The branches share metadata_,
 * road_, wrapperProxy_ and loadCount_, the last telling a late read that another load has begun.
 * cleanContentView takes the current viewer down and cancelProxy ends a transfer; neither does the
 * other's work.
 */
#include "viewer/DetailViewController.h"

#include "editor/CodeEditorSearchView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/UILabel.h"
#include "server/StreamHttpServerService.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/HistoryService.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/VantrelAlertView.h"

namespace {

// Reads the extension from the entry's display name, so the type can be told before a remote entry
// has any local copy.
std::string nameExtension(const KQMetadataPtr &entry) { return platform::path::pathExtension(entry->name); }

// The progress bar's default tint, which the label shares from iOS 7 on.
const UIColor kProgressTint{0, 122.0 / 255, 1, 1, ""};

bool isLandscape(UIInterfaceOrientation o) { return UIInterfaceOrientationIsLandscape(o); }

} // namespace

DetailViewController::DetailViewController()
    : metadataService_(FileService::sharedFileService()), assetsLibrary_(std::make_shared<platform::ALAssetsLibrary>())
{
}

DetailViewController::~DetailViewController()
{
    // A text still being read shares this flag with the pane; raising it tells the read that its
    // result is no longer wanted.
    if (textRead_)
        textRead_->store(true);
    // The find bar lives in the navigation bar, which outlives an iPhone pane.
    if (auto bar = codeSearchView_.lock())
        bar->removeFromSuperview();
    // Cancels directly instead of through cancelProxy: the members go with the pane, so nothing
    // has to be handed to the main queue for a later release.
    if (wrapperProxy_)
        wrapperProxy_->cancel();
    if (localCopyDownload_)
        localCopyDownload_->cancel();
}

std::shared_ptr<DetailViewController> DetailViewController::make() { return std::make_shared<DetailViewController>(); }

std::shared_ptr<DetailViewController> DetailViewController::initWithMetadata(KQMetadataPtr entry)
{
    auto pane = make();
    pane->setMetadata(std::move(entry));
    return pane;
}

std::shared_ptr<UISplitViewController> DetailViewController::splitViewController() const
{
    // A split view controller set on the pane wins; once it is gone, or when none was set, the
    // weak pointer locks to null and the base class answers.
    if (auto svc = splitViewController_.lock())
        return svc;
    return UIViewController::splitViewController();
}

// --- View life cycle

void DetailViewController::viewDidLoad()
{
    view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->setBackgroundColor(UIColor::scrollViewTexturedBackgroundColor());
    setWantsFullScreenLayout(true);
    // A single tap toggles full screen once it is clear that no double tap
    // follows; the double tap itself does nothing here.
    auto weak = weakSelf();
    // The recognizers are members of the pane and hold these closures, so a strong capture would
    // form a cycle and the pane would never be destroyed.
    gestureDelegate_ = makeGestureDelegate(weak);
    doubleTap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer &r) {
        if (auto self = weak.lock())
            self->handleDoubleTap(r);
    });
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->setNumberOfTouchesRequired(1);
    doubleTap_->setDelegate(gestureDelegate_);
    doubleTap_->attachToView(view());
    singleTap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer &r) {
        if (auto self = weak.lock())
            self->handleSingleTap(r);
    });
    singleTap_->setNumberOfTapsRequired(1);
    singleTap_->setNumberOfTouchesRequired(1);
    singleTap_->requireGestureRecognizerToFail(doubleTap_);
    singleTap_->setDelegate(gestureDelegate_);
    singleTap_->attachToView(view());
    if (CommonUtils::isIPad())
        loadLeftNavbar();
}

void DetailViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Without an entry the type counts as unknown. An iPad pane with nothing open gets two opaque
    // bars; otherwise the toolbar is translucent, and the navigation bar too except over audio.
    const int32_t type = metadata_ ? metadata_->fileType.load() : KQFileTypeUnknown;
    if (CommonUtils::isIPad() && !metadata_)
        setBarsTranslucent(false, false);
    else
        setBarsTranslucent(type != KQFileTypeAudio, true);
    // Text overrides the choice just made: its navigation bar is opaque, and its toolbar is
    // translucent only on the iPad. showTextWithPath sets the same pair, so both places must
    // change together.
    if (type == KQFileTypeText)
        setBarsTranslucent(false, CommonUtils::isIPad());
    resumeMediaViewers();
}

void DetailViewController::viewWillDisappear(bool animated)
{
    UIViewController::viewWillDisappear(animated);
    pauseMediaViewers();
    // Leaving the pane (an iPhone pane going back) stops its download; the
    // proxy hears nothing more and tells the pane nothing.
    cancelProxy();
}

// --- Entry operations

void DetailViewController::classify(const KQMetadataPtr &entry)
{
    // Library photos and videos keep the type they came with, since an extension would turn them
    // into ordinary images or movies and send them down the wrong branch of loadFile.
    const int32_t type = entry->fileType.load();
    if (type != KQFileTypeLibraryPhoto && type != KQFileTypeLibraryVideo)
        entry->fileType = FileService::getFileType(nameExtension(entry));
    // Comes last so that the entry's wish for the text editor beats its extension. Without that
    // flag, a type changed by hand, as askOpenWithForURL does, lasts only until the next classify.
    if (entry->openInTextEditor)
        entry->fileType = KQFileTypeText;
}

// Needs metadata_ set beforehand, and localPath too for a remote entry that is read from its
// cached copy. It does not remove the viewer already shown; reloadFileWithMetadata does that
// first.
void DetailViewController::loadFile()
{
    setBarsTranslucent(true, true);
    cancelProxy();
    // Counted even when there is no entry to show, so that a local read still waiting from an
    // earlier load finds its number out of date and opens nothing.
    ++loadCount_;
    if (!metadata_)
        return;
    classify(metadata_);
    setTitle(metadata_->name);
    loadToolbar();
    loadRightNavbar();
    recordHistory();

    switch (metadata_->fileType.load()) {
    case KQFileTypeImage:
        showImageGallery(false);
        break;
    case KQFileTypeLibraryPhoto:
        showImageGallery(true);
        break;
    case KQFileTypeLibraryVideo: {
        // A library video is opened by its asset's URL and skips the coordinated read that movies
        // stored as files go through.
        MovieRoad movie;
        movie.frame = detailViewFrame();
        if (metadata_->asset && metadata_->asset->defaultRepresentation())
            movie.url = metadata_->asset->defaultRepresentation()->url();
        movie.source = MovieRoad::File;
        road_ = ViewerRoad::LibraryMovie;
        openMoviePlayer(movie);
        break;
    }
    case KQFileTypeAudio:
        showAudio();
        break;
    default:
        // PDF, text, movie and unknown types all arrive here. Only a movie with a server and
        // streaming switched on is streamed; the rest are read from the entry's own path or its
        // cached copy.
        if (serverInfo_ && metadata_->fileType == KQFileTypeMovie && isEnabledStreaming())
            openStreamFile();
        else
            readLocalFile();
        break;
    }
    // For a file that is read or streamed this runs before its viewer exists, because both only
    // start work that reports back later.
    switchToNormalScreen();
}

// The argument may be a reference to metadata_ itself, as when finishRemoteLoad calls this.
// cleanContentView therefore has to leave metadata_ alone, or the entry would be lost before
// loadFile sees it.
void DetailViewController::reloadFileWithMetadata(const KQMetadataPtr &entry)
{
    dismissMasterPopoverAnimated(true);
    cleanContentView();
    metadata_ = entry;
    loadFile();
}

void DetailViewController::recordHistory()
{
    auto history = HistoryService::sharedHistoryService();
    const bool local = metadata_->isLocalFile;
    // A local entry is recorded under its own path, a remote one under its cached copy's path
    // together with the server's ID. openServerFile and didDownloadFileAtPathError fill in
    // localPath before loadFile for streamed, cached and downloaded files.
    const std::string key = local ? metadata_->path : metadata_->localPath;
    const std::string server = local ? std::string(kLocalServerID) : (serverInfo_ ? serverInfo_->serverID() : "");
    if (!history->isRecorded(key))
        history->addHistoryWithPathWithServerID(key, server);
}

// The wait for the read claim happens on a worker, because another writer may hold the file for
// long. The main thread gets three steps in order: overlay up, file to its viewer, overlay down.
void DetailViewController::readLocalFile()
{
    const std::string url =
        platform::url::fileURLWithPath(metadata_->isLocalFile ? metadata_->path : metadata_->localPath);
    // A text shown now is read again (or replaced) once the file is handed
    // over: no edit goes into it meanwhile, and the keyboard goes.
    if (textReaderView_) textReaderView_->setEditable(false);
    // The worker holds the pane only weakly, so that the pane always goes
    // on the main thread. Each step on the main thread is this load's only
    // while no other load has begun since: a read that waited for a writer
    // must not open its file over the one shown now, nor take that one's
    // overlay away.
    std::weak_ptr<DetailViewController> weak = weakSelf();
    auto entry = metadata_;
    // The number this load got in loadFile. If load 3 is still waiting when another file is
    // opened, loadCount_ becomes 4, current() returns null for load 3 and each of its remaining
    // steps does nothing.
    const std::uint64_t load = loadCount_;
    auto current = [weak, load]() -> std::shared_ptr<DetailViewController> {
        auto self = weak.lock();
        return self && self->loadCount_ == load ? self : nullptr;
    };
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High), [current, entry, url] {
        // Synchronous, so the overlay is up before the coordinator starts to wait. It must run
        // from a worker: a synchronous call to the main queue from the main thread would deadlock.
        platform::dispatch::sync(platform::dispatch::main(), [&] {
            if (auto self = current()) self->showLoadingOverlay();
        });
        platform::FileCoordinator coordinator;
        coordinator.coordinateReadingItemAtURL(url, 0, [current, entry](const std::string &readURL) {
            // The accessor only queues the hand-over and returns, so the read does not wait for
            // the viewer to be built.
            platform::dispatch::async(platform::dispatch::main(), [current, entry, readURL] {
                auto self = current();
                if (!self) return;
                // The coordinator may hand over another address than the one asked for, so a local
                // entry's localPath takes the address really read. A remote entry keeps its cache
                // path.
                if (entry->isLocalFile) {
                    if (auto path = platform::url::pathFromFileURL(readURL))
                        entry->localPath = *path;
                }
                self->openFileWithURL(readURL);
            });
        });
        // Queued after the hand-over above, so the overlay leaves once the
        // file is with its viewer; a large text still being read, or a page
        // the web view is still reading and parsing, keeps it until that
        // ends.
        platform::dispatch::sync(platform::dispatch::main(), [&] {
            auto self = current();
            if (!self) return;
            const bool webLoading = self->webview_ && self->webview_->isLoading();
            if (auto overlay = self->loadingOverlay(); overlay && !self->textRead_ && !webLoading)
                overlay->removeFromSuperview();
        });
    });
}

void DetailViewController::showLoadingOverlay()
{
    // Keeps at most one overlay in the view. loadingOverlay finds it by tag and returns a single
    // view, so a second one would stay behind after the first was removed.
    if (auto old = loadingOverlay())
        old->removeFromSuperview();
    auto overlay = TKLoadingView::initWithTitle("Loading...");
    overlay->setTag(kLoadingViewTag);
    overlay->startAnimating();
    const CGRect bounds = view()->bounds();
    overlay->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
    view()->addSubview(overlay);
}

std::shared_ptr<UIView> DetailViewController::loadingOverlay() const
{
    // Asking for view() would load the view just to look for an overlay in it; a view that is not
    // loaded cannot hold one. The cast is needed only because view() is not const.
    if (!isViewLoaded())
        return nullptr;
    return const_cast<DetailViewController *>(this)->view()->viewWithTag(kLoadingViewTag);
}

// Runs on the main thread at the end of readLocalFile and picks the viewer: first by the entry's
// type, then, for types without a case, by the extension of the path that was read.
void DetailViewController::openFileWithURL(const std::string &url)
{
    if (!metadata_)
        return;
    setBarsTranslucent(true, true);
    // A string that is not a file URL is taken as a path as it stands.
    const std::string path = platform::url::pathFromFileURL(url).value_or(url);
    switch (metadata_->fileType.load()) {
    case KQFileTypePDF: {
        auto pdf = PDFView::initWithFrameWithFilePathWithPageNumber(detailViewFrame(), path, 0);
        pdf->setDelegate(weakAs<PDFReaderViewControllerDelegate>());
        auto nav = navigationController();
        // The page bar is placed above the navigation controller's toolbar; without a controller
        // there is no toolbar and the height is 0.
        pdf->updatePagebarPosition(nav ? nav->toolbar()->bounds().size.height : 0);
        pdfview_ = pdf;
        view()->addSubview(pdf);
        road_ = ViewerRoad::PDF;
        return;
    }
    case KQFileTypeMovie: {
        // Asked again after loadFile's own test, since the setting can change while the read waits
        // for its claim.
        if (serverInfo_ && isEnabledStreaming()) {
            openStreamFile();
            return;
        }
        MovieRoad movie;
        movie.frame = detailViewFrame();
        movie.url = url;
        movie.source = MovieRoad::File;
        road_ = ViewerRoad::Movie;
        openMoviePlayer(movie);
        return;
    }
    case KQFileTypeText:
        showTextWithPath(path);
        return;
    default:
        break;
    }
    const std::string ext = platform::path::pathExtension(path);
    // No viewer is added for such a file. The road still becomes Unsupported rather than None, so
    // the pane counts as showing something and a rename updates its title.
    if (!CommonUtils::isSupportedFile(ext)) {
        road_ = ViewerRoad::Unsupported;
        return;
    }
    if (CommonUtils::isHTML(ext))
        askOpenWithForURL(url);
    else
        showWebViewWithURL(url);
}

void DetailViewController::showTextWithPath(const std::string &path)
{
    setBarsTranslucent(false, CommonUtils::isIPad());
    // One text view: a read again (after a settings change) replaces the
    // view shown, so input and Save never reach a view that is not seen.
    if (auto bar = codeSearchView_.lock())
        bar->dismissSearchViewWithAnimation(false);
    if (textReaderView_) {
        // The keyboard is given up while the view is still in the window, before the view is
        // removed and released.
        if (textReaderView_->isFirstResponder())
            textReaderView_->resignFirstResponder();
        textReaderView_->removeFromSuperview();
        textReaderView_.reset();
    }
    // Cleared before the new view exists, so an empty view is never paired with the path of the
    // text shown before it.
    textFilePath_.clear();
    auto text = createTextReaderViewInRect(rectForCodeEditor());
    text->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    textReaderView_ = text;
    road_ = ViewerRoad::Text;
    showContentsOfFileWithContentsOffset(path, 0);
}

void DetailViewController::askOpenWithForURL(const std::string &url)
{
    // The road stays OpenWith until a button is chosen, and also after Cancel, when no viewer is
    // shown. The handlers hold the pane weakly, so an open alert does not keep it alive.
    road_ = ViewerRoad::OpenWith;
    auto alert = VantrelAlertView::alertViewWithTitleMessage("Open With", "");
    std::weak_ptr<DetailViewController> weak = weakSelf();
    alert->addButtonWithTitleHandler("Text Editor", [weak, url] {
        auto self = weak.lock();
        if (!self || !self->metadata_)
            return;
        // The type changes before loadToolbar and showTextWithPath, so everything from here on
        // treats the page as text.
        self->metadata_->fileType = KQFileTypeText;
        self->loadToolbar();
        self->showTextWithPath(platform::url::pathFromFileURL(url).value_or(url));
    });
    alert->addButtonWithTitleHandler("Web Browser", [weak, url] {
        if (auto self = weak.lock()) {
            self->showWebViewWithURL(url);
            self->setBarsTranslucent(false, false);
        }
    });
    alert->setCancelButtonWithTitleHandler("Cancel", {});
    alert->show();
}

void DetailViewController::showWebViewWithURL(const std::string &url)
{
    auto web = std::make_shared<UIWebView>(view()->bounds());
    web->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    web->setScalesPageToFit(true);
    web->setDelegate(weakAs<UIWebViewDelegate>());
    webview_ = web;
    view()->addSubview(web);
    road_ = ViewerRoad::Web;
    // A large page takes a while to read and lay out: "Loading..." shows
    // until the web view has it.
    showLoadingOverlay();
    web->loadRequest(url);
    // A request that has already ended when loadRequest returns leaves nothing to wait for.
    // Removing the overlay twice does no harm, as the removal first looks whether there is one.
    if (!web->isLoading())
        removeLoadingOverlay();
}

void DetailViewController::removeLoadingOverlay()
{
    if (auto overlay = loadingOverlay())
        overlay->removeFromSuperview();
}

void DetailViewController::webViewDidFinishLoad(UIWebView &)
{
    removeLoadingOverlay();
}

// Only the overlay goes; the web view stays in place, and road_ still says Web until
// cleanContentView runs.
void DetailViewController::webViewDidFailLoadWithError(UIWebView &webView, const platform::Error &error)
{
    removeLoadingOverlay();
    showErrorAlert("File can't be opened!");
}

// Builds the page list from the folder and finds the opened entry in it. Library photos are picked
// by their type, files by the extension of their name, so other kinds in the same folder are left
// out.
void DetailViewController::showImageGallery(bool libraryPhotos)
{
    GalleryRoad gallery;
    gallery.serverInfo = serverInfo_;
    int index = -1;
    if (folderContents_) {
        for (const auto &entry : *folderContents_) {
            if (!entry)
                continue;
            const bool belongs = libraryPhotos ? entry->fileType == KQFileTypeLibraryPhoto
                                               : CommonUtils::isImage(nameExtension(entry));
            if (!belongs)
                continue;
            // Library photos are found by identity, files by name.
            const bool opened = libraryPhotos ? entry == metadata_ : entry->name == metadata_->name;
            // The index counts pages, not folder entries, and is taken before the entry is
            // appended. With a.txt, b.png and c.png in the folder and c.png opened, a.txt is
            // skipped, b.png becomes page 0 and c.png gets index 1. The first match stands.
            if (opened && index < 0)
                index = static_cast<int>(gallery.files.size());
            gallery.files.push_back(entry);
        }
    }
    // An entry that is not among the collected pages opens the gallery on its first page.
    gallery.currentPage = index < 0 ? 0 : index;
    road_ = ViewerRoad::Gallery;
    openGallery(gallery);
}

void DetailViewController::showAudio()
{
    if (auto nav = navigationController())
        nav->navigationBar()->setTranslucent(false);
    const bool local = metadata_->isLocalFile;
    const bool streaming = isEnabledStreaming();
    AudioRoad audio;
    audio.serverInfo = serverInfo_;
    // True for anything played from disk: local files, and remote ones when streaming is off,
    // since those come from the cache. Only a remote file with streaming on makes it false.
    audio.isLocalFiles = local || !streaming;
    // A local or streamed file brings the folder's other audio files along as a playlist. As in
    // the gallery, the index is the position among the collected files, the first equal name wins,
    // and no match gives 0.
    if (local || streaming) {
        int index = -1;
        if (folderContents_) {
            for (const auto &entry : *folderContents_) {
                if (!entry || !CommonUtils::isAudio(nameExtension(entry)))
                    continue;
                if (index < 0 && entry->name == metadata_->name)
                    index = static_cast<int>(audio.files.size());
                audio.files.push_back(entry);
            }
        }
        audio.currentFileIndex = index < 0 ? 0 : index;
    } else {
        // A remote file with streaming off is in the cache and plays alone.
        audio.files.push_back(metadata_);
        audio.currentFileIndex = 0;
    }
    // The streaming service is told the server and the file before the player is opened, because
    // the player may ask for the stream as soon as it is prepared.
    if (!local && streaming) {
        auto stream = StreamHttpServerService::sharedHttpServerService();
        stream->setServerInfo(serverInfo_);
        stream->setMetadata(metadata_);
    }
    road_ = ViewerRoad::Audio;
    openAudioPlayer(audio);
    if (CommonUtils::isIPad() && myPopoverController_) {
        myPopoverController_->dismissPopoverAnimated(false);
        myPopoverController_.reset();
    }
}

// Only starts the request; the address arrives in didLoadStreamableURLForFileError. The former
// proxy is cancelled first, so its answer cannot be taken for this one.
void DetailViewController::openStreamFile()
{
    cancelProxy();
    wrapperProxy_ = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, weakAs<WrapperPorxyDelegate>());
    wrapperProxy_->loadStreamableURLForFile(metadata_);
}

void DetailViewController::didLoadStreamableURLForFileError(const std::optional<std::string> &url,
                                                            const std::optional<std::string> &path,
                                                            const platform::OptError &error)
{
    // An answer without an address is a failure too, even when no error comes with it.
    if (error || !url) {
        showErrorAlert(error ? error->localizedDescription : "Cannot get the server stream URL");
        return;
    }
    // The entry may have changed while the address was on its way; an address that arrives when
    // the pane no longer holds a movie is dropped.
    if (!metadata_ || metadata_->fileType != KQFileTypeMovie)
        return;
    MovieRoad movie;
    movie.frame = detailViewFrame();
    movie.url = *url;
    movie.source = MovieRoad::Stream;
    road_ = ViewerRoad::StreamMovie;
    openMoviePlayer(movie);
}

// --- The remote road

void DetailViewController::loadServerFileWithMetadata(const KQMetadataPtr &entry) { openServerFile(entry, false); }

// Differs from loadServerFileWithMetadata in two ways: a cached copy is opened through
// reloadFileWithMetadata, which clears the old viewer first, and the master popover is dismissed.
void DetailViewController::reloadServerFileWithMetadata(const KQMetadataPtr &entry) { openServerFile(entry, true); }

// Both variants need metadata_ set already. The reload variant dismisses the popover and clears
// the pane before loading; the other one loads straight onto what is there.
void DetailViewController::finishRemoteLoad(bool reloadVariant)
{
    if (reloadVariant)
        reloadFileWithMetadata(metadata_);
    else
        loadFile();
}

// Tries the ways to get a remote file in a fixed order: offer an unsaved edit, stream, use the
// cached copy, let the gallery fetch an image, download. The first that applies ends the method,
// except that a reload still dismisses the popover after the last two.
void DetailViewController::openServerFile(const KQMetadataPtr &entry, bool reloadVariant)
{
    cancelProxy();
    if (!entry)
        return;
    // An edit that never reached the server whole is offered first: the
    // download below would replace it.
    if (offerPendingBackup(entry, reloadVariant))
        return;
    // Set only after the backup check, so when an edit is offered the pane still holds its former
    // entry. The type is settled next because the streaming test depends on it.
    metadata_ = entry;
    classify(entry);
    const int32_t type = entry->fileType.load();
    if ((type == KQFileTypeMovie || type == KQFileTypeAudio) && isEnabledStreaming()) {
        // Streamed, never fetched: the cache path only names the file.
        entry->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(entry, serverInfo_);
        // Streamed and downloaded files choose the variant by device, whatever the caller asked
        // for; only the cached and image branches follow reloadVariant.
        finishRemoteLoad(CommonUtils::isIPad());
        return;
    }
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, weakAs<WrapperPorxyDelegate>());
    wrapperProxy_ = proxy;
    if (!proxy->needDownloadFromServer(entry)) {
        // The cache path is read before finishRemoteLoad, which leads to loadFile and so cancels
        // this proxy. The local pointer keeps the proxy alive for the rest of the method.
        entry->localPath = proxy->localCachePathForMetadata(entry);
        finishRemoteLoad(reloadVariant);
        return;
    }
    cleanContentView();
    showProcessView();
    if (CommonUtils::isImage(nameExtension(entry))) {
        // The gallery fetches its pages itself.
        finishRemoteLoad(reloadVariant);
    } else {
        // Marks the cached copy as incomplete until didDownloadFileAtPathError clears it;
        // remoteItemMovedFromTo reads the flag to decide whether the copy may follow a rename. It
        // is set before the start, in case the answer comes at once.
        isDownloading_ = true;
        proxy->setEnableQuickDownload(true);
        proxy->startDownloadWithMetadata(entry);
    }
    if (reloadVariant)
        dismissMasterPopoverAnimated(true);
}

void DetailViewController::downloadProgressDataLength(int64_t done, int64_t total)
{
    // An unknown or zero total never reaches the division, and a finished transfer is left to the
    // completion callback. 512 of 2048 bytes gives 0.25, while 2048 of 2048 changes nothing.
    // Without the cast to double, integer division would give 0 throughout.
    if (loadingProgressView_ && done < total && total > 0)
        loadingProgressView_->setProgressAnimated(static_cast<float>(static_cast<double>(done) / total), true);
}

void DetailViewController::didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                                      const platform::OptError &error)
{
    isDownloading_ = false;
    if (error || !localPath) {
        showErrorAlert(error ? error->localizedDescription : "Download failed");
        return;
    }
    if (!metadata_)
        return;
    metadata_->localPath = *localPath;
    classify(metadata_);
    // This leads to cancelProxy while the proxy is still inside its call to the pane, which is why
    // cancelProxy puts off the release of the proxy.
    finishRemoteLoad(CommonUtils::isIPad());
}

// Downloads the entry to pass it to another app: no viewer is opened and loadFile is never called.
// The result comes through handlers instead of the delegate callbacks, so
// didDownloadFileAtPathError has no part in it.
void DetailViewController::openInServerFileWithMetadata(const KQMetadataPtr &entry)
{
    if (!entry)
        return;
    metadata_ = entry;
    cleanContentView();
    dismissMasterPopoverAnimated(true);
    cancelProxy();
    showProcessView();
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    wrapperProxy_ = proxy;
    proxy->setEnableQuickDownload(true);
    // The pane owns the proxy and the proxy is given the handlers, so they hold the pane weakly; a
    // strong capture could keep both alive.
    std::weak_ptr<DetailViewController> weak = weakSelf();
    proxy->downloadWithMetadataCompleteHandlerProgressHandler(
        entry,
        [weak, entry](const std::optional<std::string> &localPath, const platform::OptError &error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (error || !localPath) {
                self->showErrorAlert(error ? error->localizedDescription : "Download failed");
                self->cleanContentView();
                return;
            }
            // Uses the captured entry, so the path goes to the file that was downloaded even if
            // metadata_ has changed since.
            entry->localPath = *localPath;
            self->dismissMasterPopoverAnimated(true);
            self->cleanContentView();
            self->setTitle(entry->name);
            // Kept in a member because the controller has to outlive this handler while its menu
            // is on the screen.
            self->docInteractionCtrl_ =
                UIDocumentInteractionController::interactionControllerWithURL(platform::url::fileURLWithPath(*localPath));
            CGRect rect = CGRectZero;
            if (CommonUtils::isIPad()) {
                const CGRect bounds = self->view()->bounds();
                // On the iPad the menu points at a rectangle whose top left corner is the middle
                // of the pane: bounds of 768 by 1004 put it at (384, 502). Elsewhere the empty
                // rectangle is passed.
                rect = CGRectMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds), 100, 100);
            }
            // A false result means that no menu could be shown for this kind of file, and the user
            // is told so.
            if (!self->docInteractionCtrl_->presentOpenInMenuFromRectInViewAnimated(rect, self->view(), true)) {
                auto alert = std::make_shared<UIAlertView>("", "No Open In supported app is available!",
                                                           std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                                           std::vector<std::string>{});
                alert->show();
            }
        },
        [weak](int64_t done, int64_t total) {
            if (auto self = weak.lock())
                self->downloadProgressDataLength(done, total);
        });
}

// --- Clearing

void DetailViewController::cleanContentView()
{
    // Removes whatever viewer is shown but leaves metadata_, the proxy and loadCount_ as they are.
    // openServerFile relies on this: it calls here after creating its proxy and before starting
    // the download with it.
    if (auto nav = navigationController())
        nav->setToolbarHidden(true);
    setTitle("");
    if (auto bar = codeSearchView_.lock())
        bar->dismissSearchViewWithAnimation(false);
    if (webview_) {
        if (webview_->isLoading()) {
            // The delegate goes first, so that a load stopped here cannot report itself as failed
            // and raise an error alert. No callback will take the overlay down after that, so it
            // is removed by hand.
            webview_->setDelegate({});
            webview_->stopLoading();
            removeLoadingOverlay();
        }
        webview_->removeFromSuperview();
        webview_.reset();
    }
    if (pdfview_) {
        pdfview_->stopLoadingPages();
        pdfview_->removeFromSuperview();
        pdfview_.reset();
    }
    removeMediaViewers();
    cancelTextRead();
    if (textReaderView_) {
        textReaderView_->removeFromSuperview();
        textReaderView_.reset();
    }
    // Drops only the pane's reference, so later progress calls find no bar to move; the bar itself
    // belongs to the toolbar's custom view, hidden above.
    loadingProgressView_.reset();
    road_ = ViewerRoad::None;
}

namespace {

// The path of `item` once `from` became `to`, when item is from or lies in it.
std::optional<std::string> pathAfterMove(const std::string &item, const std::string &from, const std::string &to)
{
    // With from "/a/b" and to "/a/c", "/a/b" becomes "/a/c" and "/a/b/x.txt" becomes "/a/c/x.txt".
    // "/a/bc" gives no result, because the character after the prefix is "c" and not a slash.
    // Paths must come without a trailing slash, and an empty one never matches.
    if (from.empty() || item.empty())
        return std::nullopt;
    if (item == from)
        return to;
    if (item.size() > from.size() && item.compare(0, from.size(), from) == 0 && item[from.size()] == '/')
        return to + item.substr(from.size());
    return std::nullopt;
}

} // namespace

void DetailViewController::localItemMovedFromTo(const std::string &from, const std::string &to)
{
    // Works for a move of the entry itself or of a folder above it. When the entry's own path is
    // not affected, nothing else is touched; otherwise each stored path is tested for itself and
    // changes only if it lies in the moved item.
    if (!metadata_ || !metadata_->isLocalFile)
        return;
    auto moved = pathAfterMove(metadata_->path, from, to);
    if (!moved)
        return;
    if (auto text = pathAfterMove(textFilePath_, from, to))
        textFilePath_ = *text;
    if (textRead_)
        if (auto reading = pathAfterMove(textReadPath_, from, to))
            textReadPath_ = *reading;
    if (pdfview_)
        if (auto pdf = pathAfterMove(pdfview_->pdfFilePath(), from, to))
            pdfview_->fileMovedTo(*pdf);
    if (auto local = pathAfterMove(metadata_->localPath, from, to))
        metadata_->localPath = *local;
    // Changed after the other paths: from is a reference, and if the caller passed this very
    // string, an earlier change would spoil the comparisons above.
    metadata_->path = *moved;
    metadata_->name = platform::path::lastPathComponent(*moved);
    // A cleared pane has an empty title, and a rename must not bring the name back.
    if (road_ != ViewerRoad::None)
        setTitle(metadata_->name);
}

void DetailViewController::remoteItemMovedFromTo(const std::string &serverID, const std::string &from,
                                                 const std::string &to)
{
    // The same path can exist on several servers, so the server's ID has to match as well.
    if (!metadata_ || metadata_->isLocalFile || !serverInfo_ || serverInfo_->serverID() != serverID)
        return;
    auto moved = pathAfterMove(metadata_->path, from, to);
    if (!moved)
        return;
    // Remembered before the entry changes, to find the cached copy and to recognise the viewers
    // that have it open.
    const std::string oldCopy = metadata_->localPath;
    metadata_->path = *moved;
    metadata_->name = platform::path::lastPathComponent(*moved);
    if (isDownloading_) {
        // The copy under the old name is not whole yet: nothing of it is
        // shown or saved.
        cancelProxy();
        isDownloading_ = false;
        cleanContentView();
        return;
    }
    if (!oldCopy.empty()) {
        // A save uploads the cached copy under the copy's own name, so the
        // copy takes the name the file has now.
        const std::string newCopy = WrapperPorxy::cachePathForMetadataWithServerInfo(metadata_, serverInfo_);
        if (newCopy != oldCopy) {
            platform::OptError failed;
            // A file without a cached copy, such as a streamed one, has nothing to move: failed
            // stays empty and only the stored paths change.
            if (platform::fs::existsAtPath(oldCopy)) {
                // The new name may lie in a folder that the cache does not have yet, so the folder
                // is made before the copy is moved into it.
                failed = platform::fs::createDirectory(platform::path::stringByDeletingLastPathComponent(newCopy));
                if (!failed)
                    failed = platform::fs::replaceItem(oldCopy, newCopy);
            }
            if (failed) {
                // The copy could not take its new name. The entry points to the new location all
                // the same and the viewer is closed, so no edit can be saved from the copy that
                // still has the old name.
                metadata_->localPath = newCopy;
                cleanContentView();
                return;
            }
            // Compared as whole paths, since the cached copy is one file and not a folder with
            // others in it.
            if (textFilePath_ == oldCopy)
                textFilePath_ = newCopy;
            if (pdfview_ && pdfview_->pdfFilePath() == oldCopy)
                pdfview_->fileMovedTo(newCopy);
            metadata_->localPath = newCopy;
        }
    }
    if (road_ != ViewerRoad::None)
        setTitle(metadata_->name);
}

void DetailViewController::localItemDeletedAtPath(const std::string &path)
{
    // Passing the same path as from and to turns pathAfterMove into a test of whether the entry is
    // the deleted item or lies inside it. The pane is cleared, but metadata_ stays.
    if (metadata_ && metadata_->isLocalFile && pathAfterMove(metadata_->path, path, path))
        cleanContentView();
}

// --- Settings and geometry

bool DetailViewController::isEnabledStreaming() const
{
    return AppPreference::sharedAppPreference()->boolForKey(kEnableMediaStreamingKey);
}

CGRect DetailViewController::detailViewFrame()
{
    // The iPhone uses the view's own frame. The iPad gets fixed sizes by orientation, so a viewer
    // can be sized without relying on the view's current layout.
    if (!CommonUtils::isIPad())
        return view()->frame();
    if (!isLandscape(CommonUtils::currentOrientation()))
        return CGRectMake(0, 0, 768, 1004);
    auto svc = splitViewController();
    // Without a split view controller the master counts as hidden, and the landscape width is 1024
    // instead of 704.
    const bool masterShown = svc && svc->isShowingMaster();
    return CGRectMake(0, 0, masterShown ? 704 : 1024, 748);
}

// --- The download toolbar

void DetailViewController::showProcessView()
{
    auto box = std::make_shared<UIView>(CGRectMake(0, 0, 250, 32));
    auto progress = std::make_shared<UIProgressView>(UIProgressViewStyle::Default);
    progress->setFrame(CGRectMake(0, 20, 250, 10));
    box->addSubview(progress);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    spinner->setFrame(CGRectMake(70, 0, 15, 15));
    spinner->startAnimating();
    box->addSubview(spinner);
    auto label = std::make_shared<UILabel>(CGRectMake(95, 0, 100, 15));
    label->setText("Downloading...");
    label->setFont(UIFont::systemFontOfSize(13));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(CommonUtils::isIOS7orLater() ? kProgressTint : UIColor::whiteColor());
    box->addSubview(label);
    // The pane keeps only the bar, for downloadProgressDataLength; the spinner and the label live
    // on in the box that the toolbar item holds.
    loadingProgressView_ = progress;
    setToolbarItems({UIBarButtonItem::flexibleSpace(), UIBarButtonItem::withCustomView(box),
                     UIBarButtonItem::flexibleSpace()});
    if (auto nav = navigationController())
        nav->setToolbarHidden(false);
}

// --- Viewer callbacks

void DetailViewController::didScrollToPageWithPageCount(int page, int pageCount)
{
    // Page 3 of 12 reads "(3/12)". The numbers are shown as given, so the caller has to count from
    // 1.
    if (pageBarBtn_)
        pageBarBtn_->setTitle("(" + std::to_string(page) + "/" + std::to_string(pageCount) + ")");
}

void DetailViewController::didScrollToPageWithPageCountWithFile(int page, int pageCount, const KQMetadataPtr &file)
{
    didScrollToPageWithPageCount(page, pageCount);
    // The pane's entry follows the page, so what works on metadata_ later, such as a rename, meets
    // the file on the screen. loadFile is not called, as the gallery already shows it.
    if (file) {
        setTitle(file->name);
        metadata_ = file;
    }
}

void DetailViewController::didPlayingFile(const KQMetadataPtr &file)
{
    // Called without a file, it keeps the former title and entry. Otherwise the pane follows the
    // track as it follows a gallery page, without loading anything.
    if (!file)
        return;
    setTitle(file->name);
    metadata_ = file;
}

void DetailViewController::didOpenPageWithPDFReaderViewControllerIsBookmarked(PDFReaderViewController &controller,
                                                                             bool isBookmarked)
{
    showBookmarkState(isBookmarked);
}

// --- Helpers

void DetailViewController::dismissMasterPopoverAnimated(bool animated)
{
    if (auto popover = masterPopoverController())
        popover->dismissPopoverAnimated(animated);
}

// Ends both transfers the pane can own and may be called when neither exists. It leaves
// isDownloading_ unchanged, so a caller that breaks off a download clears the flag itself, as
// remoteItemMovedFromTo does.
void DetailViewController::cancelProxy()
{
    if (localCopyDownload_) {
        localCopyDownload_->cancel();
        // The pointer moves into an empty block on the main queue, and the download is released
        // when that block is destroyed. The member is free for a successor at once.
        platform::dispatch::async(platform::dispatch::main(), [old = std::move(localCopyDownload_)] {});
        localCopyDownload_.reset();
    }
    if (!wrapperProxy_)
        return;
    // Cancelled at once although released later, so the old proxy is already stopped when a new
    // one takes its place.
    wrapperProxy_->cancel();
    // The proxy may be the one calling the pane right now: it goes once the
    // call has returned, never inside it.
    platform::dispatch::async(platform::dispatch::main(), [old = std::move(wrapperProxy_)] {});
    wrapperProxy_.reset();
}

void DetailViewController::showErrorAlert(const std::string &message)
{
    auto alert = std::make_shared<UIAlertView>("Error", message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
}

void DetailViewController::setBarsTranslucent(bool navigationBar, bool toolbar)
{
    // Outside a navigation controller there are no bars to set, and the call does nothing.
    if (auto nav = navigationController()) {
        nav->navigationBar()->setTranslucent(navigationBar);
        nav->toolbar()->setTranslucent(toolbar);
    }
}
