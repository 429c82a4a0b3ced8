#include "transfer/TransmissionViewController.h"

#include "util/LocalizedUtils.h"

#include <cstdio>

std::shared_ptr<TransmissionViewController> TransmissionViewController::sharedTransmissionViewController()
{
    static std::shared_ptr<TransmissionViewController> shared =
        std::make_shared<TransmissionViewController>(UITableViewStyle::Plain);
    return shared;
}

std::string TransmissionViewController::keyForRowID(int32_t rowid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", rowid);
    return text;
}

TransmissionViewController::TransmissionViewController(UITableViewStyle style) : UITableViewController(style)
{
    setTitle(LocalizedUtils::localizedStringForKeyComment("trans.file.transfer.title", "File Transfer"));
}

TransmissionViewController::~TransmissionViewController() = default;
