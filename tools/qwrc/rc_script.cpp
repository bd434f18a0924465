// Resource scripts: lexer, expression evaluator and the statements the
// plug-in's script uses (STRINGTABLE, BITMAP, VERSIONINFO, DIALOG). A new resource
// type is one more entry in Parser::FindType and its parse routine.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "base/text.h"
#include "qwrc/rc_bytes.h"
#include "qwrc/rc_compiler.h"
#include "win16/dlgtemplate.h"
#include "win16/module.h"
#include "win16/resfmt.h"

namespace qwrc {

namespace {

// ---------------------------------------------------------------------------
// Text: UTF-8 in, Windows-1252 out.

// Windows-1252 0x80..0x9F; 0 marks the five codes that have no character.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Codes below 0x80 and from 0xA0 to 0xFF are the same in both sets and pass straight through. The
// others are searched in kCp1252High, where the index plus 0x80 is the byte: U+2122 stands at
// index 25 and becomes 0x99. U+0080 to U+009F are in neither place and give nullopt, which PutChar
// turns into an error.
std::optional<uint8_t> ToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Tokens.

enum class Tok { End, Number, String, Ident, Punct };

// The unit Lexer hands to Parser. A default-constructed token is an End token, which both the last
// token of Lexer::Run and Parser::endToken_ rely on. Only the members that belong to the kind are
// filled; the others keep their defaults.
struct Token {
    Tok kind = Tok::End;
    int line = 0;
    bool lineStart = false;  // first token on its line
    std::string text;        // identifier, punctuation, or the string's Windows-1252 bytes
    uint32_t value = 0;      // number
    bool isLong = false;     // number with an L suffix
};

// Reads the script once from front to back; pos_ and line_ are the whole state and are not reset,
// so an object serves for one Run. It refers to the source and the name without copying them, but
// the tokens own their text and may outlive both.
class Lexer {
public:
    Lexer(std::string_view src, const std::string& name) : src_(src), name_(name) {}

