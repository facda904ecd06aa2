/*
 * Turns source bytes, pulled one at a time through _readf, into tokens. Next advances _currdata
 * and the column; Lex skips blanks and comments and dispatches on the current character, reading
 * ahead to tell apart operators such as <, <= and <=>. Identifier, string and number text builds
 * up in _longstr, which _svalue points into until the next token clears it; numbers land in
 * _nvalue or _fvalue. Errors are reported through _errfunc and then thrown.
 */
#include "squirrel/sqlexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

struct Keyword {
    const char *name;
    SQInteger token;
};

// Searched linearly both to classify identifiers and, in Tok2Str, to map a token back to its
// keyword.
const Keyword keywords[] = {
    {"while", TK_WHILE},       {"do", TK_DO},
    {"if", TK_IF},             {"else", TK_ELSE},
    {"break", TK_BREAK},       {"continue", TK_CONTINUE},
    {"return", TK_RETURN},     {"null", TK_NULL},
    {"function", TK_FUNCTION}, {"local", TK_LOCAL},
    {"for", TK_FOR},           {"foreach", TK_FOREACH},
    {"in", TK_IN},             {"typeof", TK_TYPEOF},
    {"base", TK_BASE},         {"delete", TK_DELETE},
    {"try", TK_TRY},           {"catch", TK_CATCH},
    {"throw", TK_THROW},       {"clone", TK_CLONE},
    {"yield", TK_YIELD},       {"resume", TK_RESUME},
    {"switch", TK_SWITCH},     {"case", TK_CASE},
    {"default", TK_DEFAULT},   {"this", TK_THIS},
    {"class", TK_CLASS},       {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF},
    {"true", TK_TRUE},         {"false", TK_FALSE},
    {"static", TK_STATIC},     {"enum", TK_ENUM},
    {"const", TK_CONST},       {"__LINE__", TK___LINE__},
    {"__FILE__", TK___FILE__},
};

const SQInteger max_hex_digits = 16;

