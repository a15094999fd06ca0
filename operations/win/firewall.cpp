/*
 * Adds and removes programs and open ports in the Windows firewall's current profile through COM.
 * Connect obtains the manager and the profile and keeps both in the object; the other operations
 * need that profile and return NotConnected without it. The work goes through a call structure
 * that a plain function receives under the foreign-code guard and in which it leaves a
 * FirewallCode. COM must already be initialised on the calling thread, since nothing here does it.
 * Disconnect, also run by the destructor, releases what Connect obtained.
 */
#include "operations/win/firewall.h"

#include "core/win/win32.h"

#include <netfw.h>
#include <oleauto.h>

#include "core/path_rules.h"
#include "core/win/com_interface.h"
#include "core/win/disk_file.h"
#include "core/win/guarded_call.h"
#include "core/win/wide_text.h"
#include "operations/firewall_rules.h"
#include "services/fatal_exit.h"
#include "services/install_log.h"
#include "services/state.h"

namespace {

// The firewall manager, the authorised-application object and the open-port object: classes and interfaces.
constexpr GUID kFwMgrClass = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
constexpr GUID kFwMgrInterface = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
constexpr GUID kFwAppClass = {0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
constexpr GUID kFwAppInterface = {0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};
constexpr GUID kFwPortClass = {0x0CA545C6, 0x37AD, 0x4A6C, {0xBF, 0x92, 0x9F, 0x76, 0x10, 0x06, 0x7E, 0xF5}};
constexpr GUID kFwPortInterface = {0xE0483BA0, 0x47FF, 0x4D9C, {0xA6, 0xD6, 0x77, 0x41, 0xD0, 0xB1, 0x95, 0xF7}};

// A BSTR owned for the length of one call.
class Bstr {
public:
    explicit Bstr(const String& text) {
        const String wide = PathToWide(text);
        // SysAllocString makes its own copy, so the wide text may go when the constructor ends. It
        // returns null when memory runs out, which callers check through Get.
        value_ = SysAllocString(AsWide(wide));
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(value_); }
    BSTR Get() const { return value_; }

private:
    BSTR value_ = nullptr;
};

// Any value except kFirewallUdp is taken as TCP: 17 gives UDP, 6 gives TCP.
NET_FW_IP_PROTOCOL Protocol(int protocol) { return protocol == kFirewallUdp ? NET_FW_IP_PROTOCOL_UDP : NET_FW_IP_PROTOCOL_TCP; }

// Each call below runs inside the guard and only stores its result; every interface it obtains is released
// before it returns (by its owner).

struct ConnectCall {
    INetFwMgr* manager = nullptr;
    INetFwProfile* profile = nullptr;
    int code = FirewallCode::Ok;
};

void CallConnect(void* context) {
    ConnectCall* c = static_cast<ConnectCall*>(context);
    // A manager kept from an earlier attempt that failed at the policy or the profile is used
    // again, not created a second time.
    if (c->manager == nullptr &&
        FAILED(CoCreateInstance(kFwMgrClass, nullptr, CLSCTX_INPROC_SERVER, kFwMgrInterface,
                                reinterpret_cast<void**>(&c->manager)))) {
        // Connect copies this pointer back into the object, so it must be null after a failure:
        // Disconnect releases whatever is not null.
        c->manager = nullptr;
        c->code = FirewallCode::NoManager;
        return;
    }
    ComInterface<INetFwPolicy> policy;
    if (FAILED(c->manager->get_LocalPolicy(policy.Receive())) || !policy) {
        c->code = FirewallCode::NoPolicy;
        return;
    }
    // The reference to the profile passes to the Firewall object, whereas the policy is released
    // when this function ends.
    if (FAILED(policy->get_CurrentProfile(&c->profile)) || c->profile == nullptr) {
        c->profile = nullptr;
        c->code = FirewallCode::NoProfile;
    }
}

// Shared by adding and removing a program; removal leaves name null because the path alone
// identifies the entry. The profile and the strings are borrowed from the caller, so nothing here
// releases them.
struct ProgramCall {
    INetFwProfile* profile = nullptr;
    BSTR path = nullptr;
    BSTR name = nullptr;
    int code = FirewallCode::Ok;
};

// Present and enabled: nothing to do. Otherwise a new entry with path and name (adding an existing path
// replaces its entry).
void CallAddProgram(void* context) {
    ProgramCall* c = static_cast<ProgramCall*>(context);
    ComInterface<INetFwAuthorizedApplications> applications;
    if (FAILED(c->profile->get_AuthorizedApplications(applications.Receive())) || !applications) {
        c->code = FirewallCode::NoApplications;
        return;
    }
    ComInterface<INetFwAuthorizedApplication> existing;
    // A failed lookup is not reported: the path is taken as not listed yet, and the code goes on
    // to create its entry.
    if (SUCCEEDED(applications->Item(c->path, existing.Receive())) && existing) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        const HRESULT queried = existing->get_Enabled(&enabled);
        existing.Reset();
        if (FAILED(queried)) c->code = FirewallCode::ApplicationQueryFailed;
        else if (enabled != VARIANT_FALSE) c->code = FirewallCode::Ok;
        // An entry that exists but is disabled does not return here; it falls through and is
        // replaced by Add below.
        if (FAILED(queried) || enabled != VARIANT_FALSE) return;
    }
    ComInterface<INetFwAuthorizedApplication> application;
    if (FAILED(CoCreateInstance(kFwAppClass, nullptr, CLSCTX_INPROC_SERVER, kFwAppInterface,
                                reinterpret_cast<void**>(application.Receive()))) ||
        !application) {
        c->code = FirewallCode::ApplicationNotCreated;
    } else {
        // The first step that fails sets the code and ends the chain, so Add receives only an
        // object whose path and name are both set.
        if (FAILED(application->put_ProcessImageFileName(c->path))) c->code = FirewallCode::PathNotSet;
        else if (FAILED(application->put_Name(c->name))) c->code = FirewallCode::NameNotSet;
        else if (FAILED(applications->Add(application.Get()))) c->code = FirewallCode::NotAdded;
    }
}

void CallRemoveProgram(void* context) {
    ProgramCall* c = static_cast<ProgramCall*>(context);
    ComInterface<INetFwAuthorizedApplications> applications;
    if (FAILED(c->profile->get_AuthorizedApplications(applications.Receive())) || !applications) {
        c->code = FirewallCode::NoApplications;
        return;
    }
    if (FAILED(applications->Remove(c->path))) c->code = FirewallCode::RemovalFailed;
}

struct PortCall {
    INetFwProfile* profile = nullptr;
    LONG port = 0;
    NET_FW_IP_PROTOCOL protocol = NET_FW_IP_PROTOCOL_TCP;
    BSTR name = nullptr;
    int code = FirewallCode::Ok;
};

void CallOpenPort(void* context) {
    PortCall* c = static_cast<PortCall*>(context);
    ComInterface<INetFwOpenPorts> ports;
    if (FAILED(c->profile->get_GloballyOpenPorts(ports.Receive())) || !ports) {
        c->code = FirewallCode::NoOpenPorts;
        return;
    }
    ComInterface<INetFwOpenPort> existing;
    // Number and protocol together identify a port, so an entry for TCP 80 does not count as one
    // for UDP 80.
    if (SUCCEEDED(ports->Item(c->port, c->protocol, existing.Receive())) && existing) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        const HRESULT queried = existing->get_Enabled(&enabled);
        existing.Reset();
        if (FAILED(queried)) c->code = FirewallCode::PortQueryFailed;
        else if (enabled != VARIANT_FALSE) c->code = FirewallCode::Ok;
        if (FAILED(queried) || enabled != VARIANT_FALSE) return;
    }
    ComInterface<INetFwOpenPort> port;
    if (FAILED(CoCreateInstance(kFwPortClass, nullptr, CLSCTX_INPROC_SERVER, kFwPortInterface,
                                reinterpret_cast<void**>(port.Receive()))) ||
        !port) {
        c->code = FirewallCode::PortNotCreated;
    } else {
        if (FAILED(port->put_Port(c->port))) c->code = FirewallCode::PortNotSet;
        else if (FAILED(port->put_Protocol(c->protocol))) c->code = FirewallCode::ProtocolNotSet;
        else if (FAILED(port->put_Name(c->name))) c->code = FirewallCode::NameNotSet;
        else if (FAILED(ports->Add(port.Get()))) c->code = FirewallCode::NotAdded;
    }
}

