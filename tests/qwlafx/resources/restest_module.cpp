// A module that carries the plug-in's resource section and exports what the
// plug-in exports; the version script must hide everything else.
extern "C" {
__attribute__((visibility("default"))) long QUILLWAVEPLUGIN(unsigned short) { return -1; }
__attribute__((visibility("default"))) short WEP(short) { return 1; }
__attribute__((visibility("default"))) int ResTestNotExported() { return 7; }
__attribute__((visibility("default"))) int ResTestStart() { return 1; }
}
