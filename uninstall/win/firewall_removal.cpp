/*
 * Takes programs and ports out of the Windows Firewall's exceptions through its COM manager.
 * Connect obtains the manager and its current profile, RemoveProgram and ClosePort work on that
 * profile, and Disconnect gives both back. The COM steps run as plain functions under
 * RunGuardedFunction, with arguments and result code in a small struct, so that an exception
 * inside them becomes a code. COM must be initialised on the thread before Connect.
 */
#include "uninstall/win/firewall_removal.h"

#include "core/win/win32.h"

#include <netfw.h>
#include <oleauto.h>

#include "core/path_rules.h"
#include "core/win/guarded_call.h"

namespace {

// The firewall manager's class and interface.
constexpr GUID kFwMgrClass = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
constexpr GUID kFwMgrInterface = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};

constexpr int kNotConnected = 1, kNoManager = 2, kNoPolicy = 3, kNoProfile = 4, kMissingArgument = 7,
              kNoApplications = 8, kRemovalFailed = 14, kNoOpenPorts = 15, kException = 27;

// Goes in with the manager of an earlier attempt, if there was one, and comes out with whatever
// was reached. `code` stays 0 unless a step fails.
struct ConnectCall {
    INetFwMgr* manager = nullptr;
    INetFwProfile* profile = nullptr;
    int code = 0;
};

void CallConnect(void* context) {
    ConnectCall* c = static_cast<ConnectCall*>(context);
    if (c->manager == nullptr &&
        FAILED(CoCreateInstance(kFwMgrClass, nullptr, CLSCTX_INPROC_SERVER, kFwMgrInterface,
                                reinterpret_cast<void**>(&c->manager)))) {
        c->manager = nullptr;
        c->code = kNoManager;
        return;
    }
    INetFwPolicy* policy = nullptr;
    if (FAILED(c->manager->get_LocalPolicy(&policy)) || policy == nullptr) {
        c->code = kNoPolicy;
        return;
    }
    // A failure here does not return at once, so that the policy is released on this path too. The
    // profile holds a reference of its own.
    if (FAILED(policy->get_CurrentProfile(&c->profile)) || c->profile == nullptr) {
        c->profile = nullptr;
        c->code = kNoProfile;
    }
    policy->Release();
}

struct RemoveCall {
    INetFwProfile* profile = nullptr;
    BSTR path = nullptr;
    LONG port = 0;
    NET_FW_IP_PROTOCOL protocol = NET_FW_IP_PROTOCOL_TCP;
    int code = 0;
};

void CallRemoveProgram(void* context) {
    RemoveCall* c = static_cast<RemoveCall*>(context);
    INetFwAuthorizedApplications* applications = nullptr;
    if (FAILED(c->profile->get_AuthorizedApplications(&applications)) || applications == nullptr) {
        c->code = kNoApplications;
        return;
    }
    if (FAILED(applications->Remove(c->path))) c->code = kRemovalFailed;
    applications->Release();
}

void CallClosePort(void* context) {
    RemoveCall* c = static_cast<RemoveCall*>(context);
    INetFwOpenPorts* ports = nullptr;
    if (FAILED(c->profile->get_GloballyOpenPorts(&ports)) || ports == nullptr) {
        c->code = kNoOpenPorts;
        return;
    }
    if (FAILED(ports->Remove(c->port, c->protocol))) c->code = kRemovalFailed;
    ports->Release();
}

}  // namespace

int FirewallRemoval::Connect() {
    if (profile_ != nullptr) return 0;
    ConnectCall call;
    call.manager = static_cast<INetFwMgr*>(manager_);
    const bool returned = RunGuardedFunction(CallConnect, &call);
    // Stored even after a failure or an exception: a manager without a profile is reused by the
    // next Connect and released by Disconnect.
    manager_ = call.manager;
    profile_ = call.profile;
    return returned ? call.code : kException;
}

int FirewallRemoval::RemoveProgram(const String& path) {
    if (profile_ == nullptr) return kNotConnected;
    if (path.IsEmpty()) return kMissingArgument;
    const String wide = PathToWide(path);
    RemoveCall call;
    call.profile = static_cast<INetFwProfile*>(profile_);
    call.path = SysAllocString(reinterpret_cast<const OLECHAR*>(wide.WideText()));
    if (call.path == nullptr) return kMissingArgument;
    const bool returned = RunGuardedFunction(CallRemoveProgram, &call);
    // Freed here rather than in the guarded function, so that the text goes even when an exception
    // cuts that call short.
    SysFreeString(call.path);
    return returned ? call.code : kException;
}

int FirewallRemoval::ClosePort(uint32_t port, int protocol) {
    if (profile_ == nullptr) return kNotConnected;
    RemoveCall call;
    call.profile = static_cast<INetFwProfile*>(profile_);
    call.port = static_cast<LONG>(port);
    // A protocol number other than 17 counts as TCP.
    call.protocol = protocol == 17 ? NET_FW_IP_PROTOCOL_UDP : NET_FW_IP_PROTOCOL_TCP;
    return RunGuardedFunction(CallClosePort, &call) ? call.code : kException;
}

void FirewallRemoval::Disconnect() {
    if (profile_ != nullptr) static_cast<INetFwProfile*>(profile_)->Release();
    if (manager_ != nullptr) static_cast<INetFwMgr*>(manager_)->Release();
    // Cleared so that the destructor's call after an explicit one releases nothing twice, and so
    // that Connect can start afresh.
    profile_ = nullptr;
    manager_ = nullptr;
}
