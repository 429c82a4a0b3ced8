/*
 * Keeps service and account pairs, each with a password or a digest, in one JSON file, and reads
 * that file afresh for an operation instead of caching items. A read goes through prepareFolder,
 * load and parseItems; a change goes on through a callback on the items, serialize and
 * writeAtomically. The process-wide mutex is held from the read to the write, because a change
 * rewrites the whole file and would otherwise drop one made by another thread in between.
 * lastError_ is written under the same mutex and holds the outcome of the last operation that sets
 * it.
 */
#include "platform/security/Keychain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "platform/foundation/Container.h"
#include "platform/foundation/CrashPoint.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Utf8.h"
#include "platform/security/Base64.h"
#include "platform/security/SecretDigest.h"

namespace platform {
namespace {

using security_detail::decodeBase64;
using security_detail::encodeBase64;

// Written by serialize and demanded by parseItems: a file with another number counts as damaged,
// and the next change sets it aside. Raising it without also reading the old form would do that to
// existing keychains.
constexpr int kFormatVersion = 1;

// One lock for every keychain file of the process: reads and writes are
// short, and one lock rules out two objects on one folder racing.
std::mutex &keychainMutex()
{
    // The mutex is not recursive: a method holding it must not call another that locks it.
    // readItems and changeItems expect it to be held already.
    static std::mutex m;
    return m;
}

// A password can be given back by Keychain::password; a digest can only be compared with a secret,
// by verifyDigest.
enum class Kind { Password, Digest };

struct Item {
    std::string service;
    std::string account;
    Kind kind = Kind::Password;
    std::string value; // the password itself, or the digest text

