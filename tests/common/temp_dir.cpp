/*
 * Gives a test a directory of its own and points the library's output there from SetUp to
 * TearDown.
 */
#include "common/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <kavex/output_dir.h>

namespace kavex_test {

Temp_Dir::Temp_Dir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    // The process id separates test programs running at once, the counter separates directories
    // within one, e.g. kavex-test-4711-0 and kavex-test-4711-1.
    path_ = base / ("kavex-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

Temp_Dir::~Temp_Dir() {
    // With the error_code overload a failed removal is ignored instead of throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void Temp_Dir_Test::SetUp() { DOZ::set_output_dir(dir.path()); }
void Temp_Dir_Test::TearDown() { DOZ::set_output_dir("."); }

}  // namespace kavex_test
