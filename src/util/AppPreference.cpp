#include "util/AppPreference.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/CrashPoint.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resources.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecretDigest.h"
#include "util/CommonUtils.h"

namespace fs = platform::fs;

namespace {

constexpr const char *kSecretKeys[] = {kPrefPassword, kPrefAnswer1, kPrefAnswer2};

// The text a secret value stands for: a string as is, an integer in decimal
// (a numeric passcode written as a number). Other values hold no secret.
std::optional<std::string> secretText(const platform::PlistValue &value)
{
    if (auto s = value.asString())
        return *s;
    if (value.isInteger() && !value.isBool())
        return std::to_string(*value.asInt());
    return std::nullopt;
}

} // namespace

std::shared_ptr<AppPreference> AppPreference::sharedAppPreference()
{
    // One store per container home: the home is fixed for the life of the
    // application, and tests that switch homes get the store of the new one.
    // Never destroyed: workers of the global queues may still ask for the
    // store while the process exits.
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<AppPreference> store;
        std::string home;
    };
    static Shared *const shared = new Shared;
    std::lock_guard lock(shared->mutex);
    std::string home = platform::Container::shared().home();
    if (!shared->store || home != shared->home) {
        shared->store = std::make_shared<AppPreference>();
        shared->home = home;
    }
    return shared->store;
}

AppPreference::AppPreference()
{
    load();
}

std::string AppPreference::prefFilePath()
{
    return platform::path::stringByAppendingPathComponent(CommonUtils::getAppDocFolderPath(), "pref.plist");
}

void AppPreference::load()
{
    std::lock_guard lock(mutex_);
    std::string file = prefFilePath();
    if (!fs::existsAtPath(file)) {
        std::string defaults = platform::Resources::pathForResource("pref", "plist");
        if (!defaults.empty())
            (void)fs::copyItem(defaults, file);
    }
    prefDic_.clear();
    changed_.clear();
    if (auto value = platform::readPropertyList(file)) {
        if (auto dict = value->asDict())
            prefDic_ = std::move(*dict);
    }
    // A file from an earlier version may hold the passcode or the answers in
    // plain text: move them into the keychain and rewrite the file now, so
    // the clear text does not stay on disk until some later save.
    const bool migrated = migrateSecretsLocked();
    if (applyPendingLockLocked()) {
        // Only once the file holds the change may its record go.
        if (saveLocked())
            (void)platform::Keychain::shared().deletePassword(kKeychainService, kPendingLockAccount);
    } else if (migrated) {
        (void)saveLocked();
    }
}

namespace {

void setOrErase(platform::PlistDict &dict, std::set<std::string> &changed, const char *key,
                const std::optional<std::string> &text)
{
    if (text)
        dict[key] = platform::PlistValue(*text);
    else
        dict.erase(key);
    changed.insert(key);
}

std::string pendingLockRecord(const LockChange &change)
{
    platform::Json record = {{"enable", change.enable}};
    if (change.question1)
        record["question1"] = *change.question1;
    if (change.question2)
        record["question2"] = *change.question2;
    return record.dump();
}

} // namespace

