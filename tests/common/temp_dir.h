#pragma once
// A fresh temporary directory per test, made the output directory of the
// library while the test runs, removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kavex_test {

class Temp_Dir {
public:
    Temp_Dir();
    ~Temp_Dir();
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file (empty when missing).
std::string read_file(const std::filesystem::path& p);
// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& p, const std::string& bytes);

// Test base: a temporary directory that is the library's output directory.
class Temp_Dir_Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    Temp_Dir dir;
};

}  // namespace kavex_test
