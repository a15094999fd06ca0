// A small in-process COM server for the tests. DllRegisterServer registers its class under HKCR\CLSID with this
// DLL as InprocServer32, and CoCreateInstance of the class then gives an object that answers IUnknown.
// DllUnregisterServer removes the class again and leaves a file named after the DLL plus ".unregistered" beside
// it, so a test sees that the server was unregistered before the DLL was removed.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

// {6B1D3A52-8C1F-4E0B-9F3A-2D7C51B0A414}
static const CLSID kClass = {0x6b1d3a52, 0x8c1f, 0x4e0b, {0x9f, 0x3a, 0x2d, 0x7c, 0x51, 0xb0, 0xa4, 0x14}};
static const wchar_t kClassKey[] = L"CLSID\\{6B1D3A52-8C1F-4E0B-9F3A-2D7C51B0A414}";

static HMODULE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

// One static object serves as the class factory and as the object it creates: both need only IUnknown.
static HRESULT STDMETHODCALLTYPE QueryInterface(IClassFactory* This, REFIID riid, void** out) {
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IClassFactory)) {
        *out = This;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE AddRef(IClassFactory* This) { (void)This; return 2; }
static ULONG STDMETHODCALLTYPE Release(IClassFactory* This) { (void)This; return 1; }
static HRESULT STDMETHODCALLTYPE CreateInstance(IClassFactory* This, IUnknown* outer, REFIID riid, void** out) {
    if (outer != NULL) return CLASS_E_NOAGGREGATION;
    return QueryInterface(This, riid, out);
}
static HRESULT STDMETHODCALLTYPE LockServer(IClassFactory* This, BOOL lock) { (void)This; (void)lock; return S_OK; }
static IClassFactoryVtbl factoryVtbl = {QueryInterface, AddRef, Release, CreateInstance, LockServer};
static IClassFactory factory = {&factoryVtbl};

__declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!IsEqualCLSID(clsid, &kClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return QueryInterface(&factory, riid, out);
}

__declspec(dllexport) HRESULT __stdcall DllCanUnloadNow(void) { return S_FALSE; }

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
    wchar_t path[MAX_PATH], key[128];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    lstrcpyW(key, kClassKey);
    lstrcatW(key, L"\\InprocServer32");
    HKEY handle;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, NULL, 0, KEY_WRITE, NULL, &handle, NULL) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegSetValueExW(handle, NULL, 0, REG_SZ, (const BYTE*)path, (length + 1) * sizeof(wchar_t));
    RegSetValueExW(handle, L"ThreadingModel", 0, REG_SZ, (const BYTE*)L"Both", 5 * sizeof(wchar_t));
    RegCloseKey(handle);
    return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
    wchar_t key[128];
    lstrcpyW(key, kClassKey);
    lstrcatW(key, L"\\InprocServer32");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey);
    wchar_t path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    lstrcatW(path, L".unregistered");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    CloseHandle(file);
    return S_OK;
}
