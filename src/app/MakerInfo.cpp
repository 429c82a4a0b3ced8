/*
 * Keeps one instance, never destroyed; reset assigns defaults in place, so references stay valid.
 */
#include "app/MakerInfo.h"

MakerInfo &MakerInfo::shared()
{
    static MakerInfo *info = new MakerInfo;
    return *info;
}

void MakerInfo::reset()
{
    shared() = MakerInfo{};
}
