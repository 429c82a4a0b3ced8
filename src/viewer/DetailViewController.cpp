#include "viewer/DetailViewController.h"

DetailViewController::DetailViewController()
    : metadataService_(FileService::sharedFileService()), assetsLibrary_(std::make_shared<platform::ALAssetsLibrary>())
{
}

DetailViewController::~DetailViewController() = default;

std::shared_ptr<DetailViewController> DetailViewController::make() { return std::make_shared<DetailViewController>(); }

std::shared_ptr<DetailViewController> DetailViewController::initWithMetadata(KQMetadataPtr entry)
{
    auto pane = make();
    pane->setMetadata(std::move(entry));
    return pane;
}

void DetailViewController::loadFile() {}
void DetailViewController::reloadFileWithMetadata(const KQMetadataPtr &entry) {}
void DetailViewController::loadServerFileWithMetadata(const KQMetadataPtr &entry) {}
void DetailViewController::reloadServerFileWithMetadata(const KQMetadataPtr &entry) {}
void DetailViewController::openInServerFileWithMetadata(const KQMetadataPtr &entry) {}
void DetailViewController::cleanContentView() {}
bool DetailViewController::isEnabledStreaming() const { return false; }
CGRect DetailViewController::detailViewFrame() { return view()->bounds(); }
void DetailViewController::openFileWithURL(const std::string &url) {}
void DetailViewController::openStreamFile() {}
void DetailViewController::loadToolbar() {}
void DetailViewController::loadRightNavbar() {}
void DetailViewController::switchToNormalScreen() {}
void DetailViewController::showProcessView() {}
void DetailViewController::downloadProgressDataLength(int64_t done, int64_t total) {}
void DetailViewController::didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                                      const platform::OptError &error)
{
}
void DetailViewController::didLoadStreamableURLForFileError(const std::optional<std::string> &url,
                                                            const std::optional<std::string> &path,
                                                            const platform::OptError &error)
{
}
void DetailViewController::didScrollToPageWithPageCount(int page, int pageCount) {}
void DetailViewController::didScrollToPageWithPageCountWithFile(int page, int pageCount, const KQMetadataPtr &file) {}
void DetailViewController::didPlayingFile(const KQMetadataPtr &file) {}
void DetailViewController::didOpenPageWithPDFReaderViewControllerIsBookmarked(PDFReaderViewController &controller,
                                                                             bool isBookmarked)
{
}
void DetailViewController::webViewDidFailLoadWithError(UIWebView &webView, const platform::Error &error) {}
void DetailViewController::viewDidLoad() {}
void DetailViewController::viewWillAppear(bool animated) {}
void DetailViewController::viewWillDisappear(bool animated) {}

std::shared_ptr<UISplitViewController> DetailViewController::splitViewController() const
{
    if (auto svc = splitViewController_.lock())
        return svc;
    return UIViewController::splitViewController();
}
