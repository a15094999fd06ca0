#include "operations/uninstall_data.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

String Str(const std::string& s) {
    return String(s.data(), static_cast<int>(s.size()));
}

// CR and LF made visible, so a dump line stays one line.
std::string Visible(const String& s) {
    std::string out;
    for (int i = 0; i < s.Length(); ++i) {
        char c = static_cast<char>(s.CharAt(i));
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Everything the reader produced, one item per line, in a fixed order: the tables below compare these.
std::string Dump(const LoadedUninstallData& d) {
    std::string out;
    // Appends only (no "text" + string temporaries: GCC 12 warns about them falsely at -O3).
    auto add = [&out](const char* tag, std::initializer_list<std::string> parts) {
        out.append(tag).append(" ");
        bool first = true;
        for (const std::string& part : parts) {
            if (!first) out.append("|");
            first = false;
            out.append(part);
        }
        out.append("\n");
    };
    for (const String& line : d.removalList) add("R", {Visible(line)});
    for (int n = 0; n < d.messages.Count(); ++n)
        if (!d.messages[n].IsEmpty()) add(std::string("M").append(std::to_string(n)).c_str(), {Visible(d.messages[n])});
    if (!d.headerText.IsEmpty()) add("H", {Visible(d.headerText)});
    for (const AutoCloseEntry& e : d.autoClose)
        add("A", {Std(e.windowClass), Std(e.windowTitle), Std(e.applicationName), std::to_string(e.action),
                  std::to_string(e.phaseMask)});
    for (const UninstallAssociation& a : d.associations) add("S", {Std(a.extension), (a.typeOwnedElsewhere ? "owned:" : "") + Std(a.fileType), Std(a.verb)});
    for (const String& line : d.firewall) add("F", {Visible(line)});
    for (const String& line : d.drivers) add("I", {Visible(line)});
    for (const String& line : d.packages) add("P", {Visible(line)});
    for (const String& line : d.registryValues) add("V", {Visible(line)});
    if (!d.registryEntries.IsEmpty()) add("E", {Visible(d.registryEntries)});
    for (const FileDeletion& c : d.conditionalDeletes)
        add("C", {Std(c.pattern), std::to_string(c.kind), Std(c.value), std::to_string(c.flags)});
    return out;
}

std::string Faults(const UninstallDataReport& r) {
    static const char* const kNames[] = {"nul", "assoc", "autoclose", "conddel", "stray"};
    std::string out;
    for (const UninstallDataProblem& p : r.problems)
        out += std::to_string(p.line) + ":" + kNames[static_cast<int>(p.fault)] + " ";
    return out;
}

template <size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

LoadedUninstallData Read(const std::string& bytes, UninstallDataReport* report = nullptr) {
    LoadedUninstallData data;
    ReadUninstallData(bytes.data(), static_cast<int>(bytes.size()), data, report);
    return data;
}

// The [Strings] section of a file whose texts are all empty but 999.
std::string EmptyStrings(const std::string& header) {
    std::string s = "\r\n\r\n[Strings]\r\n";
    for (int n : kUninstallMessageNumbers) s.append("~").append(std::to_string(n)).append("\r\n\r\n");
    return s + "~999\r\n" + header + "\r\n";
}

// ---------------------------------------------------------------------------------------------------------

TEST(RemovalListTest, FoldersOnceFilesAlwaysRootsNever) {
    RemovalList list;
    EXPECT_TRUE(list.Record("C:\\Prog\\Sub", RemovalKind::Folder));
    EXPECT_FALSE(list.Record("c:\\prog\\SUB", RemovalKind::Folder));  // same folder, other letter case
    EXPECT_TRUE(list.Record("C:\\Prog\\a.exe", RemovalKind::File));
    EXPECT_TRUE(list.Record("C:\\Prog\\a.exe", RemovalKind::File));   // files are not de-duplicated
    EXPECT_FALSE(list.Record("C:\\", RemovalKind::File));             // a drive root, three characters
    EXPECT_FALSE(list.Record("D:\\", RemovalKind::Folder));
    EXPECT_FALSE(list.Record("", RemovalKind::File));
    EXPECT_TRUE(list.Record("C:\\x", RemovalKind::Folder));           // four characters are enough
    // Only ASCII letters are folded: a byte above 127 keeps two folders apart.
    EXPECT_TRUE(list.Record("C:\\Prog\\\xe9t\xe9", RemovalKind::Folder));
    EXPECT_TRUE(list.Record("C:\\Prog\\\xc9t\xc9", RemovalKind::Folder));
    EXPECT_EQ(Std(list.Text()),
              "~C:\\Prog\\Sub\r\nC:\\Prog\\a.exe\r\nC:\\Prog\\a.exe\r\n~C:\\x\r\n~C:\\Prog\\\xe9t\xe9\r\n"
              "~C:\\Prog\\\xc9t\xc9\r\n");

    // Reset forgets the folders too, however many were recorded.
    for (int i = 0; i < 100; ++i) list.Record(String::Format("C:\\F%d", i), RemovalKind::Folder);
    list.Reset();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(list.Record("C:\\PROG\\SUB", RemovalKind::Folder));
    EXPECT_TRUE(list.Record("C:\\F7", RemovalKind::Folder));
}

// An upgrade takes over the earlier installation's lines that are still there, in their order, after what this
// installation recorded first (the folders made above the install folder): a folder stays once.
TEST(RemovalListTest, CarriesOverTheEarlierLinesStillThere) {
    const Array<String> earlier = {
        "C:\\App\\a.exe",       // still there
        "",                       // an empty line names nothing
        "~C:\\App\\Data",        // still there
        "C:\\App\\gone.txt",     // gone
        "~C:\\App\\Gone",        // gone
        "~c:\\above",            // recorded already by this installation
        "~C:\\",                 // a drive root is never recorded
        "C:\\App\\Data",         // a file's line for a path that is a folder now: asked as a file
        "~",                      // a folder line without a path: asked, never recorded
    };
    static std::vector<std::string> asked;
    asked.clear();
    RemovalList list;
    list.Record("C:\\Above", RemovalKind::Folder);
    list.CarryOver(earlier, [](const String& path, int kind) {
        const std::string p = Std(path);
        asked.push_back(kind == RemovalKind::Folder ? "~" + p : p);
        return p != "C:\\App\\gone.txt" && p != "C:\\App\\Gone" && !(kind == RemovalKind::File && p == "C:\\App\\Data");
    });
    EXPECT_EQ(Std(list.Text()), "~C:\\Above\r\nC:\\App\\a.exe\r\n~C:\\App\\Data\r\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"C:\\App\\a.exe", "~C:\\App\\Data", "C:\\App\\gone.txt",
                                               "~C:\\App\\Gone", "~c:\\above", "~C:\\", "C:\\App\\Data", "~"}));
}

