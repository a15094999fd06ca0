/*
 * Splits firewall text into lines and turns one line into a FirewallLine, where an all-digit first
 * field makes it a port and anything else a program path.
 */
#include "core/firewall_text.h"

bool ParseFirewallLine(const String& line, FirewallLine& entry) {
    Array<String> fields;
    line.Split(fields, ";", SplitKeepEmpty);
    if (fields.Count() != 4) return false;
    entry = FirewallLine();
    const String& target = fields[0];
    // An empty target is a program entry, not a port.
    entry.isPort = !target.IsEmpty();
    for (int i = 0; i < target.Length(); ++i)
        if (target.CharAt(i) < '0' || target.CharAt(i) > '9') entry.isPort = false;
    if (entry.isPort) {
        entry.port = static_cast<uint32_t>(target.ToInt64());
        // 3 sets both tcp and udp, 2 only udp.
        const int64_t protocols = fields[2].ToInt64();
        entry.tcp = (protocols & 1) != 0;
        entry.udp = (protocols & 2) != 0;
    } else {
        entry.program = target;
    }
    entry.name = fields[1];
    entry.keep = fields[3].FindChar('1') >= 0;
    return true;
}

Array<String> FirewallTextLines(const String& text) {
    Array<String> lines;
    text.Split(lines, "", SplitAtLineBreaks);
    return lines;
}
