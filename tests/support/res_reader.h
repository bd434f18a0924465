// A strict reader of compiled resource sections for the tests: it checks
// every rule of the layout itself instead of trusting the compiler.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/byteorder.h"

namespace restest {

using qw::Le16;
using qw::Le32;

inline std::vector<uint8_t> ReadBinaryFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string ReadText(const std::filesystem::path& path) {
    std::vector<uint8_t> b = ReadBinaryFile(path);
    return std::string(b.begin(), b.end());
}

struct Entry {
    uint16_t type = 0, id = 0;
    uint32_t offset = 0, size = 0;
};

struct Section {
    std::vector<uint8_t> bytes;
    std::vector<Entry> entries;

    const Entry* Find(uint16_t type, uint16_t id) const {
        for (const Entry& e : entries)
            if (e.type == type && e.id == id) return &e;
        return nullptr;
    }
    std::span<const uint8_t> Data(const Entry& e) const { return {bytes.data() + e.offset, e.size}; }
};

// Parses and checks: magic and version, entries in (type, id) order without
// repeats, each resource at a multiple of 4 behind the directory, in bounds
// and not overlapping the next.
inline bool ParseSection(std::vector<uint8_t> bytes, Section* out, std::string* why) {
    out->bytes = std::move(bytes);
    const std::vector<uint8_t>& b = out->bytes;
    if (b.size() < 8 || std::memcmp(b.data(), "QWRS", 4) != 0) return *why = "no QWRS header", false;
    if (Le16(&b[4]) != 1) return *why = "version is not 1", false;
    size_t count = Le16(&b[6]);
    size_t dirEnd = 8 + 12 * count;
    if (dirEnd > b.size()) return *why = "directory past the end", false;
    uint64_t next = dirEnd;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &b[8 + 12 * i];
        Entry e{Le16(p), Le16(p + 2), Le32(p + 4), Le32(p + 8)};
        if (!out->entries.empty()) {
            const Entry& prev = out->entries.back();
            if (e.type < prev.type || (e.type == prev.type && e.id <= prev.id)) return *why = "entries out of order", false;
        }
        if (e.offset % 4 != 0) return *why = "resource not at a multiple of 4", false;
        if (e.offset < next) return *why = "resource overlaps the one before or the directory", false;
        if (static_cast<uint64_t>(e.offset) + e.size > b.size()) return *why = "resource past the end", false;
        next = static_cast<uint64_t>(e.offset) + e.size;
        out->entries.push_back(e);
    }
    return true;
}

// The 16 strings of a string block; "" for a missing one. False when the
// block is not exactly 16 counted strings.
inline bool DecodeStringBlock(std::span<const uint8_t> d, std::vector<std::string>* out, std::string* why) {
    size_t p = 0;
    out->clear();
    for (int i = 0; i < 16; ++i) {
        if (p >= d.size()) return *why = "block too short", false;
        size_t n = d[p++];
        if (p + n > d.size()) return *why = "string past the block", false;
        out->emplace_back(reinterpret_cast<const char*>(d.data() + p), n);
        p += n;
    }
    if (p != d.size()) return *why = "bytes behind the 16th string", false;
    return true;
}

// A node of a 16-bit version resource.
struct VersionNode {
    uint16_t wLength = 0, wValueLength = 0;
    std::string key;
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;

    const VersionNode* Child(const std::string& k) const {
        for (const VersionNode& c : children)
            if (c.key == k) return &c;
        return nullptr;
    }
    std::string Text() const {  // a text value without its NUL
        return value.empty() ? std::string() : std::string(value.begin(), value.end() - 1);
    }
};

inline size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// Parses the node at `at` (a multiple of 4) of data.
inline bool ParseVersionNode(std::span<const uint8_t> d, size_t at, VersionNode* n, std::string* why, int depth = 0) {
    if (depth > 8) return *why = "nested too deeply", false;
    if (at % 4 != 0 || at + 4 > d.size()) return *why = "node header out of bounds or unaligned", false;
    n->wLength = Le16(&d[at]);
    n->wValueLength = Le16(&d[at + 2]);
    size_t end = at + n->wLength;
    if (n->wLength < 5 || end > d.size()) return *why = "node length out of bounds", false;
    size_t p = at + 4;
    while (p < end && d[p] != 0) n->key.push_back(static_cast<char>(d[p++]));
    if (p >= end) return *why = "key without NUL", false;
    for (size_t q = p + 1; q < Align4(p + 1) && q < end; ++q)
        if (d[q] != 0) return *why = "non-zero key padding", false;
    p = Align4(p + 1);
    if (p + n->wValueLength > end) return *why = "value past the node", false;
    n->value.assign(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + n->wValueLength));
    p = Align4(p + n->wValueLength);
    while (p < end) {
        VersionNode c;
        if (!ParseVersionNode(d, p, &c, why, depth + 1)) return false;
        p = Align4(p + c.wLength);
        n->children.push_back(std::move(c));
    }
    return true;
}

}  // namespace restest
