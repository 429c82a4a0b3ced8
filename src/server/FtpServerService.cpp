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
    config.failedLoginDelay = 1.0 * platform::Delay::scale();
    return config;
}

void FtpServerService::generateThumbnailsForStoredFile(const std::string &storedPath)
{
    auto slash = storedPath.rfind('/');
    std::string name = slash == std::string::npos ? storedPath : storedPath.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (!CommonUtils::isImage(extension))
        return;
    auto entry = std::make_shared<KQMetadata>();
    entry->isLocalFile = true;
    entry->name = name;
    entry->path = storedPath;
    entry->localPath = storedPath;
    std::string folder = EntryImageFolders::cachePathForMetadataWithServerInfo(*entry, nullptr);
    // Decoding an image is slow: never on the main loop, one at a time.
    static auto queue = platform::dispatch::createSerial("ftp_server_thumbnail_queue");
    platform::dispatch::async(queue, [storedPath, folder] {
        ThumbnailGenerator::genThumbnailForImageToFolder(storedPath, folder);
    });
}

void FtpServerService::startServer()
{
    if (ftpServer_)
        return;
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
