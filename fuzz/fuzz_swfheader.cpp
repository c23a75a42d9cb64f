#include "record/SwfHeaderReader.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The reader sees at most its read buffer's worth, as ReadHeader gives it; copy so that
    // any read past the input is caught.
    const size_t n = size < CSwfHeaderReader::kReadBufferSize ? size : CSwfHeaderReader::kReadBufferSize;
    std::vector<std::uint8_t> bytes(data, data + n);
    CSwfHeaderReader reader;
    reader.Parse(bytes.data(), static_cast<int>(bytes.size()));
    return 0;
}
