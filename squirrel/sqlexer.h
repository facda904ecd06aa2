// Lexer: turns the source byte stream into tokens, tracking line and column.
#ifndef ZURAZI_SQLEXER_H
#define ZURAZI_SQLEXER_H

#include "squirrel/sqobject.h"

#include <string>

enum SQToken {
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_BASE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_3WAYSCMP,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK___LINE__,
    TK___FILE__,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST
};

#define SQUIRREL_EOB 0

struct SQLexer {
    SQLexer(SQSharedState *ss, SQLEXREADFUNC rg, SQUserPointer up);
    SQInteger Lex();
    // Reports a compile error through the compiler (which throws).
    void (*_errfunc)(void *ud, const SQChar *msg) = nullptr;
    void *_errtarget = nullptr;
    const SQChar *Tok2Str(SQInteger tok);

    SQInteger _curtoken = 0;
    SQInteger _prevtoken = -1;
    SQInteger _currentline = 1;
    SQInteger _lasttokenline = 1;
    SQInteger _currentcolumn = 0;
    const SQChar *_svalue = nullptr;
    SQInteger _svaluelen = 0;
    SQInteger _nvalue = 0;
    SQFloat _fvalue = 0;

private:
    [[noreturn]] void Error(const SQChar *msg);
    void Next();
    SQInteger ReadString(SQInteger ndelim, bool verbatim);
    // The value of up to maxdigits hex digits after an escape letter (at least one).
    SQUnsignedInteger ReadHexEscape(int maxdigits);
    // Appends a code point as UTF-8.
    void AddUtf8(SQUnsignedInteger ch);
    SQInteger ReadNumber();
    SQInteger ReadId();
    void LexBlockComment();
    void LexLineComment();
    SQInteger Return(SQInteger t)
    {
        _prevtoken = _curtoken;
        _curtoken = t;
        return t;
    }

    SQLEXREADFUNC _readf;
    SQUserPointer _up;
    SQInteger _currdata = 0;
    bool _columnrestarted = false;  // a newline token has set the column back to 1
    std::basic_string<char, std::char_traits<char>, SQAllocator<char>> _longstr;  // charged like script data
};

#endif
