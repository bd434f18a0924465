// The version resource reader. The resource is a tree of blocks:
//     WORD wLength        bytes of the block, children included
//     WORD wValueLength   bytes of the value
//     char szKey[]        NUL-terminated, then padding to a multiple of 4
//     value               wValueLength bytes, then padding to a multiple of 4
//     children            blocks, each starting at a multiple of 4
// Offsets are counted from the start of the resource. Every length is
// checked against the block that holds it; a malformed tree answers nothing.
#include "win16/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/byteorder.h"
#include "win16/module.h"

namespace {

struct Block {
    size_t end = 0;             // one past the block's last byte
    std::string_view key;
    size_t valueOff = 0, cbValue = 0;
    size_t childOff = 0;        // first child, or end
};

constexpr size_t Align4(size_t n) { return (n + 3) & ~(size_t)3; }

using qw::Le16;
using qw::Le32;

// Parses the block at off, which must lie within [off, limit).
bool ParseBlock(const BYTE* data, size_t limit, size_t off, Block* b) {
    if (off > limit || limit - off < 4) return false;
    size_t cb = Le16(data + off);
    if (cb < 4 || cb > limit - off) return false;
    b->end = off + cb;
    const BYTE* keyStart = data + off + 4;
    const void* nul = std::memchr(keyStart, 0, b->end - (off + 4));
    if (!nul) return false;
    b->key = std::string_view(reinterpret_cast<const char*>(keyStart), static_cast<size_t>(static_cast<const BYTE*>(nul) - keyStart));
    b->cbValue = Le16(data + off + 2);
    b->valueOff = std::min(Align4(static_cast<size_t>(static_cast<const BYTE*>(nul) - data) + 1), b->end);
    if (b->cbValue > b->end - b->valueOff) return false;
    b->childOff = std::min(Align4(b->valueOff + b->cbValue), b->end);
    return true;
}

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The child of parent with the key; false when there is none or the children
// are malformed.
bool FindChild(const BYTE* data, const Block& parent, std::string_view key, Block* child) {
    size_t off = parent.childOff;
    while (off < parent.end) {
        if (!ParseBlock(data, parent.end, off, child)) return false;
        if (SameKey(child->key, key)) return true;
        off = Align4(child->end);
    }
    return false;
}

bool ParseRoot(const BYTE* data, DWORD cb, Block* root) {
    return data && ParseBlock(data, cb, 0, root) && root->key == "VS_VERSION_INFO";
}

bool VersionResource(HINSTANCE hInstance, RESOURCEINFO* info) {
    return FindResourceInfo(hInstance, RT_VERSION, 1, info);
}

}  // namespace

bool VerQueryFixedData(const BYTE* pData, DWORD cbData, VS_FIXEDFILEINFO* pInfo) {
    Block root;
    if (!ParseRoot(pData, cbData, &root) || root.cbValue < sizeof(VS_FIXEDFILEINFO)) return false;
    DWORD f[sizeof(VS_FIXEDFILEINFO) / 4];
    for (size_t i = 0; i < sizeof f / sizeof f[0]; ++i) f[i] = Le32(pData + root.valueOff + 4 * i);
    if (f[0] != VS_FFI_SIGNATURE) return false;
    if (pInfo) std::memcpy(pInfo, f, sizeof f);
    return true;
}

bool VerQueryStringData(const BYTE* pData, DWORD cbData, WORD wLang, WORD wCodePage, const char* pszKey,
                        std::string* pValue) {
    if (!pszKey) return false;
    Block root, fileInfo, table, entry;
    char tableKey[9];
    std::snprintf(tableKey, sizeof tableKey, "%04X%04X", (unsigned)wLang, (unsigned)wCodePage);
    if (!ParseRoot(pData, cbData, &root) || !FindChild(pData, root, "StringFileInfo", &fileInfo) ||
        !FindChild(pData, fileInfo, tableKey, &table) || !FindChild(pData, table, pszKey, &entry))
        return false;
    const char* v = reinterpret_cast<const char*>(pData + entry.valueOff);
    const void* nul = std::memchr(v, 0, entry.cbValue);
    size_t len = nul ? (size_t)(static_cast<const char*>(nul) - v) : entry.cbValue;
    try {
        if (pValue) pValue->assign(v, len);
    } catch (...) {
        return false;
    }
    return true;
}

bool VerQueryFixed(HINSTANCE hInstance, VS_FIXEDFILEINFO* pInfo) {
    RESOURCEINFO info;
    return VersionResource(hInstance, &info) && VerQueryFixedData(info.pData, info.cbData, pInfo);
}

bool VerQueryString(HINSTANCE hInstance, WORD wLang, WORD wCodePage, const char* pszKey, std::string* pValue) {
    RESOURCEINFO info;
    return VersionResource(hInstance, &info) &&
           VerQueryStringData(info.pData, info.cbData, wLang, wCodePage, pszKey, pValue);
}
