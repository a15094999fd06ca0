// The wizard's pages. Each returns its result code: 1001 when confirmed, 1003 when cancelled (the password page:
// 1 on a match, 0 when cancelled); 0 or -1 when its template could not be shown.
#pragma once

#include "core/string.h"

constexpr int kPageOk = 1001;
constexpr int kPageCancel = 1003;

int LanguagePage();
int GreetingPage(const String& text);
int LicensePage(const String& document);
int ReadmePage(const String& document);
int ChooseFolderPage();
int StartMenuPage();
int PasswordPage();
int MustUninstallPage();
// The summary page at the end of a successful installation: records the ticked boxes for the completion.
int SummaryPage();
// The same for the installation report: true when the page was shown.
bool ShowSummaryPage();

// The password check shared by the page and the "/p:" answer: exact, letter case and length.
bool PasswordMatches(const String& entry, const String& password);
