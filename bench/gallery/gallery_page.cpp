// Decodes one image file the way a gallery page loads its full image: a
// thumbnail no larger than the display maximum, straight from the file.
//
//   gallery_page FILE [MAX_SIZE]     (MAX_SIZE defaults to 2600)
//
// Prints the decoded size; exit 1 when the file does not decode.
#include "util/ui/UIImage+Resize.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gallery_page FILE [MAX_SIZE]\n");
        return 2;
    }
    const int maxSize = argc > 2 ? std::atoi(argv[2]) : 2600;
    auto image = resizeImageFromFileWithMaxSize(argv[1], maxSize);
    if (!image) {
        std::fprintf(stderr, "error: %s does not decode\n", argv[1]);
        return 1;
    }
    std::printf("%d x %d\n", image->pixelWidth(), image->pixelHeight());
    return 0;
}
