#include "convert/EncoderRunner.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The encoder's output is outside input: the parser sees it in chunks of at most 255 bytes,
// zero-terminated, and carries unfinished lines from one chunk to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    CProgressParser parser;
    size_t at = 0;
    while (at < size) {
        // The first byte of each piece picks its length, so splits land anywhere.
        const size_t n = std::min<size_t>(static_cast<size_t>(data[at]) % 255 + 1, size - at);
        std::vector<char> chunk(data + at, data + at + n);
        chunk.push_back('\0');
        (void)CEncoderRunner::ParseProgress(chunk.data(), n);
        (void)parser.Feed(chunk.data(), n);
        at += n;
    }
    return 0;
}