    // Declaring a destructor stops the compiler from supplying the moves, so they are defaulted
    // below. Without them, sorting or growing the vector would copy the secrets instead of moving
    // them.
    ~Item() { OPENSSL_cleanse(value.data(), value.size()); }
    Item() = default;
    Item(const Item &) = default;
    Item(Item &&) = default;
    Item &operator=(const Item &) = default;
    Item &operator=(Item &&) = default;
};

using Items = std::vector<Item>;

// Bytes that held secrets are wiped before their memory is released.
struct WipedString {
    std::string bytes;
    ~WipedString() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

Error makeKeychainError(Keychain::ErrorCode code, std::string message)
{
    return makeError(Keychain::kErrorDomain, code, std::move(message));
}

Error ioError(const std::string &what, const std::string &path, int err)
{
    return makeKeychainError(Keychain::kIOFailure, what + " \"" + path + "\": " + std::strerror(err));
}

// The account may be empty, the service may not: parseItems refuses an entry without a service, so
// storing one would make the whole file count as damaged. Names go into the JSON as they are,
// hence the UTF-8 check.
OptError checkNames(std::string_view service, std::string_view account)
{
    if (service.empty() || !isValidUTF8(service) || !isValidUTF8(account))
        return makeKeychainError(Keychain::kInvalidArgument,
                                 "A keychain item needs a service name, and both names must be UTF-8 text.");
    return std::nullopt;
}

// Compares whole components, not characters: "/a/b/c" is within "/a/b", "/a/bc" is not, and a path
// is within itself. An empty outer path would contain everything, so the caller rules that out
// first.
bool isWithin(const std::filesystem::path &inner, const std::filesystem::path &outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing slash
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// The documents folder of the current container, without creating a
// default home as a side effect.
std::string documentsFolder()
{
    auto &container = Container::shared();
    if (container.hasExplicitHome())
        return container.documentsPath();
    return Container::defaultHome() + "/Documents";
}

// Checks the folder's place, creates it when asked, and keeps its mode at
// 0700. Answers false in *exists when it is missing and create is false.
OptError prepareFolder(const std::string &folder, bool create, bool *exists)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Links are resolved in both paths before they are compared, so a folder that reaches
    // Documents through a linked parent is caught too. The weak form accepts a folder that does
    // not exist yet.
    const fs::path canonicalFolder = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    const fs::path canonicalDocuments = fs::weakly_canonical(fs::absolute(documentsFolder(), ec), ec);
    if (!canonicalDocuments.empty() && isWithin(canonicalFolder, canonicalDocuments))
        return makeKeychainError(Keychain::kForbiddenLocation,
                                 "The keychain cannot be kept in the shared Documents folder \"" + folder + "\".");

    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and hide it from the S_ISLNK check
    // below.
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return ioError("Cannot use the keychain folder", folder, errno);
        if (!create) {
            *exists = false;
            return std::nullopt;
        }
        const fs::path parent = fs::path(folder).parent_path();
        if (!parent.empty())
            fs::create_directories(parent, ec);
        // EEXIST is no failure: another process may have made the folder since the first lstat.
        // The second lstat then judges whatever is there now, a link or a plain file included.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return ioError("Cannot create the keychain folder", folder, errno);
        if (lstat(folder.c_str(), &st) != 0)
            return ioError("Cannot use the keychain folder", folder, errno);
    }
    if (S_ISLNK(st.st_mode))
        return makeKeychainError(Keychain::kForbiddenLocation,
                                 "The keychain folder \"" + folder + "\" is a symbolic link.");
    if (!S_ISDIR(st.st_mode))
        return ioError("Cannot use the keychain folder", folder, ENOTDIR);
    // The mask covers the set-id and sticky bits as well, so 0755 and 02700 are both put back to
    // 0700.
    if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return ioError("Cannot protect the keychain folder", folder, errno);
    *exists = true;
    return std::nullopt;
}

// Left at its defaults, this means an empty keychain. The two failures are kept apart because
// changeItems stops on error but answers damaged by starting a new file.
struct Loaded {
    Items items;
    OptError error;     // the file could not be read at all
    bool damaged = false; // the file is there but is no keychain
};

Error damagedError(const std::string &path)
{
    return makeKeychainError(Keychain::kDamaged, "The keychain file \"" + path + "\" is damaged and cannot be read.");
}

// Takes the file whole or not at all: the first entry that does not fit ends the parse. items may
// then hold the entries before it, which load clears.
bool parseItems(const std::string &bytes, Items &items)
{
    const auto json = parseJSON(bytes);
    if (!json || !json->is_object())
        return false;
    const auto format = json->find("format");
    const auto list = json->find("items");
    if (format == json->end() || !format->is_number_integer() || format->get<int>() != kFormatVersion ||
        list == json->end() || !list->is_array())
        return false;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto &entry : *list) {
        // The three members are service, account and one of password or digest. An entry with both
        // has four and is refused, as is one with an extra member.
        if (!entry.is_object() || entry.size() != 3)
            return false;
        const auto service = entry.find("service");
        const auto account = entry.find("account");
        const auto password = entry.find("password");
        const auto digest = entry.find("digest");
        if (service == entry.end() || !service->is_string() || account == entry.end() || !account->is_string())
            return false;
        Item item;
        item.service = service->get<std::string>();
        item.account = account->get<std::string>();
        // second is false when the pair was seen before. Each pair may occur once, since findItem
        // stops at its first match and a second entry could never be reached.
        if (item.service.empty() || !seen.emplace(item.service, item.account).second)
            return false;
        if (password != entry.end() && password->is_string()) {
            auto secret = decodeBase64(password->get_ref<const std::string &>());
            if (!secret)
                return false;
            item.kind = Kind::Password;
            item.value = std::move(*secret);
        } else if (digest != entry.end() && digest->is_string() &&
                   SecretDigest::isWellFormed(digest->get_ref<const std::string &>())) {
            item.kind = Kind::Digest;
            item.value = digest->get<std::string>();
        } else {
            return false;
        }
        items.push_back(std::move(item));
    }
    return true;
}

Loaded load(const std::string &path)
{
    Loaded loaded;
    // With O_NOFOLLOW a link in the file's place fails to open. That is reported as an error, not
    // as damage, so a change stops there and leaves the link alone.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an empty keychain, as it is before the first item is saved.
        if (errno != ENOENT)
            loaded.error = ioError("Cannot read the keychain file", path, errno);
        return loaded;
    }
    struct stat st {};
    // The check is made on the opened descriptor, so what is checked is what is then read, even if
    // the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        loaded.error = ioError("Cannot read the keychain file", path, S_ISREG(st.st_mode) ? errno : EINVAL);
        close(fd);
        return loaded;
    }
    if ((st.st_mode & 077) != 0)
        fchmod(fd, 0600); // somebody widened it: take it back
    WipedString bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            loaded.error = ioError("Cannot read the keychain file", path, errno);
            break;
        }
        if (n == 0)
            break;
        bytes.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    close(fd);
    if (loaded.error)
        return loaded;
    // Damage is not an error at this point: the caller decides whether to report it (readItems) or
    // to set the file aside (changeItems).
    if (!parseItems(bytes.bytes, loaded.items)) {
        loaded.items.clear();
        loaded.damaged = true;
    }
    return loaded;
}

