// Module-definition files: LIBRARY, DESCRIPTION and EXPORTS, as the classic
// linker read them. EXETYPE, CODE, DATA, HEAPSIZE and STACKSIZE are accepted
// and have no effect on this platform.
#include <cctype>
#include <map>
#include <sstream>

#include "base/text.h"
#include "qwrc/rc_compiler.h"
#include "win16/resfmt.h"

namespace qwrc {

namespace {

using qw::Upper;

// Reads module-definition text one line at a time into a ModuleDef, then renders that as a
// resource and as a linker version script. A line's first word selects the statement, and the
// statement's handler takes the remaining words from the same line through a shared cursor. Bad
// input stops the parse at once with a SourceError, so callers get a complete definition or none.
// Names are checked during parsing, and the two renderers copy them out without checking again.
bool IsIdentifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Holds the state of one parse and is meant for a single Run: the definition and the "already
// seen" flags are not reset. The text is held as a view, so it must outlive the parser until Run
// has copied it.
class DefParser {
public:
    DefParser(std::string_view text, const std::string& name) : text_(text), name_(name) {}

    // Keywords are tested before export entries, in any letter case. Inside EXPORTS a line
    // starting with "data" is therefore read as the DATA statement, while "EXPORTS data" on one
    // line exports that name.
    ModuleDef Run() {
        std::istringstream in{std::string(text_)};
        std::string raw;
        int lineNo = 0;
        bool inExports = false;
        while (std::getline(in, raw)) {
            ++lineNo;
            line_ = lineNo;
            rest_ = raw;
            pos_ = 0;
            std::string word = Word();
            // Blank lines and lines holding just a comment give no word and leave an open EXPORTS
            // section open.
            if (word.empty()) continue;
            std::string kw = Upper(word);
            if (kw == "LIBRARY") {
                if (haveLibrary_) Fail("LIBRARY is given twice");
                haveLibrary_ = true;
                def_.name = Word();
                if (!IsIdentifier(def_.name)) Fail("LIBRARY needs a module name of letters, digits and '_'");
                EndOfLine();
                inExports = false;
            } else if (kw == "DESCRIPTION") {
                if (haveDescription_) Fail("DESCRIPTION is given twice");
                haveDescription_ = true;
                def_.description = Quoted();
                EndOfLine();
                inExports = false;
            } else if (kw == "EXETYPE" || kw == "CODE" || kw == "DATA" || kw == "HEAPSIZE" || kw == "STACKSIZE") {
                if (Word().empty()) Fail(kw + " needs a value");
                // Reads the remaining values and drops them; quoted text among them still fails in
                // Word.
                while (!Word().empty()) {
                }
                inExports = false;
            } else if (kw == "EXPORTS") {
                inExports = true;
                // The first entry may share the line with EXPORTS; later ones take a line each.
                std::string first = Word();
                if (!first.empty()) ExportEntry(first);
            } else if (inExports) {
                ExportEntry(word);
            } else {
                Fail("unknown statement '" + word + "'");
            }
        }
        if (!haveLibrary_) throw SourceError(name_, 0, "no LIBRARY statement");
        return def_;
    }

private:
    [[noreturn]] void Fail(const std::string& msg) const { throw SourceError(name_, line_, msg); }

    // isspace also covers a carriage return, so lines ending in CR LF parse the same. The
    // semicolon counts here, between words; within quoted text it is an ordinary character.
    void SkipBlanks() {
        while (pos_ < rest_.size() && std::isspace(static_cast<unsigned char>(rest_[pos_]))) ++pos_;
        if (pos_ < rest_.size() && rest_[pos_] == ';') pos_ = rest_.size();  // comment to the end of the line
    }
    // The next blank-separated word ('@' and '=' stand alone), or "" at the end.
    std::string Word() {
        SkipBlanks();
        if (pos_ >= rest_.size()) return "";
        if (rest_[pos_] == '\'' || rest_[pos_] == '"') Fail("unexpected quoted text");
        if (rest_[pos_] == '@' || rest_[pos_] == '=') return std::string(1, rest_[pos_++]);
        // Stopping at '@' and '=' lets "Foo@5" read as "Foo", "@", "5" without blanks. The word
        // has at least one character, so an empty result can stand for the end of the line.
        size_t b = pos_;
        while (pos_ < rest_.size() && !std::isspace(static_cast<unsigned char>(rest_[pos_])) && rest_[pos_] != ';' &&
               rest_[pos_] != '@' && rest_[pos_] != '=')
            ++pos_;
        return rest_.substr(b, pos_ - b);
    }
    // 'text' or "text"; the quote itself is written twice inside.
    std::string Quoted() {
        SkipBlanks();
        if (pos_ >= rest_.size() || (rest_[pos_] != '\'' && rest_[pos_] != '"')) Fail("DESCRIPTION needs quoted text");
        char q = rest_[pos_++];
        std::string out;
        while (true) {
            if (pos_ >= rest_.size()) Fail("unterminated quoted text");
            char c = rest_[pos_++];
            if (c == q) {
                // A doubled quote stands for one: 'it''s' gives it's. The other kind of quote
                // needs no doubling.
                if (pos_ < rest_.size() && rest_[pos_] == q) {
                    out.push_back(q);
                    ++pos_;
                    continue;
                }
                return out;
            }
            // The cast keeps bytes from 0x80 up from comparing as negative. Refusing control
            // characters also keeps NUL out, which ModuleInfoResource uses as terminator.
            unsigned char uc = static_cast<unsigned char>(c);
            if (uc < 0x20 || uc >= 0x7F) Fail("the description must be printable ASCII");
            out.push_back(c);
        }
    }
    void EndOfLine() {
        std::string extra = Word();
        if (!extra.empty()) Fail("unexpected '" + extra + "'");
    }

