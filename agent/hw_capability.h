// The display-adapter rule file "hw.ini" beside the agent and the
// capability values the agent writes for the player at every start.
#pragma once

#include <string>

#include "types/hresult.h"

// The boot display adapter's PCI vendor and device ids; E_FAIL (both 0)
// when there is none.
HRESULT GetDisplayAdapterIds(uint32_t& vendor, uint32_t& device);

// 1 allowed, 0 denied (a matching deny rule), -1 no file or no section.
// Rules: sign vendor device, blank separated; the first three tokens count;
// a token over 127 characters, a sign other than '+'/'-', or a vendor or
// device neither "*" nor hexadecimal skips the line; vendor "*" with a
// numbered device never matches.
int ReadHwCapability(const std::string& hw_ini_path, const char* section, uint32_t vendor, uint32_t device);

// The four values under HKCU "SoftWare\Ardentis\Media\DVD" (key created).
void WriteHwCapabilities(const std::string& hw_ini_path, uint32_t vendor, uint32_t device);
