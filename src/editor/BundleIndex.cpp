#include "editor/BundleIndex.h"

#include <oak/debug/OakWatchLeaks.h>
#include <plist/ascii.h>

namespace vantrel {

bundle_index_t::bundle_index_t()
{
    bundle = add(bundles::kItemTypeBundle, std::string("{ name = 'Fixtures Bundle'; }"));
}

bundle_index_t &bundle_index_t::shared()
{
    // Never destroyed: grammars built from these items may outlive statics.
    // At exit, before the engine lists its live objects, it lets go of its
    // items (a grammar or a pass still using one keeps it).
    static bundle_index_t *const index = [] {
        auto *made = new bundle_index_t;
        oak_debug::watch_leaks_t::release_at_exit([] {
            shared().items.clear();
            shared().bundle.reset();
        });
        return made;
    }();
    return *index;
}

std::shared_ptr<bundles::item_t> bundle_index_t::add(bundles::kind_t kind, plist::dict_t const &plist)
{
    std::string text;
    oak::uuid_t uuid;
    if (plist::get_key_path(plist, bundles::kFieldUUID, text) && oak::uuid_t::is_valid(text)) uuid = oak::uuid_t(text);
    else uuid.generate();
    auto parent = kind == bundles::kItemTypeBundle ? std::shared_ptr<bundles::item_t>() : bundle;
    auto item = std::make_shared<bundles::item_t>(uuid, parent, kind, false);
    item->assign_plist(plist, true);
    items.push_back(item);
    return item;
}

std::shared_ptr<bundles::item_t> bundle_index_t::add(bundles::kind_t kind, std::string const &text)
{
    return add(kind, boost::get<plist::dict_t>(plist::read_ascii(text)));
}

} // namespace vantrel
