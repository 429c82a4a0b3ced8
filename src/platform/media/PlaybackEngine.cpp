#include "platform/media/PlaybackEngine.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/AudioSink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::media {

namespace {

// The worker sleeps once this much media has been delivered, so pacing costs
// a few waits per second, and pause or stop take effect within it.
constexpr double kPaceSlice = 0.05;
// A gap between video frames longer than this is not waited out whole.
constexpr double kLongestVideoWait = 1.0;

} // namespace

PlaybackEngine::PlaybackEngine(std::unique_ptr<MediaDecoder> decoder, Listener listener)
    : listener_(std::move(listener)), decoder_(std::move(decoder)), alive_(std::make_shared<std::atomic<bool>>(true))
{
    if (decoder_)
        info_ = decoder_->info();
}

PlaybackEngine::~PlaybackEngine()
{
    *alive_ = false;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PlaybackEngine::start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] { run(); });
}

void PlaybackEngine::play()
{
    {
        std::lock_guard lock(mutex_);
        playing_ = true;
    }
    wake_.notify_all();
}

void PlaybackEngine::pause()
{
    std::lock_guard lock(mutex_);
    playing_ = false;
}

void PlaybackEngine::seek(double seconds)
{
    seconds = std::max(seconds, 0.0);
    {
        std::lock_guard lock(mutex_);
        pendingSeek_ = seconds;
    }
    position_ = seconds;
    wake_.notify_all();
}

MediaInfo PlaybackEngine::info() const
{
    std::lock_guard lock(mutex_);
    return info_;
}

void PlaybackEngine::post(Event event)
{
    dispatch::async(dispatch::main(), [alive = alive_, listener = listener_, event = std::move(event)] {
        // The flag is cleared on the main thread, so it cannot change here.
        if (*alive)
            listener(event);
    });
}

bool PlaybackEngine::waitForWork()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return quit_ || playing_ || pendingSeek_; });
    return !quit_;
}

void PlaybackEngine::run()
{
    const bool hasAudio = decoder_->info().hasAudio;
    std::unique_ptr<AudioSink> sink = AudioOutput::makeSink();
    std::vector<int16_t> samples;
    bool firstFrame = true;
    double owed = 0;          // media time delivered but not yet waited for
    double lastFrameTime = -1;
    double base = position_;   // where the last seek put the position
    int64_t delivered = 0;     // samples delivered since then
    long lastSecond = long(std::floor(position_.load()));

    while (waitForWork()) {
        std::optional<double> seekTo;
        {
            std::lock_guard lock(mutex_);
            seekTo.swap(pendingSeek_);
        }
        if (seekTo) {
            decoder_->seek(*seekTo);
            position_ = *seekTo;
            base = *seekTo;
            delivered = 0;
            lastFrameTime = -1;
            lastSecond = long(std::floor(*seekTo));
            continue;
        }
        samples.clear();
        MediaDecoder::Step step = decoder_->next(samples);
        if (step == MediaDecoder::Step::Audio) {
            size_t frames = samples.size() / kOutputChannels;
            float gain = volume_;
            if (gain < 1) {
                for (int16_t &s : samples)
                    s = int16_t(std::lrint(s * std::max(gain, 0.0f)));
            }
            sink->write(samples.data(), frames);
            // Counted in samples, so an hour of audio reads 3600 s exactly.
            delivered += int64_t(frames);
            position_ = base + double(delivered) / kOutputSampleRate;
            owed += double(frames) / kOutputSampleRate;
        } else if (step == MediaDecoder::Step::Video && !hasAudio) {
            double t = decoder_->frameTime();
            if (lastFrameTime >= 0)
                owed += std::clamp(t - lastFrameTime, 0.0, kLongestVideoWait);
            lastFrameTime = t;
            position_ = t;
        } else if (step == MediaDecoder::Step::End || step == MediaDecoder::Step::Failed) {
            // Rewound before the event is posted, so whoever hears of the
            // end reads the start as the position.
            double reached = position_;
            {
                std::lock_guard lock(mutex_);
                playing_ = false;
                if (!pendingSeek_)
                    pendingSeek_ = 0.0;
                position_ = *pendingSeek_;
            }
            if (step == MediaDecoder::Step::End)
                post({EventKind::Ended, reached, {}});
            else
                post({EventKind::Failed, reached, decoder_->failure()});
            owed = 0;
            continue;
        }
        if (firstFrame && (step == MediaDecoder::Step::Audio || step == MediaDecoder::Step::Video)) {
            firstFrame = false;
            post({EventKind::FirstFrame, 0, {}});
        }
        if (reportsSeconds_) {
            long second = long(std::floor(position_.load()));
            for (long s = lastSecond + 1; s <= second; ++s)
                post({EventKind::Second, double(s), {}});
            lastSecond = std::max(lastSecond, second);
        }
        if (owed >= kPaceSlice) {
            Delay::sleepFor(owed);
            owed = 0;
        }
    }
}

} // namespace platform::media
