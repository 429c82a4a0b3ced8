/*
 * Keeps the one installed maker in a function-local static, built at first use; an empty maker
 * means no chooser.
 */
#include "browser/local/CopyToDestination.h"

namespace {

CopyToDestination::Maker &installedMaker()
{
    static CopyToDestination::Maker maker;
    return maker;
}

} // namespace

void CopyToDestination::install(Maker maker) { installedMaker() = std::move(maker); }

const CopyToDestination::Maker &CopyToDestination::maker() { return installedMaker(); }
