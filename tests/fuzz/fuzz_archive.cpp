// The archive reader and the file entry reader on hostile archives. The first byte chooses compressed blocks
// (bit 0) and block checksums (bit 1), and the file size given with each entry (bits 2-3); the rest is the
// archive. Without checksums every block reaches the decoder and the entry reader.
#include <cstdint>

#include "core/file_entry_format.h"
#include "core/little_endian.h"
#include "core/lz_decode.h"
#include "core/payload_reader.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// A short compressed block may declare up to 2 GiB, which the reader reserves before the decoder finds the
// damage (and gives up cleanly); archives whose blocks declare more than a few MiB are left out so that the
// runs go fast.
constexpr int32_t kLargestDeclared = 4 << 20;

bool DeclaresLargeBlock(const uint8_t* archive, size_t length) {
    size_t offset = 0;
    while (length - offset >= payload::kBlockHeaderSize) {
        const int32_t blockLength = static_cast<int32_t>(LoadLe32(archive + offset));
        offset += payload::kBlockHeaderSize;
        if (blockLength < 1 || static_cast<size_t>(blockLength) > length - offset) return false;
        int32_t declared = 0;
        if (lz::ReadDecodedLength(archive + offset, static_cast<size_t>(blockLength), &declared) &&
            declared > kLargestDeclared)
            return true;
        offset += static_cast<size_t>(blockLength);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = fuzz::TakeOptions(data, size);
    if ((options & 1) != 0 && DeclaresLargeBlock(data, size)) return 0;
    payload::ArchiveReader reader;
    reader.Open(data, size, (options & 1) != 0, (options & 2) != 0);
    for (int i = 0; i < 4096; ++i) {
        const uint8_t* entry = nullptr;
        uint32_t length = 0;
        if (reader.Next(&entry, &length) != 0) return 0;
        if (length > INT32_MAX) return 0;
        const int n = static_cast<int>(length);
        int32_t dataLength = 0;
        switch ((options >> 2) & 3) {
            case 0: dataLength = 0; break;
            case 1: dataLength = n / 2; break;
            case 2: dataLength = n; break;
            case 3: dataLength = n + 1; break;
        }
        FileEntry e;
        ReadFileEntry(entry, n, dataLength, e);
    }
    reader.Finish();
    return 0;
}
