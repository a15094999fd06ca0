/*
 * Installs an MSI package through msi.dll, whose functions are looked up at run time so that a
 * system without them yields kMsiLibraryMissing. The installation runs under the foreign-code
 * guard; a crash there gives kMsiCrashed, otherwise the caller gets the result of
 * MsiInstallProductW.
 */
#include "operations/msi.h"

#include "core/win/win32.h"

#include "core/path_rules.h"
#include "core/win/guarded_call.h"
#include "core/win/optional_functions.h"
#include "core/win/wide_text.h"
#include "operations/component_rules.h"
#include "services/state.h"

namespace {

struct MsiCall {
    int(WINAPI* setUi)(int, HWND*) = nullptr;
    UINT(WINAPI* install)(LPCWSTR, LPCWSTR) = nullptr;
    uint32_t level = 0;
    const wchar_t* path = nullptr;
    const wchar_t* commandLine = nullptr;
    UINT result = 0;
};

void CallMsiInstall(void* context) {
    MsiCall* call = static_cast<MsiCall*>(context);
    HWND owner = State.ProgressDialog != nullptr ? State.ProgressDialog : State.BackgroundWindow;
    // The level and owner window apply to later installations in this process, so they are set
    // first. The function writes the previous owner back through the pointer, hence the local
    // copy.
    call->setUi(static_cast<int>(call->level), &owner);
    call->result = call->install(call->path, call->commandLine);
}

}  // namespace

uint32_t RunMsiInstall(const String& packagePath, uint32_t uiLevel, const wchar_t* commandLine) {
    // Loaded once and kept for the rest of the run.
    static HMODULE library = LoadSystemLibrary("msi.dll");
    MsiCall call;
    if (!FindFunction(library, "MsiSetInternalUI", call.setUi) ||
        !FindFunction(library, "MsiInstallProductW", call.install))
        return kMsiLibraryMissing;
    const String wide = PathToWide(packagePath);
    call.path = AsWide(wide);
    call.level = uiLevel;
    call.commandLine = commandLine;
    if (!RunGuardedFunction(CallMsiInstall, &call)) return kMsiCrashed;
    return call.result;
}
