// The product's batch files: the runner that the installer and the uninstaller share, and the installation
// batches at their moments. The text rules are in engine/batch_rules.h.
#pragma once

#include "core/string.h"
#include "operations/batch_rules.h"

// Runs a script as "SETUPBAT.BAT" in installDir, behind the variable prologue, through the command interpreter,
// and waits for it while the window messages of this thread are processed. In automatic mode or when hidden,
// PAUSE lines are left out. With a name, the output is captured in "cs_batch.log" and copied into the run log
// under that name. Both files are deleted afterwards. Outside automatic mode a batch file that cannot be
// written or started is reported in an error box. True when there was nothing to do or the interpreter
// started; the script's exit code is not examined, and a failing batch never stops the installation.
bool RunBatch(const String& installDir, bool hidden, const String& script, const String& name);

// One installation batch (script, /b1 /b2 /b3 addition, hidden option, log name) in State.InstallDir.
bool RunInstallBatch(InstallBatch batch);

// The installation's moments. The engine calls each once:
//
// After the folder preparation (PrepareFolders) and before the archive is read (InstallFiles): the
// pre-installation batch, then the upgrade batch when the wizard found an upgrade (State.IsUpgrade), then the
// reinstall batch on a reinstallation (State.EarlierInstallation) when the versions are equal or the product
// does not ask for equal versions. True when one of them had commands and was started (what it did cannot be
// undone with the installation).
bool RunPreInstallBatches();
// Completion, right after Uninstall.DAT is written and before the notification request.
void RunPostInstallBatch();
// Completion, after the final report and the restart question, before the empty folders are removed.
void RunInstallExitBatch();
