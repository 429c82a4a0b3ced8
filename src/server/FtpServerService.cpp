#include "server/FtpServerService.h"

#include "browser/ThumbnailGenerator.h"
#include "server/FtpAccount.h"
#include "server/NetworkHelper.h"
#include "util/CommonUtils.h"
#include "util/EntryImageFolders.h"
#include "util/KQMetadata.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoopAsio.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/uikit/UIApplication.h"

#include <system_error>

FtpServerService &FtpServerService::sharedFtpServerService()
{
    static FtpServerService service;
    return service;
}

FtpServerConfig FtpServerService::makeConfig(const std::string &address, uint16_t port)
{
    FtpServerConfig config;
    config.address = address;
    config.port = port;
    config.rootFolder = CommonUtils::getDocFolderPath();
    config.stagingFolder = CommonUtils::getAppTempPath();
    config.commands = FtpServer::loadCommandMap(platform::Resources::pathForResource("ftp_commands", "plist"));
    config.verifyLogin = [](const std::string &user, const std::string &password) {
        return FtpAccount::verify(user, password);
    };
    config.didStoreFile = [](const std::string &storedPath) { generateThumbnailsForStoredFile(storedPath); };
    config.didRemoveItem = [](const std::string &removedPath) { removeImagesOfRemovedItem(removedPath); };
    config.didRenameItem = [](const std::string &fromPath, const std::string &toPath) {
        moveImagesOfRenamedItem(fromPath, toPath);
    };
    config.failedLoginDelay = 1.0 * platform::Delay::scale();
    return config;
}

namespace {

// One queue for every change to the images, so that they happen in the
// order the clients asked for them: the images of a file stored and then
// deleted are never made after the delete removed them.
platform::dispatch::QueuePtr imageQueue()
{
    static auto queue = platform::dispatch::createSerial("ftp_server_thumbnail_queue");
    return queue;
}

KQMetadata localEntry(const std::string &path)
{
    KQMetadata entry;
    entry.isLocalFile = true;
    auto slash = path.rfind('/');
    entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    entry.path = path;
    entry.localPath = path;
    return entry;
}

} // namespace

void FtpServerService::generateThumbnailsForStoredFile(const std::string &storedPath)
{
    KQMetadata entry = localEntry(storedPath);
    auto dot = entry.name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : entry.name.substr(dot + 1);
    if (!CommonUtils::isImage(extension))
        return;
    // Decoding an image is slow: never on the main loop, one at a time.
    platform::dispatch::async(imageQueue(), [storedPath, entry] {
        // The images of the file this one replaced go first: made from the
        // old picture, they would stand for the new one.
        EntryImageFolders::removeCacheFileMetaWithServerInfo(entry, nullptr);
        std::string folder = EntryImageFolders::cachePathForMetadataWithServerInfo(entry, nullptr);
        ThumbnailGenerator::genThumbnailForImageToFolder(storedPath, folder);
    });
}

void FtpServerService::removeImagesOfRemovedItem(const std::string &removedPath)
{
    KQMetadata entry = localEntry(removedPath);
    platform::dispatch::async(imageQueue(),
                              [entry] { EntryImageFolders::removeCacheFileMetaWithServerInfo(entry, nullptr); });
}

void FtpServerService::moveImagesOfRenamedItem(const std::string &fromPath, const std::string &toPath)
{
    KQMetadata from = localEntry(fromPath), to = localEntry(toPath);
    platform::dispatch::async(imageQueue(), [from, to] {
        // Images left under the new name by an item deleted earlier go
        // first; then the renamed item's own move there.
        EntryImageFolders::removeCacheFileMetaWithServerInfo(to, nullptr);
        EntryImageFolders::renameCacheFileFromToFileWithServerInfo(from, to, nullptr);
    });
}

void FtpServerService::startServer()
{
    if (ftpServer_)
        return;
    lastError_.reset();
    localIPAddress_ = NetworkHelper::localWifiIPAddress();
    if (*localIPAddress_ == "error")
        return;
    auto server = FtpServer::create(platform::MainLoop::ioContext(), makeConfig(*localIPAddress_, port_));
    lastError_ = server->start();
    if (lastError_)
        return;
    ftpServer_ = server;
    online_ = true;
    UIApplication::sharedApplication().setIdleTimerDisabled(true);
}

bool FtpServerService::lastStartFoundPortInUse() const
{
    return lastError_ && lastError_->domain == "NSPOSIXErrorDomain" &&
           lastError_->code == static_cast<int>(std::errc::address_in_use);
}

void FtpServerService::stopServer()
{
    const bool wasRunning = ftpServer_ != nullptr;
    if (ftpServer_) {
        ftpServer_->stopFtpServer();
        ftpServer_.reset();
        localIPAddress_.reset();
        online_ = false;
    }
    UIApplication::sharedApplication().setIdleTimerDisabled(false);
    if (wasRunning)
        platform::NotificationCenter::defaultCenter().postNotification(kFtpServerDidStopNotification);
}