// An upgrade that finds a package, a driver or an applet's file up to date registers nothing for it: the
// earlier installation's records of what is still in place are taken over, and a component is recorded once
// whether the earlier installation or this one recorded it (a second removal would fail and keep the product).
TEST(UninstallRecordsTest, CarriesOverTheEarlierComponentsStillThere) {
    LoadedUninstallData earlier;
    earlier.packages = {"\"C:\\P\\kept.msi\",2", "\"C:\\P\\gone.msi\",2", "\"C:\\P\\new.msi\",5", "not a line"};
    earlier.drivers = {"C:\\Windows\\INF\\oem3.inf", "C:\\Windows\\INF\\oem9.inf", ""};
    earlier.registryValues = {"\\HKLM\\Cpls\\Kept", "\\HKLM\\Cpls\\Gone", "no backslash"};

    UninstallRecords r;
    r.RecordPackage("C:\\P\\NEW.msi", 3);  // this installation's own record wins
    r.RecordDriver("C:\\Windows\\INF\\oem3.inf");
    r.CarryOverComponents(
        earlier, [](const String& path) { return Std(path).find("gone") == std::string::npos &&
                                                 Std(path).find("oem9") == std::string::npos; },
        [](const String& line) { return Std(line) != "\\HKLM\\Cpls\\Gone"; });
    EXPECT_EQ(Std(r.packages), "\"C:\\P\\NEW.msi\",3\r\n\"C:\\P\\kept.msi\",2\r\n");
    EXPECT_EQ(Std(r.drivers), "C:\\Windows\\INF\\oem3.inf\r\n");
    EXPECT_EQ(Std(r.registryValues), "\\HKLM\\Cpls\\Kept\r\n");

    // Recorded again after the carry (a package installed anew, an applet registered anew): still once.
    r.RecordPackage("C:\\P\\kept.msi", 4);
    r.RecordPackageLine("\"c:\\p\\kept.msi\",2");
    r.RecordRegistryValue("\\HKLM\\Cpls", "kept");
    r.RecordDriver("C:\\WINDOWS\\INF\\OEM3.INF");
    EXPECT_EQ(Std(r.packages), "\"C:\\P\\NEW.msi\",3\r\n\"C:\\P\\kept.msi\",2\r\n");
    EXPECT_EQ(Std(r.registryValues), "\\HKLM\\Cpls\\Kept\r\n");
    EXPECT_EQ(Std(r.drivers), "C:\\Windows\\INF\\oem3.inf\r\n");
}

void PrintText(const char* text) {
    std::fprintf(stderr, "[%s]\n", text);
}

TEST(RemovalListDeathTest, UnknownKindIsAnInternalError) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintText);
            RemovalList list;
            list.Record("C:\\Prog\\a.exe", 2);
        },
        testing::ExitedWithCode(1), "\\[Internal Fatal Error\r\nModule: Dad\r\nLine: 726\\]");
}

