// Installation data streams for end-to-end installers, written by the builder's writer of the stream.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/install_data_format.h"

namespace bwtest {

// The smallest product the stub accepts: one language ("English") and a table of 22 messages, all empty, so
// the fatal exits keep their built-in texts. `archiveInFile` and compressed archive blocks as the payload has them.
inline InstallationData MinimalProduct(bool archiveInFile = false) {
    InstallationData d;
    d.ProductFlags = FlagMask(ProductFlag::CompressedArchive);
    d.ArchiveInFile = archiveInFile ? 1 : 0;
    d.ProductName = "Test Product";
    d.LanguageNames = {String("English")};
    d.MessageCount = 22;
    d.MessageTexts.SetCount(d.MessageCount);
    // Every system is excluded: a run that read the data ends in the wizard's first check, silently (its message
    // text is empty) and with exit code 1, before anything is installed.
    d.ExcludedSystems = 0xFFFFFFFF;
    return d;
}

// A product whose stream holds `noiseBytes` random bytes (as the desktop folder's icon): the compressed block is
// then mostly one literal run, and a flipped byte in its middle still decodes (to other bytes).
inline InstallationData NoisyProduct(int noiseBytes, bool archiveInFile = false) {
    InstallationData d = MinimalProduct(archiveInFile);
    std::mt19937 rng(11);
    String noise;
    char* p = noise.SetLength(noiseBytes);
    for (int i = 0; i < noiseBytes; ++i) p[i] = static_cast<char>(rng());
    d.DesktopIcon = noise;
    return d;
}

// The stream of `d`; empty when the writer refuses it (the tests then fail on it).
inline std::vector<uint8_t> StreamOf(const InstallationData& d) {
    String stream;
    if (WriteInstallationData(d, stream).code != 0) return {};
    return std::vector<uint8_t>(stream.Bytes(), stream.Bytes() + stream.Length());
}

}  // namespace bwtest
