// Layout of the resource section (win16/resfmt.h) and file reading.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qwrc/rc_bytes.h"
#include "qwrc/rc_compiler.h"
#include "win16/resfmt.h"

namespace qwrc {

// Lays out resources as one byte block and reads whole files into strings. BuildSection sorts by
// type and then id, rejects duplicates, and writes a header and an entry table followed by the
// data, with offsets counted from the start of the block. Both functions report failure by
// throwing SourceError.
Bytes BuildSection(std::vector<Resource> resources) {
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return a.type != b.type ? a.type < b.type : a.id < b.id;
    });
    for (size_t i = 1; i < resources.size(); ++i) {
        // Sorting has put equal keys side by side, and its stability keeps input order, so the
        // later definition is reported against the earlier one.
        if (resources[i].type == resources[i - 1].type && resources[i].id == resources[i - 1].id)
            throw SourceError(resources[i].origin + ": resource " + std::to_string(resources[i].id) +
                              " of type " + std::to_string(resources[i].type) + " is already defined at " +
                              resources[i - 1].origin);
    }
    if (resources.size() > 0xFFFF) throw SourceError("too many resources");

    Bytes out = {'Q', 'W', 'R', 'S'};
    PutLe16(out, 1);
    PutLe16(out, static_cast<uint16_t>(resources.size()));
    size_t entries = out.size();
    // The table's space comes first because data offsets are known only as data is appended;
    // entries is an index, since growing out may move its bytes.
    out.resize(out.size() + resources.size() * sizeof(QWRESENTRY));
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        PadTo4(out);
        if (out.size() + r.data.size() > 0xFFFFFFFFu) throw SourceError("the resource section is too large");
        size_t e = entries + i * sizeof(QWRESENTRY);
        SetU16(out, e, r.type);
        SetU16(out, e + 2, r.id);
        SetU32(out, e + 4, static_cast<uint32_t>(out.size()));
        SetU32(out, e + 8, static_cast<uint32_t>(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    PadTo4(out);
    return out;
}

std::string ReadTextFile(const std::filesystem::path& path) {
    std::error_code ec;
    // With ec, a missing path does not throw here but falls through to the open check.
    if (std::filesystem::is_directory(path, ec)) throw SourceError(path.string() + ": is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(path.string() + ": cannot open the file");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw SourceError(path.string() + ": cannot read the file");
    return s.str();
}

}  // namespace qwrc
