// Runs a fuzz target's LLVMFuzzerTestOneInput once over every file named on
// the command line (folders are read recursively, in name order): the corpus
// and the saved crash inputs of the target, replayed by CTest in the normal
// sanitizer build so that a mended fault stays mended.
#include "FuzzKit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

// Targets without set-up do not define it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto &entry : fs::recursive_directory_iterator(p))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else if (!fs::exists(p)) {
            std::cerr << "no such input: " << p << "\n";
            return 1;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "no inputs to replay\n";
        return 1;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::cerr << "cannot read " << file << "\n";
            return 1;
        }
        // A fresh copy of exactly the file's size, so that a read past the
        // end is caught as it would be under the fuzzer.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        static uint8_t none = 0;
        uint8_t *data = input.empty() ? &none : input.data();
        LLVMFuzzerTestOneInput(data, input.size());
    }
    std::cout << "replayed " << files.size() << " inputs\n";
    return 0;
}