bool AppPreference::applyPendingLockLocked()
{
    auto text = platform::Keychain::shared().password(kKeychainService, kPendingLockAccount);
    if (!text)
        return false;
    const auto record = platform::parseJSON(*text);
    if (!record || !record->is_object())
        return false;
    auto question = [&](const char *name) -> std::optional<std::string> {
        auto found = record->find(name);
        if (found == record->end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto enable = record->find("enable");
    prefDic_[kPrefEnablePassword] = platform::PlistValue(enable != record->end() && enable->is_boolean() &&
                                                         enable->get<bool>());
    changedLocked(kPrefEnablePassword);
    setOrErase(prefDic_, changed_, kPrefQuestion1, question("question1"));
    setOrErase(prefDic_, changed_, kPrefQuestion2, question("question2"));
    return true;
}

platform::OptError AppPreference::changeLock(const LockChange &change)
{
    using Change = platform::Keychain::Change;
    std::vector<Change> changes;
    const std::pair<const char *, const std::optional<std::string> &> secrets[] = {
        {kPrefPassword, change.passwordDigest},
        {kPrefAnswer1, change.answer1Digest},
        {kPrefAnswer2, change.answer2Digest},
    };
    for (const auto &[key, digest] : secrets) {
        if (!digest)
            continue;
        changes.push_back({kKeychainService, key, digest->empty() ? Change::Kind::Remove : Change::Kind::Digest,
                           *digest});
    }
    changes.push_back({kKeychainService, kPendingLockAccount, Change::Kind::Password, pendingLockRecord(change)});
    auto &keychain = platform::Keychain::shared();
    if (auto failed = keychain.applyChanges(changes))
        return failed;
    {
        std::lock_guard lock(mutex_);
        // A clear value of an earlier version goes once the keychain holds
        // the new state.
        for (const auto &[key, digest] : secrets)
            if (digest) {
                prefDic_.erase(key);
                changedLocked(key);
            }
        prefDic_[kPrefEnablePassword] = platform::PlistValue(change.enable);
        changedLocked(kPrefEnablePassword);
        setOrErase(prefDic_, changed_, kPrefQuestion1, change.question1);
        setOrErase(prefDic_, changed_, kPrefQuestion2, change.question2);
        // A file that cannot be written keeps the record, and the next
        // start applies it.
        if (!saveLocked())
            return std::nullopt;
    }
    platform::crashPoint();
    (void)keychain.deletePassword(kKeychainService, kPendingLockAccount);
    return std::nullopt;
}

bool AppPreference::migrateSecretsLocked()
{
    bool changed = false;
    for (const char *key : kSecretKeys) {
        auto it = prefDic_.find(key);
        if (it == prefDic_.end())
            continue;
        auto text = secretText(it->second);
        if (text && !text->empty() && platform::Keychain::shared().setDigest(kKeychainService, key, *text)) {
            // The keychain did not take it: keep the value where it is, so a
            // failing keychain never loses the passcode.
            continue;
        }
        prefDic_.erase(it);
        changedLocked(key);
        changed = true;
    }
    return changed;
}

std::optional<platform::PlistValue> AppPreference::valueForKey(const std::string &key) const
{
    if (isSecretKey(key))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = prefDic_.find(key);
    if (it == prefDic_.end())
        return std::nullopt;
    return it->second;
}

platform::OptError AppPreference::setValueForKey(std::optional<platform::PlistValue> value, const std::string &key)
{
    if (isSecretKey(key)) {
        // The digest is slow on purpose; make it outside the store's lock so
        // readers on work queues are not held up.
        auto text = value ? secretText(*value) : std::nullopt;
        auto &keychain = platform::Keychain::shared();
        platform::OptError failed = text && !text->empty() ? keychain.setDigest(kKeychainService, key, *text)
                                                            : keychain.deletePassword(kKeychainService, key);
        // A plain value left by an earlier version goes once the keychain
        // holds the new state.
        if (!failed) {
            std::lock_guard lock(mutex_);
            if (prefDic_.erase(key))
                changedLocked(key);
        }
        return failed;
    }
    std::lock_guard lock(mutex_);
    if (!value || value->isNone())
        prefDic_.erase(key);
    else
        prefDic_[key] = std::move(*value);
    changedLocked(key);
    return std::nullopt;
}

platform::OptError AppPreference::removeValueForKey(const std::string &key)
{
    return setValueForKey(std::nullopt, key);
}

bool AppPreference::boolForKey(const std::string &key) const
{
    auto value = valueForKey(key);
    return value ? value->asBool().value_or(false) : false;
}

int64_t AppPreference::integerForKey(const std::string &key) const
{
    auto value = valueForKey(key);
    return value ? value->asInt().value_or(0) : 0;
}

double AppPreference::doubleForKey(const std::string &key) const
{
    auto value = valueForKey(key);
    return value ? value->asDouble().value_or(0.0) : 0.0;
}

std::string AppPreference::stringForKey(const std::string &key) const
{
    auto value = valueForKey(key);
    const std::string *s = value ? value->asString() : nullptr;
    return s ? *s : std::string();
}

bool AppPreference::save()
{
    std::lock_guard lock(mutex_);
    return saveLocked();
}

bool AppPreference::saveLocked()
{
    // Secret keys are in the dictionary only while the keychain refuses
    // them (see migrateSecretsLocked); they are left in the file as they were.
    platform::PlistDict changes;
    for (const auto &key : changed_) {
        auto it = prefDic_.find(key);
        changes.insert_or_assign(key, it == prefDic_.end() ? platform::PlistValue() : it->second);
    }
    auto written = platform::updatePropertyListDictionary(prefFilePath(), changes, platform::PlistFormat::XML);
    if (!written)
        return false;
    prefDic_ = std::move(*written);
    changed_.clear();
    return true;
}

bool AppPreference::isSecretKey(const std::string &key)
{
    for (const char *secret : kSecretKeys)
        if (key == secret)
            return true;
    return false;
}

bool AppPreference::hasSecretForKey(const std::string &key) const
{
    if (!isSecretKey(key))
        return false;
    std::lock_guard lock(mutex_);
    return prefDic_.count(key) != 0 || platform::Keychain::shared().hasItem(kKeychainService, key);
}

bool AppPreference::verifySecretForKey(const std::string &key, const std::string &typed) const
{
    if (!isSecretKey(key))
        return false;
    std::optional<std::string> plain;
    {
        std::lock_guard lock(mutex_);
        auto it = prefDic_.find(key);
        if (it != prefDic_.end())
            plain = secretText(it->second).value_or("");
    }
    if (plain) {
        // Only while the keychain refused an earlier version's plain value;
        // compared through a digest so the comparison takes constant time.
        return !plain->empty() && platform::SecretDigest::verify(typed, platform::SecretDigest::make(*plain, 1));
    }
    return platform::Keychain::shared().verifyDigest(kKeychainService, key, typed);
}
