#include "app/ADService.h"

#include "app/ADViewController.h"
#include "app/MakerInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIStoryboard.h"
#include "remote/HttpFetch.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/ui/VantrelAlertView.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <filesystem>

namespace {

constexpr const char *kOpenedTimesKey = "Number of Opened Times";
constexpr const char *kCacheFileName = "ads.data";
constexpr const char *kRootKey = "ADs Key";
constexpr std::size_t kMaxFeedBytes = 1 << 20;
constexpr std::size_t kMaxImageBytes = 10 << 20;

// The platform's integer reading of a JSON value: numbers as they are,
// numeric text by its leading integer, anything else 0.
int64_t integerValue(const nlohmann::json &v)
{
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.get<int64_t>();
    if (v.is_number_float()) {
        // Truncated toward zero; a value past the 64-bit range saturates as
        // numeric text does, and NaN is 0 (a plain cast is undefined there).
        double d = v.get<double>();
        if (std::isnan(d))
            return 0;
        if (d >= 9223372036854775808.0)
            return INT64_MAX;
        if (d < -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<int64_t>(d);
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        char *end = nullptr;
        long long n = std::strtoll(s.c_str(), &end, 10);
        return n;
    }
    return 0;
}

std::string textValue(const nlohmann::json &v)
{
    return v.is_string() ? v.get<std::string>() : std::string();
}

platform::PlistValue recordValue(const ADData &ad)
{
    platform::PlistDict d;
    d["adid"] = platform::PlistValue(ad.adID);
    d["link"] = platform::PlistValue(ad.link);
    d["imagename"] = platform::PlistValue(ad.imageName);
    d["version"] = platform::PlistValue(ad.version);
    d["adtype"] = platform::PlistValue(ad.adtype);
    d["title"] = platform::PlistValue(ad.title);
    d["message"] = platform::PlistValue(ad.message);
    d["status"] = platform::PlistValue(ad.status);
    return platform::PlistValue(std::move(d));
}

std::optional<ADData> recordFromValue(const platform::PlistValue &value)
{
    const platform::PlistDict *d = value.asDict();
    if (!d)
        return std::nullopt;
    auto integer = [&](const char *key) {
        auto it = d->find(key);
        return it == d->end() ? int64_t(0) : it->second.asInt().value_or(0);
    };
    auto text = [&](const char *key) {
        auto it = d->find(key);
        const std::string *s = it == d->end() ? nullptr : it->second.asString();
        return s ? *s : std::string();
    };
    ADData ad;
    ad.adID = integer("adid");
    ad.link = text("link");
    ad.imageName = text("imagename");
    ad.version = integer("version");
    ad.adtype = integer("adtype");
    ad.title = text("title");
    ad.message = text("message");
    ad.status = integer("status");
    return ad;
}

UIViewControllerPtr presentingRoot()
{
    auto &app = UIApplication::sharedApplication();
    if (auto delegate = app.delegate())
        if (auto window = delegate->window())
            if (auto root = window->rootViewController())
                return root;
    auto window = app.keyWindow();
    return window ? window->rootViewController() : nullptr;
}

} // namespace

ADService &ADService::sharedADService()
{
    static ADService *service = new ADService;
    return *service;
}

ADService::ADService() : adsURL_(MakerInfo::shared().feedURL)
{
    registerADStoryboard();
}

void ADService::setAdsURL(std::string url)
{
    std::lock_guard lock(urlMutex_);
    adsURL_ = std::move(url);
}

std::string ADService::adsURL() const
{
    std::lock_guard lock(urlMutex_);
    return adsURL_;
}

std::string ADService::adsFolderPath()
{
    std::string folder = platform::path::stringByAppendingPathComponent(CommonUtils::getCacheFolderPath(), "ads");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

std::string ADService::filePath() const
{
    return platform::path::stringByAppendingPathComponent(adsFolderPath(), kCacheFileName);
}

bool ADService::isPlainImageName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name != kCacheFileName &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string ADService::imageNameWithADData(const ADData &ad)
{
    if (ad.adtype != ADData::kTypeFullScreen)
        return ad.imageName;
    return (CommonUtils::isIPad() ? "1080x1240" : "640x1136") + ad.imageName;
}

std::string ADService::imageURLForName(const std::string &name) const
{
    std::string url = adsURL();
    auto slash = url.rfind('/');
    auto scheme = url.find("://");
    if (slash == std::string::npos || scheme == std::string::npos || slash < scheme + 3)
        return {};
    return url.substr(0, slash + 1) + platform::url::percentEscape(name, "-._~");
}

bool ADService::needSyncADs()
{
    auto &defaults = platform::UserDefaults::standard();
    bool due;
    if (!defaults.objectForKey(kOpenedTimesKey)) {
        (void)defaults.setInteger(kOpenedTimesKey, 1);
        due = true;
    } else {
        int64_t count = defaults.integerForKey(kOpenedTimesKey) + 1;
        (void)defaults.setInteger(kOpenedTimesKey, count);
        due = count % 6 == 0;
    }
    (void)defaults.synchronize();
    return due;
}

std::optional<std::vector<ADData>> ADService::parseADs(const std::string &body)
{
    auto json = nlohmann::json::parse(body, nullptr, false);
    std::vector<ADData> list;
    if (json.is_discarded())
        return list;
    if (!json.is_array())
        return std::nullopt;
    for (const auto &element : json) {
        if (!element.is_object())
            continue;
        auto field = [&](const char *key) -> const nlohmann::json & {
            static const nlohmann::json none;
            auto it = element.find(key);
            return it == element.end() ? none : *it;
        };
        ADData ad;
        ad.adID = integerValue(field("adid"));
        ad.link = textValue(field("link"));
        ad.version = integerValue(field("version"));
        ad.adtype = integerValue(field("adtype"));
        ad.title = textValue(field("title"));
        ad.message = textValue(field("message"));
        ad.imageName = textValue(field("imagename"));
        ad.status = ADData::kStatusActive;
        list.push_back(std::move(ad));
    }
    return list;
}

std::optional<ADService::Cache> ADService::readCacheLocked(bool *exists) const
{
    std::string file = filePath();
    *exists = platform::fs::existsAtPath(file);
    if (!*exists)
        return Cache{};
    auto value = platform::readPropertyList(file);
    const platform::PlistDict *root = value ? value->asDict() : nullptr;
    if (!root)
        return std::nullopt;
    auto it = root->find(kRootKey);
    const platform::PlistDict *records = it == root->end() ? nullptr : it->second.asDict();
    if (!records)
        return std::nullopt;
    Cache cache;
    for (auto &[key, value] : *records)
        if (auto ad = recordFromValue(value))
            cache[ad->adID] = *ad;
    return cache;
}

bool ADService::writeCacheLocked(const Cache &cache) const
{
    platform::PlistDict records;
    for (auto &[id, ad] : cache)
        records[std::to_string(id)] = recordValue(ad);
    platform::PlistDict root;
    root[kRootKey] = platform::PlistValue(std::move(records));
    return !platform::writePropertyList(filePath(), platform::PlistValue(std::move(root)), platform::PlistFormat::XML);
}

void ADService::saveADs(const std::vector<ADData> &ads)
{
    std::vector<ADData> needImages;
    {
        std::lock_guard lock(cacheMutex_);
        bool exists = false;
        auto cache = readCacheLocked(&exists);
        if (!cache)
            return; // an unreadable cache is left as it is
        bool changed = !exists;
        for (auto it = cache->begin(); it != cache->end();) {
            bool listed = std::any_of(ads.begin(), ads.end(), [&](const ADData &ad) { return ad.adID == it->first; });
            if (listed) {
                ++it;
            } else {
                it = cache->erase(it);
                changed = true;
            }
        }
        for (const auto &ad : ads) {
            auto it = cache->find(ad.adID);
            if (it == cache->end() || it->second.version < ad.version) {
                (*cache)[ad.adID] = ad;
                needImages.push_back(ad);
                changed = true;
            }
        }
        if (changed)
            writeCacheLocked(*cache);
    }
    for (const auto &ad : needImages)
        downloadADImage(ad);
}

void ADService::downloadADImage(const ADData &ad)
{
    if (!isPlainImageName(ad.imageName))
        return;
    std::string name = imageNameWithADData(ad);
    if (!isPlainImageName(name))
        return;
    std::string url = imageURLForName(name);
    if (url.empty())
        return;
    HttpFetchLimits limits;
    limits.maxBytes = kMaxImageBytes;
    auto result = httpFetch(url, limits);
    if (!result.body)
        return;
    (void)platform::fs::writeFileAtomically(platform::path::stringByAppendingPathComponent(adsFolderPath(), name),
                                            *result.body);
}

std::vector<ADData> ADService::adsWithADType(int64_t type)
{
    std::vector<ADData> out;
    {
        std::lock_guard lock(cacheMutex_);
        bool exists = false;
        auto cache = readCacheLocked(&exists);
        if (!cache)
            return out;
        for (auto &[id, ad] : *cache)
            if (ad.adtype == type && ad.status == ADData::kStatusActive)
                out.push_back(ad);
    }
    // The cache is ordered by adID already; the list promotions are promised
    // in that order.
    if (type == ADData::kTypeList)
        std::stable_sort(out.begin(), out.end(), [](const ADData &a, const ADData &b) { return a.adID < b.adID; });
    return out;
}

void ADService::inactiveAD(const ADData &ad)
{
    std::lock_guard lock(cacheMutex_);
    bool exists = false;
    auto cache = readCacheLocked(&exists);
    if (!cache || !exists)
        return;
    auto it = cache->find(ad.adID);
    if (it == cache->end())
        return;
    it->second.status = ADData::kStatusDone;
    writeCacheLocked(*cache);
}

void ADService::syncAndShowADs()
{
    if (!needSyncADs())
        return;
    std::string url = adsURL();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Background), [this, url] {
        auto parsed = platform::url::parseURL(url);
        if (!parsed || !platform::net::Reachability::isHostReachable(parsed->host)) {
            // Nothing is fetched or shown; the sync is over.
            platform::dispatch::async(platform::dispatch::main(), [this] { ++finishedSyncs_; });
            return;
        }
        HttpFetchLimits limits;
        limits.maxBytes = kMaxFeedBytes;
        auto result = httpFetch(url, limits);
        // A quit during the fetch ends it; nothing is merged or shown, and
        // the main queue, which no longer runs, is not waited for.
        if (platform::processEnding())
            return;
        if (result.body)
            if (auto list = parseADs(*result.body))
                saveADs(*list);
        if (platform::processEnding())
            return;
        platform::dispatch::sync(platform::dispatch::main(), [this] {
            showAD();
            ++finishedSyncs_;
        });
    });
}

