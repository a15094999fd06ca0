// Shared by the fuzz targets: the fuzzer's bytes as a NUL-terminated text, and splitting them into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The bytes as a text that ends at the first NUL, the way the parsers of C texts see them.
inline std::string Text(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
    return s;
}

// Takes the first byte as option bits (0 when there is none) and advances past it.
inline uint8_t TakeOptions(const uint8_t*& data, size_t& size) {
    if (size == 0) return 0;
    uint8_t b = data[0];
    ++data;
    --size;
    return b;
}

}  // namespace fuzz
