/*
 * Creates the key named by State.ProductRegistry, then splits the registry text into lines, parses
 * each one and sends it by its form to the key writer or the value writer. Both writers check the
 * path with IsWritableRegistryKeyPath and treat keys with the all-users prefix apart from the
 * rest. Every open, create and write for all users shares the access mask from EntryAccess, so
 * they agree on the registry view.
 */
#include "engine/win/registry_entries.h"

#include "core/registry_path.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "engine/install_records.h"
#include "engine/registry_entry_rules.h"
#include "operations/uninstall_data.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/progress.h"
#include "services/state.h"

namespace {

// Read, set values, create subkeys and enumerate; the 64-bit view too for a 64-bit installation.
uint32_t EntryAccess() {
    return RegistryAccessReadWrite | (State.Has(ProductFlag::Install64Bit) ? RegistryView64 : 0);
}

void CreateProductKey() {
    if (State.ProductRegistry.IsEmpty()) return;
    const String key = String("Software\\") + State.ProductRegistry;
    RegistryKey::CreateKeyForAllUsers(key, EntryAccess());
    RegistryKey machine;
    // Opening the machine key is the check that gets reported. The error code is read at once,
    // before another call can replace it, and a failure with code 0 adds nothing to the summary.
    if (!machine.Open(RegistryRoot::LocalMachine, key, 0, EntryAccess())) {
        const DWORD code = GetLastError();
        if (code != 0)
            SummaryFormat("Error creating registry keys at \\Software\\%s\r\nCode %d: %s\r\n\r\n", State.ProductRegistry,
                          static_cast<int>(code), ErrorText(code));
    }
}

void CreateKeyLine(const RegistryEntry& entry) {
    // A key that names no root the installer knows would otherwise go nowhere unnoticed.
    if (!IsWritableRegistryKeyPath(entry.key)) {
        SummaryFormat("Failed to create registry key: %s\r\n", entry.key);
        return;
    }
    // The prefix is stripped from a copy, so entry.key stays as it was parsed.
    String path = entry.key;
    if (StripAllUsersPrefix(path)) {
        RegistryKey::CreateKeyForAllUsers(path, EntryAccess());
        return;
    }
    RegistryKey key;
    key.OpenPath(entry.key, 0, EntryAccess());  // failures are not reported
}

void WriteValueLine(const RegistryEntry& entry) {
    if (entry.skip) return;
    String data = entry.data;
    // Only type 1 data has its folder variables expanded, and this must come before the bytes are
    // built, because the size is taken from them.
    if (entry.type == 1) ExpandFolderVariables(data);
    const String bytes = RegistryValueBytes(entry.type, data);
    const uint32_t size = static_cast<uint32_t>(bytes.Length());
    String path = entry.key;
    // An all-users key that fails the path check falls through to the test below, fails there
    // again and is reported with its full name.
    if (StripAllUsersPrefix(path) && IsWritableRegistryKeyPath(entry.key)) {
        RegistryKey::WriteValueForAllUsers(path, entry.valueName, entry.type, bytes.Text(), size, EntryAccess());
        return;
    }
    RegistryKey key;
    if (!IsWritableRegistryKeyPath(entry.key) || !key.OpenPath(entry.key, 0, EntryAccess())) {
        SummaryFormat("Failed to create registry key: %s\r\n", entry.key);
        return;
    }
    if (!key.WriteRaw(entry.valueName, entry.type, bytes.Text(), size))
        SummaryFormat("Failed to create registry value \"%s\": %s\r\n", entry.valueName, LastErrorText());
}

}  // namespace

void WriteRegistryEntries() {
    SetProgress(98);
    CreateProductKey();
    for (const String& line : RegistryEntryLines(State.RegistryEntries)) {
        const RegistryEntry entry = ParseRegistryEntry(line);
        switch (entry.form) {
            case RegistryEntry::Blank: break;
            case RegistryEntry::Key: CreateKeyLine(entry); break;
            case RegistryEntry::Value: WriteValueLine(entry); break;
            case RegistryEntry::Illegal: SummaryFormat("Illegal registry entry: %s\r\n", line); break;
        }
    }
    // Stored whatever became of the lines, so the record also holds those that were skipped,
    // illegal or failed.
    InstallUninstallRecords().registryEntries = State.RegistryEntries;
}