void serialize(Items &items, std::string &out)
{
    // Sorting by service, then account makes the file's order independent of the order in which
    // items were added. It reorders the caller's vector, so iterators from findItem must not be
    // used afterwards.
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        return std::tie(a.service, a.account) < std::tie(b.service, b.account);
    });
    Json list = Json::array();
    for (const auto &item : items) {
        Json entry = {{"service", item.service}, {"account", item.account}};
        if (item.kind == Kind::Password) {
            // A password may be any bytes while a JSON string must be UTF-8 text, so it is stored
            // as base64. A digest is text already and is stored as it is.
            WipedString encoded{encodeBase64(item.value)};
            entry["password"] = encoded.bytes;
        } else {
            entry["digest"] = item.value;
        }
        list.push_back(std::move(entry));
    }
    Json document = {{"format", kFormatVersion}, {"items", std::move(list)}};
    out = document.dump(1);
    out += '\n';
    // The JSON values held copies of the secrets.
    for (auto &entry : document["items"]) {
        auto found = entry.find("password");
        if (found != entry.end())
            OPENSSL_cleanse(found->get_ref<std::string &>().data(), found->get_ref<std::string &>().size());
    }
}

bool writeAll(int fd, const std::string &bytes)
{
    // One write may take only a part: if 4096 of 10000 bytes went out, the next call starts at
    // 4096 with 5904 left. A call interrupted by a signal is repeated from the same place.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Temporary file (created 0600) in the same folder, fsync, rename over the
// target, fsync of the folder.
constexpr const char *kTemporaryMarker = ".tmp-";

// Until the rename the old file stays untouched under its name, so a failure in an earlier step
// removes the temporary file and loses nothing stored.
OptError writeAtomically(const std::string &folder, const std::string &path, const std::string &bytes)
{
    // mkostemp replaces the X's in place, so temp then holds the real name for the rename and the
    // cleanup. removeLeftoverTemporaryFiles finds these files by the same dot, file name and
    // marker; change both together.
    std::string temp = folder + "/." + Keychain::kFileName + kTemporaryMarker + "XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return ioError("Cannot write the keychain file", path, errno);
    // errno is read as the argument, before close and unlink run and can overwrite it.
    auto fail = [&](int err) {
        close(fd);
        unlink(temp.c_str());
        return ioError("Cannot write the keychain file", path, err);
    };
    if (fchmod(fd, 0600) != 0)
        return fail(errno);
    // A write that answers 0 need not set errno, so EIO stands in when there is no cause to
    // report.
    if (!writeAll(fd, bytes))
        return fail(errno ? errno : EIO);
    // The data must reach the disk before the rename: otherwise a power loss could leave the
    // keychain's name on a file whose content was never written.
    if (fsync(fd) != 0)
        return fail(errno);
    // fail is not used from here on: it would close the descriptor again, and that number may by
    // then belong to a file opened by another thread.
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return ioError("Cannot write the keychain file", path, err);
    }
    crashPoint(); // the new file is whole beside the old one
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return ioError("Cannot write the keychain file", path, err);
    }
    // Syncing the folder makes the rename itself last through a power loss. A failure here is not
    // reported, as the new file is already in place.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    crashPoint();
    return std::nullopt;
}

// Moves a damaged file to the first free "<file>.damaged[-N]" name; never
// replaces an earlier damaged copy.
OptError setAside(const std::string &path)
{
    // The names run from ".damaged" through ".damaged-2" to ".damaged-999". RENAME_NOREPLACE tests
    // and renames in one step, so a copy that appears in between is not overwritten.
    for (int n = 1; n < 1000; ++n) {
        const std::string target = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            std::fprintf(stderr, "keychain: the file \"%s\" was damaged; it is kept as \"%s\" and a new one is started\n",
                         path.c_str(), target.c_str());
            return std::nullopt;
        }
        // Only a taken name is worth another try; other causes, such as missing permission, would
        // fail for the next name too.
        if (errno != EEXIST)
            return ioError("Cannot set the damaged keychain file aside", path, errno);
    }
    return ioError("Cannot set the damaged keychain file aside", path, EEXIST);
}

Items::iterator findItem(Items &items, std::string_view service, std::string_view account)
{
    return std::find_if(items.begin(), items.end(),
                        [&](const Item &i) { return i.service == service && i.account == account; });
}

} // namespace

Keychain &Keychain::shared()
{
    static Keychain keychain;
    return keychain;
}

Keychain::Keychain(std::string folder) : folder_(std::move(folder)) {}

