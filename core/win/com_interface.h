// The move-only owner of a COM interface pointer: Release() on destruction, with the last-error code kept.
#pragma once

#include "core/win/unique_handle.h"

template <class Interface>
struct ComInterfaceTraits {
    static Interface* Invalid() noexcept { return nullptr; }
    static bool IsValid(Interface* p) noexcept { return p != nullptr; }
    static void Close(Interface* p) noexcept { p->Release(); }
};
template <class Interface>
using ComInterface = UniqueAny<Interface*, ComInterfaceTraits<Interface>>;
