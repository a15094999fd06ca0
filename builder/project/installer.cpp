// The [installer] table: the installer program's own icon, pictures and execution level.
#include "builder/project/reader.h"
#include "builder/resources.h"

namespace project_file {

void ProjectReader::Installer(const toml::table& table) {
    Table t(ctx_, table, "installer");
    InstallerResources& r = p_.resources;
    pe::ResourceTree scratch;
    std::string error;
    // Each file is checked here, so that one the installer could not use stops the build with its name.
    if (t.FileBytes("icon", r.icon) &&
        !pe::SetIcon(scratch, {reinterpret_cast<const uint8_t*>(r.icon.data()), r.icon.size()}, &error))
        ctx_.Error(t.SourceOf("icon"), "installer.icon: " + error);
    for (auto [key, bytes] : {std::pair<const char*, std::string*>{"side_picture", &r.sidePicture},
                              std::pair<const char*, std::string*>{"header_picture", &r.headerPicture}}) {
        if (t.FileBytes(key, *bytes) &&
            !pe::SetBitmap(scratch, 2, {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, &error))
            ctx_.Error(t.SourceOf(key), std::string("installer.") + key + ": " + error);
    }
    std::string level;
    if (t.Utf8("execution_level", level)) {
        static const std::pair<const char*, const char*> kLevels[] = {
            {"administrator", "requireAdministrator"}, {"highest", "highestAvailable"}, {"invoker", "asInvoker"}};
        bool known = false;
        for (const auto& [name, manifestLevel] : kLevels)
            if (level == name) {
                r.executionLevel = manifestLevel;
                known = true;
            }
        if (!known)
            ctx_.Error(t.SourceOf("execution_level"),
                       "installer.execution_level must be \"administrator\", \"highest\" or \"invoker\", not \"" + level + "\"");
    }
    t.Finish();
}

}  // namespace project_file
