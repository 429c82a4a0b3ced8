// Building bundle items for tests from old-style property-list text.
#pragma once

#include "tests/Frameworks/plist/PlistPrinter.h"
#include <bundles/item.h>
#include <plist/ascii.h>
#include <gtest/gtest.h>

// Text that does not parse fails the test with the text shown, but the test goes on. A value that
// is no dictionary gives an empty one.
inline plist::dict_t dict_from_text (std::string const& text)
{
	bool success = false;
	plist::value_t const value = plist::read_ascii(text, &success);
	EXPECT_TRUE(success) << text;
	plist::dict_t const* dict = boost::get<plist::dict_t>(&value);
	return dict ? *dict : plist::dict_t();
}

// Each item gets a fresh UUID, whatever the text says, and the result of assign_plist() is
// dropped.
inline bundles::item_ptr make_item (std::string const& plistText, bundles::kind_t kind = bundles::kItemTypeSettings, bundles::item_ptr const& parent = bundles::item_ptr())
{
	auto item = std::make_shared<bundles::item_t>(oak::uuid_t().generate(), parent, kind);
	item->assign_plist(dict_from_text(plistText));
	return item;
}

// The name goes between single quotes, so it must contain none; extra must be complete "key =
// value;" pairs.
inline bundles::item_ptr make_bundle (std::string const& name, std::string const& extra = "")
{
	return make_item("{ name = '" + name + "'; " + extra + " }", bundles::kItemTypeBundle);
}

inline std::vector<std::string> names_of (std::vector<bundles::item_ptr> const& items)
{
	std::vector<std::string> res;
	for(auto const& item : items)
		res.push_back(item->name());
	return res;
}
