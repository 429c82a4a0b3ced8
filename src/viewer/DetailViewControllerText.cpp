#include "viewer/DetailViewController.h"

#include "util/CommonUtils.h"

bool DetailViewController::isCodeEditorEnabled() const { return CommonUtils::isIOS7orLater(); }

CGRect DetailViewController::rectForCodeEditor() { return view()->bounds(); }

std::shared_ptr<UITextView> DetailViewController::createTextReaderViewInRect(CGRect rect)
{
    return std::make_shared<UITextView>(rect);
}

void DetailViewController::showContentsOfFileWithContentsOffset(const std::string &path, int64_t offset) {}

void DetailViewController::saveFile(const UIBarButtonItemPtr &sender) {}

void DetailViewController::reloadText() {}

void DetailViewController::searchBtnClicked(const UIBarButtonItemPtr &sender) {}