void ADService::showAD()
{
    auto fullScreen = adsWithADType(ADData::kTypeFullScreen);
    if (!fullScreen.empty()) {
        showFullScreenAD(fullScreen.front());
        return;
    }
    auto alerts = adsWithADType(ADData::kTypeAlert);
    if (!alerts.empty())
        showTextAD(alerts.front());
}

void ADService::showFullScreenAD(const ADData &ad)
{
    std::string name = imageNameWithADData(ad);
    if (!isPlainImageName(ad.imageName) || !isPlainImageName(name) ||
        !platform::fs::existsAtPath(platform::path::stringByAppendingPathComponent(adsFolderPath(), name)))
        return;
    platform::dispatch::async(platform::dispatch::main(), [ad] {
        auto storyboard = UIStoryboard::storyboardWithName("ADStoryboard");
        auto controller = storyboard ? std::dynamic_pointer_cast<ADViewController>(
                                           storyboard->instantiateViewControllerWithIdentifier("ADViewController"))
                                     : nullptr;
        auto root = presentingRoot();
        if (!controller || !root)
            return;
        controller->setAdData(ad);
        if (CommonUtils::isIPad())
            controller->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
        root->presentViewControllerAnimatedCompletion(controller, true);
    });
}

void ADService::showTextAD(const ADData &ad)
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage(ad.title, ad.message);
    alert->setCancelButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("cancel", std::string("Cancel")),
                                           [ad] { ADService::sharedADService().inactiveAD(ad); });
    alert->addButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("vantrel.learn.more", std::string("Learn More")),
                                     [ad] {
                                         ADService::sharedADService().inactiveAD(ad);
                                         platform::dispatch::after(platform::dispatch::main(), 1.0, [link = ad.link] {
                                             UIApplication::sharedApplication().openURL(link);
                                         });
                                     });
    alert->addButtonWithTitleHandler(
        LocalizedUtils::localizedStringForKeyComment("vantrel.reminder.later", std::string("Reminder me later")), [] {});
    alert->show();
}
