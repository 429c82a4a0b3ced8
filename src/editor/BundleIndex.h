// vantrel::bundle_index_t: the code editor's grammar index. Every grammar
// file a syntax load reads becomes a bundle item under the one "Fixtures
// Bundle" item; the syntax manager installs the whole list in the editor
// engine after each load. Items are only ever added.
//
// One index per process, made on first use and kept until exit, when it lets
// go of its items before the engine lists its live objects. Loads run on the
// main thread only; the list is not locked.
#pragma once

#include <bundles/item.h>
#include <plist/value.h>

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

struct bundle_index_t {
    // Adds the fixtures bundle (kind 256, a new UUID at every start).
    bundle_index_t();
    bundle_index_t(const bundle_index_t &) = delete;
    bundle_index_t &operator=(const bundle_index_t &) = delete;

    // A new item of that kind from a dictionary: its "uuid" when that is a
    // valid UUID, else a new one; the fixtures bundle as parent (none for a
    // bundle); fields read from the dictionary. Appended to items.
    std::shared_ptr<bundles::item_t> add(bundles::kind_t kind, plist::dict_t const &plist);
    // The same from old-style property-list text, which must hold a
    // dictionary (else boost::bad_get is thrown).
    std::shared_ptr<bundles::item_t> add(bundles::kind_t kind, std::string const &text);

    std::shared_ptr<bundles::item_t> bundle;
    std::vector<std::shared_ptr<bundles::item_t>> items;

    static bundle_index_t &shared();
};

} // namespace vantrel
