// The block decoder on hostile blocks: the header check, then the decode into an area of exactly the declared
// length, and the in-place form the stub uses.
#include <cstdint>
#include <cstring>

#include "core/fatal.h"
#include "core/lz_decode.h"

constexpr int32_t kLargestDeclared = 4 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t declared = 0;
    if (lz::ReadDecodedLength(data, size, &declared)) {
        // A short block may declare up to 2 GiB, which the decoders allocate before they find the damage:
        // the runs keep to declared lengths that let them go fast.
        if (declared <= kLargestDeclared) {
            uint8_t* out = static_cast<uint8_t*>(TryAlloc(declared > 0 ? declared : 1));
            if (out) {
                lz::DecodeInto(data, size, out, declared);
                FreeBlock(out);
            }
        }
    }
    if (size <= 0x7FFFFFFF && declared <= kLargestDeclared) {
        unsigned char* buffer = static_cast<unsigned char*>(TryAlloc(size > 0 ? size : 1));
        if (!buffer) return 0;
        if (size) std::memcpy(buffer, data, size);
        int length = static_cast<int>(size);
        Decompress(&buffer, &length);
        FreeBlock(buffer);
    }
    return 0;
}
