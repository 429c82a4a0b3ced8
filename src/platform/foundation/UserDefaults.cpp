#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

namespace platform {

namespace {

std::string standardPath()
{
    return path::stringByAppendingPathComponent(Container::shared().preferencesPath(), "defaults.plist");
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance(standardPath());
    // The container's home may have moved (tests give each case its own):
    // follow it, so the shared instance always stands for the current one.
    std::string current = standardPath();
    std::lock_guard lock(instance.mutex_);
    if (instance.path_ != current) {
        instance.path_ = current;
        instance.registered_.clear();
        instance.loadLocked();
    }
    return instance;
}

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath))
{
    std::lock_guard lock(mutex_);
    loadLocked();
}

std::string UserDefaults::filePath() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

void UserDefaults::loadLocked()
{
    values_.clear();
    pending_.clear();
    auto value = readPropertyList(path_);
    if (value && value->isDict())
        values_ = std::move(*value->asDict());
}

void UserDefaults::reload()
{
    std::lock_guard lock(mutex_);
    loadLocked();
}

OptError UserDefaults::saveLocked()
{
    std::string folder = path::stringByDeletingLastPathComponent(path_);
    if (!folder.empty() && !fs::isDirectory(folder, true)) {
        if (auto error = fs::createDirectory(folder))
            return error;
    }
    // Keep a file that cannot be read instead of writing over it.
    auto moveAside = [this]() -> OptError {
        std::string aside = path_ + ".unreadable";
        for (int n = 2; fs::existsAtPath(aside) && n < 1000; ++n)
            aside = path_ + ".unreadable-" + std::to_string(n);
        if (auto error = fs::moveItem(path_, aside); error && fs::existsAtPath(path_))
            return error;
        return std::nullopt;
    };
    Error failure;
    auto written = updatePropertyListDictionary(path_, pending_, PlistFormat::XML, &failure, moveAside);
    if (!written)
        return failure;
    values_ = std::move(*written);
    pending_.clear();
    return std::nullopt;
}

const PlistValue *UserDefaults::lookupLocked(const std::string &key) const
{
    auto it = values_.find(key);
    if (it != values_.end())
        return &it->second;
    auto reg = registered_.find(key);
    return reg == registered_.end() ? nullptr : &reg->second;
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    if (auto v = lookupLocked(key))
        return *v;
    return std::nullopt;
}

std::string UserDefaults::stringForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    if (!v)
        return {};
    if (auto s = v->asString())
        return *s;
    // Numbers read as their text, as the platform's defaults do.
    if (v->isBool())
        return *v->asBool() ? "1" : "0";
    if (auto i = std::get_if<int64_t>(&v->value))
        return std::to_string(*i);
    if (auto u = std::get_if<uint64_t>(&v->value))
        return std::to_string(*u);
    return {};
}

int64_t UserDefaults::integerForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    if (!v)
        return 0;
    if (auto i = v->asInt())
        return *i;
    if (auto s = v->asString()) {
        try {
            return std::stoll(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    if (!v)
        return 0;
    if (auto d = v->asDouble())
        return *d;
    if (auto s = v->asString()) {
        try {
            return std::stod(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

bool UserDefaults::boolForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    if (!v)
        return false;
    if (auto b = v->asBool())
        return *b;
    if (auto s = v->asString()) {
        // "YES", "true" and non-zero numbers read as true.
        if (s->empty())
            return false;
        char c = (*s)[0];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
            return true;
        try {
            return std::stoll(*s) != 0;
        } catch (...) {
            return false;
        }
    }
    return false;
}

std::optional<Date> UserDefaults::dateForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    return v ? v->asDate() : std::nullopt;
}

PlistArray UserDefaults::arrayForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    if (v && v->asArray())
        return *v->asArray();
    return {};
}

PlistDict UserDefaults::dictionaryForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto v = lookupLocked(key);
    if (v && v->asDict())
        return *v->asDict();
    return {};
}

OptError UserDefaults::setObject(const std::string &key, PlistValue value)
{
    std::lock_guard lock(mutex_);
    if (value.isNone()) {
        values_.erase(key);
        pending_.insert_or_assign(key, PlistValue());
        return saveLocked();
    }
    // Refuse what the file cannot hold before it replaces a good value.
    Error error;
    if (!serializePropertyList(value, PlistFormat::Binary, &error))
        return error;
    pending_.insert_or_assign(key, value);
    values_.insert_or_assign(key, std::move(value));
    return saveLocked();
}

OptError UserDefaults::setString(const std::string &key, std::string value) { return setObject(key, PlistValue(std::move(value))); }
OptError UserDefaults::setInteger(const std::string &key, int64_t value) { return setObject(key, PlistValue(static_cast<long long>(value))); }
OptError UserDefaults::setDouble(const std::string &key, double value) { return setObject(key, PlistValue(value)); }
OptError UserDefaults::setBool(const std::string &key, bool value) { return setObject(key, PlistValue(value)); }
OptError UserDefaults::setDate(const std::string &key, Date value) { return setObject(key, PlistValue(PlistDate{value})); }
OptError UserDefaults::setArray(const std::string &key, PlistArray value) { return setObject(key, PlistValue(std::move(value))); }
OptError UserDefaults::setDictionary(const std::string &key, PlistDict value) { return setObject(key, PlistValue(std::move(value))); }

OptError UserDefaults::removeObjectForKey(const std::string &key)
{
    std::lock_guard lock(mutex_);
    values_.erase(key);
    pending_.insert_or_assign(key, PlistValue());
    return saveLocked();
}

void UserDefaults::registerDefaults(const PlistDict &defaults)
{
    std::lock_guard lock(mutex_);
    for (const auto &[key, value] : defaults)
        registered_.insert_or_assign(key, value);
}

OptError UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    return saveLocked();
}

PlistDict UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

} // namespace platform
