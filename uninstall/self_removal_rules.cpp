/*
 * Decides which program file the uninstaller may delete after it has ended, and writes the batch
 * text that does so. SelfRemovalProgram picks the file, and its result, which may be empty, goes
 * into SelfRemovalBatchText. The text and the variables added to `environment` belong together:
 * the batch needs those variables set when it starts.
 */
#include "uninstall/self_removal_rules.h"

#include "core/launch_rules.h"
#include "core/path_rules.h"

namespace {

bool InFolder(const String& path, const String& folder) {
    String parent = ParentFolder(path), wanted = folder;
    while (parent.LastChar() == '\\') parent.DropRight(1);
    while (wanted.LastChar() == '\\') wanted.DropRight(1);
    return !wanted.IsEmpty() && parent.EqualsNoCase(wanted);
}

}  // namespace

String SelfRemovalProgram(const String& uninstallCommand, const String& runningProgram,
                          const String& uninstallDataFolder) {
    String installed = FirstWordOfCommandLine(uninstallCommand);
    if (installed.Length() >= 2 && installed.CharAt(0) == '"' && installed.LastChar() == '"')
        installed = installed.Substring(1, installed.Length() - 2);
    if (!installed.IsEmpty() && InFolder(installed, uninstallDataFolder)) return installed;
    if (InFolder(runningProgram, uninstallDataFolder)) return runningProgram;
    return String();
}

String SelfRemovalBatchText(const String& programPath, const String& installDir, const String& uninstallSubdir,
                            const String& batchPath, const Array<String>& foldersAbove,
                            Array<BatchVariable>& environment) {
    auto name = [&environment](const String& path) { return BatchText(path, environment); };
    String text;
    if (!programPath.IsEmpty()) {
        const String program = name(programPath);
        text.AppendFormat(":Repeat\r\ndel \"%s\"\r\nif exist \"%s\" goto Repeat\r\n", program, program);
    }
    text.Append("CHOICE /T 3 /D Y\r\n");
    String level = uninstallSubdir;
    for (int lines = 0; !level.IsEmpty() && lines < kSelfRemovalMaxLevels; ++lines) {
        // For "A\B" inside "C:\App" the passes write rd "C:\App\A\B", then rd "C:\App\A"; after
        // that no backslash is left and the loop ends.
        text.AppendFormat("rd \"%s\"\r\n", name(JoinPath(installDir, level)));
        if (level.LastChar() == '\\') level.DropRight(1);
        const int cut = level.FindLastChar('\\');
        if (cut < 0) break;
        level = level.Left(cut);
    }
    text.AppendFormat("rd \"%s\"\r\n", name(installDir));
    for (const String& folder : foldersAbove) text.AppendFormat("rd \"%s\"\r\n", name(folder));
    // Last, since the command interpreter reads a batch from its file as it goes and would lose
    // the lines after this one.
    text.AppendFormat("del \"%s\"\r\n", name(batchPath));
    return text;
}