    // The list always ends with an End token, so Parser can index it without checking its size.
    // Each round skips blanks, notes the line and picks the kind of token by its first character.
    // A minus sign is a token of its own: -5 comes out as '-' and 5, and Parser::Unary joins them.
    std::vector<Token> Run() {
        std::vector<Token> out;
        bool lineStart = true;
        // Without this skip the mark's first byte would be reported as an unexpected character
        // before anything was read.
        if (src_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a UTF-8 byte-order mark
        while (true) {
            SkipBlanks(lineStart);
            Token t;
            // No token reaches over a newline, so the line noted before reading holds for the
            // whole token.
            t.line = line_;
            t.lineStart = lineStart;
            lineStart = false;
            if (pos_ >= src_.size()) {
                out.push_back(t);
                return out;
            }
            char c = src_[pos_];
            if (std::isdigit(static_cast<unsigned char>(c))) {
                LexNumber(t);
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t b = pos_;
                while (pos_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_'))
                    ++pos_;
                t.kind = Tok::Ident;
                t.text = std::string(src_.substr(b, pos_ - b));
                // Only an L that touches the quote is caught here. Left alone it would become an
                // identifier followed by a string, and the parser's message would not mention wide
                // strings.
                if (t.text == "L" && pos_ < src_.size() && src_[pos_] == '"')
                    Fail("wide strings (L\"...\") are not supported");
            } else if (c == '"') {
                LexString(t);
            } else if (std::string_view(",{}()|&+-~#").find(c) != std::string_view::npos) {
                t.kind = Tok::Punct;
                t.text = std::string(1, c);
                ++pos_;
            } else if (c == '\0') {
                Fail("NUL character in the script");
            } else {
                unsigned char uc = static_cast<unsigned char>(c);
                char buf[64];
                if (uc >= 0x21 && uc < 0x7F)
                    std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
                else
                    std::snprintf(buf, sizeof buf, "unexpected character 0x%02X", uc);
                Fail(buf);
            }
            out.push_back(std::move(t));
        }
    }

private:
    [[noreturn]] void Fail(const std::string& msg) { throw SourceError(name_, line_, msg); }

    // Sets lineStart when it passes a newline and leaves it alone otherwise, so the caller's value
    // survives when there is nothing to skip. Newlines inside a block comment raise line_ only:
    // after a token, a '#' behind such a comment still does not count as starting a line.
    void SkipBlanks(bool& lineStart) {
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                lineStart = true;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (src_.substr(pos_, 2) == "//") {
                while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
            } else if (src_.substr(pos_, 2) == "/*") {
                // By the time a missing end is noticed, line_ has moved to the last line of the
                // script; the message should point at where the comment opens.
                int startLine = line_;
                pos_ += 2;
                while (pos_ < src_.size() && src_.substr(pos_, 2) != "*/") {
                    if (src_[pos_] == '\n') ++line_;
                    ++pos_;
                }
                if (pos_ >= src_.size()) throw SourceError(name_, startLine, "unterminated comment");
                pos_ += 2;
            } else {
                return;
            }
        }
    }

    // Reads decimal or 0x digits and then an optional L. A leading zero does not mean octal: 010
    // is ten. The sign is not handled here, so the value is always 0 to 0xFFFFFFFF.
    void LexNumber(Token& t) {
        size_t b = pos_;
        uint64_t v = 0;
        bool hex = src_.substr(pos_, 2) == "0x" || src_.substr(pos_, 2) == "0X";
        if (hex) {
            pos_ += 2;
            size_t digits = 0;
            while (pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_]))) {
                char d = static_cast<char>(std::tolower(static_cast<unsigned char>(src_[pos_])));
                v = v * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : d - 'a' + 10);
                // Checked after every digit, so v is at most 0xFFFFFFFF before the next
                // multiplication and the 64-bit sum cannot overflow, however many digits follow.
                if (v > 0xFFFFFFFFu) Fail("number out of range: " + Rest(b));
                ++pos_;
                ++digits;
            }
            if (digits == 0) Fail("hexadecimal number without digits");
        } else {
            while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
                v = v * 10 + static_cast<uint64_t>(src_[pos_] - '0');
                if (v > 0xFFFFFFFFu) Fail("number out of range: " + Rest(b));
                ++pos_;
            }
        }
        if (pos_ < src_.size() && (src_[pos_] == 'L' || src_[pos_] == 'l')) {
            t.isLong = true;
            ++pos_;
        }
        // Whatever still clings to the number makes it an error, so 12ab or 5UL is not silently
        // split into a number and a name.
        if (pos_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_'))
            Fail("malformed number: " + Rest(b));
        t.kind = Tok::Number;
        t.value = static_cast<uint32_t>(v);
    }

    // Gives the whole run of letters, digits and underscores from b on, so that a message shows
    // the number as written even when reading stopped in the middle of it.
    std::string Rest(size_t b) const {
        size_t e = b;
        while (e < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[e])) || src_[e] == '_')) ++e;
        return std::string(src_.substr(b, e - b));
    }

    // Decodes one UTF-8 character at pos_ and stores it as Windows-1252.
    void PutChar(std::string& out) {
        // The lead byte gives the count of continuation bytes and the top bits, and each
        // continuation byte adds six more. For the bytes C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) |
        // 0x29 is 0xE9, which ToCp1252 returns unchanged as one byte.
        unsigned char c = static_cast<unsigned char>(src_[pos_]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            Fail("the script is not valid UTF-8");
        }
        // pos_ + extra is the index of the character's last byte, so this keeps the loop below
        // from reading past the end of the script.
        if (pos_ + static_cast<size_t>(extra) >= src_.size()) Fail("the script is not valid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            unsigned char cc = static_cast<unsigned char>(src_[pos_ + static_cast<size_t>(i)]);
            if ((cc & 0xC0) != 0x80) Fail("the script is not valid UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code that needs each length. A longer form of a smaller code is refused: C0
        // 80 decodes to 0, which is below 0x80. That also keeps an encoded NUL out of strings,
        // where the NUL is used as a terminator in the output.
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            Fail("the script is not valid UTF-8");
        pos_ += static_cast<size_t>(extra) + 1;
        auto b = ToCp1252(cp);
        if (!b) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "character U+%04X has no code in Windows-1252", static_cast<unsigned>(cp));
            Fail(buf);
        }
        out.push_back(static_cast<char>(*b));
    }

    // Starts on the opening quote and leaves pos_ behind the closing one. A string must close on
    // its own line, so a forgotten quote is reported where it happened instead of swallowing the
    // lines after it.
    void LexString(Token& t) {
        ++pos_;  // opening quote
        t.kind = Tok::String;
        while (true) {
            if (pos_ >= src_.size() || src_[pos_] == '\n') Fail("unterminated string");
            char c = src_[pos_];
            if (c == '"') {
                // A doubled quote has to be tested before the closing one. It follows that "a""b"
                // is a single string with a quote in it, while "a" "b" with a blank between makes
                // two tokens, which ParseVersionValue joins.
                if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '"') {
                    t.text.push_back('"');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return;
            }
            if (c == '\\') {
                if (pos_ + 1 >= src_.size()) Fail("unterminated string");
                char e = src_[pos_ + 1];
                switch (e) {
                    case 'n': t.text.push_back('\n'); break;
                    case 't': t.text.push_back('\t'); break;
                    case 'r': t.text.push_back('\r'); break;
                    case '\\': t.text.push_back('\\'); break;
                    case '"': t.text.push_back('"'); break;
                    case '\'': t.text.push_back('\''); break;
                    default: {
                        std::string shown = (static_cast<unsigned char>(e) >= 0x21 && static_cast<unsigned char>(e) < 0x7F)
                                                ? std::string(1, e)
                                                : std::string("?");
                        Fail("unknown escape \\" + shown + " in string");
                    }
                }
                pos_ += 2;
                continue;
            }
            if (c == '\0') Fail("NUL character in the script");
            PutChar(t.text);
        }
    }

    std::string_view src_;
    // A reference, not a copy: the caller's string must live as long as the lexer.
    const std::string& name_;
    size_t pos_ = 0;
    int line_ = 1;
};

using qw::Upper;

