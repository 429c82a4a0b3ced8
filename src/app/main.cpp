// Entry point of the mordax file manager.
#include <cstring>
#include <iostream>
#include <string_view>

namespace {

void printUsage(std::ostream &out)
{
    out << "Usage: mordax [options]\n"
           "\n"
           "A file manager for local documents and FTP, FTPS and SFTP servers,\n"
           "run headlessly with a text console as its screen.\n"
           "\n"
           "Options:\n"
           "  --home DIR        the application's container folder\n"
           "  --resources DIR   the resources folder\n"
           "  --idiom iphone|ipad\n"
           "  --orientation portrait|landscape\n"
           "  --script FILE     read console commands from FILE\n"
           "  --version         print the version and exit\n"
           "  --help            print this text and exit\n";
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version") {
            std::cout << "mordax " << MORDAX_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        }
    }
    printUsage(std::cerr);
    std::cerr << "\nThe application's screens are not built yet; only --version and --help run.\n";
    return 2;
}
