// The product's batch files: the runner that the installer and the uninstaller share, and the installation
// batches at their moments. The text rules are in engine/batch_rules.h.
#pragma once

#include "core/string.h"
#include "operations/batch_rules.h"

// The variables of a batch's environment (operations/batch_rules.h) set in this process's environment, which
// an interpreter started meanwhile inherits; taken out again when this ends.
class BatchEnvironment {
public:
    explicit BatchEnvironment(const Array<BatchVariable>& variables);
    ~BatchEnvironment();
    BatchEnvironment(const BatchEnvironment&) = delete;
    BatchEnvironment& operator=(const BatchEnvironment&) = delete;

private:
    const Array<BatchVariable>& variables_;
};

// The command interpreter named by %ComSpec%; "cmd.exe" when the variable is missing (ExpandEnvironmentStrings
// then leaves the reference as it is), empty, or holds a reference it leaves unexpanded.
String Interpreter();

// The command line that runs a batch file through the interpreter: "interpreter" /c and the batch's short path
// (which keeps a folder with blanks out of the interpreter's own quoting rules), in the "|" form when the path
// needs it.
String InterpreterCommandLine(const String& batchPath);

// Runs a script as "SETUPBAT.BAT" in installDir, behind the variable prologue, through the command interpreter,
// and waits for it while the window messages of this thread are processed. In automatic mode or when hidden,
// PAUSE lines are left out. With a name, the output is captured in "cs_batch.log" and copied into the run log
// under that name. Both files are deleted afterwards. Outside automatic mode a batch file that cannot be
// written or started is reported in an error box. True when there was nothing to do or the interpreter
// started; `exitCode`, when given, receives the interpreter's exit code (0 when there was nothing to do,
// LaunchNotWaited when none was available).
bool RunBatch(const String& installDir, bool hidden, const String& script, const String& name,
              uint32_t* exitCode = nullptr);

// What an installation batch did: whether one had commands and was started (what it did cannot be undone
// with the installation), the log line of its exit code (empty when none ran), and, when the product asks
// that it succeed and it did not, the failure summary's paragraph (else empty).
struct InstallBatchOutcome {
    bool ran = false;
    String exitLine;
    String failure;
};

// One installation batch (script, /b1 /b2 /b3 addition, hidden option, log name) in State.InstallDir. The
// exit code of a batch that ran goes to the run log.
InstallBatchOutcome RunInstallBatch(InstallBatch batch);

// The installation's moments. The engine calls each once:
//
// After the folder preparation (PrepareFolders) and before the archive is read (InstallFiles): the
// pre-installation batch, then the upgrade batch when the wizard found an upgrade (State.IsUpgrade), then the
// reinstall batch on a reinstallation (State.EarlierInstallation) when the versions are equal or the product
// does not ask for equal versions. A batch that must succeed and fails ends the sequence with its failure.
InstallBatchOutcome RunPreInstallBatches();
// Completion, right after Uninstall.DAT is written and before the notification request.
InstallBatchOutcome RunPostInstallBatch();
// Completion, after the final report and the restart question, before the empty folders are removed. Its
// exit line is for Install.LOG, which the report has already written.
InstallBatchOutcome RunInstallExitBatch();