// The numbers carried in [Strings] and their order belong to the file: written out here, apart from their names.
TEST(UninstallDataWriterTest, FixedMessageNumbers) {
    const std::vector<int> expected = {10, 15, 20, 30, 34, 35, 49, 53, 55, 56, 57, 58, 59,
                                       65, 67, 68, 69, 70, 71, 74, 79, 80, 99, 100, 101};
    EXPECT_EQ(std::vector<int>(std::begin(kUninstallMessageNumbers), std::end(kUninstallMessageNumbers)), expected);
}

// The writer's bytes, checked against a hand-written file.
TEST(UninstallDataWriterTest, ExactBytes) {
    UninstallRecords r;
    // No files recorded: the file starts with the empty line pair and [Strings].
    std::string empty = Std(BuildUninstallDataText(r));
    EXPECT_EQ(empty, EmptyStrings(""));

    r.removal.Record("C:\\P\\app.exe", RemovalKind::File);
    r.removal.Record("C:\\P\\data", RemovalKind::Folder);
    r.SetMessage(10, "Errors:\r\n%s");
    r.SetMessage(101, "Cancelled.");
    r.SetMessage(11, "not in the fixed list");
    r.headerText = "Example 1.0";
    r.autoClose.Append(AutoCloseEntry{"ExWnd", "Example, main", "Example", 2, 6});
    r.autoClose.Append(AutoCloseEntry{"", "*Viewer", " lead", 0, 2});
    r.RecordAssociation(".exd", "Example.Doc", "open");
    r.RecordFirewall("8080;Example server;3;0");
    r.RecordDriver("C:\\Windows\\INF\\oem3.inf");
    r.RecordPackage("C:\\P\\redist.msi", 2);
    r.RecordRegistryValue("\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls", "excpl");
    r.registryEntries = "\\HKLM\\Software\\Example\r\n\\HKLM\\Software\\Example,Path,1,C:\\P,1,1\r\n";
    r.conditionalDeletes.Append(FileDeletion{"C:\\P\\*.tmp", 0, "", 8});
    r.conditionalDeletes.Append(FileDeletion{"C:\\P\\old.log", 4, "1,000", 4});  // installing only: left out
    r.conditionalDeletes.Append(FileDeletion{"C:\\P\\a,b.dat", 1, "2024-01-01", 12});

    std::string expected = "C:\\P\\app.exe\r\n~C:\\P\\data\r\n\r\n\r\n[Strings]\r\n~10\r\nErrors:\r\n%s\r\n";
    for (int n : kUninstallMessageNumbers) {
        if (n == 10) continue;
        expected.append("~").append(std::to_string(n)).append("\r\n").append(n == 101 ? "Cancelled." : "").append("\r\n");
    }
    expected +=
        "~999\r\nExample 1.0\r\n"
        "\r\n\r\n[AutoClose]\r\nExWnd,\"Example, main\",Example,2\r\n,*Viewer,\" lead\",0\r\n"
        "\r\n\r\n[Associations]\r\n.exd~!~Example.Doc~!~open\r\n"
        "\r\n\r\n[Firewall]\r\n8080;Example server;3;0\r\n"
        "\r\n\r\n[INF]\r\nC:\\Windows\\INF\\oem3.inf\r\n"
        "\r\n\r\n[MSI]\r\n\"C:\\P\\redist.msi\",2\r\n"
        "\r\n\r\n[Registry]\r\n\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\excpl\r\n"
        "\r\n\r\n[Registry2]\r\n\\HKLM\\Software\\Example\r\n\\HKLM\\Software\\Example,Path,1,C:\\P,1,1\r\n"
        "\r\n\r\n[ConditionalDelete]\r\nC:\\P\\*.tmp,0,,8\r\n\"C:\\P\\a,b.dat\",1,2024-01-01,12\r\n";
    EXPECT_EQ(Std(BuildUninstallDataText(r)), expected);

    MemoryStream stream;
    ASSERT_TRUE(WriteUninstallData(r, stream));
    EXPECT_EQ(Std(stream.Text()), expected);

    // Only deletions for uninstallation: none left means no section.
    r.conditionalDeletes.RemoveAt(2);
    r.conditionalDeletes.RemoveAt(0);
    EXPECT_EQ(Std(BuildUninstallDataText(r)).find("[ConditionalDelete]"), std::string::npos);
    EXPECT_EQ(UninstallDataPath("C:\\Program Files\\Example", "uninstall"),
              "C:\\Program Files\\Example\\uninstall\\Uninstall.DAT");
}

