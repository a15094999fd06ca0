/*
 * Composes batch files as text and derives the settings and log texts that go with a run, without
 * running anything. PlanInstallBatch picks the script, name and options for one moment;
 * BuildBatchText joins a script to the variables from BuildBatchPrologue and gives the result
 * uniform line ends. BuildBatchPrologue and BatchText share the environment list: both append to
 * it what cannot be written into the file, so the interpreter must be started with that list's
 * variables for their names to resolve.
 */
#include "operations/batch_rules.h"

#include "core/path_rules.h"

namespace {

constexpr const char* kBlanks = " \t";

// Both routes use the same variable name, so a script's %InstallDir% resolves whether the value
// came by a SET line or through the environment. An empty value is written too: "SET X=" removes a
// variable X that was inherited.
void AppendSet(String& text, const char* name, const String& value, Array<BatchVariable>& environment) {
    if (IsUtf8PathForm(value)) {
        environment.Append(BatchVariable{name, value});
        return;
    }
    text.Append("SET ").Append(name).Append('=').Append(value).Append("\r\n");
}

bool EndsWithLineBreak(const String& text) {
    int n = text.Length();
    return n >= 2 && text.CharAt(n - 2) == '\r' && text.CharAt(n - 1) == '\n';
}

}  // namespace

String BatchText(const String& text, Array<BatchVariable>& environment) {
    if (!IsUtf8PathForm(text)) return text;
    String name = "BrackwaterText";
    // The count covers the prologue's entries too, so a name stays unique while the list only
    // grows: with two variables already in it, the next is BrackwaterText3.
    name.AppendDecimal(environment.Count() + 1);
    environment.Append(BatchVariable{name, text});
    return String("%").Append(name).Append('%');
}

String BuildBatchPrologue(const BatchPrologueValues& v, Array<BatchVariable>& environment) {
    String text = "@echo off\r\n";
    if (!v.InstallDir.IsEmpty()) {
        AppendSet(text, "InstallDir", v.InstallDir, environment);
        AppendSet(text, "InstallDrive", v.InstallDrive, environment);
    }
    AppendSet(text, "Bits", v.Bits, environment);
    AppendSet(text, "UninstallDir", v.UninstallDir, environment);
    AppendSet(text, "SharedDir", v.SharedDir, environment);
    AppendSet(text, "InstallerFilepath", v.InstallerFilepath, environment);
    AppendSet(text, "InstallerDir", v.InstallerDir, environment);
    AppendSet(text, "InstallerFilename", v.InstallerFilename, environment);
    AppendSet(text, "InstallerDrive", v.InstallerDrive, environment);
    AppendSet(text, "SystemDir", v.SystemDir, environment);
    AppendSet(text, "DeviceDir", v.DeviceDir, environment);
    AppendSet(text, "MediaDir", v.MediaDir, environment);
    AppendSet(text, "FavoritesDir", v.FavoritesDir, environment);
    AppendSet(text, "FavoritesAllDir", v.FavoritesAllDir, environment);
    AppendSet(text, "FontDir", v.FontDir, environment);
    AppendSet(text, "DesktopDir", v.DesktopDir, environment);
    AppendSet(text, "DesktopAllDir", v.DesktopAllDir, environment);
    AppendSet(text, "DocumentDir", v.DocumentDir, environment);
    AppendSet(text, "DocumentAllDir", v.DocumentAllDir, environment);
    AppendSet(text, "ProductName", v.ProductName, environment);
    AppendSet(text, "ProgramsDir", v.ProgramsDir, environment);
    AppendSet(text, "StartMenuDir", v.StartMenuDir, environment);
    AppendSet(text, "StartMenuAllDir", v.StartMenuAllDir, environment);
    AppendSet(text, "SMProgramsDir", v.SMProgramsDir, environment);
    AppendSet(text, "SMProgramsAllDir", v.SMProgramsAllDir, environment);
    AppendSet(text, "StartupDir", v.StartupDir, environment);
    AppendSet(text, "StartupAllDir", v.StartupAllDir, environment);
    AppendSet(text, "BootDrive", v.BootDrive, environment);
    AppendSet(text, "CommonDir", v.CommonDir, environment);
    AppendSet(text, "Inetpub", v.Inetpub, environment);
    AppendSet(text, "AppDataDir", v.AppDataDir, environment);
    AppendSet(text, "AppDataAllDir", v.AppDataAllDir, environment);
    AppendSet(text, "Version", v.Version, environment);
    AppendSet(text, "OldVersion", v.OldVersion, environment);
    return text;
}

String AppendBatchAddition(const String& script, const String& addition) {
    if (addition.IsEmpty()) return script;
    String text = script;
    // An empty script has no final break either, so the result then starts with an empty line
    // before the addition.
    if (!EndsWithLineBreak(text)) text.Append("\r\n");
    text.Append(addition);
    return text;
}

bool IsPauseLine(const String& line) {
    String word = line;
    word.Trim(kBlanks);
    // One "@" is dropped, and the blanks after it need the second trim: " @ pause " becomes "@
    // pause", then "pause". "@@pause" and "pause >nul" are not the bare word and do not count.
    if (word.FirstChar() == '@') word.DropLeft(1);
    word.Trim(kBlanks);
    return word.EqualsNoCase("PAUSE");
}