std::string Keychain::folderPath() const
{
    // Without a folder of its own the keychain asks the container at each call, so it follows a
    // change of the container's path.
    return folder_ ? *folder_ : Container::shared().keychainPath();
}

std::string Keychain::filePath() const
{
    return folderPath() + "/" + kFileName;
}

OptError Keychain::lastError()
{
    // Answers a copy made under the lock, because another thread may be assigning lastError_ at
    // that moment.
    std::lock_guard lock(keychainMutex());
    return lastError_;
}

namespace {

// Reads the items under the lock. An error (also a damaged file) leaves
// items empty and is answered.
OptError readItems(const std::string &folder, const std::string &path, Items &items)
{
    bool exists = false;
    if (auto error = prepareFolder(folder, false, &exists))
        return error;
    // Reading creates nothing: a missing folder is an empty keychain, with no error.
    if (!exists)
        return std::nullopt;
    Loaded loaded = load(path);
    if (loaded.error)
        return loaded.error;
    if (loaded.damaged)
        return damagedError(path);
    items = std::move(loaded.items);
    return std::nullopt;
}

// Reads, changes and writes the items under the lock. change answers false
// when it changed nothing (the file is then left as it is).
template <typename Change>
OptError changeItems(const std::string &folder, const std::string &path, Change &&change)
{
    bool exists = false;
    if (auto error = prepareFolder(folder, true, &exists))
        return error;
    Loaded loaded = load(path);
    if (loaded.error)
        return loaded.error;
    // For a damaged file, change gets an empty list. A removal then finds nothing and the damaged
    // file stays where it is; only a real change goes on to set it aside.
    if (!change(loaded.items))
        return std::nullopt;
    if (loaded.damaged) {
        // The damaged file must be moved before the write, whose rename would replace it. If it
        // cannot be moved, nothing is written.
        if (auto error = setAside(path))
            return error;
    }
    WipedString bytes;
    serialize(loaded.items, bytes.bytes);
    return writeAtomically(folder, path, bytes.bytes);
}

} // namespace

OptError Keychain::setPassword(std::string_view service, std::string_view account, std::string_view secret)
{
    std::lock_guard lock(keychainMutex());
    // The assignment inside the condition also clears the previous error when the names are valid.
    if ((lastError_ = checkNames(service, account)))
        return lastError_;
    lastError_ = changeItems(folderPath(), filePath(), [&](Items &items) {
        auto it = findItem(items, service, account);
        // A pair has one item, whatever its kind: an existing one is overwritten, so a password
        // takes the place of a digest under the same names.
        if (it == items.end())
            it = items.insert(items.end(), Item{});
        it->service = service;
        it->account = account;
        it->kind = Kind::Password;
        // The old secret is wiped first, since a shorter new value would leave its tail in the
        // buffer and a longer one could release the buffer with the secret still in it.
        OPENSSL_cleanse(it->value.data(), it->value.size());
        it->value = secret;
        return true;
    });
    return lastError_;
}

std::optional<std::string> Keychain::password(std::string_view service, std::string_view account)
{
    std::lock_guard lock(keychainMutex());
    Items items;
    if ((lastError_ = readItems(folderPath(), filePath(), items)))
        return std::nullopt;
    const auto it = findItem(items, service, account);
    // An absent item and one that holds a digest both answer none with lastError_ empty; a failed
    // read answers none with the error set.
    if (it == items.end() || it->kind != Kind::Password)
        return std::nullopt;
    return it->value;
}

OptError Keychain::deletePassword(std::string_view service, std::string_view account)
{
    std::lock_guard lock(keychainMutex());
    bool exists = false;
    // changeItems would create the folder, so a missing one ends the deletion here, as a success
    // with nothing to remove.
    if ((lastError_ = prepareFolder(folderPath(), false, &exists)) || !exists)
        return lastError_;
    lastError_ = changeItems(folderPath(), filePath(), [&](Items &items) {
        // The kind is not looked at, so this removes digests as well as passwords. An absent item
        // leaves the file unwritten and is no error.
        const auto it = findItem(items, service, account);
        if (it == items.end())
            return false;
        items.erase(it);
        return true;
    });
    return lastError_;
}

std::vector<std::string> Keychain::allAccounts(std::string_view service)
{
    std::lock_guard lock(keychainMutex());
    Items items;
    std::vector<std::string> accounts;
    if ((lastError_ = readItems(folderPath(), filePath(), items)))
        return accounts;
    for (const auto &item : items)
        if (item.service == service)
            accounts.push_back(item.account);
    // The result is in order even when the file's entries are not, as parseItems does not demand
    // sorted entries.
    std::sort(accounts.begin(), accounts.end());
    return accounts;
}

