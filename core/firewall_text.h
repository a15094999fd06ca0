// The firewall text of the installation data: one exception per line, each line "target;name;protocols;keep".
// The installation reads it to let programs and ports through the firewall, and copies each line it added into
// Uninstall.DAT's [Firewall] section, where the uninstaller reads it with the same rule.
//
//   target     a port (digits only) or a program path (folder variables allowed, relative to the install folder)
//   name       the name the exception is listed under
//   protocols  for a port: bit 0 TCP, bit 1 UDP
//   keep       holding the character 1: the exception stays at uninstallation (the line is not recorded)
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// A line with another number of fields makes the installer corrupt with this code.
constexpr int kCorruptFirewallLine = 90;

// IP protocol numbers of the firewall's port entries.
constexpr int kFirewallTcp = 6;
constexpr int kFirewallUdp = 17;

struct FirewallLine {
    bool isPort = false;
    uint32_t port = 0;
    bool tcp = false, udp = false;  // a port's protocols (bit 0 TCP, bit 1 UDP of the third field)
    String program;                 // a program's path as written (folder variables not expanded)
    String name;
    bool keep = false;              // the fourth field holds a 1
};
// False unless the line has exactly four fields.
bool ParseFirewallLine(const String& line, FirewallLine& entry);

// The non-empty lines of the text; CR LF, LF CR, a lone CR and a lone LF end a line.
Array<String> FirewallTextLines(const String& text);
