// The wizard flow: every check, question and page between reading the installation data and the first file.
#pragma once

// Runs the flow; returns when the installation is to start, otherwise ends the program through Shutdown.
void RunWizard();

// The cluster-rounded disk-space estimate for the install folder's drive (kept in State.RequiredSpace).
void ComputeRequiredSpace();
