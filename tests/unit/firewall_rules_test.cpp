// The installation's firewall step over a recording stand-in for the firewall: the calls in their order, the
// log lines, the recorded lines, and the corrupt-installer code for a malformed line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "operations/firewall_rules.h"
#include "tests/string_text.h"

namespace {

class RecordingFirewall : public FirewallSystem {
public:
    int connectCode = 0;
    std::map<std::string, int> codes;  // call text → result (0 when absent)
    std::vector<std::string> existing = {"C:\\P\\app.exe"};
    std::vector<std::string> calls;

    int Connect() override {
        calls.push_back("connect");
        return connectCode;
    }
    int AddProgram(const String& path, const String& name) override { return Call("program " + Std(path) + " " + Std(name)); }
    int OpenPort(uint32_t port, int protocol, const String& name) override {
        return Call("port " + std::to_string(port) + "/" + std::to_string(protocol) + " " + Std(name));
    }
    String ProgramPath(const String& target) override {
        std::string t = Std(target);
        if (t.rfind("%InstallDir%", 0) == 0) t = "C:\\P" + t.substr(12);
        else if (t.find(':') == std::string::npos) t = "C:\\P\\" + t;
        return String(t.c_str());
    }
    bool FileExists(const String& path) override {
        for (const std::string& e : existing)
            if (e == Std(path)) return true;
        return false;
    }

private:
    int Call(const std::string& text) {
        calls.push_back(text);
        auto it = codes.find(text);
        return it == codes.end() ? 0 : it->second;
    }
};

std::vector<std::string> Records(const FirewallStepResult& r) {
    std::vector<std::string> out;
    for (const String& line : r.records) out.push_back(Std(line));
    return out;
}

TEST(FirewallRulesTest, PortsAndProgramsAreAddedLoggedAndRecorded) {
    RecordingFirewall fw;
    fw.codes["port 9090/6 Fails"] = 13;
    // Line ends of every kind; a port for both protocols is recorded once; keep records nothing; a failure and a
    // missing program record nothing either.
    const FirewallStepResult r = AddFirewallExceptions(
        "8080;Web;3;0\r\n%InstallDir%\\app.exe;App;0;0\n\rapp.exe;Kept;0;1\r9090;Fails;1;0\nmissing.exe;M;0;0\r\n", fw);
    EXPECT_EQ(r.corruptCode, 0);
    EXPECT_EQ(fw.calls, (std::vector<std::string>{"connect", "port 8080/6 Web", "port 8080/17 Web",
                                                   "program C:\\P\\app.exe App", "program C:\\P\\app.exe Kept",
                                                   "port 9090/6 Fails"}));
    EXPECT_EQ(Std(r.log),
              "Added firewall exception: TCP port 8080\r\n"
              "Added firewall exception: UDP port 8080\r\n"
              "Added firewall exception: C:\\P\\app.exe\r\n"
              "Added firewall exception: C:\\P\\app.exe\r\n"
              "Failed to open firewall port 9090, code 13\r\n"
              "Failed to add firewall exception for \"C:\\P\\missing.exe\": file does not exist\r\n");
    EXPECT_EQ(Records(r), (std::vector<std::string>{"8080;Web;3;0", "%InstallDir%\\app.exe;App;0;0"}));
}

TEST(FirewallRulesTest, ALineResultIsItsLastOperation) {
    RecordingFirewall fw;
    fw.codes["port 81/6 A"] = 19;  // TCP fails, UDP succeeds: recorded (the last operation decides)
    fw.codes["port 82/17 B"] = 20;  // TCP succeeds, UDP fails: not recorded
    fw.codes["program C:\\P\\app.exe C"] = 12;
    const FirewallStepResult r = AddFirewallExceptions("81;A;3;0\r\n82;B;3;0\r\napp.exe;C;0;0\r\n83;None;0;0\r\n", fw);
    EXPECT_EQ(Records(r), (std::vector<std::string>{"81;A;3;0"}));
    EXPECT_NE(Std(r.log).find("Failed to open firewall port 82, code 20\r\n"), std::string::npos);
    EXPECT_NE(Std(r.log).find("Failed to add firewall exception for \"C:\\P\\app.exe\", code 12\r\n"), std::string::npos);
}

TEST(FirewallRulesTest, FailuresThatEndTheStep) {
    struct Case {
        const char* name;
        const char* text;
        int connectCode;
        int corrupt;
        std::vector<std::string> calls;
        const char* log;
    };
    const Case cases[] = {
        // A three-field line anywhere: nothing is touched, not even the firewall connection.
        {"three fields", "80;Web;1;0\r\n81;Web;1\r\n", 0, 90, {}, ""},
        {"five fields", "80;Web;1;0;x\r\n", 0, 90, {}, ""},
        {"no connection", "80;Web;1;0\r\n", 2, 0, {"connect"}, "Failed to connect to the firewall service: code 2\r\n"},
        {"empty text", "\r\n", 0, 0, {}, ""},
        // An exception inside a firewall call ends the step after its line.
        {"exception", "80;Crash;3;0\r\n81;Next;1;0\r\n", 0, 0, {"connect", "port 80/6 Crash"},
         "Failed to open firewall port 80, code 27\r\n"},
    };
    for (const Case& c : cases) {
        RecordingFirewall fw;
        fw.connectCode = c.connectCode;
        fw.codes["port 80/6 Crash"] = 27;
        const FirewallStepResult r = AddFirewallExceptions(c.text, fw);
        EXPECT_EQ(r.corruptCode, c.corrupt) << c.name;
        EXPECT_EQ(fw.calls, c.calls) << c.name;
        EXPECT_EQ(Std(r.log), c.log) << c.name;
        EXPECT_TRUE(r.records.IsEmpty()) << c.name;
    }
}

TEST(FirewallRulesTest, LineFields) {
    FirewallLine f;
    ASSERT_TRUE(ParseFirewallLine("8080;Web;3;10", f));
    EXPECT_TRUE(f.isPort && f.tcp && f.udp && f.keep);
    EXPECT_EQ(Std(f.name), "Web");
    ASSERT_TRUE(ParseFirewallLine("80a;Web;3;0", f));  // not only digits: a program
    EXPECT_FALSE(f.isPort);
    EXPECT_FALSE(f.keep);
    EXPECT_EQ(Std(f.program), "80a");
}

}  // namespace
