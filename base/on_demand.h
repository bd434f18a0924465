// A system library loaded the first time it is needed instead of at every
// start of the program (libsoxr for a change of rate, libpng for icons): a
// run that needs neither maps neither, nor what they bring (libgomp, zlib).
// The library stays loaded for the life of the process, since code of its
// may still run in threads it started.
#pragma once
#include <dlfcn.h>

#include <string>

namespace qw {

class OnDemandLibrary {
public:
    explicit OnDemandLibrary(const char* soname) : soname_(soname) {
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) Fail(dlerror());
    }
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // The function of that name with the type F, as the library's header
    // declares it (Function<decltype(soxr_create)>); nullptr with Error()
    // set when the library or the name is missing.
    template <typename F>
    F* Function(const char* name) {
        if (!handle_) return nullptr;
        void* p = dlsym(handle_, name);
        if (!p) Fail(dlerror());
        return reinterpret_cast<F*>(p);
    }
    // Empty while every function asked for was found.
    const std::string& Error() const { return error_; }

private:
    void Fail(const char* why) {
        if (error_.empty()) error_ = soname_ + " cannot be loaded: " + (why ? why : "no reason given");
    }
    std::string soname_;
    void* handle_ = nullptr;  // never closed: see above
    std::string error_;
};

}  // namespace qw
