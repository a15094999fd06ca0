/*
 * Brackets the installation with a System Restore point: BeginRestorePoint opens it before the
 * changes and CommitRestorePoint closes it afterwards. The two are tied by the sequence number
 * that the system returns at the start, and a failed start clears State.CreateRestorePoint so that
 * the commit does nothing. Failures are only logged and do not stop the installation.
 */
#include "operations/restore_point.h"

#include "core/text_encoding.h"
#include "core/win/win32.h"

#include "core/win/optional_functions.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "services/install_log.h"
#include "services/progress.h"
#include "services/state.h"

namespace {

// The restore-point structures of srclient.dll (byte-packed, as the system declares them).
#pragma pack(push, 1)
struct RestorePointInfo {
    DWORD eventType;
    DWORD restorePointType;
    INT64 sequenceNumber;
    WCHAR description[256];
};
// Packing puts sequenceNumber at offset 4, right after status; with default alignment it would sit
// at offset 8 and be read wrongly.
struct RestorePointStatus {
    UINT status;
    INT64 sequenceNumber;
};
#pragma pack(pop)
using SetRestorePointFunction = BOOL(WINAPI*)(RestorePointInfo*, RestorePointStatus*);

constexpr DWORD kBeginSystemChange = 100;
constexpr DWORD kEndSystemChange = 101;
constexpr DWORD kApplicationInstall = 0;
constexpr UINT kServiceDisabled = 1058;
// Zero means that no restore point has been opened in this run.
INT64 RestorePointSequence = 0;

SetRestorePointFunction RestorePointFunction(String& failure) {
    static HMODULE library = LoadSystemLibrary("srclient.dll");
    if (library == nullptr) {
        failure = "System Restore is not present.";
        return nullptr;
    }
    SetRestorePointFunction function = nullptr;
    if (!FindFunction(library, "SRSetRestorePointW", function)) failure = "SRSetRestorePointW is not present.";
    return function;
}

}  // namespace

void BeginRestorePoint() {
    if (!State.CreateRestorePoint) return;
    SetStatusText(Message(Msg::RestorePointStatus));
    Log("Creating restore point...");
    String description = State.ProductName;
    if (!State.ProductVersion.IsEmpty()) description = FormatInterfaceText("%s %s", description, State.ProductVersion);
    RestorePointInfo info = {};
    info.eventType = kBeginSystemChange;
    info.restorePointType = kApplicationInstall;
    const String wide = InterfaceTextToWide(description);
    // The buffer holds 256 units, so at most 255 are copied and one is left for the terminating
    // null: a text of 300 units is cut to 255.
    const int units = wide.WideLength() < 255 ? wide.WideLength() : 255;
    for (int i = 0; i < units; ++i) info.description[i] = static_cast<wchar_t>(wide.WideText()[i]);
    info.description[units] = 0;
    // An empty failure text is what counts as success below, so each step that fails must fill it.
    String failure;
    // COM security has to be set up before the restore-point call, so a failure here skips that
    // call.
    if (!InitComSecurity(failure)) {
        failure = String("Failed to initialize COM security: ").Append(failure);
    } else if (SetRestorePointFunction setRestorePoint = RestorePointFunction(failure)) {
        RestorePointStatus status = {};
        if (setRestorePoint(&info, &status)) {
            RestorePointSequence = status.sequenceNumber;
        } else if (status.status == kServiceDisabled) {
            failure = "System Restore is turned off.";
        } else {
            failure = String::Format("Failed, code %u: %s", status.status, ErrorText(status.status));
        }
    }
    if (failure.IsEmpty()) {
        Log("OK\r\n");
        return;
    }
    Log("FAILED\r\n");
    Log(failure);
    Log("\r\n\r\n");
    State.CreateRestorePoint = false;
}

void CommitRestorePoint() {
    if (!State.CreateRestorePoint || RestorePointSequence == 0) return;
    String failure;
    SetRestorePointFunction setRestorePoint = RestorePointFunction(failure);
    RestorePointInfo info = {};
    info.eventType = kEndSystemChange;
    info.restorePointType = kApplicationInstall;
    // The end event must carry the number from the begin event, which tells the system which
    // restore point to close.
    info.sequenceNumber = RestorePointSequence;
    RestorePointStatus status = {};
    if (setRestorePoint == nullptr || !setRestorePoint(&info, &status)) Log("Failed to commit restore point.\r\n");
}
