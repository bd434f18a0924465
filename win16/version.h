// Reading a module's version resource (RT_VERSION id 1, the 16-bit
// VS_VERSIONINFO layout described in resfmt.h).
#pragma once
#include <string>

#include "win16/resfmt.h"
#include "win16/win16.h"

// The fixed part of the module's version resource; false when the module has
// no well-formed version resource.
bool VerQueryFixed(HINSTANCE hInstance, VS_FIXEDFILEINFO* pInfo);
// The value of a string entry, as "\StringFileInfo\<lang><codepage>\<key>"
// names it (wLang 0x0409, wCodePage 1252 is block "040904E4"). Keys compare
// without regard to case. False when there is no such entry.
bool VerQueryString(HINSTANCE hInstance, WORD wLang, WORD wCodePage, const char* pszKey, std::string* pValue);

// The same over the bytes of a version resource.
bool VerQueryFixedData(const BYTE* pData, DWORD cbData, VS_FIXEDFILEINFO* pInfo);
bool VerQueryStringData(const BYTE* pData, DWORD cbData, WORD wLang, WORD wCodePage, const char* pszKey,
                        std::string* pValue);
