// Windows error numbers that the portable rules name, as plain integers, so that rules over them need no
// <windows.h>. The values are those of winerror.h.
#pragma once

#include <cstdint>

namespace WinError {
constexpr uint32_t Success = 0;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t TooManyOpenFiles = 4;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t InvalidHandle = 6;
constexpr uint32_t InvalidDrive = 15;
constexpr uint32_t NotReady = 21;
constexpr uint32_t SharingViolation = 32;
constexpr uint32_t RemoteNotListening = 51;  // ERROR_REM_NOT_LIST
constexpr uint32_t BadNetPath = 53;
constexpr uint32_t NetNameDeleted = 64;
constexpr uint32_t NetworkAccessDenied = 65;
constexpr uint32_t BadNetName = 67;
constexpr uint32_t FileExists = 80;
constexpr uint32_t InvalidPassword = 86;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t CallNotImplemented = 120;
constexpr uint32_t InvalidName = 123;
constexpr uint32_t BadPathName = 161;
constexpr uint32_t MoreData = 234;
constexpr uint32_t NoMoreItems = 259;
constexpr uint32_t Directory = 267;
constexpr uint32_t InvalidFlags = 1004;
constexpr uint32_t BadKey = 1010;
constexpr uint32_t Unknown = 1124;  // ERROR_UNKNOWN_PORT; the error texts answer it with "Unknown"
constexpr uint32_t NoNetOrBadPath = 1222;
constexpr uint32_t RequestAborted = 1235;
}  // namespace WinError