// Constants of the version resource that scripts may name.
const std::map<std::string, uint32_t>& BuiltinConstants() {
    // Looked up with exact case, and Parser::Directive refuses to define a name that is listed
    // here, so a script cannot change what these stand for.
    static const std::map<std::string, uint32_t> k = {
        {"VS_FF_DEBUG", 0x01},          {"VS_FF_PRERELEASE", 0x02},    {"VS_FF_PATCHED", 0x04},
        {"VS_FF_PRIVATEBUILD", 0x08},   {"VS_FF_INFOINFERRED", 0x10},  {"VS_FF_SPECIALBUILD", 0x20},
        {"VS_FFI_FILEFLAGSMASK", 0x3F}, {"VOS_UNKNOWN", 0},            {"VOS_DOS", 0x00010000},
        {"VOS__WINDOWS16", 0x0001},     {"VOS_DOS_WINDOWS16", VOS_DOS_WINDOWS16},
        {"VFT_UNKNOWN", 0},             {"VFT_APP", 1},                {"VFT_DLL", VFT_DLL},
        {"VFT_DRV", 3},                 {"VFT_FONT", 4},               {"VFT_VXD", 5},
        {"VFT_STATIC_LIB", 7},          {"VFT2_UNKNOWN", 0},
    };
    return k;
}

// Memory flags of the classic syntax; they mean nothing here and are skipped.
bool IsMemoryFlag(const std::string& upper) {
    // The comparison is exact, so the caller passes the word already in upper case.
    static const char* const kFlags[] = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED",
                                          "DISCARDABLE", "PURE", "IMPURE"};
    return std::any_of(std::begin(kFlags), std::end(kFlags), [&](const char* f) { return upper == f; });
}

// The result of an expression. The arithmetic is 32 bits wide either way; isLong is carried along
// for ParseVersionValue, which chooses between two and four bytes by it. Other users ignore it and
// check the range instead.
struct Value {
    uint32_t v = 0;
    bool isLong = false;
};

// A node of a version resource: a BLOCK (children, no value) or a VALUE.
struct VersionNode {
    std::string key;
    Bytes value;
    uint16_t valueLength = 0;  // wValueLength: bytes of text with its NUL, or bytes of numbers
    std::vector<VersionNode> children;
};

// Writes a node in the 16-bit layout: wLength, wValueLength, key with its NUL
// padded to 4, value padded to 4, children each at a multiple of 4. wLength
// counts from the node's first byte to the end of its last part, without
// trailing padding; out's size is a multiple of 4 when a node starts.
void WriteVersionNode(Bytes& out, const VersionNode& n, const std::string& where) {
    // The length is known only after the children are written, so a zero holds its place and is
    // overwritten at the end. A VALUE "Translation" with four bytes of numbers takes 4 for the
    // header, 12 for the key with its NUL and 4 for the value, so its wLength is 20.
    size_t start = out.size();
    PutLe16(out, 0);
    PutLe16(out, n.valueLength);
    PutBytes(out, n.key);
    PutU8(out, 0);
    PadTo4(out);
    out.insert(out.end(), n.value.begin(), n.value.end());
    for (const VersionNode& c : n.children) {
        // Padding goes in before a child rather than after it, so it counts in the parent's length
        // but not in that of the child before. PadTo4 measures from the start of out, which works
        // because each node starts at a multiple of 4.
        PadTo4(out);
        WriteVersionNode(out, c, where);
    }
    size_t len = out.size() - start;
    if (len > 0xFFFF) throw SourceError(where + ": the version block \"" + n.key + "\" is larger than 65535 bytes");
    SetU16(out, start, static_cast<uint16_t>(len));
}

// Recursive descent over the token list. Each statement appends its resource to out_ as it is
// read, except strings, which gather in strings_ until the end, and #define lines, which only
// change defines_. Errors are thrown as SourceError, so no partial result is returned.
class Parser {
public:
    Parser(std::vector<Token> toks, const std::string& name, std::filesystem::path baseDir,
           std::vector<std::filesystem::path>* inputs)
        : toks_(std::move(toks)), name_(name), baseDir_(std::move(baseDir)), inputs_(inputs) {}

    // Strings are emitted last because the ids of one block may be spread over several STRINGTABLE
    // statements. The result is moved out, so call this once.
    std::vector<Resource> Run() {
        while (Peek().kind != Tok::End) Statement();
        EmitStrings();
        return std::move(out_);
    }

private:
    using TypeParser = void (Parser::*)(uint16_t id, int line);
    // The routine is called with the id and the type keyword already consumed; line is where the
    // id began and becomes the resource's origin.
    struct TypeEntry {
        const char* keyword;
        TypeParser parse;
    };
    // The resource types that may follow an id.
    static const TypeEntry* FindType(const std::string& upper) {
        static const TypeEntry kTypes[] = {
            {"BITMAP", &Parser::ParseBitmap},
            {"DIALOG", &Parser::ParseDialog},
            {"VERSIONINFO", &Parser::ParseVersionInfo},
        };
        for (const TypeEntry& e : kTypes)
            if (upper == e.keyword) return &e;
        return nullptr;
    }

    // -- tokens ------------------------------------------------------------

