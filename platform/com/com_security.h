// Process and proxy security of COM calls. Every object here lives in the
// calling process and runs with the caller's own rights, so both calls are
// accepted and change nothing.
//
// Promises:
// - CoInitializeSecurity gives S_OK on its first call in the process and
//   RPC_E_TOO_LATE on every later one (as once security is set).
// - CoSetProxyBlanket gives S_OK for any object and E_INVALIDARG for null.
#pragma once

#include "com/unknown.h"

constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;
constexpr DWORD EOAC_SECURE_REFS = 0x2;

constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119u);

LUMI_PLATFORM_API HRESULT CoInitializeSecurity(void* security_descriptor, LONG service_count, void* services,
                                               void* reserved1, DWORD authentication_level,
                                               DWORD impersonation_level, void* authentication_list,
                                               DWORD capabilities, void* reserved3);
LUMI_PLATFORM_API HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authentication_service,
                                            DWORD authorization_service, char16_t* principal_name,
                                            DWORD authentication_level, DWORD impersonation_level,
                                            void* identity, DWORD capabilities);
