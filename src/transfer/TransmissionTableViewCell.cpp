#include "transfer/TransmissionTableViewCell.h"

TransmissionTableViewCell::TransmissionTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier))
{
}

TransmissionTableViewCell::~TransmissionTableViewCell() = default;
