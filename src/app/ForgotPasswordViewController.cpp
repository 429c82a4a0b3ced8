/*
 * Collects two answers in a table and hands them to a check before the passcode form may open. The
 * questions are read once at construction, while the answers are copied from the text fields into
 * the password member on each edit. The cells are rebuilt from that member, so it, not the fields,
 * is the source for both redrawing and checking. A successful check pushes the next form with the
 * answers; a failed one leaves the screen and its contents as they are.
 */
#include "app/ForgotPasswordViewController.h"
#include "app/WeakAction.h"

#include "app/PasswordSettingViewController.h"
#include "app/PopoverContentSize.h"
#include "util/CommonUtils.h"

ForgotPasswordViewController::ForgotPasswordViewController(UITableViewStyle style) : UITableViewController(style)
{
    passwd_.question1 = PasswordHelper::storedQuestion1();
    passwd_.question2 = PasswordHelper::storedQuestion2();
    setTitle("Forgot Password");
    if (CommonUtils::isIPad())
        applyPopoverContentSize(*this, CGSizeMake(320, 600));
}

void ForgotPasswordViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    // On the iPad no button is added, as the screen is not presented modally there.
    if (!CommonUtils::isIPad()) {
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
            "Cancel", UIBarButtonItemStyle::Bordered,
            weakItemAction(sharedAs<ForgotPasswordViewController>(), &ForgotPasswordViewController::dismiss)));
    }
}

void ForgotPasswordViewController::dismiss()
{
    dismissViewControllerAnimatedCompletion(true);
}

UITableViewCellPtr ForgotPasswordViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                 const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // One identifier serves all rows, so a reused cell may still hold an answer field. Without
    // this removal, fields would pile up or show over a question or "Next".
    for (auto &field : cell->contentView()->subviewsOfType<UITextField>())
        field->removeFromSuperview();
    cell->textLabel()->setText("");
    cell->textLabel()->setTextAlignment(NSTextAlignment::Left);

    if (indexPath.section < 2) {
        bool first = indexPath.section == 0;
        if (indexPath.row == 0) {
            // An unset question is shown as an empty string after the prefix, since the stored
            // value is optional.
            cell->textLabel()->setText("Question: " + (first ? passwd_.question1 : passwd_.question2).value_or(""));
            cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
        } else {
            auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 250, 30));
            field->setPlaceholder("Answer");
            field->setAutocapitalizationType(UITextAutocapitalizationType::None);
            field->setReturnKeyType(UIReturnKeyType::Done);
            field->setDelegate(weakAs<UITextFieldDelegate>());
            // The field is new each time the row is built, so the answer typed so far is put back
            // from the member; otherwise scrolling it out of view and back would blank it.
            field->setText((first ? passwd_.answer1 : passwd_.answer2).value_or(""));
            // The tag is how the editing callback tells the two fields apart, as it receives the
            // field and not its row.
            field->setTag(first ? kAnswer1Tag : kAnswer2Tag);
            cell->contentView()->addSubview(field);
        }
    } else {
        cell->textLabel()->setText("Next");
        cell->textLabel()->setTextAlignment(NSTextAlignment::Center);
        if (CommonUtils::isIOS7orLater()) {
            cell->textLabel()->setFont(UIFont::systemFontOfSize(18));
            cell->textLabel()->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1));
        } else {
            cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
            cell->textLabel()->setTextColor(UIColor::whiteColor());
        }
    }
    return cell;
}

bool ForgotPasswordViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field,
                                                                                           NSRange range,
                                                                                           const std::string &string)
{
    // The callback runs before the field changes, so field.text() is still the old text and the
    // edit is applied here by hand. With "ab" in the field and "c" typed at location 2, length 0,
    // the stored answer becomes "abc". Reading the field alone would leave the answer one edit
    // behind.
    std::string text = stringByReplacingCharactersInRange(field.text(), range, string);
    if (field.tag() == kAnswer1Tag)
        passwd_.answer1 = text;
    else if (field.tag() == kAnswer2Tag)
        passwd_.answer2 = text;
    return true;
}

bool ForgotPasswordViewController::textFieldShouldReturn(UITextField &field)
{
    field.resignFirstResponder();
    return true;
}

void ForgotPasswordViewController::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    // Taps on the question and answer rows do nothing; section 2 holds "Next".
    if (indexPath.section != 2)
        return;
    PasswordHelper helper;
    if (helper.isValidAnswer1AndAnswer2(passwd_.answer1, passwd_.answer2)) {
        auto form = std::make_shared<PasswordSettingViewController>(UITableViewStyle::Grouped);
        form->setAction(PasswordSettingViewController::kActionReset);
        form->setPopoverCtrl(popoverCtrl_);
        // Both optionals are dereferenced here, so this must stay inside the branch where the
        // check has accepted them.
        form->setVerifiedAnswers(*passwd_.answer1, *passwd_.answer2);
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(form, true);
        return;
    }
    auto alert = std::make_shared<UIAlertView>("", "Your answer is incorrect!", std::weak_ptr<UIAlertViewDelegate>(),
                                               "OK", std::vector<std::string>{});
    alert->show();
}