// A hand-made file, read section by section.
TEST(UninstallDataReaderTest, HandMadeFixture) {
    const std::string file =
        "C:\\Prog\\app.exe\r\n"
        "~C:\\Prog\\Data\r\n"
        "   C:\\Prog\\spaced.txt  \t\r\n"
        "\r\n"
        "[Strings]\r\n"
        "~10\r\n"
        "Some files could not be removed:\r\n"
        "\r\n"
        "%s   \r\n"
        "\r\n"
        "~53\n"                         // LF line ends from here
        "  Remove <product>?\n"         // leading blanks of a text are kept
        "~999\r\n"
        "Example Product\r\n"
        "\r\n"
        "[AutoClose]\r\n"
        "ExWnd,\"Example, main window\",Example App,2\r\n"
        "  \"\" , *Viewer ,Viewer,1\r\n"
        "\r\n"
        "[Associations]\r\n"
        ".exd~!~Example.Document~!~open\r\n"
        "[Firewall]\r"                  // lone CR line ends
        "8080;Example;3;0\r"
        "[INF]\n\r"                     // LF CR
        "C:\\Windows\\INF\\oem7.inf\n\r"
        "[MSI]\r\n"
        "\"C:\\Prog\\redist.msi\",2\r\n"
        "[Registry]\r\n"
        "\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\excpl\r\n"
        "[Registry2]\r\n"
        "  \\HKLM\\Software\\Example  \r\n"
        "\\HKLM\\Software\\Example,Path,1,\"C:\\Prog\",1,1\r\n"
        "[ConditionalDelete]\r\n"
        "C:\\Prog\\*.tmp,0,,8\r\n"
        "\"C:\\Prog\\a,b.dat\",4,1000,300";  // no final line break; 300 stored as a byte

    UninstallDataReport report;
    LoadedUninstallData d = Read(file, &report);

    ASSERT_EQ(d.removalList.Count(), 4);
    EXPECT_EQ(Std(d.removalList[0]), "C:\\Prog\\app.exe");
    EXPECT_EQ(Std(d.removalList[1]), "~C:\\Prog\\Data");
    EXPECT_EQ(Std(d.removalList[2]), "C:\\Prog\\spaced.txt");
    EXPECT_EQ(Std(d.removalList[3]), "");

    EXPECT_EQ(Std(d.Message(10)), "Some files could not be removed:\r\n\r\n%s");
    EXPECT_EQ(Std(d.Message(53)), "  Remove <product>?");
    EXPECT_EQ(Std(d.Message(15)), "");
    EXPECT_EQ(Std(d.Message(5000)), "");
    EXPECT_EQ(Std(d.headerText), "Example Product");

    ASSERT_EQ(d.autoClose.Count(), 2);
    EXPECT_EQ(Std(d.autoClose[0].windowTitle), "Example, main window");
    EXPECT_EQ(d.autoClose[0].action, 2);
    EXPECT_EQ(d.autoClose[0].phaseMask, 4);
    EXPECT_EQ(Std(d.autoClose[1].windowClass), "");
    EXPECT_EQ(Std(d.autoClose[1].windowTitle), "*Viewer");
    EXPECT_EQ(d.autoClose[1].action, 1);
    EXPECT_EQ(d.autoClose[1].phaseMask, 2);

    ASSERT_EQ(d.associations.Count(), 1);
    EXPECT_EQ(Std(d.associations[0].extension), ".exd");
    EXPECT_EQ(Std(d.associations[0].fileType), "Example.Document");
    EXPECT_EQ(Std(d.associations[0].verb), "open");

    ASSERT_EQ(d.firewall.Count(), 1);
    EXPECT_EQ(Std(d.firewall[0]), "8080;Example;3;0");
    ASSERT_EQ(d.drivers.Count(), 1);
    EXPECT_EQ(Std(d.drivers[0]), "C:\\Windows\\INF\\oem7.inf");
    ASSERT_EQ(d.packages.Count(), 1);
    EXPECT_EQ(Std(d.packages[0]), "\"C:\\Prog\\redist.msi\",2");
    ASSERT_EQ(d.registryValues.Count(), 1);
    EXPECT_EQ(Std(d.registryEntries),
              "\\HKLM\\Software\\Example\r\n\\HKLM\\Software\\Example,Path,1,\"C:\\Prog\",1,1\r\n");

    ASSERT_EQ(d.conditionalDeletes.Count(), 2);
    EXPECT_EQ(Std(d.conditionalDeletes[0].pattern), "C:\\Prog\\*.tmp");
    EXPECT_EQ(d.conditionalDeletes[0].flags, 8);
    EXPECT_EQ(Std(d.conditionalDeletes[1].pattern), "C:\\Prog\\a,b.dat");
    EXPECT_EQ(d.conditionalDeletes[1].kind, 4);
    EXPECT_EQ(Std(d.conditionalDeletes[1].value), "1000");
    EXPECT_EQ(d.conditionalDeletes[1].flags, 300 & 0xFF);

    // The fixture carries three of the texts and no final line break: readable, but not what the writer makes.
    EXPECT_TRUE(report.stringsSection);
    EXPECT_FALSE(report.finalLineBreak);
    EXPECT_EQ(report.missingMessages.Count(), kUninstallMessageCount - 2);
    EXPECT_TRUE(report.problems.IsEmpty());
    EXPECT_FALSE(report.IsComplete());
}