bool Keychain::hasItem(std::string_view service, std::string_view account)
{
    std::lock_guard lock(keychainMutex());
    Items items;
    if ((lastError_ = readItems(folderPath(), filePath(), items)))
        return false;
    // True for either kind, so password can still answer none for an item that exists.
    return findItem(items, service, account) != items.end();
}

OptError Keychain::setDigest(std::string_view service, std::string_view account, std::string_view secret)
{
    // The names are checked before the slow digest is made. lastError_ is shared between threads,
    // so even this early answer takes the lock to set it.
    if (auto invalid = checkNames(service, account)) {
        std::lock_guard lock(keychainMutex());
        return lastError_ = invalid;
    }
    // The slow part runs outside the lock.
    const std::string digest = SecretDigest::make(secret);
    // The file is read only from here on, so changes other threads made while the digest was
    // computed are kept.
    std::lock_guard lock(keychainMutex());
    lastError_ = changeItems(folderPath(), filePath(), [&](Items &items) {
        auto it = findItem(items, service, account);
        if (it == items.end())
            it = items.insert(items.end(), Item{});
        it->service = service;
        it->account = account;
        it->kind = Kind::Digest;
        OPENSSL_cleanse(it->value.data(), it->value.size());
        it->value = digest;
        return true;
    });
    return lastError_;
}

OptError Keychain::applyChanges(const std::vector<Change> &changes)
{
    std::lock_guard lock(keychainMutex());
    // All changes are checked before the file is touched, so one bad name or digest refuses the
    // whole list and none of it is stored.
    for (const auto &change : changes) {
        if ((lastError_ = checkNames(change.service, change.account)))
            return lastError_;
        if (change.kind == Change::Kind::Digest && !SecretDigest::isWellFormed(change.value))
            return lastError_ = makeKeychainError(kInvalidArgument, "A keychain digest is not of the stored form.");
    }
    // One read and one write serve the whole list: if the write fails before its rename, none of
    // the changes is in the file.
    lastError_ = changeItems(folderPath(), filePath(), [&](Items &items) {
        bool changed = false;
        for (const auto &change : changes) {
            // Looked up anew for each change, because insert and erase invalidate iterators.
            // Changes apply in order: setting a pair and then removing it in one list leaves it
            // absent.
            auto it = findItem(items, change.service, change.account);
            if (change.kind == Change::Kind::Remove) {
                if (it != items.end()) {
                    items.erase(it);
                    changed = true;
                }
                continue;
            }
            if (it == items.end())
                it = items.insert(items.end(), Item{});
            it->service = change.service;
            it->account = change.account;
            // A digest arrives here already made and is stored as given, whereas setDigest makes
            // one from the secret.
            it->kind = change.kind == Change::Kind::Digest ? Kind::Digest : Kind::Password;
            OPENSSL_cleanse(it->value.data(), it->value.size());
            it->value = change.value;
            changed = true;
        }
        return changed;
    });
    return lastError_;
}

void Keychain::removeLeftoverTemporaryFiles()
{
    std::lock_guard lock(keychainMutex());
    const std::string folder = folderPath();
    bool exists = false;
    // Errors end the cleanup quietly, and lastError_ keeps the outcome of the operation before.
    if (prepareFolder(folder, false, &exists) || !exists)
        return;
    // Under the lock no write of this process is half done, so every
    // temporary file here is an ended process's.
    const std::string prefix = std::string(".") + kFileName + kTemporaryMarker;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields an empty range instead of
    // an exception.
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size())
            unlink(entry.path().c_str());
    }
}

bool Keychain::verifyDigest(std::string_view service, std::string_view account, std::string_view secret)
{
    std::string digest;
    {
        std::lock_guard lock(keychainMutex());
        Items items;
        if ((lastError_ = readItems(folderPath(), filePath(), items)))
            return false;
        const auto it = findItem(items, service, account);
        // A password item is not compared with the secret: it answers false, as an absent item
        // does, and lastError_ stays empty.
        if (it == items.end() || it->kind != Kind::Digest)
            return false;
        // The digest is copied out so that the comparison below runs after the lock is released
        // and does not hold up other keychain calls.
        digest = it->value;
    }
    return SecretDigest::verify(secret, digest);
}

} // namespace platform
