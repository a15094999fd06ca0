/*
 * Runs the product's batch scripts and reports how they ended. RunInstallBatch obtains a plan for
 * one installation moment from State and hands its script to RunBatch, which puts a variable
 * prologue in front, writes the text to a file in the installation folder, starts the interpreter
 * on it and waits. The exit code then travels back up, is logged, and becomes a failure paragraph
 * if the plan demands success. RunPreInstallBatches chains up to three such runs and stops at the
 * first failure.
 */
#include "operations/win/batch.h"

#include "core/win/win32.h"

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/disk_file.h"
#include "core/win/launcher.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "services/folder_variable_rules.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/message_boxes.h"
#include "services/state.h"

namespace {

// Gathered anew for each script that RunBatch writes, so a later batch gets the folder variables
// as they stand at that moment.
BatchPrologueValues PrologueValues(const String& installDir) {
    auto now = [](FolderVariable variable) { return FolderVariableValueNow(variable); };
    BatchPrologueValues v;
    v.InstallDir = installDir;
    v.InstallDrive = PathDriveWithColon(installDir);
    v.Bits = now(FolderVariable::Bits);
    // The uninstall data folder of the folder that the batch runs in (the uninstaller passes the folder of the
    // Uninstall key, which the folder variables may not hold).
    v.UninstallDir = installDir.IsEmpty() ? now(FolderVariable::UninstallDir)
                                          : JoinPath(installDir, State.UninstallSubdir);
    v.SharedDir = now(FolderVariable::SharedDir);
    // The four installer values come from this one path: D:\Setup\install.exe gives the folder
    // D:\Setup, the name install.exe and the drive D:.
    String program = RunningProgramPath();
    v.InstallerFilepath = program;
    v.InstallerDir = ParentFolder(program);
    v.InstallerFilename = FileNamePart(program);
    v.InstallerDrive = PathDriveWithColon(program);
    v.SystemDir = now(FolderVariable::SystemDir);
    v.DeviceDir = now(FolderVariable::DeviceDir);
    v.MediaDir = now(FolderVariable::MediaDir);
    v.FavoritesDir = now(FolderVariable::FavoritesDir);
    v.FavoritesAllDir = now(FolderVariable::FavoritesAllDir);
    v.FontDir = now(FolderVariable::FontDir);
    v.DesktopDir = now(FolderVariable::DesktopDir);
    v.DesktopAllDir = now(FolderVariable::DesktopAllDir);
    v.DocumentDir = now(FolderVariable::DocumentDir);
    v.DocumentAllDir = now(FolderVariable::DocumentAllDir);
    v.ProductName = now(FolderVariable::ProductName);
    v.ProgramsDir = now(FolderVariable::ProgramsDir);
    v.StartMenuDir = now(FolderVariable::StartMenuDir);
    v.StartMenuAllDir = now(FolderVariable::StartMenuAllDir);
    v.SMProgramsDir = now(FolderVariable::SMProgramsDir);
    v.SMProgramsAllDir = now(FolderVariable::SMProgramsAllDir);
    v.StartupDir = now(FolderVariable::StartupDir);
    v.StartupAllDir = now(FolderVariable::StartupAllDir);
    v.BootDrive = now(FolderVariable::BootDrive);
    v.CommonDir = now(FolderVariable::CommonDir);
    v.Inetpub = now(FolderVariable::Inetpub);
    v.AppDataDir = now(FolderVariable::AppDataDir);
    v.AppDataAllDir = now(FolderVariable::AppDataAllDir);
    v.Version = now(FolderVariable::Version);
    v.OldVersion = now(FolderVariable::OldVersion);
    return v;
}

}  // namespace

String Interpreter() {
    String interpreter = "%ComSpec%";
    if (!ExpandEnvironment(interpreter) || interpreter.Contains("%")) return String("cmd.exe");
    // Trimmed before the emptiness test, so that a value of blanks alone also falls back to
    // cmd.exe.
    interpreter.Trim();
    return interpreter.IsEmpty() ? String("cmd.exe") : interpreter;
}

String InterpreterCommandLine(const String& batchPath) {
    return ConcatenateInPathForm({"\"", Interpreter(), "\" /c ", ShortPath(batchPath)});
}

// Only a reference is kept, so the array must outlive this object and stay unchanged until the
// destructor has walked the same names again.
BatchEnvironment::BatchEnvironment(const Array<BatchVariable>& variables) : variables_(variables) {
    for (const BatchVariable& v : variables_)
        SetEnvironmentVariableW(AsWide(AnsiToWide(v.name)), AsWide(PathToWide(v.value)));
}

// A null value removes the variable; a value that the process held under the same name before is
// not put back.
BatchEnvironment::~BatchEnvironment() {
    for (const BatchVariable& v : variables_) SetEnvironmentVariableW(AsWide(AnsiToWide(v.name)), nullptr);
}

