// A COM server whose DllRegisterServer crashes (it writes through a null pointer): the installation must catch
// the fault, report it and go on.
#include <windows.h>

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
    volatile int* nowhere = NULL;
    *nowhere = 1;
    return S_OK;
}
