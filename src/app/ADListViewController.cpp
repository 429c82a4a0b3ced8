#include "app/ADListViewController.h"

#include "app/ADService.h"
#include "platform/foundation/Paths.h"

#include <fstream>
#include <iterator>

void ADListViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    tableView()->setRowHeight(90);
}

UITableViewCellPtr ADListViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                         const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Cell");
    if (indexPath.row < 0 || indexPath.row >= int(ads_.size()))
        return cell;
    const ADData &ad = ads_[indexPath.row];
    std::shared_ptr<UIImage> image;
    if (ADService::isPlainImageName(ad.imageName)) {
        std::ifstream in(platform::path::stringByAppendingPathComponent(ADService::adsFolderPath(), ad.imageName),
                         std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!data.empty())
            image = UIImage::imageWithData(data, 2.0);
    }
    cell->imageView()->setImage(image);
    cell->imageView()->setClipsToBounds(true);
    cell->textLabel()->setText(ad.title);
    if (auto detail = cell->detailTextLabel()) {
        detail->setText(ad.message);
        detail->setLineBreakMode(NSLineBreakMode::WordWrapping);
        detail->setNumberOfLines(5);
    }
    return cell;
}

void ADListViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.row >= 0 && indexPath.row < int(ads_.size()))
        UIApplication::sharedApplication().openURL(ads_[indexPath.row].link);
}