void CallClosePort(void* context) {
    PortCall* c = static_cast<PortCall*>(context);
    ComInterface<INetFwOpenPorts> ports;
    if (FAILED(c->profile->get_GloballyOpenPorts(ports.Receive())) || !ports) {
        c->code = FirewallCode::NoOpenPorts;
        return;
    }
    if (FAILED(ports->Remove(c->port, c->protocol))) c->code = FirewallCode::RemovalFailed;
}

// The code parameter refers to the field inside the call structure, so it is read after the
// function has stored its result; passed by value it would still be the initial Ok. When the guard
// reports an exception the field is ignored.
int Guarded(void (*function)(void*), void* call, const int& code) {
    return RunGuardedFunction(function, call) ? code : FirewallCode::Exception;
}

}  // namespace

int Firewall::Connect() {
    if (profile_ != nullptr) return FirewallCode::Ok;
    ConnectCall call;
    call.manager = static_cast<INetFwMgr*>(manager_);
    const int code = Guarded(CallConnect, &call, call.code);
    // Both pointers are stored even when the code is a failure: a manager obtained before the
    // policy failed stays owned by the object, so the next Connect can use it and Disconnect
    // releases it.
    manager_ = call.manager;
    profile_ = call.profile;
    return code;
}

int Firewall::AddProgram(const String& path, const String& name) {
    if (profile_ == nullptr) return FirewallCode::NotConnected;
    if (path.IsEmpty() || name.IsEmpty()) return FirewallCode::MissingArgument;
    Bstr widePath(path), wideName(name);
    if (widePath.Get() == nullptr || wideName.Get() == nullptr) return FirewallCode::MissingArgument;
    // The call only borrows the two BSTRs; their owners live until this method returns, after the
    // guarded call is over.
    ProgramCall call{static_cast<INetFwProfile*>(profile_), widePath.Get(), wideName.Get()};
    return Guarded(CallAddProgram, &call, call.code);
}

