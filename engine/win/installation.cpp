/*
 * Runs the installation's steps one after another, and puts a batch failure in the summary before
 * calling FailInstallation.
 */
#include "engine/installation.h"

#include "engine/completion.h"
#include "engine/file_install.h"
#include "engine/rollback.h"
#include "engine/win/associations.h"
#include "engine/win/components.h"
#include "engine/win/firewall_exceptions.h"
#include "engine/win/registry_entries.h"
#include "engine/win/shortcuts.h"
#include "engine/win/uninstall_registration.h"
#include "operations/win/batch.h"
#include "operations/win/path_edit.h"
#include "services/install_log.h"

void RunInstallation() {
    PrepareFolders();
    const InstallBatchOutcome batches = RunPreInstallBatches();
    // Noted before the failure check, so batches that ran and then failed are journaled too. With
    // the journal open, a rollback can then log that their effects stay.
    if (batches.ran) JournalRanBatches();
    if (!batches.failure.IsEmpty()) {
        Summary(batches.failure);
        FailInstallation();
    }
    InstallFiles();
    RegisterComponents();
    CreateShortcuts();
    WriteRegistryEntries();
    InstallAssociations();
    AddInstallFirewallExceptions();
    AddInstallDirToPath();
    RegisterUninstall();
    FinishInstallation();
}