bool RunBatch(const String& installDir, bool hidden, const String& script, const String& name, uint32_t* exitCode) {
    // Cleared first, so a batch file that cannot be written leaves 0 here as well; only the return
    // value tells that case from success.
    if (exitCode != nullptr) *exitCode = 0;
    if (script.IsEmpty()) return true;
    // The run below waits for the interpreter, so a PAUSE with nobody to press a key would hold up
    // the whole program.
    bool removePause = State.AutomaticMode || hidden;
    Array<BatchVariable> environment;
    String text = BuildBatchText(BuildBatchPrologue(PrologueValues(installDir), environment), script, removePause);
    // Must follow the prologue call, which fills the array, and is declared after the array so
    // that it is destroyed first. Its destructor clears the variables on every return below.
    const BatchEnvironment inherited(environment);

    String batchPath = JoinPath(installDir, kBatchFileName);
    if (WriteWholeFile(batchPath, text.Text(), text.Length()) != FileSuccess) {
        // Fetched before anything else runs, since later calls may overwrite the thread's last
        // error.
        String error = LastErrorText();
        if (!State.AutomaticMode)
            ErrorBox(String::Format("Unable to create batch file \"%s\".\r\n\r\n%s", batchPath, error));
        return false;
    }

    String outputPath;
    String outputShortPath;
    if (!name.IsEmpty()) {
        // The capture file must exist before its short name can be asked for.
        outputPath = JoinPath(installDir, kBatchOutputFileName);
        WriteWholeFile(outputPath, "", 0);
        outputShortPath = ShortPath(outputPath);
    }
    // The launcher takes an ANSI command line or the "|" UTF-8 form.
    String command = BatchCommandLine(Interpreter(), ShortPath(batchPath), outputShortPath);
    // Waiting is essential: the exit code and the captured output are complete only once the
    // interpreter has ended, and both files are deleted below.
    uint32_t flags = LaunchWait | LaunchPumpMessages | (hidden ? LaunchHidden : 0);
    uint32_t result = LaunchProgram(command, flags, installDir);
    bool started = result != LaunchNotStarted;
    // After a failed start this hands out LaunchNotStarted, which is no exit code, so callers must
    // check the return value first.
    if (exitCode != nullptr) *exitCode = result;
    if (!started) {
        String error = LastErrorText();
        if (!State.AutomaticMode)
            ErrorBox(String::Format("Unable to launch batch file \"%s\".\r\n\r\n%s", batchPath, error));
    }

    // The capture file was created before the launch, so it is deleted even when the interpreter
    // never started; only its copy into the log depends on the start.
    if (!outputPath.IsEmpty()) {
        if (started) {
            String output;
            ReadWholeFile(outputPath, output);
            Log(BatchOutputParagraph(name, output));
        }
        DeleteFileWithOptions(outputPath, 0);
    }
    DeleteFileWithOptions(batchPath, 0);
    return started;
}

InstallBatchOutcome RunInstallBatch(InstallBatch batch) {
    InstallBatchOutcome outcome;
    const InstallBatchPlan plan = PlanInstallBatch(batch, State, State);
    uint32_t exitCode = 0;
    const bool started = RunBatch(State.InstallDir, plan.hidden, plan.script, plan.logName, &exitCode);
    // RunBatch returns true for an empty script too; without this check a missing batch would
    // count as having run and log an exit line.
    if (plan.script.IsEmpty()) return outcome;
    if (started) {
        outcome.ran = true;
        outcome.exitLine = BatchExitLine(plan.name, exitCode);
        Log(outcome.exitLine);
    }
    // An exit code of 1 yields a failure paragraph only if the plan demands success; otherwise it
    // is just logged.
    if (plan.mustSucceed && (!started || exitCode != 0))
        outcome.failure = BatchFailureParagraph(plan.name, started, exitCode);
    return outcome;
}

InstallBatchOutcome RunPreInstallBatches() {
    InstallBatchOutcome all;
    auto run = [&all](InstallBatch batch) {
        InstallBatchOutcome one = RunInstallBatch(batch);
        all.ran = all.ran || one.ran;
        // Overwriting loses nothing, because the sequence goes on only while the failure is empty.
        // The ran flag accumulates instead: if the first batch ran and the second could not start,
        // it stays true.
        all.failure = one.failure;
        return one.failure.IsEmpty();
    };
    if (!run(InstallBatch::PreInstall)) return all;
    if (State.IsUpgrade && !run(InstallBatch::Upgrade)) return all;
    // The result needs no test, as nothing follows; a failure is already stored in the combined
    // outcome.
    if (ShouldRunReinstallBatch(State.EarlierInstallation, State.SameVersion, State)) run(InstallBatch::Reinstall);
    return all;
}

InstallBatchOutcome RunPostInstallBatch() { return RunInstallBatch(InstallBatch::PostInstall); }

InstallBatchOutcome RunInstallExitBatch() { return RunInstallBatch(InstallBatch::InstallExit); }