int Firewall::RemoveProgram(const String& path) {
    if (profile_ == nullptr) return FirewallCode::NotConnected;
    if (path.IsEmpty()) return FirewallCode::MissingArgument;
    Bstr widePath(path);
    if (widePath.Get() == nullptr) return FirewallCode::MissingArgument;
    ProgramCall call{static_cast<INetFwProfile*>(profile_), widePath.Get(), nullptr};
    return Guarded(CallRemoveProgram, &call, call.code);
}

int Firewall::OpenPort(uint32_t port, int protocol, const String& name) {
    if (profile_ == nullptr) return FirewallCode::NotConnected;
    if (name.IsEmpty()) return FirewallCode::MissingArgument;
    Bstr wideName(name);
    if (wideName.Get() == nullptr) return FirewallCode::MissingArgument;
    // The values follow the field order of PortCall; code is left out and so starts as Ok.
    PortCall call{static_cast<INetFwProfile*>(profile_), static_cast<LONG>(port), Protocol(protocol), wideName.Get()};
    return Guarded(CallOpenPort, &call, call.code);
}

int Firewall::ClosePort(uint32_t port, int protocol) {
    if (profile_ == nullptr) return FirewallCode::NotConnected;
    PortCall call{static_cast<INetFwProfile*>(profile_), static_cast<LONG>(port), Protocol(protocol), nullptr};
    return Guarded(CallClosePort, &call, call.code);
}

// Clearing both pointers makes a second call do nothing and lets Connect start afresh.
void Firewall::Disconnect() {
    if (profile_ != nullptr) static_cast<INetFwProfile*>(profile_)->Release();
    if (manager_ != nullptr) static_cast<INetFwMgr*>(manager_)->Release();
    profile_ = nullptr;
    manager_ = nullptr;
}