UninstallRecords FullRecords() {
    UninstallRecords r;
    r.removal.Record("C:\\Program Files\\Example\\app.exe", RemovalKind::File);
    r.removal.Record("C:\\Program Files\\Example\\doc\\read me.txt", RemovalKind::File);
    r.removal.Record("C:\\Program Files\\Example\\doc", RemovalKind::Folder);
    r.removal.Record("|C:\\Program Files\\Example\\\xc3\xa9t\xc3\xa9.txt", RemovalKind::File);
    for (int i = 0; i < kUninstallMessageCount; ++i) {
        int n = kUninstallMessageNumbers[i];
        r.SetMessage(n, String::Format("Message %d for <product>", n));
    }
    r.SetMessage(10, "The following errors occurred:\r\n\r\n%s\r\nSee [Registry] or ~ later.");
    r.SetMessage(53, "Line one\r\n[Strings]\r\n\tindented line");  // "[Strings]" inside a text is text
    r.headerText = "Example Product 2.1";
    r.autoClose.Append(AutoCloseEntry{"ExampleWindowClass", "Example, the main window", "Example", 0, 3});
    r.autoClose.Append(AutoCloseEntry{"", "*\"Quoted\" viewer", "Viewer; tools", 1, 2});
    r.autoClose.Append(AutoCloseEntry{"Tray|Class", "", " Tray ", 2, 6});
    r.RecordAssociation(".exd", "Example.Document", "open");
    r.RecordAssociation(".exs", "Example.Settings", "edit");
    r.RecordAssociation(".txt", "txtfile", "exedit", true);
    r.RecordFirewall("8080;Example server;3;0");
    r.RecordFirewall("%INSTALLDIR%\\app.exe;Example;1;");
    r.RecordDriver("C:\\Windows\\INF\\oem12.inf");
    r.RecordPackage("C:\\Program Files\\Example\\redist.msi", 3);
    r.RecordPackage("|C:\\Pro\xc3\xa9\\b.msi", 2);
    r.RecordRegistryValue("\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls", "excpl");
    r.registryEntries =
        "\\HKLM\\Software\\Example\r\n"
        "\\HKLM\\Software\\Example,InstallDir,1,\"C:\\Program Files\\Example\",1,1\r\n"
        "\\HKAU\\Software\\Example,Window,4,100,1,0\r\n";
    r.conditionalDeletes.Append(FileDeletion{"C:\\Program Files\\Example\\*.tmp", 0, "", 8});
    r.conditionalDeletes.Append(FileDeletion{"C:\\Program Files\\Example\\cache, old.db", 5, "1,048,576", 10});
    r.conditionalDeletes.Append(FileDeletion{"C:\\x.log", 1, "2020-01-01", 4});  // installing only
    return r;
}

