// media-tool: the application's media players on the command line.
//
//   media-tool [--home DIR] probe FILE|URL
//       prints "duration S", "audio yes|no", "video yes|no", "title T",
//       "artist A", "artwork yes|no" and exits 0, or prints "error TEXT"
//       and exits 1.
//   media-tool [--home DIR] play FILE|URL [--wav OUT] [--seek S] [--speed X]
//       plays through the movie player: prints "loadstate N" at each load
//       state change, "position S" at each whole media second, and
//       "finished R" with the finish reason; exits 0 for reason 0, 2 for
//       reason 1, 1 when the media cannot be opened at all ("error TEXT").
//       --wav writes the decoded audio (44.1 kHz stereo 16-bit); --speed
//       plays X times real time (0: as fast as it decodes; default 1).
//
// --home points the container at DIR (for "assets-library://" URLs of the
// photo library kept there). Arguments are positional after the command.
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSink.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MediaDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: media-tool [--home DIR] probe FILE|URL\n"
                 "       media-tool [--home DIR] play FILE|URL [--wav OUT] [--seek S] [--speed X]\n";
    return 64;
}

bool parseNumber(const std::string &text, double *value)
{
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && *value >= 0;
}

int probe(const std::string &location)
{
    platform::media::MediaInfo info;
    platform::Error error;
    if (!platform::media::probeMedia(location, &info, &error)) {
        std::cout << "error " << error.localizedDescription << "\n";
        return 1;
    }
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.3f", info.duration);
    std::cout << "duration " << duration << "\n"
              << "audio " << (info.hasAudio ? "yes" : "no") << "\n"
              << "video " << (info.hasVideo ? "yes" : "no") << "\n"
              << "title " << info.title << "\n"
              << "artist " << info.artist << "\n"
              << "artwork " << (info.artwork.empty() ? "no" : "yes") << "\n";
    return 0;
}

int play(const std::string &location, const std::string &wav, double seek, double speed)
{
    if (!wav.empty()) {
        platform::media::AudioOutput::setSinkFactory(
            [wav] { return std::make_unique<platform::media::WavAudioSink>(wav); });
    }
    platform::Delay::setScale(speed > 0 ? 1.0 / speed : 0.0);

    auto player = MPMoviePlayerController::initWithContentURL(location);
    int exitCode = -1;
    bool opened = false;
    auto &center = platform::NotificationCenter::defaultCenter();
    auto loadToken = center.addObserver(MPMoviePlayerLoadStateDidChangeNotification, [&](const platform::Notification &) {
        if (player->loadState() != MPMovieLoadStateUnknown)
            opened = true;
        std::cout << "loadstate " << player->loadState() << std::endl;
    });
    auto finishToken = center.addObserver(MPMoviePlayerPlaybackDidFinishNotification, [&](const platform::Notification &n) {
        int reason = std::any_cast<int>(n.userInfo.at(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey));
        auto error = n.userInfo.find("error");
        if (error != n.userInfo.end())
            std::cout << "error " << std::any_cast<platform::Error>(error->second).localizedDescription << "\n";
        std::cout << "finished " << reason << std::endl;
        exitCode = reason == MPMovieFinishReasonPlaybackEnded ? 0 : !opened ? 1 : 2;
    });
    player->setSecondObserverForTesting([](double second) { std::cout << "position " << long(second) << "\n"; });
    player->setMovieSourceType(location.rfind("http", 0) == 0 ? MPMovieSourceTypeStreaming : MPMovieSourceTypeFile);
    if (seek > 0)
        player->setCurrentPlaybackTime(seek);
    player->prepareToPlay();
    player->play();
    while (exitCode < 0)
        platform::MainLoop::runUntil([&] { return exitCode >= 0; }, 3600);
    center.removeObserver(loadToken);
    center.removeObserver(finishToken);
    player.reset(); // closes the WAV file before the process ends
    platform::media::AudioOutput::setSinkFactory({});
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--home") {
        if (auto error = platform::Container::shared().setHome(argv[i + 1])) {
            std::cout << "error " << error->localizedDescription << "\n";
            return 1;
        }
        // One process per container, as the application itself.
        if (auto error = platform::Container::shared().claimHome()) {
            std::cerr << "media-tool: " << error->localizedDescription << "\n";
            return 2;
        }
        i += 2;
    }
    if (i + 1 >= argc)
        return usage();
    std::string command = argv[i], location = argv[i + 1];
    if (command == "probe")
        return i + 2 == argc ? probe(location) : usage();
    if (command != "play")
        return usage();
    std::string wav;
    double seek = 0, speed = 1;
    for (int k = i + 2; k < argc; ++k) {
        std::string option = argv[k];
        if (k + 1 >= argc)
            return usage();
        std::string value = argv[++k];
        if (option == "--wav")
            wav = value;
        else if (option == "--seek" && parseNumber(value, &seek))
            continue;
        else if (option == "--speed" && parseNumber(value, &speed))
            continue;
        else
            return usage();
    }
    return play(location, wav, seek, speed);
}