String RemovePauseLines(const String& script) {
    String out;
    int start = 0;
    int length = script.Length();
    while (start < length) {
        // The line and its break (a CR LF or LF CR pair counts as one break).
        int next = script.LineEnd(start, LineEndOrLength);
        // Ends before the break, where `next` ends after it: in "pause\r\ndir" the first line has
        // lineEnd 5 and next 7, so "pause" is tested alone but dropped with its break. For "dir",
        // which has no break, both are the length, 10, and the loop ends.
        int lineEnd = script.LineEnd(start, LineEndAtBreak | LineEndOrLength);
        if (!IsPauseLine(script.Substring(start, lineEnd - start)))
            out.Append(script.Text() + start, next - start);
        start = next;
    }
    return out;
}

String BuildBatchText(const String& prologue, const String& script, bool removePause) {
    String text = prologue;
    // Nothing is put between the two texts, so the prologue must end with a line break, as
    // BuildBatchPrologue's does; otherwise the script's first line would become part of the last
    // SET line.
    text.Append(removePause ? RemovePauseLines(script) : script);
    text.NormalizeLineBreaks();
    if (!EndsWithLineBreak(text)) text.Append("\r\n");
    return text;
}

String BatchCommandLine(const String& interpreter, const String& batchPath, const String& outputPath) {
    // Only the interpreter is quoted. The batch and capture paths go in bare, so the caller has to
    // pass short paths without blanks.
    return ConcatenateInPathForm({"\"", interpreter.IsEmpty() ? String("cmd.exe") : interpreter,
                                  String::Format("\" /e:%d /c ", kBatchEnvironmentSize), batchPath,
                                  outputPath.IsEmpty() ? String() : String(" > "), outputPath});
}

String BatchOutputParagraph(const String& name, const String& output) {
    String text = output;
    text.Trim(" \r\n\t");
    if (text.IsEmpty()) return text;
    String paragraph = "\r\nRunning ";
    paragraph.Append(name).Append("...\r\n").Append(text).Append("\r\n\r\n");
    return paragraph;
}

InstallBatchPlan PlanInstallBatch(InstallBatch batch, const InstallationData& data, const CommandLine& commandLine) {
    InstallBatchPlan plan;
    int hideFlag = 0;
    // -1 means that the batch has no such option; the tests below check for it before they ask
    // HasFlag.
    int logOption = -1;
    int mustSucceedOption = -1;
    const char* name = "Installation Exit Batch";
    switch (batch) {
        case InstallBatch::PreInstall:
            plan.script = AppendBatchAddition(data.PreInstallBatch, commandLine.ExtraPreBatch);
            hideFlag = ProductFlag::HidePreInstallBatch;
            logOption = InstallOption::LogPreInstallBatch;
            mustSucceedOption = InstallOption::PreInstallBatchMustSucceed;
            name = "Pre-Installation Batch";
            break;
        case InstallBatch::Upgrade:
            plan.script = data.UpgradeBatch;
            hideFlag = ProductFlag::HideUpgradeBatch;
            logOption = InstallOption::LogUpgradeBatch;
            mustSucceedOption = InstallOption::UpgradeBatchMustSucceed;
            name = "Upgrade Batch";
            break;
        case InstallBatch::Reinstall:
            plan.script = data.ReinstallBatch;
            hideFlag = ProductFlag::HideReinstallBatch;
            logOption = InstallOption::LogReinstallBatch;
            mustSucceedOption = InstallOption::ReinstallBatchMustSucceed;
            name = "Reinstall Batch";
            break;
        case InstallBatch::PostInstall:
            plan.script = AppendBatchAddition(data.PostInstallBatch, commandLine.ExtraPostBatch);
            hideFlag = ProductFlag::HidePostInstallBatch;
            logOption = InstallOption::LogPostInstallBatch;
            mustSucceedOption = InstallOption::PostInstallBatchMustSucceed;
            name = "Post-Installation Batch";
            break;
        // Leaves both options at -1 and the name at its default, so logName stays empty and
        // mustSucceed false whatever the product's options say.
        case InstallBatch::InstallExit:
            plan.script = AppendBatchAddition(data.InstallExitBatch, commandLine.ExtraExitBatch);
            hideFlag = ProductFlag::HideExitBatch;
            break;
    }
    plan.hidden = data.Has(hideFlag);
    if (logOption >= 0 && HasFlag(data.InstallOptions, logOption)) plan.logName = name;
    plan.name = name;
    plan.mustSucceed = mustSucceedOption >= 0 && HasFlag(data.InstallOptions, mustSucceedOption);
    return plan;
}

String BatchExitLine(const String& name, uint32_t exitCode) {
    // The cast gives %d a signed value: 0xC0000005, the code of an access violation, shows as
    // -1073741819.
    return String::Format("%s exit code: %d\r\n", name, static_cast<int32_t>(exitCode));
}

String BatchFailureParagraph(const String& name, bool started, uint32_t exitCode) {
    if (!started) return String::Format("%s could not be started.\r\n\r\n", name);
    return String::Format("%s failed with exit code %d.\r\n\r\n", name, static_cast<int32_t>(exitCode));
}

bool ShouldRunReinstallBatch(bool reinstallation, bool sameVersion, const InstallationData& data) {
    // A reinstallation over a different version runs the batch only when the option is off; with
    // equal versions the option makes no difference.
    return reinstallation &&
           (sameVersion || !HasFlag(data.InstallOptions, InstallOption::ReinstallBatchSameVersionOnly));
}