    // NAME [@ordinal] [RESIDENTNAME] [NODATA] [PRIVATE]
    void ExportEntry(const std::string& name) {
        // VersionScript writes names unescaped, so this check keeps wildcards and punctuation out
        // of the linker's input.
        if (!IsIdentifier(name)) Fail("export name '" + name + "' is not an identifier");
        Export e;
        e.name = name;
        for (std::string w = Word(); !w.empty(); w = Word()) {
            if (w == "=") Fail("exporting under another internal name is not supported");
            if (w == "@") {
                std::string n = Word();
                int v = 0;
                if (n.empty()) Fail("'@' needs an ordinal");
                for (char c : n) {
                    // Testing v before the multiplication keeps it from overflowing: "999999"
                    // fails at its sixth digit, when v is 99999. "70000" passes the loop and fails
                    // the range check below.
                    if (!std::isdigit(static_cast<unsigned char>(c)) || v > 65535) Fail("bad ordinal '" + n + "'");
                    v = v * 10 + (c - '0');
                }
                if (v < 1 || v > 65535) Fail("ordinal out of range 1..65535");
                if (e.ordinal != 0) Fail("two ordinals for '" + name + "'");
                if (ordinals_.count(v)) Fail("ordinal " + n + " is already used by '" + ordinals_[v] + "'");
                ordinals_[v] = name;
                e.ordinal = v;
                continue;
            }
            // These attributes are checked and then dropped; they may come before or after the
            // ordinal.
            std::string kw = Upper(w);
            if (kw != "RESIDENTNAME" && kw != "NODATA" && kw != "PRIVATE") Fail("unexpected '" + w + "' in an export");
        }
        // Names are compared with case, so "Foo" and "foo" are two exports.
        for (const Export& x : def_.exports)
            if (x.name == name) Fail("'" + name + "' is exported twice");
        def_.exports.push_back(e);
    }

    std::string_view text_;
    std::string name_;
    int line_ = 0;
    std::string rest_;
    // Position in rest_ of the next unread character; Run sets both anew for each line.
    size_t pos_ = 0;
    bool haveLibrary_ = false, haveDescription_ = false;
    // Maps each ordinal to the export that took it, so that a clash can name the earlier one.
    std::map<int, std::string> ordinals_;
    ModuleDef def_;
};

}  // namespace

ModuleDef ParseModuleDef(std::string_view text, const std::string& name) { return DefParser(text, name).Run(); }

ModuleDef ParseModuleDefFile(const std::filesystem::path& path) {
    return ParseModuleDef(ReadTextFile(path), path.string());
}

// Name "AB" with description "x" gives the five bytes 41 42 00 78 00. Without a description its
// NUL is still written, so two strings are present either way.
Resource ModuleInfoResource(const ModuleDef& def) {
    Resource r;
    r.type = RT_MODULEINFO;
    r.id = 1;
    r.data.assign(def.name.begin(), def.name.end());
    r.data.push_back(0);
    r.data.insert(r.data.end(), def.description.begin(), def.description.end());
    r.data.push_back(0);
    r.origin = "the module definition";
    return r;
}

// Exports keep their order from the file. With none, the result is "{ local: *; };", which hides
// every symbol.
std::string VersionScript(const ModuleDef& def) {
    std::string s = "{ ";
    if (!def.exports.empty()) {
        s += "global: ";
        for (const Export& e : def.exports) s += e.name + "; ";
    }
    s += "local: *; };\n";
    return s;
}

}  // namespace qwrc
