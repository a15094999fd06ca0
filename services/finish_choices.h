// The choices of the finishing dialog (the summary page): the page records them, the completion acts on them.
// Until a run shows the page nothing is chosen.
#pragma once

struct FinishChoices {
    bool openFile1 = false, launchProgram = false, viewLog = false, openFile2 = false;
};
FinishChoices& FinishDialogChoices();
