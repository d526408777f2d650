// Text at the Windows system boundary: the system speaks UTF-16, the rest of
// the host UTF-8, and failures carry the system's own message for the error
// code. Used only by the *_win.cpp files.
#pragma once

#include <string>

#include "core/result.h"

namespace kelvora::platform {

std::string to_utf8(const wchar_t* text, int length);
// Strict conversion: text that is not valid UTF-8 must not be silently turned
// into a different name.
bool to_wide(const std::string& text, std::wstring& out);
// The system's message for a Win32 error code (DWORD or LSTATUS) or an HRESULT
// that wraps one.
Failure system_failure(unsigned long code);

}  // namespace kelvora::platform
