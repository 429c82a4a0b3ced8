// A fresh folder below the system's temporary folder for one test, removed
// with its contents when the object goes away.
#pragma once

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder
{
public:
	TempFolder ()
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "plist-test-XXXXXX").string();
		char const* made = mkdtemp(pattern.data());
		EXPECT_NE(made, nullptr);
		_path = pattern;
	}

	~TempFolder ()
	{
		std::error_code ec;
		std::filesystem::remove_all(_path, ec);
	}

	TempFolder (TempFolder const&) = delete;
	TempFolder& operator= (TempFolder const&) = delete;

	std::string file (std::string const& name) const { return _path + "/" + name; }

	std::string write (std::string const& name, std::string const& contents) const
	{
		std::string const path = file(name);
		std::ofstream out(path, std::ios::binary);
		out << contents;
		EXPECT_TRUE(out.good()) << path;
		return path;
	}

private:
	std::string _path;
};