TEST(UninstallDataRoundTripTest, FullyPopulatedRecords) {
    UninstallRecords r = FullRecords();
    const String text = BuildUninstallDataText(r);
    UninstallDataReport report;
    LoadedUninstallData d;
    ReadUninstallData(text, d, &report);
    EXPECT_TRUE(report.IsComplete()) << Std(DescribeUninstallDataReport(report));

    // The two empty lines before each header belong to the section above it.
    const std::string expected =
        "R C:\\Program Files\\Example\\app.exe\n"
        "R C:\\Program Files\\Example\\doc\\read me.txt\n"
        "R ~C:\\Program Files\\Example\\doc\n"
        "R |C:\\Program Files\\Example\\\xc3\xa9t\xc3\xa9.txt\n"
        "R \nR \n";
    std::string dump = Dump(d);
    ASSERT_EQ(dump.substr(0, expected.size()), expected);

    for (int n : kUninstallMessageNumbers) EXPECT_EQ(Std(d.Message(n)), Std(r.messages[n])) << n;
    EXPECT_EQ(Std(d.Message(11)), "");  // nothing but the fixed list is written
    EXPECT_EQ(Std(d.headerText), "Example Product 2.1");

    ASSERT_EQ(d.autoClose.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Std(d.autoClose[i].windowClass), Std(r.autoClose[i].windowClass));
        EXPECT_EQ(Std(d.autoClose[i].windowTitle), Std(r.autoClose[i].windowTitle));
        EXPECT_EQ(Std(d.autoClose[i].applicationName), Std(r.autoClose[i].applicationName));
        EXPECT_EQ(d.autoClose[i].action, r.autoClose[i].action);
    }
    EXPECT_EQ(d.autoClose[0].phaseMask, 2);
    EXPECT_EQ(d.autoClose[2].phaseMask, 4);

    EXPECT_NE(dump.find("S .exd|Example.Document|open\nS .exs|Example.Settings|edit\nS .txt|owned:txtfile|exedit\n"
                        "F 8080;Example server;3;0\n"
                        "F %INSTALLDIR%\\app.exe;Example;1;\nF \nF \nI C:\\Windows\\INF\\oem12.inf\nI \nI \n"
                        "P \"C:\\Program Files\\Example\\redist.msi\",3\nP \"|C:\\Pro\xc3\xa9\\b.msi\",2\nP \nP \n"
                        "V \\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\excpl\nV \nV \n"),
              std::string::npos)
        << dump;
    EXPECT_EQ(Std(d.registryEntries), Std(r.registryEntries) + "\r\n\r\n");

    ASSERT_EQ(d.conditionalDeletes.Count(), 2);
    EXPECT_EQ(Std(d.conditionalDeletes[1].pattern), "C:\\Program Files\\Example\\cache, old.db");
    EXPECT_EQ(d.conditionalDeletes[1].kind, 5);
    EXPECT_EQ(Std(d.conditionalDeletes[1].value), "1,048,576");
    EXPECT_EQ(d.conditionalDeletes[1].flags, 10);

    // The uninstaller's rewrite: the loaded texts and lists, the files and packages that failed, nothing else.
    UninstallRecords again = UninstallRecords::ForRewrite(d);
    again.removal.Record("C:\\Program Files\\Example\\app.exe", RemovalKind::File);
    again.RecordPackageLine(d.packages[1]);
    LoadedUninstallData d2;
    UninstallDataReport report2;
    ReadUninstallData(BuildUninstallDataText(again), d2, &report2);
    EXPECT_TRUE(report2.IsComplete());
    // Texts and application-closing entries come back unchanged; the registry block carries the empty line
    // pair that stood before [ConditionalDelete] (its reader skips empty records).
    const std::string textsAndAutoClose = dump.substr(dump.find("M10 "), dump.find("S ") - dump.find("M10 "));
    EXPECT_EQ(Dump(d2), "R C:\\Program Files\\Example\\app.exe\nR \nR \n" + textsAndAutoClose +
                            "P \"|C:\\Pro\xc3\xa9\\b.msi\",2\nP \nP \n" + "E " + Visible(d.registryEntries) +
                            "\\r\\n\\r\\n\n" + dump.substr(dump.find("C ")));
}

