// The firewall step of the installation, as a rule over the firewall text: which exception each line asks for,
// what the run log says about it and which lines are recorded for the uninstaller. The system side (the
// firewall objects, the file test, the folder variables) is reached through FirewallSystem, so the order of the
// calls and every text can be checked without a firewall.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/firewall_text.h"
#include "core/string.h"

// Result codes of the firewall operations (the numbers the failure lines report).
namespace FirewallCode {
enum : int {
    Ok = 0,
    NotConnected = 1,
    NoManager = 2,
    NoPolicy = 3,
    NoProfile = 4,
    MissingArgument = 7,
    NoApplications = 8,
    ApplicationQueryFailed = 9,
    ApplicationNotCreated = 10,
    PathNotSet = 11,
    NameNotSet = 12,
    NotAdded = 13,
    RemovalFailed = 14,
    NoOpenPorts = 15,
    PortQueryFailed = 16,
    PortNotCreated = 18,
    PortNotSet = 19,
    ProtocolNotSet = 20,
    Exception = 27,
};
}

class FirewallSystem {
public:
    virtual ~FirewallSystem() = default;
    virtual int Connect() = 0;
    virtual int AddProgram(const String& path, const String& name) = 0;
    virtual int OpenPort(uint32_t port, int protocol, const String& name) = 0;
    // The program target with its folder variables expanded, made absolute relative to the install folder.
    virtual String ProgramPath(const String& target) = 0;
    virtual bool FileExists(const String& path) = 0;
};

struct FirewallStepResult {
    int corruptCode = 0;   // kCorruptFirewallLine when a line does not have four fields (nothing was changed)
    String log;            // the run log's lines
    Array<String> records; // the lines to record in [Firewall], without their line ends
};

// Every line is checked before the firewall is touched: a malformed line changes nothing. Then the step
// connects (a failure is logged and ends the step), adds each line's exception and records the lines that were
// added without error and are not to be kept. An operation that ended in an exception (code 27) ends the step.
FirewallStepResult AddFirewallExceptions(const String& firewallText, FirewallSystem& system);