    const Token& Peek() const {
        // Every look at the input goes through here, so setting lineLimit_ is enough to make all
        // the parsing routines stop at the end of a line.
        const Token& t = toks_[pos_];
        if (lineLimit_ != 0 && t.line > lineLimit_) return endToken_;
        return t;
    }
    // Does not step over an End, real or produced by lineLimit_, so pos_ stays inside toks_. The
    // reference returned stays valid after further calls because toks_ is not changed once the
    // parser is built.
    const Token& Next() {
        const Token& t = Peek();
        if (t.kind != Tok::End) ++pos_;
        return t;
    }
    int Line() const { return toks_[pos_].line; }
    [[noreturn]] void Fail(int line, const std::string& msg) const { throw SourceError(name_, line, msg); }
    [[noreturn]] void Unexpected(const std::string& wanted) const {
        const Token& t = Peek();
        std::string got;
        switch (t.kind) {
            case Tok::End: got = lineLimit_ != 0 ? "the end of the line" : "the end of the file"; break;
            case Tok::Number: got = "a number"; break;
            case Tok::String: got = "a string"; break;
            case Tok::Ident: got = "'" + t.text + "'"; break;
            case Tok::Punct: got = "'" + t.text + "'"; break;
        }
        int line = t.kind != Tok::End ? t.line : lineLimit_ != 0 ? lineLimit_ : LastLine();
        Fail(line, "expected " + wanted + ", found " + got);
    }
    int LastLine() const { return pos_ > 0 ? toks_[pos_ - 1].line : toks_[pos_].line; }

