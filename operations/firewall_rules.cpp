/*
 * Turns the firewall text into calls on a FirewallSystem and gathers the log and the lines to
 * record. AddFirewallExceptions parses the whole text, connects, then hands the parsed lines in
 * order to AddLine, which opens ports or adds a program. The raw lines and the parsed ones share
 * one index, which is how a successful entry finds the text to record.
 */
#include "operations/firewall_rules.h"

namespace {

// Opens the port for one protocol and logs the outcome.
int OpenPortFor(FirewallSystem& system, const FirewallLine& line, int protocol, String& log) {
    const int code = system.OpenPort(line.port, protocol, line.name);
    const char* protocolName = protocol == kFirewallTcp ? "TCP" : "UDP";
    if (code == FirewallCode::Ok)
        log.Append(String::Format("Added firewall exception: %s port %d\r\n", protocolName, static_cast<int>(line.port)));
    else
        log.Append(String::Format("Failed to open firewall port %d, code %d\r\n", static_cast<int>(line.port), code));
    return code;
}

// The line's result: that of its last operation (13 for a program that does not exist). A port line that asks
// for no protocol adds nothing and is not recorded.
int AddLine(FirewallSystem& system, const FirewallLine& line, String& log) {
    if (line.isPort) {
        // This start value is what a port line with neither protocol returns, so the caller does
        // not take it for a success.
        int code = FirewallCode::MissingArgument;
        if (line.tcp) code = OpenPortFor(system, line, kFirewallTcp, log);
        // An ordinary TCP failure does not stop UDP, and UDP's code then replaces it: TCP 16
        // followed by UDP 0 returns 0. Only code 27 skips UDP, so that the caller sees it and ends
        // the step.
        if (line.udp && code != FirewallCode::Exception) code = OpenPortFor(system, line, kFirewallUdp, log);
        return code;
    }
    const String path = system.ProgramPath(line.program);
    if (!system.FileExists(path)) {
        log.Append(String::Format("Failed to add firewall exception for \"%s\": file does not exist\r\n", path));
        return FirewallCode::NotAdded;
    }
    const int code = system.AddProgram(path, line.name);
    if (code == FirewallCode::Ok) log.Append(String("Added firewall exception: ") + path + "\r\n");
    else log.Append(String::Format("Failed to add firewall exception for \"%s\", code %d\r\n", path, code));
    return code;
}

}  // namespace

FirewallStepResult AddFirewallExceptions(const String& firewallText, FirewallSystem& system) {
    FirewallStepResult result;
    const Array<String> lines = FirewallTextLines(firewallText);
    Array<FirewallLine> parsed;
    for (const String& text : lines) {
        if (!ParseFirewallLine(text, parsed.AppendNew())) {
            result.corruptCode = kCorruptFirewallLine;
            return result;
        }
    }
    // Leaving before Connect means an empty text neither touches the firewall nor logs a
    // connection failure.
    if (parsed.IsEmpty()) return result;
    const int connected = system.Connect();
    if (connected != FirewallCode::Ok) {
        result.log.Append(String::Format("Failed to connect to the firewall service: code %d\r\n", connected));
        return result;
    }
    for (int i = 0; i < parsed.Count(); ++i) {
        const int code = AddLine(system, parsed[i], result.log);
        // The raw line is recorded, not the parsed form; this needs exactly one parsed entry for
        // each line.
        if (code == FirewallCode::Ok && !parsed[i].keep) result.records.Append(lines[i]);
        if (code == FirewallCode::Exception) break;
    }
    return result;
}
