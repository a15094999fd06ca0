// The system firewall through its management objects (COM, in-process): programs among the authorised
// applications and ports among the globally open ports of the current profile. The installation adds what its
// firewall text asks for (engine/win/firewall_exceptions.h); the uninstaller removes what Uninstall.DAT recorded.
// Results are the codes of operations/firewall_rules.h; every call into the firewall objects runs inside the
// foreign-code guard (an exception there gives code 27).
#pragma once

#include <cstdint>

#include "core/string.h"

class Firewall {
public:
    Firewall() = default;
    Firewall(const Firewall&) = delete;
    Firewall& operator=(const Firewall&) = delete;
    ~Firewall() { Disconnect(); }

    // The manager, its local policy and current profile.
    int Connect();
    // `path` is an absolute program path (ANSI or "|" form).
    int AddProgram(const String& path, const String& name);
    int RemoveProgram(const String& path);
    // protocol: 6 TCP, 17 UDP.
    int OpenPort(uint32_t port, int protocol, const String& name);
    int ClosePort(uint32_t port, int protocol);
    void Disconnect();

private:
    void* manager_ = nullptr;  // INetFwMgr
    void* profile_ = nullptr;  // INetFwProfile
};
