/*
 * Runs the firewall text held in State through AddFirewallExceptions, handing it a SystemFirewall
 * for the calls that touch the machine. What comes back is used in a set order: the corrupt code
 * first, then the log text, then the lines for the uninstall records.
 */
#include "engine/win/firewall_exceptions.h"

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "engine/install_records.h"
#include "operations/firewall_rules.h"
#include "operations/uninstall_data.h"
#include "operations/win/firewall.h"
#include "services/fatal_exit.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/state.h"

namespace {

class SystemFirewall : public FirewallSystem {
public:
    int Connect() override { return firewall_.Connect(); }
    int AddProgram(const String& path, const String& name) override { return firewall_.AddProgram(path, name); }
    int OpenPort(uint32_t port, int protocol, const String& name) override {
        return firewall_.OpenPort(port, protocol, name);
    }
    String ProgramPath(const String& target) override {
        String path = target;
        // Variables are expanded first, so that the step against the install folder sees the real
        // path and not a variable's name.
        ExpandFolderVariables(path);
        MakeAbsolutePath(path, State.InstallDir);
        return path;
    }
    // The leading :: picks the global function; without it this method would call itself without
    // end.
    bool FileExists(const String& path) override { return ::FileExists(path); }

private:
    Firewall firewall_;
};

}  // namespace

void AddInstallFirewallExceptions() {
    if (State.FirewallExceptions.IsEmpty()) return;
    SystemFirewall system;
    const FirewallStepResult result = AddFirewallExceptions(State.FirewallExceptions, system);
    if (result.corruptCode != 0) CorruptInstaller(result.corruptCode);
    Log(result.log);
    for (const String& line : result.records) InstallUninstallRecords().RecordFirewall(line);
}
