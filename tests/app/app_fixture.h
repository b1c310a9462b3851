/*
 * FolderTest gives each test a fresh folder from mkdtemp under the system temporary path, plus the
 * path of the settings file in it. Its helpers write and read that file's bytes whole and split it
 * into lines, and TearDown removes the folder.
 */
#pragma once

// A temporary folder for the settings file of one test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace app_test {

namespace fs = std::filesystem;

struct FolderTest : ::testing::Test {
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "app-core-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then names the new folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ini = folder / "MOVANAUD.INI";
    }
    void TearDown() override {
        // Owner permissions come back first so that a folder a test made unreadable can still be
        // removed.
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }

    void write_raw(const std::string& text) const { std::ofstream(ini, std::ios::binary) << text; }
    std::string read_raw() const {
        std::ostringstream text;
        text << std::ifstream(ini, std::ios::binary).rdbuf();
        return text.str();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(read_raw());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    bool has_line(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    fs::path folder;
    fs::path ini;
};

}  // namespace app_test
