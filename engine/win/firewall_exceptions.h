// The installation's firewall step: the exceptions of the product's firewall text, added through the system
// firewall (operations/win/firewall.h).
#pragma once

// The installation's firewall step, after the file associations: adds the exceptions of State's firewall text,
// logs each one and records the added lines for the uninstaller. A malformed line makes the installer corrupt.
void AddInstallFirewallExceptions();
