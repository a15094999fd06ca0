// Removing the firewall exceptions that an installation added: programs from the authorised applications and
// ports from the globally open ports of the current profile of the Windows Firewall manager (COM, in-process).
// Result codes are those of the installation's firewall step: 0 success, 1 not connected, 2 no manager,
// 3 no local policy, 4 no current profile, 7 missing argument, 8 no applications collection, 14 removal failed,
// 15 no open-ports collection, 27 an exception inside the firewall call.
#pragma once

#include <cstdint>

#include "core/string.h"

class FirewallRemoval {
public:
    FirewallRemoval() = default;
    FirewallRemoval(const FirewallRemoval&) = delete;
    FirewallRemoval& operator=(const FirewallRemoval&) = delete;
    ~FirewallRemoval() { Disconnect(); }

    int Connect();
    // `path` is an absolute program path (ANSI or "|" form).
    int RemoveProgram(const String& path);
    // protocol: 6 TCP, 17 UDP.
    int ClosePort(uint32_t port, int protocol);
    void Disconnect();

private:
    void* manager_ = nullptr;  // INetFwMgr
    void* profile_ = nullptr;  // INetFwProfile
};
