/*
 * Turns a project file into an installer on the host and reports the outcome as a BuiltProduct.
 * Both public builders prepare an output folder under the session's directory and then go through
 * Build, which picks the stub by word size and runs the builder in-process.
 */
#include "tests/e2e/product_fixture.h"

#include <filesystem>
#include <fstream>

#include "builder/build_command.h"

namespace bwtest {
namespace {

namespace fs = std::filesystem;

BuiltProduct Build(const std::string& projectPath, const std::string& output, bool x64 = true,
                   const std::function<void(InstallationData&)>& adjust = nullptr) {
    BuildOptions options;
    options.project = projectPath;
    options.output = output;
    options.x64 = x64;
    options.stub = WineSession::Get().binDir() + (x64 ? "/brackwater-stub64.exe" : "/brackwater-stub.exe");
    options.sourceDateEpoch = 1765800000;  // fixed file times: the tests compare them
    // The lambda holds `adjust` by reference, which is enough because RunBuild runs before Build
    // returns.
    if (adjust) options.adjust = [&](Project& project) { adjust(project.data); };
    BuildOutcome outcome = RunBuild(options);
    BuiltProduct product;
    product.ok = outcome.ok;
    for (const std::string& e : outcome.errors) product.error += e + "\n";
    // Set even when the build failed, so callers check `ok` first.
    product.hostPath = output;
    return product;
}

}  // namespace

BuiltProduct BuildProduct(const std::string& name, const std::string& project,
                          const std::map<std::string, std::string>& files) {
    return BuildProduct(name, project, files, nullptr);
}

BuiltProduct BuildProduct(const std::string& name, const std::string& project,
                          const std::map<std::string, std::string>& files,
                          const std::function<void(InstallationData&)>& adjust, bool x64) {
    fs::path folder = fs::path(WineSession::Get().dir()) / "products" / name;
    // Building again under the same name removes the earlier sources and installer, so products
    // needed together take different names.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [relative, bytes] : files) {
        fs::path file = folder / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before Build reads them.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::ofstream(folder / "product.toml", std::ios::binary) << project;
    return Build((folder / "product.toml").string(), (folder / (name + "-setup.exe")).string(), x64, adjust);
}

BuiltProduct BuildExampleHello(bool x64) {
    fs::path folder = fs::path(WineSession::Get().dir()) / "products";
    fs::create_directories(folder);
    // The two file names let both variants exist side by side.
    return Build(std::string(BW_SOURCE_DIR) + "/examples/hello/hello.toml", (folder / (x64 ? "hello-setup.exe" : "hello-setup32.exe")).string(),
                 x64);
}

}  // namespace bwtest