// Reading rules, one case per row: the file and the reader's result as a dump, plus the left-out lines.
TEST(UninstallDataReaderTest, ParsingRules) {
    struct Case {
        const char* name;
        std::string file;
        std::string dump;
        std::string faults;
    } cases[] = {
        {"header letter case matters", "[strings]\r\n~10\r\nx\r\n", "R [strings]\nR ~10\nR x\n", ""},
        {"header with blanks around is a header", "a.txt\r\n  [Strings]\t\r\n~10\r\nx\r\n", "R a.txt\nM10 x\n", ""},
        {"no final line break", "C:\\a.exe\r\nC:\\b.exe", "R C:\\a.exe\nR C:\\b.exe\n", ""},
        {"line ends of every kind", "C:\\a\rC:\\b\nC:\\c\n\rC:\\d\r\nC:\\e", "R C:\\a\nR C:\\b\nR C:\\c\nR C:\\d\nR C:\\e\n",
         ""},
        {"two breaks of the same kind are two lines", "C:\\a\n\nC:\\b\r\rC:\\c", "R C:\\a\nR \nR C:\\b\nR \nR C:\\c\n", ""},
        {"unknown header is a line of its section", "[Firewall]\r\n[Other]\r\n1;a;1;0\r\n", "F [Other]\nF 1;a;1;0\n", ""},
        {"entry text ends at a header prefix", "[Strings]\r\n~10\r\nText\r\n[Registry]\r\n\\HKLM\\X\\v\r\n",
         "M10 Text\nV \\HKLM\\X\\v\n", ""},
        {"header prefix with more text ends the entry and is a stray line",
         "[Strings]\r\n~10\r\nText\r\n[MSI] is here\r\nlost\r\n", "M10 Text\n", "4:stray 5:stray "},
        {"[Strings] inside a text is text", "[Strings]\r\n~10\r\na\r\n[Strings]\r\nb\r\n", "M10 a\\r\\n[Strings]\\r\\nb\n", ""},
        {"indented header inside a text is text", "[Strings]\r\n~10\r\na\r\n [MSI]\r\n", "M10 a\\r\\n [MSI]\n", ""},
        {"a ~ line ends the text", "[Strings]\r\n~10\r\na\r\n~ note\r\nb\r\n", "M10 a\n", "4:stray 5:stray "},
        {"entry numbers out of range start nothing",
         "[Strings]\r\n~0\r\nzero\r\n~1001\r\nbig\r\n~\r\n~x\r\n~4294967306\r\nwrap\r\n~-10\r\n~1000\r\nlast\r\n",
         "M1000 last\n", "2:stray 3:stray 4:stray 5:stray 6:stray 7:stray 8:stray 9:stray 10:stray "},
        {"blank lines outside entries are not reported", "[Strings]\r\n\r\n  \r\n~1\r\nx\r\n", "M1 x\n", ""},
        {"entry 999 is the header text, number forms", "[Strings]\r\n~ 999 trailing\r\nHead\r\n~+15\r\nOK\r\n",
         "M15 OK\nH Head\n", ""},
        {"text kept untrimmed but for its end", "[Strings]\r\n~10\r\n\r\n  a\t\r\n\tb \r\n \t\r\n\r\n",
         "M10 \\r\\n  a\t\\r\\n\tb\n", ""},
        {"text keeps its own line ends", "[Strings]\r\n~10\na\rb\n\rc\r\n", "M10 a\\rb\\n\\rc\n", ""},
        {"entry at the end of the file", "[Strings]\r\n~10", "", ""},
        {"later entry wins", "[Strings]\r\n~10\r\nold\r\n~10\r\nnew\r\n", "M10 new\n", ""},
        {"association parts", "[Associations]\r\n.a~!~T~!~open\r\n.b~!~T~!~open~!~x\r\n.c~!~~!~open\r\n~!~T~!~v\r\n"
                              ".d~!~T~!~\r\n.e~!~T\r\nplain\r\n.f~!~!T~!~open\r\n.g~!~!~!~open\r\n",
         "S .a|T|open\nS .b|T|open~!~x\nS .f|owned:T|open\n", "4:assoc 5:assoc 6:assoc 7:assoc 8:assoc 10:assoc "},
        {"blank record lines are dropped silently", "[Associations]\r\n\r\n[AutoClose]\r\n \r\n[ConditionalDelete]\r\n\t\r\n", "", ""},
        {"autoclose field counts and actions",
         "[AutoClose]\r\nA,B,C,2\r\nA,B,C\r\nA,B,C,1,x\r\nA,\"B,C\",D,1\r\nA,B,C,\r\n\"A\"\"q\",B,C,x\r\nA,B,C,7\r\n",
         "A A|B|C|2|4\nA A|B,C|D|1|2\nA A|B|C|0|2\nA A\"q|B|C|0|2\nA A|B|C|7|2\n", "3:autoclose 4:autoclose "},
        {"autoclose title with a line break cannot be read back",
         "[AutoClose]\r\nW,\"two\r\nlines\",App,0\r\n", "", "2:autoclose 3:autoclose "},
        {"conditional delete fields", "[ConditionalDelete]\r\np,1,v,8\r\np,1,v\r\n\" q \",260,\"a,b\",-1\r\n",
         "C p|1|v|8\nC  q |4|a,b|255\n", "3:conddel "},
        {"registry block lines trimmed", "[Registry2]\r\n  a,b  \r\n\r\nc\r\n", "E a,b\\r\\n\\r\\nc\\r\\n\n", ""},
        {"plain sections keep empty lines", "[INF]\r\n\r\nx.inf\r\n[MSI]\r\n \r\n[Registry]\r\nk\\v\r\n",
         "I \nI x.inf\nP \nV k\\v\n", ""},
    };
    for (const Case& c : cases) {
        UninstallDataReport report;
        LoadedUninstallData d = Read(c.file, &report);
        EXPECT_EQ(Dump(d), c.dump) << c.name;
        EXPECT_EQ(Faults(report), c.faults) << c.name;
    }
}