    bool IsPunct(const char* p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
    // Only the token is folded to upper case, so kw must be given in capitals. Keywords thus match
    // in any case, while defined names and constants do not.
    bool IsKeyword(const char* kw) const { return Peek().kind == Tok::Ident && Upper(Peek().text) == kw; }
    bool AcceptPunct(const char* p) {
        if (!IsPunct(p)) return false;
        Next();
        return true;
    }
    void ExpectBegin() {
        if (IsKeyword("BEGIN") || IsPunct("{")) {
            Next();
            return;
        }
        Unexpected("BEGIN or '{'");
    }
    bool AcceptEnd() {
        if (IsKeyword("END") || IsPunct("}")) {
            Next();
            return true;
        }
        return false;
    }
    std::string ExpectString(const std::string& what) {
        if (Peek().kind != Tok::String) Unexpected(what);
        return Next().text;
    }
    void SkipMemoryFlags() {
        while (Peek().kind == Tok::Ident && IsMemoryFlag(Upper(Peek().text))) Next();
    }

    // -- expressions -------------------------------------------------------

    Value Expr() { return OrExpr(); }
    // The lowest level of precedence; & binds tighter, then + and -, then the unary signs, as in
    // C. 1 | 2 + 4 & 6 is read as 1 | ((2 + 4) & 6), which is 7. An L on either operand makes the
    // result long.
    Value OrExpr() {
        Value a = AndExpr();
        while (AcceptPunct("|")) {
            Value b = AndExpr();
            a = {a.v | b.v, a.isLong || b.isLong};
        }
        return a;
    }
    Value AndExpr() {
        Value a = AddExpr();
        while (AcceptPunct("&")) {
            Value b = AddExpr();
            a = {a.v & b.v, a.isLong || b.isLong};
        }
        return a;
    }
    // Works from left to right and wraps at 32 bits instead of failing: 3 - 5 gives 0xFFFFFFFE.
    // Word then rejects that as too large, while Ranged reads it as -2.
    Value AddExpr() {
        Value a = Unary();
        while (IsPunct("+") || IsPunct("-")) {
            bool plus = Next().text == "+";
            Value b = Unary();
            a = {plus ? a.v + b.v : a.v - b.v, a.isLong || b.isLong};
        }
        return a;
    }
    Value Unary() {
        if (AcceptPunct("-")) {
            Value a = Unary();
            return {0u - a.v, a.isLong};
        }
        if (AcceptPunct("~")) {
            Value a = Unary();
            return {~a.v, a.isLong};
        }
        return Primary();
    }
    // The end of every expression: a number, a parenthesised expression or a name. Both name
    // lookups are case-sensitive, and their order does not matter because Directive keeps the two
    // sets apart.
    Value Primary() {
        const Token& t = Peek();
        if (t.kind == Tok::Number) {
            Next();
            return {t.value, t.isLong};
        }
        if (AcceptPunct("(")) {
            Value v = Expr();
            if (!AcceptPunct(")")) Unexpected("')'");
            return v;
        }
        if (t.kind == Tok::Ident) {
            if (auto it = defines_.find(t.text); it != defines_.end()) {
                Next();
                return it->second;
            }
            if (auto it = BuiltinConstants().find(t.text); it != BuiltinConstants().end()) {
                Next();
                return {it->second, false};
            }
            Fail(t.line, "unknown name '" + t.text + "'");
        }
        Unexpected("a number");
    }
    // For ids and version parts, which are unsigned: -1 arrives as 4294967295 and is refused. The
    // line is taken before the expression is read, since afterwards Peek is already at the token
    // behind it.
    uint16_t Word(const char* what) {
        int line = Peek().line;
        Value v = Expr();
        if (v.v > 0xFFFF) Fail(line, std::string(what) + " out of range 0..65535: " + std::to_string(v.v));
        return static_cast<uint16_t>(v.v);
    }

    // -- statements --------------------------------------------------------

    void Statement() {
        const Token& t = Peek();
        if (t.kind == Tok::Punct && t.text == "#") {
            Directive();
            return;
        }
        if (IsKeyword("STRINGTABLE")) {
            Next();
            ParseStringTable();
            return;
        }
        int line = t.line;
        if (t.kind == Tok::String) Fail(line, "resource names must be numbers");
        if (t.kind != Tok::Number && t.kind != Tok::Ident && !IsPunct("(")) Unexpected("a resource id or STRINGTABLE");
        // Tested before Word so that a misspelled keyword is reported as a bad statement and not
        // as an unknown name inside an expression.
        if (t.kind == Tok::Ident && !defines_.count(t.text) && !BuiltinConstants().count(t.text)) {
            Fail(line, "expected a resource id or STRINGTABLE, found '" + t.text + "'");
        }
        uint16_t id = Word("resource id");
        if (id == 0) Fail(line, "resource id 0 is not allowed");
        if (Peek().kind != Tok::Ident) Unexpected("a resource type");
        if (const TypeEntry* e = FindType(Upper(Peek().text))) {
            Next();
            (this->*e->parse)(id, line);
            return;
        }
        Fail(Peek().line, "unknown resource type '" + Peek().text + "'");
    }

    void Directive() {
        const Token& hash = Next();
        if (!hash.lineStart) Fail(hash.line, "'#' must start a line");
        // From here until the reset to 0, tokens of later lines read as End. Without the limit, a
        // #define lacking its value would take one from the next line. Without the reset, Run
        // would see End and stop after the first directive.
        lineLimit_ = hash.line;
        if (Peek().kind != Tok::Ident) Unexpected("a directive name");
        std::string dir = Next().text;
        if (dir != "define") {
            lineLimit_ = 0;
            Fail(hash.line, "unsupported directive #" + dir);
        }
        if (Peek().kind != Tok::Ident) Unexpected("a name after #define");
        std::string name = Next().text;
        if (defines_.count(name) || BuiltinConstants().count(name)) Fail(hash.line, "'" + name + "' is already defined");
        // The value is computed now, not substituted as text later: after #define A 1+2, -A is -3.
        // A definition can therefore use only names defined above it, and not itself.
        Value v = Expr();
        if (Peek().kind != Tok::End) Unexpected("the end of the line");
        lineLimit_ = 0;
        defines_[name] = v;
    }

    // Reads one table into strings_, which all tables share, so an id must be unique over the
    // whole script. The comma after the id may be left out because the expression ends at the
    // string anyway.
    void ParseStringTable() {
        SkipMemoryFlags();
        ExpectBegin();
        while (!AcceptEnd()) {
            if (Peek().kind == Tok::End) Unexpected("END");
            int line = Peek().line;
            uint16_t id = Word("string id");
            AcceptPunct(",");
            std::string text = ExpectString("the string's text");
            if (strings_.count(id))
                Fail(line, "string " + std::to_string(id) + " is already defined at " + strings_[id].second);
            // EmitStrings writes each string behind a single length byte and writes a zero for an
            // id without a string. That is why an empty text is refused here, and why the next
            // check stops at 255.
            if (text.empty()) Fail(line, "string " + std::to_string(id) + " is empty (it could not be told from a missing string)");
            if (text.size() > 255) Fail(line, "string " + std::to_string(id) + " is longer than 255 characters");
            strings_[id] = {text, Where(line)};
        }
    }

    void EmitStrings() {
        // Block n holds ids 16(n-1) .. 16(n-1)+15.
        std::map<uint16_t, Bytes> blocks;
        std::map<uint16_t, std::string> origins;
        for (const auto& [id, entry] : strings_) {
            // Id 100 gives block 100 / 16 + 1 = 7, which covers ids 96 to 111, and the string is
            // slot 4 of it. Counting from 1 keeps the block number, which becomes the resource id,
            // from being 0; the largest id, 65535, falls in block 4096.
            uint16_t block = static_cast<uint16_t>(id / 16 + 1);
            // The first id met builds all sixteen slots of its block, so the block's other ids
            // have nothing left to do. The map is sorted, so the origin kept for messages is that
            // of the lowest id present.
            if (blocks.count(block)) continue;
            Bytes b;
            for (int i = 0; i < 16; ++i) {
                auto it = strings_.find(static_cast<uint16_t>((block - 1) * 16 + i));
                if (it == strings_.end()) {
                    PutU8(b, 0);
                } else {
                    PutU8(b, static_cast<uint8_t>(it->second.first.size()));
                    PutBytes(b, it->second.first);
                }
            }
            blocks[block] = std::move(b);
            origins[block] = entry.second;
        }
        for (auto& [block, data] : blocks) out_.push_back({RT_STRING, block, std::move(data), origins[block]});
    }

    void ParseBitmap(uint16_t id, int line) {
        SkipMemoryFlags();
        std::string file = ExpectString("the bitmap's file name");
        // An absolute file name replaces baseDir_ altogether, as the path operator does; a
        // relative one is taken from the script's folder.
        std::filesystem::path p = baseDir_ / std::filesystem::path(file);
        if (inputs_) inputs_->push_back(p);
        std::string text = ReadTextFile(p);
        Bytes dib = CompilePictures(text, p.string());
        out_.push_back({RT_BITMAP, id, std::move(dib), Where(line)});
    }

    // -- dialogs -----------------------------------------------------------

    // A signed 16-bit expression (positions), a size (0..32767) or a control
    // id (-32768..65535, -1 being the usual id of controls that need none).
    static int64_t Signed(uint32_t v) { return v <= 0x7FFFFFFFu ? (int64_t)v : (int64_t)v - 0x100000000LL; }
    // Reads the wrapped 32-bit result as signed before testing it, so -1 is accepted where lo
    // allows it. A position written 0xFFFF counts as 65535 and is refused; it has to be written as
    // -1.
    int64_t Ranged(const std::string& what, int64_t lo, int64_t hi) {
        int line = Peek().line;
        int64_t v = Signed(Expr().v);
        if (v < lo || v > hi)
            Fail(line, what + " out of range " + std::to_string(lo) + ".." + std::to_string(hi) + ": " + std::to_string(v));
        return v;
    }
    void ExpectComma(const std::string& after) {
        if (!AcceptPunct(",")) Unexpected("',' after " + after);
    }
    std::string DialogText(const std::string& what, int line, size_t most) {
        std::string text = ExpectString(what);
        if (text.size() > most) Fail(line, what + " is longer than " + std::to_string(most) + " characters");
        return text;
    }

    // id DIALOG [flags] x, y, cx, cy
    //   STYLE style | CAPTION "text" | FONT points, "face"   (each at most once)
    // BEGIN
    //   CONTROL "text", id, "class", style, x, y, cx, cy
    // END
    // Written in the 16-bit layout of win16/dlgtemplate.h, with no menu, the
    // dialog class, BUTTON, EDIT and STATIC as ordinals and no creation data.
    // FONT adds DS_SETFONT to the style; without STYLE it is WS_POPUP |
    // WS_BORDER | WS_SYSMENU.
    void ParseDialog(uint16_t id, int line) {
        constexpr uint32_t kDefaultStyle = static_cast<uint32_t>(WS_POPUP | WS_BORDER | WS_SYSMENU);
        constexpr uint32_t kSetFont = static_cast<uint32_t>(DS_SETFONT);
        dlgtemplate::Template dlg;
        SkipMemoryFlags();
        int16_t box[4];
        static const char* const kBox[4] = {"the dialog's x", "the dialog's y", "the dialog's width", "the dialog's height"};
        for (int i = 0; i < 4; ++i) {
            if (i > 0) ExpectComma(kBox[i - 1]);
            box[i] = static_cast<int16_t>(Ranged(kBox[i], i < 2 ? -32768 : 0, 32767));
        }
        uint32_t style = kDefaultStyle;
        std::string caption, face;
        uint16_t points = 0;
        std::map<std::string, int> seen;
        // The clauses may come in any order and each may be absent. An unknown word leaves the
        // loop and is reported by the BEGIN check below, while the known but unsupported ones get
        // a message of their own.
        while (Peek().kind == Tok::Ident && !IsKeyword("BEGIN")) {
            std::string kw = Upper(Peek().text);
            int kwLine = Peek().line;
            if (kw != "STYLE" && kw != "CAPTION" && kw != "FONT") {
                if (kw == "MENU" || kw == "CLASS" || kw == "EXSTYLE" || kw == "LANGUAGE" || kw == "VERSION" ||
                    kw == "CHARACTERISTICS")
                    Fail(kwLine, kw + " is not supported in a dialog");
                break;
            }
            if (seen.count(kw)) Fail(kwLine, kw + " is given twice (first at line " + std::to_string(seen[kw]) + ")");
            seen[kw] = kwLine;
            Next();
            if (kw == "STYLE") {
                // Replaces the default style as a whole; nothing of kDefaultStyle is merged into
                // what the script gives.
                style = Expr().v;
            } else if (kw == "CAPTION") {
                caption = DialogText("the caption", kwLine, 255);
            } else {
                points = static_cast<uint16_t>(Ranged("the font's point size", 1, 32767));
                ExpectComma("the font's point size");
                face = DialogText("the font's face name", kwLine, 31);
                if (face.empty()) Fail(kwLine, "the font's face name is empty");
            }
        }
        // In a dialog template DS_SETFONT tells the reader that a point size and face name follow,
        // so the bit and the FONT clause must agree. FONT turns the bit on by itself; the bit
        // without a FONT has no data to go with it and is an error.
        if (seen.count("FONT")) {
            style |= kSetFont;
        } else if (style & kSetFont) {
            Fail(seen.count("STYLE") ? seen["STYLE"] : line, "the style has DS_SETFONT (0x40) but no FONT is given");
        }
        if (!IsKeyword("BEGIN") && !IsPunct("{")) Unexpected("STYLE, CAPTION, FONT or BEGIN");
        Next();

        unsigned count = 0;
        std::map<uint16_t, int> ids;
        while (!AcceptEnd()) {
            int cl = Peek().line;
            if (!IsKeyword("CONTROL")) {
                if (Peek().kind == Tok::Ident)
                    Fail(cl, "only CONTROL statements are supported in a dialog, found '" + Peek().text + "'");
                Unexpected("CONTROL or END");
            }
            Next();
            std::string text = DialogText("the control's text", cl, 255);
            ExpectComma("the control's text");
            // The cast makes -1 and 65535 the same id, 0xFFFF, which is why the range takes in
            // both signs. Other negative ids wrap alike: -2 is stored as 65534 and clashes with a
            // control given that number.
            uint16_t cid = static_cast<uint16_t>(Ranged("control id", -32768, 65535));
            ExpectComma("the control's id");
            std::string cls = DialogText("the control's class name", cl, 255);
            if (cls.empty()) Fail(cl, "the control's class name is empty");
            // Bytes from 0x80 up fail whether char is signed or not: they are either negative, and
            // so below 0x20, or above 0x7E.
            for (char c : cls)
                if (c < 0x20 || c > 0x7E) Fail(cl, "the control's class name must be printable ASCII");
            ExpectComma("the control's class name");
            uint32_t cstyle = Expr().v;
            int16_t cbox[4];
            static const char* const kCtl[4] = {"the control's x", "the control's y", "the control's width",
                                                "the control's height"};
            for (int i = 0; i < 4; ++i) {
                ExpectComma(i == 0 ? "the control's style" : kCtl[i - 1]);
                cbox[i] = static_cast<int16_t>(Ranged(kCtl[i], i < 2 ? -32768 : 0, 32767));
            }
            if (++count > dlgtemplate::kMaxItems) Fail(cl, "a dialog holds at most 255 controls");
            // 0xFFFF marks controls that need no id of their own, so any number of them may share
            // it; every other id must be unique in the dialog.
            if (cid != 0xFFFF) {
                if (ids.count(cid))
                    Fail(cl, "control id " + std::to_string(cid) + " is already used at line " + std::to_string(ids[cid]));
                ids[cid] = cl;
            }
            dlgtemplate::Item item;
            item.x = cbox[0];
            item.y = cbox[1];
            item.cx = cbox[2];
            item.cy = cbox[3];
            item.id = cid;
            item.style = cstyle;
            item.ordinal = dlgtemplate::ClassOrdinal(cls);
            item.cls = cls;
            item.text = text;
            dlg.items.push_back(std::move(item));
        }

        dlg.style = style;
        dlg.x = box[0];
        dlg.y = box[1];
        dlg.cx = box[2];
        dlg.cy = box[3];
        dlg.caption = caption;
        dlg.points = static_cast<SHORT>(points);
        dlg.face = face;
        Bytes data = dlgtemplate::Write(dlg);
        out_.push_back({RT_DIALOG, id, std::move(data), Where(line)});
    }

    void ParseVersionInfo(uint16_t id, int line) {
        // Zero-initialised, so a field the script leaves out is written as 0, apart from the three
        // set here. FILEFLAGSMASK may still replace the default mask.
        VS_FIXEDFILEINFO f{};
        f.dwSignature = VS_FFI_SIGNATURE;
        f.dwStrucVersion = 0x00010000;
        f.dwFileFlagsMask = 0x3F;
        std::map<std::string, int> seen;
        while (Peek().kind == Tok::Ident) {
            std::string kw = Upper(Peek().text);
            int kwLine = Peek().line;
            DWORD* target = nullptr;
            if (kw == "FILEVERSION" || kw == "PRODUCTVERSION") {
                Next();
                uint16_t parts[4] = {0, 0, 0, 0};
                // Stops at the first missing comma and leaves the remaining parts 0. FILEVERSION
                // 1, 5 gives a high half of 0x00010005 and a low half of 0.
                for (int i = 0; i < 4; ++i) {
                    if (i > 0 && !AcceptPunct(",")) break;
                    parts[i] = Word("version part");
                }
                // MAKELONG takes the low word first, hence the swapped order: version 1, 2, 3, 4
                // becomes 0x00010002 and 0x00030004.
                DWORD ms = MAKELONG(parts[1], parts[0]);
                DWORD ls = MAKELONG(parts[3], parts[2]);
                if (kw == "FILEVERSION") {
                    f.dwFileVersionMS = ms;
                    f.dwFileVersionLS = ls;
                } else {
                    f.dwProductVersionMS = ms;
                    f.dwProductVersionLS = ls;
                }
            } else if (kw == "FILEFLAGSMASK") {
                target = &f.dwFileFlagsMask;
            } else if (kw == "FILEFLAGS") {
                target = &f.dwFileFlags;
            } else if (kw == "FILEOS") {
                target = &f.dwFileOS;
            } else if (kw == "FILETYPE") {
                target = &f.dwFileType;
            } else if (kw == "FILESUBTYPE") {
                target = &f.dwFileSubtype;
            } else {
                // Either BEGIN or a word that is not known here; ParseVersionBlock accepts the one
                // and reports the other.
                break;
            }
            if (seen.count(kw)) Fail(kwLine, kw + " is given twice (first at line " + std::to_string(seen[kw]) + ")");
            seen[kw] = kwLine;
            // Null for the two version statements, which have already consumed their keyword and
            // numbers above.
            if (target) {
                Next();
                *target = Expr().v;
            }
        }
        VersionNode root;
        root.key = "VS_VERSION_INFO";
        root.valueLength = sizeof(VS_FIXEDFILEINFO);
        // Written field by field so that the bytes are little-endian on every host. The order is
        // the layout of the resource, and the assertion below catches a field left out of the
        // list.
        const DWORD fields[] = {f.dwSignature,     f.dwStrucVersion,     f.dwFileVersionMS,    f.dwFileVersionLS,
                                f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
                                f.dwFileOS,        f.dwFileType,         f.dwFileSubtype,      f.dwFileDateMS,
                                f.dwFileDateLS};
        static_assert(sizeof(fields) == sizeof(VS_FIXEDFILEINFO));
        for (DWORD v : fields) PutLe32(root.value, v);
        ParseVersionBlock(root, 0);
        Bytes data;
        WriteVersionNode(data, root, Where(line));
        out_.push_back({RT_VERSION, id, std::move(data), Where(line)});
    }

    void ParseVersionBlock(VersionNode& parent, int depth) {
        ExpectBegin();
        // Names must be unique only within one block, and BLOCK and VALUE share the set; the same
        // name may appear again in a nested or neighbouring block.
        std::map<std::string, int> keys;
        while (!AcceptEnd()) {
            int line = Peek().line;
            VersionNode n;
            if (IsKeyword("BLOCK")) {
                Next();
                n.key = ExpectString("the block's name");
                CheckKey(n.key, line, keys);
                // The root runs at depth 0, so eight BLOCKs can be nested and a ninth is refused.
                // This bounds the recursion here and in WriteVersionNode.
                if (depth >= 8) Fail(line, "version blocks nested too deeply");
                ParseVersionBlock(n, depth + 1);
            } else if (IsKeyword("VALUE")) {
                Next();
                n.key = ExpectString("the value's name");
                CheckKey(n.key, line, keys);
                ParseVersionValue(n, line);
            } else {
                Unexpected("BLOCK, VALUE or END");
            }
            parent.children.push_back(std::move(n));
        }
    }

    // Called before the block or value itself is read, so a repeated name is reported at its own
    // line together with the line of the first one.
    void CheckKey(const std::string& key, int line, std::map<std::string, int>& keys) const {
        if (key.empty()) Fail(line, "empty name in the version resource");
        if (key.find('\0') != std::string::npos) Fail(line, "NUL in a name of the version resource");
        if (keys.count(key))
            Fail(line, "\"" + key + "\" is already given in this block at line " + std::to_string(keys[key]));
        keys[key] = line;
    }

    // VALUE "key", "text" ["more text" ...]   or   VALUE "key", number, number ...
    void ParseVersionValue(VersionNode& n, int line) {
        if (!AcceptPunct(",")) Unexpected("',' after the value's name");
        if (Peek().kind == Tok::String) {
            std::string text;
            while (Peek().kind == Tok::String) text += Next().text;
            // A comma after a text would start a number list, and the two forms cannot be mixed in
            // one value because the whole value has a single length.
            if (IsPunct(",")) Fail(Peek().line, "a version value is either one text or a list of numbers");
            // The limit leaves room for the NUL: at most 65534 characters plus one still fit the
            // 16-bit length. "1.0" is stored as four bytes with a length of 4.
            if (text.size() >= 0xFFFF) Fail(line, "version text too long");
            PutBytes(n.value, text);
            PutU8(n.value, 0);
            n.valueLength = static_cast<uint16_t>(text.size() + 1);
            return;
        }
        do {
            if (Peek().kind == Tok::String) Fail(Peek().line, "a version value is either one text or a list of numbers");
            int l = Peek().line;
            Value v = Expr();
            // The suffix alone decides the width, not the size of the number. 0x409, 1252 becomes
            // the bytes 09 04 E4 04 with a length of 4, while 1L takes four bytes by itself. A
            // plain -1 wraps to 0xFFFFFFFF and is refused below.
            if (v.isLong) {
                PutLe32(n.value, v.v);
            } else {
                if (v.v > 0xFFFF) Fail(l, "number out of range 0..65535 (write it with an L suffix for 32 bits)");
                PutLe16(n.value, static_cast<uint16_t>(v.v));
            }
        } while (AcceptPunct(","));
        if (n.value.size() > 0xFFFF) Fail(line, "version value too long");
        n.valueLength = static_cast<uint16_t>(n.value.size());
    }

    std::string Where(int line) const { return name_ + ":" + std::to_string(line); }

    std::vector<Token> toks_;
    size_t pos_ = 0;
    int lineLimit_ = 0;  // when set, tokens past this line read as the end
    Token endToken_;
    // Refers to the caller's string, which must outlive the parser; Where copies from it into each
    // resource's origin.
    const std::string& name_;
    std::filesystem::path baseDir_;
    std::vector<std::filesystem::path>* inputs_;
    std::map<std::string, Value> defines_;
    std::map<uint16_t, std::pair<std::string, std::string>> strings_;  // id -> text, origin
    std::vector<Resource> out_;
};

}  // namespace

