// The wizard's pages. The interactive pages are not part of this program yet: each is answered as if the user
// confirmed it with the values it would show. The password page is never answered on the user's behalf: only
// the "/p:" switch can answer it, so an installation with a password cannot pass without it.
#include "wizard/pages.h"

#include "startup/state.h"

int LanguagePage() { return kPageOk; }
int GreetingPage(const String&) { return kPageOk; }
int LicensePage(const String&) { return kPageOk; }
int ReadmePage(const String&) { return kPageOk; }
int ChooseFolderPage() { return kPageOk; }
int StartMenuPage() { return kPageOk; }
int MustUninstallPage() { return kPageCancel; }

bool PasswordMatches(const String& entry, const String& password) {
    return entry.Length() == password.Length() && entry == password;
}

int PasswordPage() {
    if (!State.PasswordGiven) return 0;
    return PasswordMatches(State.PasswordAnswer, State.Password) ? 1 : 0;
}