// Damaged files: the reader never stops, keeps what it can, and says what was wrong.
TEST(UninstallDataReaderTest, MalformedFiles) {
    const std::string big(4 << 20, 'x');
    std::string manyFields;
    for (int i = 0; i < 200000; ++i) manyFields += "f,";
    std::string bigText;
    for (int i = 0; i < 20000; ++i) bigText += "a line of a long message text\r\n";
    bigText.pop_back();
    bigText.pop_back();

    struct Case {
        const char* name;
        std::string file;
        std::string dump;     // empty: not compared
        std::string faults;
        bool strings;
        bool finalBreak;
        int missing;
    } cases[] = {
        {"empty file", "", "", "", false, false, 26},
        {"only blank lines", "\r\n\r\n", "R \nR \n", "", false, true, 26},
        {"no headers at all: the removal list survives", "C:\\a.exe\r\n~C:\\d\r\n", "R C:\\a.exe\nR ~C:\\d\n", "",
         false, true, 26},
        {"cut inside [Strings]", "C:\\a.exe\r\n\r\n\r\n[Strings]\r\n~10\r\nErr\r\n~15\r\nCapt", "R C:\\a.exe\nR \nR \nM10 Err\nM15 Capt\n",
         "", true, false, 24},
        {"sections without [Strings]", "C:\\a.exe\r\n[MSI]\r\n\"x.msi\",2\r\n", "R C:\\a.exe\nP \"x.msi\",2\n", "", false, true,
         26},
        {"zero bytes in lines", Bytes("C:\\a.exe\r\nC:\\b.exe\0.bak\r\n[Strings]\r\n~10\r\nok\r\nbad\0\r\nend\r\n"),
         "R C:\\a.exe\nM10 ok\\r\\nend\n", "2:nul 6:nul ", true, true, 25},
        {"zero byte in a header line", Bytes("[Strings]\0\r\n~10\r\n"), "R ~10\n", "1:nul ", false, true, 26},
        {"binary junk", Bytes("\x7f" "ELF\x02\x01\x01\0\0\0\r\x9c\xff\n~[\x01\x02"), "", "1:nul ", false, false,
         26},
        {"huge removal line", big + "\r\n[Strings]\r\n", "", "", true, true, 26},
        {"huge autoclose record", "[AutoClose]\r\n" + manyFields + "\r\n", "", "2:autoclose ", false, true, 26},
        {"huge message text", "[Strings]\r\n~999\r\n" + bigText + "\r\n", "H " + Visible(Str(bigText)) + "\n", "",
         true, true, 25},
    };
    for (const Case& c : cases) {
        UninstallDataReport report;
        LoadedUninstallData d = Read(c.file, &report);
        if (!c.dump.empty()) {
            EXPECT_EQ(Dump(d), c.dump) << c.name;
        }
        EXPECT_EQ(Faults(report), c.faults) << c.name;
        EXPECT_EQ(report.stringsSection, c.strings) << c.name;
        EXPECT_EQ(report.finalLineBreak, c.finalBreak) << c.name;
        EXPECT_EQ(report.missingMessages.Count(), c.missing) << c.name;
        EXPECT_FALSE(report.IsComplete()) << c.name;
        EXPECT_FALSE(DescribeUninstallDataReport(report).IsEmpty()) << c.name;
    }
    LoadedUninstallData d = Read(big + "\r\n");
    ASSERT_EQ(d.removalList.Count(), 1);
    EXPECT_EQ(d.removalList[0].Length(), static_cast<int>(big.size()));

    // A null buffer is an empty file.
    LoadedUninstallData none;
    UninstallDataReport report;
    ReadUninstallData(nullptr, 10, none, &report);
    EXPECT_EQ(report.lineCount, 0);
    EXPECT_EQ(Std(DescribeUninstallDataReport(report)), "Uninstall.DAT is empty\r\n");
}

// A file cut at any byte keeps every whole line before the cut, and is never taken for a complete one
// unless the cut falls after a line break at the end of a record.
TEST(UninstallDataReaderTest, TruncatedAtEveryByte) {
    const std::string full = Std(BuildUninstallDataText(FullRecords()));
    const LoadedUninstallData whole = Read(full);
    const std::string wholeDump = Dump(whole);
    // Up to the line that starts entry 999 (the last thing the writer always writes), a cut loses something
    // the report notices. A cut after it can look whole: the format carries no end mark.
    const size_t stringsEnd = full.find("~999\r\n") + 4;
    for (size_t cut = 0; cut < full.size(); ++cut) {
        UninstallDataReport report;
        LoadedUninstallData d = Read(full.substr(0, cut), &report);
        // The last line read may be the cut one (a part of a line or of the next header).
        ASSERT_LE(d.removalList.Count(), whole.removalList.Count() + 1) << cut;
        for (int i = 0; i + 1 < d.removalList.Count(); ++i)
            ASSERT_TRUE(d.removalList[i] == whole.removalList[i]) << cut;
        if (cut <= stringsEnd) {
            ASSERT_FALSE(report.IsComplete()) << cut;
        }
        const char last = cut > 0 ? full[cut - 1] : 0;
        if (last != '\r' && last != '\n') {
            ASSERT_FALSE(report.IsComplete()) << cut;
        }
    }
}

TEST(UninstallDataReaderTest, ReportText) {
    UninstallDataReport report;
    Read(EmptyStrings("H") + "\r\n\r\n[AutoClose]\r\nA,B\r\n\r\n[Associations]\r\nx\ty\x01\r\n", &report);
    EXPECT_EQ(Std(DescribeUninstallDataReport(report)),
              "Uninstall.DAT line 59: [AutoClose] record without four fields: A,B\r\n"
              "Uninstall.DAT line 62: [Associations] line without three parts: x?y?\r\n");
    Read(EmptyStrings("H"), &report);
    EXPECT_TRUE(report.IsComplete());
    EXPECT_EQ(Std(DescribeUninstallDataReport(report)), "");
}

}  // namespace
