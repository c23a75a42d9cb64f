// tessaly-swfinfo FILE...: one line per movie with the fields of its header.
#include "record/SwfHeaderReader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    int status = 0;
    // Each file is read on its own; one that fails is reported and sets exit code 1, and the
    // remaining files are still listed.
    for (int i = 1; i < argc; ++i) {
        CSwfHeaderReader reader;
        SwfHeaderInfo info;
        if (!reader.ReadHeader(argv[i], &info)) {
            std::fprintf(stderr, "%s: cannot read SWF header\n", argv[i]);
            status = 1;
            continue;
        }
        // The low three bytes of signature hold its letters, low byte first; the fourth element
        // ends the string for printing.
        const char sig[4] = {static_cast<char>(info.signature & 0xFF), static_cast<char>((info.signature >> 8) & 0xFF),
                             static_cast<char>((info.signature >> 16) & 0xFF), 0};
        // The signature's top byte is printed as the version.
        std::printf("%s\tsig=%s ver=%u len=%u xmin=%d xmax=%d ymin=%d ymax=%d rate=%.2f frames=%u\n", argv[i], sig,
                    info.signature >> 24, info.fileLength, info.xMin, info.xMax, info.yMin, info.yMax,
                    static_cast<double>(info.frameRate), info.frameCount);
    }
    return status;
}
