// Products for the end-to-end tests, built the way an author builds them: a project file and its files in a
// host folder, turned into an installer by the builder with the 64-bit stub.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/install_data_format.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {

struct BuiltProduct {
    bool ok = false;
    std::string error;
    std::string hostPath;  // the installer on the host
};

// Writes `files` (relative name → bytes) and `project` (the project file's text) into a fresh host folder and
// builds the installer from them.
BuiltProduct BuildProduct(const std::string& name, const std::string& project,
                          const std::map<std::string, std::string>& files);
// The same, with the loaded installation data changed by `adjust` before the installer is made (for data that
// no project file can express), and with the i686 stub when `x64` is false.
BuiltProduct BuildProduct(const std::string& name, const std::string& project,
                          const std::map<std::string, std::string>& files,
                          const std::function<void(InstallationData&)>& adjust, bool x64 = true);

// The installer of examples/hello, with the 64-bit stub or the i686 one.
BuiltProduct BuildExampleHello(bool x64 = true);

}  // namespace bwtest
