// Modules: LoadLibrary over the dynamic linker.
//
// A loaded module has a record here and a selector of kind Module whose value
// is the module's instance handle, so that handles are unique and can be
// checked. Each loaded segment of the library is registered as a tiled
// region owned by the instance, which gives the library's static data far
// pointers. The resource section is read from the file's section headers;
// the file is outside input, so every offset and size is checked against the
// file, and anything malformed means "no resources".
#include "win16/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "win16/resfmt.h"
#include "win16/selector_table.h"

namespace {

// Error results of LoadLibrary, as on the original platform.
constexpr HINSTANCE kErrOutOfMemory = 8;
constexpr HINSTANCE kErrFileNotFound = 2;
constexpr HINSTANCE kErrInvalidLibrary = 11;
constexpr HINSTANCE kErrStartFailed = 14;

// Caps on what is read from a library file; a resource section or a section
// header table beyond them is treated as malformed.
constexpr uint64_t kMaxSectionTable = 1u << 20;
constexpr uint64_t kMaxNameTable = 1u << 20;
constexpr uint64_t kMaxResourceSection = 64u << 20;

// ---------------------------------------------------------------------------
// Little-endian field readers over a checked byte range.

using qw::Le16;
using qw::Le32;
using qw::Le64;

// True when [off, off + len) lies within size bytes.
bool InRange(uint64_t off, uint64_t len, uint64_t size) { return off <= size && len <= size - off; }

// An open library file, read by position.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st;
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = (uint64_t)st.st_size;
    }
    ~ElfFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    bool Ok() const { return fd_ >= 0 && size_ > 0; }
    // Reads [off, off + len) into out; false when it does not lie in the file.
    bool Read(uint64_t off, uint64_t len, std::vector<BYTE>& out) const {
        if (!InRange(off, len, size_)) return false;
        out.resize((size_t)len);
        size_t done = 0;
        while (done < len) {
            ssize_t n = ::pread(fd_, out.data() + done, (size_t)len - done, (off_t)(off + done));
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Offsets of the fields of the 64-bit ELF file header and section header.
namespace elf {
constexpr size_t kEhdrSize = 64;
constexpr size_t kClass = 4, kData = 5;
constexpr size_t kType = 16, kEntry = 24, kShoff = 40, kShentsize = 58, kShnum = 60, kShstrndx = 62;
constexpr size_t kShdrSize = 64;
constexpr size_t kShName = 0, kShType = 4, kShOffset = 24, kShSize = 32, kShLink = 40;
constexpr uint32_t kShtNobits = 8;
constexpr uint16_t kShnXindex = 0xFFFF;
constexpr uint16_t kEtDyn = 3;
}  // namespace elf

struct ElfInfo {
    uint64_t entry = 0;
    std::vector<BYTE> resources;  // the resource section's bytes, empty if none
};

// Reads the ELF header (false when the file is no 64-bit little-endian shared
// object) and, if it is present and well formed, the resource section.
bool ReadElf(const ElfFile& file, ElfInfo* info) {
    std::vector<BYTE> eh;
    if (!file.Read(0, elf::kEhdrSize, eh)) return false;
    if (std::memcmp(eh.data(), "\x7f" "ELF", 4) != 0 || eh[elf::kClass] != 2 || eh[elf::kData] != 1 ||
        Le16(&eh[elf::kType]) != elf::kEtDyn)
        return false;
    info->entry = Le64(&eh[elf::kEntry]);

    // From here on, a problem only means that there are no resources.
    uint64_t shoff = Le64(&eh[elf::kShoff]);
    uint64_t shentsize = Le16(&eh[elf::kShentsize]);
    uint64_t shnum = Le16(&eh[elf::kShnum]);
    uint64_t shstrndx = Le16(&eh[elf::kShstrndx]);
    if (shoff == 0 || shentsize < elf::kShdrSize) return true;
    std::vector<BYTE> first;
    if (!file.Read(shoff, elf::kShdrSize, first)) return true;
    // Large counts live in the first section header.
    if (shnum == 0) shnum = Le64(&first[elf::kShSize]);
    if (shstrndx == elf::kShnXindex) shstrndx = Le32(&first[elf::kShLink]);
    if (shnum == 0 || shnum > kMaxSectionTable / shentsize || shstrndx >= shnum) return true;
    std::vector<BYTE> table;
    if (!file.Read(shoff, shnum * shentsize, table)) return true;
    auto header = [&](uint64_t i) { return table.data() + i * shentsize; };

    const BYTE* strHdr = header(shstrndx);
    uint64_t strOff = Le64(strHdr + elf::kShOffset), strSize = Le64(strHdr + elf::kShSize);
    if (Le32(strHdr + elf::kShType) == elf::kShtNobits || strSize > kMaxNameTable) return true;
    std::vector<BYTE> names;
    if (!file.Read(strOff, strSize, names)) return true;

    const size_t nameLen = std::strlen(QWRES_SECTION) + 1;
    for (uint64_t i = 1; i < shnum; ++i) {
        const BYTE* sh = header(i);
        uint64_t name = Le32(sh + elf::kShName);
        if (!InRange(name, nameLen, names.size()) || std::memcmp(&names[name], QWRES_SECTION, nameLen) != 0)
            continue;
        uint64_t off = Le64(sh + elf::kShOffset), size = Le64(sh + elf::kShSize);
        if (Le32(sh + elf::kShType) == elf::kShtNobits || size > kMaxResourceSection) return true;
        if (!file.Read(off, size, info->resources)) info->resources.clear();
        return true;
    }
    return true;
}

// The resource directory of a section; empty when the section is malformed.
std::vector<RESOURCEINFO> ParseResources(const std::vector<BYTE>& sec) {
    std::vector<RESOURCEINFO> out;
    if (sec.size() < sizeof(QWRESHEADER) || std::memcmp(sec.data(), "QWRS", 4) != 0 || Le16(&sec[4]) != 1)
        return out;
    uint64_t count = Le16(&sec[6]);
    if (!InRange(sizeof(QWRESHEADER), count * sizeof(QWRESENTRY), sec.size())) return out;
    for (uint64_t i = 0; i < count; ++i) {
        const BYTE* e = sec.data() + sizeof(QWRESHEADER) + i * sizeof(QWRESENTRY);
        RESOURCEINFO r;
        r.wType = Le16(e);
        r.wId = Le16(e + 2);
        uint64_t off = Le32(e + 4);
        r.cbData = Le32(e + 8);
        if (!InRange(off, r.cbData, sec.size())) return {};
        r.pData = sec.data() + off;
        out.push_back(r);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Loaded modules.

struct DlClose {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using DlHandle = std::unique_ptr<void, DlClose>;

struct Module {
    HINSTANCE hInstance = 0;
    DlHandle handle;
    link_map* linkMap = nullptr;
    uintptr_t base = 0;
    WORD wDataSeg = 0;
    int cUsage = 1;
    std::string path, name, description;
    std::vector<BYTE> resourceBytes;
    std::vector<RESOURCEINFO> resources;
};

class ModuleTable {
public:
    ModuleTable() = default;
    ModuleTable(const ModuleTable&) = delete;
    ModuleTable& operator=(const ModuleTable&) = delete;
    // Libraries still loaded when the process ends are left to the dynamic
    // linker's own shutdown: unloading them from a static destructor could
    // run their code after the parts of this layer that it uses are gone.
    ~ModuleTable() {
        for (auto& [h, m] : modules_) static_cast<void>(m->handle.release());
    }

    Module* Find(HINSTANCE h) {
        win16::SelectorEntry* e = win16::LookupSelector(h);
        if (!e || e->kind != win16::SelectorKind::Module) return nullptr;
        auto it = modules_.find(h);
        return it == modules_.end() ? nullptr : it->second.get();
    }
    Module* FindByHandle(void* handle) {
        for (auto& [h, m] : modules_)
            if (m->handle.get() == handle) return m.get();
        return nullptr;
    }
    Module* Add(std::unique_ptr<Module> m) {
        Module* p = m.get();
        modules_[m->hInstance] = std::move(m);
        return p;
    }
    std::unique_ptr<Module> Remove(HINSTANCE h) {
        auto it = modules_.find(h);
        if (it == modules_.end()) return nullptr;
        std::unique_ptr<Module> m = std::move(it->second);
        modules_.erase(it);
        return m;
    }
    DWORD Count() const { return (DWORD)modules_.size(); }

private:
    std::map<HINSTANCE, std::unique_ptr<Module>> modules_;
};

ModuleTable& Modules() {
    static ModuleTable table;
    return table;
}

thread_local std::string g_lastError;

// A module selector for the record, above the values that are error codes.
WORD AllocModuleSelector(Module* m) {
    win16::SelectorEntry e;
    e.kind = win16::SelectorKind::Module;
    e.pModule = m;
    std::vector<WORD> tooSmall;
    WORD sel = 0;
    while ((sel = win16::AllocEntry(e)) != 0 && sel <= 32) tooSmall.push_back(sel);
    for (WORD s : tooSmall) FreeSelector(s);
    if (sel) win16::LookupSelector(sel)->hOwner = sel;
    return sel;
}

struct PhdrSearch {
    uintptr_t base = 0;
    bool found = false;
    std::vector<ElfW(Phdr)> phdrs;
};

int OnPhdr(dl_phdr_info* info, size_t, void* ctx) {
    auto* s = static_cast<PhdrSearch*>(ctx);
    if (info->dlpi_addr != s->base) return 0;
    s->phdrs.assign(info->dlpi_phdr, info->dlpi_phdr + info->dlpi_phnum);
    s->found = true;
    return 1;
}

// Registers the loaded segments as tiles owned by the module. A writable
// segment's relocation-read-only part (made read-only by the dynamic linker
// once relocated) is registered read-only, so a write there is a protection
// fault and not a crash. Returns false when the entry point lies in no
// executable segment.
bool MapSegments(Module* m, const std::vector<ElfW(Phdr)>& phdrs, uint64_t entry) {
    uintptr_t relroStart = 0, relroEnd = 0;
    for (const ElfW(Phdr)& ph : phdrs)
        if (ph.p_type == PT_GNU_RELRO) {
            relroStart = m->base + ph.p_vaddr;
            relroEnd = relroStart + ph.p_memsz;
        }
    bool entryOk = entry == 0;
    auto reg = [&](uintptr_t from, uintptr_t to, bool fWritable) {
        if (to <= from) return;
        RegisterTiledRegion(reinterpret_cast<void*>(from), (DWORD)(to - from), fWritable, m->hInstance);
        if (fWritable && !m->wDataSeg) m->wDataSeg = FarStaticRaw(reinterpret_cast<void*>(from), 1).selector();
    };
    for (const ElfW(Phdr)& ph : phdrs) {
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        if ((ph.p_flags & PF_X) && entry >= ph.p_vaddr && entry - ph.p_vaddr < ph.p_memsz) entryOk = true;
        uintptr_t start = m->base + ph.p_vaddr, end = start + ph.p_memsz;
        if (!(ph.p_flags & PF_W)) {
            reg(start, end, false);
            continue;
        }
        uintptr_t roFrom = std::clamp(relroStart, start, end), roTo = std::clamp(relroEnd, start, end);
        reg(start, roFrom, true);
        reg(roFrom, roTo, false);
        reg(roTo, end, true);
    }
    return entryOk;
}

void TakeModuleInfo(Module* m) {
    std::string file = m->path.substr(m->path.rfind('/') + 1);
    std::string stem = file.substr(0, file.find('.'));
    m->name = stem;
    m->description = file;
    for (const RESOURCEINFO& r : m->resources) {
        if (r.wType != RT_MODULEINFO || r.wId != 1) continue;
        const char* p = reinterpret_cast<const char*>(r.pData);
        const char* end = p + r.cbData;
        const char* nameEnd = std::find(p, end, '\0');
        std::string name(p, nameEnd);
        std::string desc;
        if (nameEnd != end) desc.assign(nameEnd + 1, std::find(nameEnd + 1, end, '\0'));
        if (!name.empty()) m->name = name;
        if (!desc.empty()) m->description = desc;
        break;
    }
}

// The module's own export of that name; dlsym alone would also search the
// module's dependencies.
NATIVEPROC OwnExport(const Module& m, const char* pszName) {
    void* sym = ::dlsym(m.handle.get(), pszName);
    if (!sym) return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    if (!::dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != m.linkMap)
        return nullptr;
    return reinterpret_cast<NATIVEPROC>(sym);
}

// Frees everything of a module that is no longer used. The exit procedure is
// called only for a module whose start routine succeeded.
void Unload(std::unique_ptr<Module> m, bool fCallWep) {
    if (fCallWep) {
        if (NATIVEPROC wep = OwnExport(*m, "WEP")) reinterpret_cast<WEPPROC*>(wep)(WEP_FREE_DLL);
    }
    win16::FreeSelectorsOf(m->hInstance);
    FreeSelector(m->hInstance);
    m->handle.reset();
}

HINSTANCE LoadLibraryImpl(const char* pszPath) {
    if (!pszPath || !*pszPath) return kErrFileNotFound;
    std::string path = pszPath;
    // A bare file name is a file in the current directory, never a search.
    if (path.find('/') == std::string::npos) path = "./" + path;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        g_lastError = path + ": no such file";
        return kErrFileNotFound;
    }
    ElfFile file(path);
    ElfInfo elfInfo;
    if (!file.Ok() || !ReadElf(file, &elfInfo)) {
        g_lastError = path + ": not a library";
        return kErrInvalidLibrary;
    }

    ::dlerror();
    DlHandle handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* err = ::dlerror();
        g_lastError = err ? err : path + ": cannot be loaded";
        return kErrInvalidLibrary;
    }
    if (Module* loaded = Modules().FindByHandle(handle.get())) {
        // Already loaded: one more user. The dynamic linker counted the
        // dlopen as well; the reference is given back at once.
        ++loaded->cUsage;
        return loaded->hInstance;
    }

    auto m = std::make_unique<Module>();
    m->path = path;
    m->handle = std::move(handle);
    if (::dlinfo(m->handle.get(), RTLD_DI_LINKMAP, &m->linkMap) != 0 || !m->linkMap) {
        g_lastError = path + ": no link map";
        return kErrInvalidLibrary;
    }
    m->base = m->linkMap->l_addr;
    PhdrSearch search;
    search.base = m->base;
    ::dl_iterate_phdr(OnPhdr, &search);
    if (!search.found || m->base == 0) {
        g_lastError = path + ": loaded segments not found";
        return kErrInvalidLibrary;
    }
    m->resourceBytes = std::move(elfInfo.resources);
    m->resources = ParseResources(m->resourceBytes);
    TakeModuleInfo(m.get());

    m->hInstance = AllocModuleSelector(m.get());
    if (!m->hInstance) {
        g_lastError = "selector table full";
        return kErrOutOfMemory;
    }
    Module* mod = Modules().Add(std::move(m));
    if (!MapSegments(mod, search.phdrs, elfInfo.entry)) {
        g_lastError = path + ": the entry point lies outside the library's code";
        Unload(Modules().Remove(mod->hInstance), false);
        return kErrInvalidLibrary;
    }
    if (elfInfo.entry != 0) {
        auto* start = reinterpret_cast<LIBENTRYPROC*>(mod->base + elfInfo.entry);
        if (!start(mod->hInstance, mod->wDataSeg, 0, LPSTR())) {
            g_lastError = path + ": the library's start routine failed";
            Unload(Modules().Remove(mod->hInstance), false);
            return kErrStartFailed;
        }
    }
    g_lastError.clear();
    return mod->hInstance;
}

}  // namespace

DWORD win16::CountModules() { return Modules().Count(); }

HINSTANCE LoadLibrary(const char* pszPath) {
    try {
        return LoadLibraryImpl(pszPath);
    } catch (...) {
        g_lastError = "out of memory";
        return kErrOutOfMemory;
    }
}

const char* GetLoadLibraryError() { return g_lastError.c_str(); }

void FreeLibrary(HINSTANCE hInstance) {
    Module* m = Modules().Find(hInstance);
    if (!m) return;
    if (--m->cUsage > 0) return;
    Unload(Modules().Remove(hInstance), true);
}

const char* GetModuleName(HINSTANCE hInstance) {
    Module* m = Modules().Find(hInstance);
    return m ? m->name.c_str() : "";
}

const char* GetModuleDescription(HINSTANCE hInstance) {
    Module* m = Modules().Find(hInstance);
    return m ? m->description.c_str() : "";
}

const char* GetModulePath(HINSTANCE hInstance) {
    Module* m = Modules().Find(hInstance);
    return m ? m->path.c_str() : "";
}

NATIVEPROC GetProcAddressRaw(HINSTANCE hInstance, const char* pszName) {
    Module* m = Modules().Find(hInstance);
    if (!m || !pszName) return nullptr;
    return OwnExport(*m, pszName);
}

bool FindResourceInfo(HINSTANCE hInstance, WORD wType, WORD wId, RESOURCEINFO* pInfo) {
    Module* m = Modules().Find(hInstance);
    if (!m) return false;
    for (const RESOURCEINFO& r : m->resources) {
        if (r.wType == wType && r.wId == wId) {
            if (pInfo) *pInfo = r;
            return true;
        }
    }
    return false;
}

DWORD EnumResourceInfo(HINSTANCE hInstance, RESOURCEINFO* pInfos, DWORD cMax) {
    Module* m = Modules().Find(hInstance);
    if (!m) return 0;
    DWORD n = (DWORD)m->resources.size();
    if (pInfos) std::copy_n(m->resources.begin(), std::min(n, cMax), pInfos);
    return n;
}

SHORT LoadString(HINSTANCE hInstance, UINT wId, char* pszBuffer, SHORT cbBuffer) {
    if (!pszBuffer || cbBuffer <= 0) return 0;
    pszBuffer[0] = '\0';
    RESOURCEINFO block;
    if (!FindResourceInfo(hInstance, RT_STRING, (WORD)(wId / 16 + 1), &block)) return 0;
    // Strings of the block in order, each a length byte and its characters.
    size_t pos = 0;
    for (UINT i = 0; i < wId % 16; ++i) {
        if (pos >= block.cbData) return 0;
        pos += 1 + (size_t)block.pData[pos];
    }
    if (pos >= block.cbData) return 0;
    size_t len = block.pData[pos++];
    if (len > block.cbData - pos) return 0;
    const BYTE* p = block.pData + pos;
    len = std::min(len, (size_t)cbBuffer - 1);
    std::memcpy(pszBuffer, p, len);
    pszBuffer[len] = '\0';
    return (SHORT)len;
}
