// The builder's project-file reader on hostile TOML. The project lies in a folder that does not exist, so file
// names relative to it match nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/project.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (256 << 10)) return 0;
    ProjectSettings settings;
    settings.sourceDateEpoch = 0;
    Project project;
    std::vector<std::string> errors;
    LoadProjectText(std::string_view(reinterpret_cast<const char*>(data), size), "/nonexistent-bw-fuzz/project.toml",
                    settings, project, errors);
    return 0;
}
