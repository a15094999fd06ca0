// The [[firewall]] entries: one line of the firewall text each.
#include "builder/project/reader.h"

namespace project_file {

// One line of the firewall text: target;name;protocols;keep.
void ProjectReader::FirewallLine(const toml::table& table, std::string& text) {
    Table t(ctx_, table, "firewall");
    std::string target, name;
    int64_t port = -1;
    bool hasProgram = t.Text("program", target);
    bool hasPort = t.Int("port", port, 0, 65535);
    // The two are equal when both keys are given or neither is; each case is an error.
    if (hasProgram == hasPort) ctx_.Error(t.Source(), "[[firewall]] needs either program or port");
    if (hasPort) target = std::to_string(port);
    t.Require("name");
    t.Text("name", name);
    // tcp is on unless switched off, so a port with only udp = true gets both protocols; UDP alone
    // needs tcp = false as well.
    bool tcp = true, udp = false, keep = false;
    t.Bool("tcp", tcp);
    t.Bool("udp", udp);
    t.Bool("keep", keep);
    // A ';' would shift the fields after it, and a line break would start a new entry.
    for (const std::string* s : {&target, &name})
        if (s->find_first_of(";\r\n") != std::string::npos)
            ctx_.Error(t.Source(), "firewall: program and name cannot hold ';' or line breaks");
    // Port 8080 named "Web" with both protocols gives 1 | 2 and the line "8080;Web;3;0"; a program
    // has 0 here.
    int protocols = hasPort ? (tcp ? 1 : 0) | (udp ? 2 : 0) : 0;
    if (hasPort && protocols == 0) ctx_.Error(t.Source(), "firewall: a port needs tcp or udp (or both)");
    if (hasProgram && (t.Has("tcp") || t.Has("udp")))
        ctx_.Error(t.Source(), "firewall: tcp and udp apply to a port only");
    text += target + ";" + name + ";" + std::to_string(protocols) + ";" + (keep ? "1" : "0") + "\r\n";
    t.Finish();
}

}  // namespace project_file
