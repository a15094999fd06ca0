// The system restore point around an installation: begun when the wizard hands over to the engine, committed by
// the completion.
#pragma once

// Begins the restore point when the product asks for one; a failure is logged and the run goes on without one.
void BeginRestorePoint();
// Commits the restore point begun by BeginRestorePoint; a failure is logged.
void CommitRestorePoint();
