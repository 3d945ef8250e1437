#pragma once

// Runs the zephor program on chain files written into a fresh folder per test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TextLines.h"

struct ProgramResult {
    int status;  // exit status, or 1000 + signal when the program crashed
    std::string out;
    std::string err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps builds that test at the same time apart.
        folder = std::filesystem::path(::testing::TempDir()) /
                 (std::to_string(getpid()) + "_" + "zephor_host_" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(folder);
    }

    std::string path(const std::string& file) const { return (folder / file).string(); }

    void write(const std::string& file, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path(file)).parent_path());
        std::ofstream(path(file), std::ios::binary) << text;
    }

    std::string read(const std::string& file) const {
        std::ifstream in(path(file), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // args are given to the shell as they stand; environment is "NAME=value ...".
    // The program runs in the test's folder unless another is given.
    ProgramResult zephor(const std::string& args, const std::string& environment = "",
                         const std::string& workFolder = "") const {
        const std::string out = path("zephor.stdout"), err = path("zephor.stderr");
        const std::string command = "cd '" + (workFolder.empty() ? folder.string() : workFolder) +
                                    "' && env -u ZEPHOR_GRAPHICS_LIBRARY ZEPHOR_PLUGIN_PATH='" +
                                    TEST_PLUGIN_DIR + "' " + environment + " '" + ZEPHOR_PROGRAM + "' " +
                                    args + " > '" + out + "' 2> '" + err + "' < /dev/null";
        const int raw = std::system(command.c_str());
        ProgramResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
        result.out = read("zephor.stdout");
        result.err = read("zephor.stderr");
        return result;
    }

    std::filesystem::path folder;
};

// A test name made of the letters and digits of text, for tables of cases.
inline std::string caseName(const std::string& text, std::size_t index) {
    std::string name;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name + "_" + std::to_string(index);
}
