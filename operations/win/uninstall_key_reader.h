// The product's Uninstall key, opened, as the readers of operations/uninstall_key.h ask it: the registry layer's
// own readings of an open key.
#pragma once

#include "core/win/registry.h"
#include "operations/uninstall_key.h"

class RegistryUninstallKey final : public UninstallKeyReader {
public:
    explicit RegistryUninstallKey(RegistryKey& key) : key_(key) {}
    String Text(const char* name) const override { return key_.ReadText(name); }
    String Path(const char* name) const override { return key_.ReadText(name, String(), RegistryPathText); }
    int32_t Number(const char* name, int32_t fallback) const override { return key_.ReadNumber(name, fallback); }
    double Float(const char* name, double fallback) const override { return key_.ReadFloat(name, fallback); }
    bool Flag(const char* name, bool fallback) const override { return key_.ReadBool(name, fallback); }

private:
    RegistryKey& key_;
};