std::vector<Resource> CompileScript(std::string_view text, const std::string& name, const std::filesystem::path& baseDir,
                                    std::vector<std::filesystem::path>* inputs) {
    // The whole script is turned into tokens before parsing starts, so a lexical error anywhere is
    // reported ahead of any syntax error, even one on an earlier line.
    Lexer lexer(text, name);
    Parser parser(lexer.Run(), name, baseDir, inputs);
    std::vector<Resource> res = parser.Run();
    // Duplicates are reported here, with both places, rather than at layout.
    std::map<std::pair<uint16_t, uint16_t>, const Resource*> seen;
    for (const Resource& r : res) {
        // emplace leaves an existing entry alone, so on a clash it points at the earlier resource
        // and r is the later one. The pointers stay good because res is not changed while seen is
        // in use.
        auto [it, fresh] = seen.emplace(std::make_pair(r.type, r.id), &r);
        if (!fresh)
            throw SourceError(r.origin + ": resource " + std::to_string(r.id) + " of this type is already defined at " +
                              it->second->origin);
    }
    return res;
}

std::vector<Resource> CompileScriptFile(const std::filesystem::path& path, std::vector<std::filesystem::path>* inputs) {
    std::string text = ReadTextFile(path);
    // Added once the script has been read and before it is compiled, so it stands ahead of the
    // picture files that ParseBitmap appends.
    if (inputs) inputs->push_back(path);
    return CompileScript(text, path.string(), path.parent_path(), inputs);
}

}  // namespace qwrc