// ASCII ranges tested by hand, so the result never depends on the locale.
bool isodigit(SQInteger c) { return c >= '0' && c <= '7'; }
bool isdigitc(SQInteger c) { return c >= '0' && c <= '9'; }
bool isxdigitc(SQInteger c) { return isdigitc(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isalphac(SQInteger c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isexponent(SQInteger c) { return c == 'e' || c == 'E'; }

// Assumes a hex digit; each caller tests with isxdigitc first.
SQInteger hexvalue(SQInteger c)
{
    if (isdigitc(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

}  // namespace

SQLexer::SQLexer(SQSharedState *ss, SQLEXREADFUNC rg, SQUserPointer up) : _readf(rg), _up(up), _longstr(ss)
{
    // Reading the first character here leaves _currdata valid for the first Lex.
    Next();
}

void SQLexer::Error(const SQChar *msg)
{
    _errfunc(_errtarget, msg);
    throw SQException();  // _errfunc always throws; keeps [[noreturn]] honest
}

void SQLexer::Next()
{
    SQInteger t = _readf(_up);
    // Only byte values 0 to 255 are accepted from the reader.
    if (t > 255 || t < 0) Error("Invalid character");
    // Reaching the end of the source counts as one more column once a newline has restarted the
    // count. Before that (line 1) our columns already run one ahead, so the end stays on the last
    // character.
    if (t != 0 || (_currdata != SQUIRREL_EOB && _columnrestarted)) _currentcolumn++;
    _currdata = t;
}

const SQChar *SQLexer::Tok2Str(SQInteger tok)
{
    for (const Keyword &k : keywords) {
        if (k.token == tok) return k.name;
    }
    return nullptr;
}

void SQLexer::LexBlockComment()
{
    bool done = false;
    while (!done) {
        switch (_currdata) {
        case '*':
            Next();
            if (_currdata == '/') {
                done = true;
                Next();
            }
            continue;
        case '\n':
            // Newlines inside the comment still advance the line count.
            _currentline++;
            Next();
            continue;
        case SQUIRREL_EOB: Error("missing \"*/\" in comment");
        default: Next();
        }
    }
}

void SQLexer::LexLineComment()
{
    // Stops on the newline without consuming it, so Lex counts the line.
    do {
        Next();
    } while (_currdata != '\n' && _currdata != SQUIRREL_EOB);
}

SQInteger SQLexer::Lex()
{
    // Set before blanks are skipped, so it holds the line where this call started, which can
    // precede the token's own line.
    _lasttokenline = _currentline;
    while (_currdata != SQUIRREL_EOB) {
        switch (_currdata) {
        case '\t':
        case '\r':
        case ' ':
            Next();
            continue;
        case '\n':
            _currentline++;
            // The newline becomes the current token and the earlier one moves to _prevtoken,
            // recording that a line break came before the next token.
            _prevtoken = _curtoken;
            _curtoken = '\n';
            Next();
            // Set after Next, so the increment Next made is overwritten and the new line's first
            // character sits in column 1.
            _currentcolumn = 1;
            _columnrestarted = true;
            continue;
        case '#':
            LexLineComment();
            continue;
        case '/':
            Next();
            switch (_currdata) {
            case '*':
                Next();
                LexBlockComment();
                continue;
            case '/':
                LexLineComment();
                continue;
            case '=':
                Next();
                return Return(TK_DIVEQ);
            case '>':
                Next();
                return Return(TK_ATTR_CLOSE);
            default: return Return('/');
            }
        case '=':
            Next();
            if (_currdata != '=') return Return('=');
            Next();
            return Return(TK_EQ);
        case '<':
            Next();
            switch (_currdata) {
            case '=':
                Next();
                // After "<=" one more character is read: a '>' makes the three-way compare.
                if (_currdata == '>') {
                    Next();
                    return Return(TK_3WAYSCMP);
                }
                return Return(TK_LE);
            case '-': Next(); return Return(TK_NEWSLOT);
            case '<': Next(); return Return(TK_SHIFTL);
            case '/': Next(); return Return(TK_ATTR_OPEN);
            }
            return Return('<');
        case '>':
            Next();
            if (_currdata == '=') {
                Next();
                return Return(TK_GE);
            }
            if (_currdata == '>') {
                Next();
                if (_currdata == '>') {
                    Next();
                    return Return(TK_USHIFTR);
                }
                return Return(TK_SHIFTR);
            }
            return Return('>');
        case '!':
            Next();
            if (_currdata != '=') return Return('!');
            Next();
            return Return(TK_NE);
        case '@': {
            Next();
            if (_currdata != '"') return Return('@');
            // The '@' is already consumed; ReadString's own Next skips the opening quote.
            return Return(ReadString('"', true));
        }
        case '"':
        case '\'': return Return(ReadString(_currdata, false));
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case ';':
        case ',':
        case '?':
        case '^':
        case '~': {
            SQInteger ret = _currdata;
            Next();
            return Return(ret);
        }
        case '.':
            Next();
            if (_currdata != '.') return Return('.');
            Next();
            // Two dots are rejected; only one or three form a token.
            if (_currdata != '.') Error("invalid token '..'");
            Next();
            return Return(TK_VARPARAMS);
        case '&':
            Next();
            if (_currdata != '&') return Return('&');
            Next();
            return Return(TK_AND);
        case '|':
            Next();
            if (_currdata != '|') return Return('|');
            Next();
            return Return(TK_OR);
        case ':':
            Next();
            if (_currdata != ':') return Return(':');
            Next();
            return Return(TK_DOUBLE_COLON);
        case '*':
            Next();
            if (_currdata == '=') {
                Next();
                return Return(TK_MULEQ);
            }
            return Return('*');
        case '%':
            Next();
            if (_currdata == '=') {
                Next();
                return Return(TK_MODEQ);
            }
            return Return('%');
        case '-':
            Next();
            if (_currdata == '=') {
                Next();
                return Return(TK_MINUSEQ);
            }
            if (_currdata == '-') {
                Next();
                return Return(TK_MINUSMINUS);
            }
            return Return('-');
        case '+':
            Next();
            if (_currdata == '=') {
                Next();
                return Return(TK_PLUSEQ);
            }
            if (_currdata == '+') {
                Next();
                return Return(TK_PLUSPLUS);
            }
            return Return('+');
        default:
            if (isdigitc(_currdata)) return Return(ReadNumber());
            if (isalphac(_currdata) || _currdata == '_') return Return(ReadId());
            {
                // Any other printable character is its own single-character token; control
                // characters are refused.
                SQInteger c = _currdata;
                if (iscntrl((int)c)) Error("unexpected character(control)");
                Next();
                return Return(c);
            }
        }
    }
    // 0 marks the end of input.
    return 0;
}

SQInteger SQLexer::ReadId()
{
    _longstr.clear();
    do {
        _longstr.push_back((char)_currdata);
        Next();
    } while (isalphac(_currdata) || isdigitc(_currdata) || _currdata == '_');
    // _svalue is set even when the text turns out to be a keyword.
    _svalue = _longstr.c_str();
    _svaluelen = (SQInteger)_longstr.size();
    for (const Keyword &k : keywords) {
        if (_longstr == k.name) return k.token;
    }
    return TK_IDENTIFIER;
}

SQUnsignedInteger SQLexer::ReadHexEscape(int maxdigits)
{
    // Skips the escape letter; at least one digit is required and at most maxdigits are read, so
    // "\x414" gives 0x41 followed by a plain '4'.
    Next();
    if (!isxdigitc(_currdata)) Error("hexadecimal number expected");
    SQUnsignedInteger v = 0;
    for (int n = 0; n < maxdigits && isxdigitc(_currdata); n++) {
        v = v * 16 + (SQUnsignedInteger)hexvalue(_currdata);
        Next();
    }
    return v;
}

void SQLexer::AddUtf8(SQUnsignedInteger ch)
{
    // Encoded by code point range: 0xE9 becomes 0xC3 0xA9, that is 0xC0|3 and 0x80|0x29.
    if (ch < 0x80) {
        _longstr.push_back((char)ch);
    } else if (ch < 0x800) {
        _longstr.push_back((char)(0xC0 | (ch >> 6)));
        _longstr.push_back((char)(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        _longstr.push_back((char)(0xE0 | (ch >> 12)));
        _longstr.push_back((char)(0x80 | ((ch >> 6) & 0x3F)));
        _longstr.push_back((char)(0x80 | (ch & 0x3F)));
    } else if (ch < 0x110000) {
        _longstr.push_back((char)(0xF0 | (ch >> 18)));
        _longstr.push_back((char)(0x80 | ((ch >> 12) & 0x3F)));
        _longstr.push_back((char)(0x80 | ((ch >> 6) & 0x3F)));
        _longstr.push_back((char)(0x80 | (ch & 0x3F)));
    }
    // past the last code point nothing is written
}

SQInteger SQLexer::ReadString(SQInteger ndelim, bool verbatim)
{
    _longstr.clear();
    // Skips the opening delimiter.
    Next();
    // a quote that is the source's last character is no string at all
    if (_currdata == SQUIRREL_EOB) Error("error parsing the string");
    for (;;) {
        while (_currdata != ndelim) {
            switch (_currdata) {
            case SQUIRREL_EOB: Error("unfinished string");
            case '\n':
                if (!verbatim) Error("newline in a constant");
                _longstr.push_back((char)_currdata);
                Next();
                _currentline++;
                break;
            case '\\':
                // In a verbatim string a backslash is plain text, and a newline is kept and
                // counted.
                if (verbatim) {
                    _longstr.push_back('\\');
                    Next();
                    break;
                }
                Next();
                switch (_currdata) {
                case 'x': _longstr.push_back((char)ReadHexEscape(2)); break;  // one byte: two digits at most
                case 'u': AddUtf8(ReadHexEscape(4)); break;
                case 'U': AddUtf8(ReadHexEscape(8)); break;
                case 't': _longstr.push_back('\t'); Next(); break;
                case 'a': _longstr.push_back('\a'); Next(); break;
                case 'b': _longstr.push_back('\b'); Next(); break;
                case 'n': _longstr.push_back('\n'); Next(); break;
                case 'r': _longstr.push_back('\r'); Next(); break;
                case 'v': _longstr.push_back('\v'); Next(); break;
                case 'f': _longstr.push_back('\f'); Next(); break;
                case '0': _longstr.push_back('\0'); Next(); break;
                case '\\': _longstr.push_back('\\'); Next(); break;
                case '"': _longstr.push_back('"'); Next(); break;
                case '\'': _longstr.push_back('\''); Next(); break;
                default: Error("unrecognised escaper char");
                }
                break;
            default:
                _longstr.push_back((char)_currdata);
                Next();
            }
        }
        Next();
        if (verbatim && _currdata == '"') {  // "" inside a verbatim string is one quote
            _longstr.push_back('"');
            Next();
        } else {
            break;
        }
    }
    if (ndelim == '\'') {
        if (_longstr.empty()) Error("empty constant");
        if (_longstr.size() > 1) Error("constant too long");
        _nvalue = (SQInteger)_longstr[0];
        return TK_INTEGER;
    }
    _svalue = _longstr.c_str();
    _svaluelen = (SQInteger)_longstr.size();
    return TK_STRING_LITERAL;
}

SQInteger SQLexer::ReadNumber()
{
    enum { TINT, TFLOAT, THEX, TOCTAL };
    int type = TINT;
    SQInteger firstchar = _currdata;
    _longstr.clear();
    Next();
    // A leading 0 followed by x or an octal digit selects hex or octal: "017" is octal 15, "08"
    // falls through to decimal 8, and a bare "0x" reads no digits and yields 0.
    if (firstchar == '0' && (toupper((int)_currdata) == 'X' || isodigit(_currdata))) {
        if (isodigit(_currdata)) {
            type = TOCTAL;
            while (isodigit(_currdata)) {
                _longstr.push_back((char)_currdata);
                Next();
            }
            // Octal digits followed by 8 or 9, as in "018", are an error.
            if (isdigitc(_currdata)) Error("invalid octal number");
        } else {
            Next();
            type = THEX;
            while (isxdigitc(_currdata)) {
                _longstr.push_back((char)_currdata);
                Next();
            }
            if ((SQInteger)_longstr.size() > max_hex_digits) Error("too many digits for an Hex number");
        }
    } else {
        _longstr.push_back((char)firstchar);
        while (_currdata == '.' || isdigitc(_currdata) || isexponent(_currdata)) {
            // A '.' or exponent anywhere makes the literal a float parsed by strtod, so "2e10" is
            // a float though it has no dot.
            if (_currdata == '.' || isexponent(_currdata)) type = TFLOAT;
            if (isexponent(_currdata)) {
                _longstr.push_back((char)_currdata);
                Next();
                if (_currdata == '+' || _currdata == '-') {
                    _longstr.push_back((char)_currdata);
                    Next();
                }
                // The exponent's sign is taken and a digit must follow; that digit is appended by
                // the common step below.
                if (!isdigitc(_currdata)) Error("exponent expected");
            }
            _longstr.push_back((char)_currdata);
            Next();
        }
    }
    SQUnsignedInteger v = 0;
    switch (type) {
    case TFLOAT:
        _fvalue = (SQFloat)strtod(_longstr.c_str(), nullptr);
        return TK_FLOAT;
    case TINT:
        // Integer kinds accumulate their collected digits in the literal's base, e.g. hex "1F"
        // gives 1*16+15 = 31.
        for (char c : _longstr) v = v * 10 + (SQUnsignedInteger)(c - '0');
        break;
    case THEX:
        for (char c : _longstr) v = v * 16 + (SQUnsignedInteger)hexvalue(c);
        break;
    case TOCTAL:
        for (char c : _longstr) v = v * 8 + (SQUnsignedInteger)(c - '0');
        break;
    }
    _nvalue = (SQInteger)v;
    return TK_INTEGER;
}
