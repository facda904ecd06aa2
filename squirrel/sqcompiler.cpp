/*
 * Compiles source text in a single pass. It turns the lexer's tokens straight into instructions on
 * the current SQFuncState, without building a syntax tree. Each parse routine leaves its result on
 * a stack of target registers (PushTarget/PopTarget). _es records what the last parsed prefix
 * names (a local, an outer, an object slot, base, or a plain value), so that an assignment, ++/--
 * or a call after it knows what to emit. A nested function gets its own SQFuncState; _fs and
 * _scope are switched to it and restored after its body. Every error throws SQException. Compile
 * catches it, reports it to the error handler and stores it as the VM's last error.
 */
#include "squirrel/sqcompiler.h"

#include "squirrel/sqfuncstate.h"
#include "squirrel/sqlexer.h"
#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// EXPR is a value already in a register. OBJECT leaves an object register and a key register on
// the target stack. LOCAL means the register is the variable itself. OUTER pushes nothing and
// keeps the outer's index in epos. BASE is the result of a base lookup.
enum ExpType { EXPR = 1, OBJECT, BASE, LOCAL, OUTER };

// What the most recent prefix expression denotes. epos holds the local's register for LOCAL, the
// outer index for OUTER, or a result register for BASE. donot_get keeps the final '.' or '[' of a
// prefix unfetched, so a store, delete or ++ can follow it.
struct ExpState {
    int etype = EXPR;
    SQInteger epos = -1;
    bool donot_get = false;
};

// Open outers and stack size at the start of a block. EndScope uses them to drop the block's
// locals.
struct Scope {
    SQInteger outers;
    SQInteger stacksize;
};

class Compiler {
public:
    Compiler(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, bool raiseerror)
        : _vm(v), _lex(_ss(v), rg, up), _raiseerror(raiseerror), _lineinfo(_ss(v)->_debuginfo)
    {
        _sourcename = SQString::Create(_ss(v), sourcename);
        // Lexer errors are routed to ThrowError with this compiler as the target. They therefore
        // unwind and get reported the same way as parse errors.
        _lex._errfunc = &Compiler::ThrowError;
        _lex._errtarget = this;
    }

    bool Compile(SQObjectPtr &o);

private:
    // Static with a void* target, because the lexer and SQFuncState take a plain callback. The
    // message is stored before the throw, because SQException carries no text.
    static void ThrowError(void *ud, const SQChar *s)
    {
        Compiler *c = (Compiler *)ud;
        c->_compilererror = s;
        throw SQException();
    }
    [[noreturn]] void Error(const SQChar *fmt, ...)
    {
        char buf[512];
        va_list vl;
        va_start(vl, fmt);
        // vsnprintf cuts messages longer than 511 characters.
        vsnprintf(buf, sizeof(buf), fmt, vl);
        va_end(vl);
        _compilererror = buf;
        throw SQException();
    }

    // RAII depth counter: deeply nested source is a compile error, not a C stack overflow.
    struct Nest {
        explicit Nest(Compiler *c) : _c(c)
        {
            if (++c->_depth > SQ_MAX_COMPILE_NESTING) c->Error("nesting too deep");
        }
        ~Nest() { --_c->_depth; }
        Compiler *_c;
    };

    void Lex() { _token = _lex.Lex(); }
    SQObjectPtr Expect(SQInteger tok);
    bool IsEndOfStatement()
    {
        // A newline before the current token counts as the end of a statement, just as ';', '}' or
        // the end of input do.
        return (_lex._prevtoken == '\n') || (_token == SQUIRREL_EOB) || (_token == '}') || (_token == ';');
    }
    void OptionalSemicolon()
    {
        if (_token == ';') {
            Lex();
            return;
        }
        if (!IsEndOfStatement()) Error("end of statement expected (; or lf)");
    }
    // A statement that ended in '}' or ';' is complete; any other needs an end of statement.
    void StatementEnd()
    {
        if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
    }
    SQObjectPtr MakeString(const SQChar *s) { return _fs->CreateString(s); }
    SQObjectPtr LexString() { return _fs->CreateString(_lex._svalue, _lex._svaluelen); }

    void BeginScope(Scope &saved)
    {
        // The enclosing scope is saved in the caller's variable. The new scope begins at the
        // current stack size.
        saved = _scope;
        _scope.outers = _fs->_nopenouters;
        _scope.stacksize = _fs->GetStackSize();
    }
    void EndScope(const Scope &saved, bool close = true)
    {
        SQInteger oldouters = _fs->_nopenouters;
        // Only a block that declared locals can need an OP_CLOSE. One is emitted when a dropped
        // local is captured by a closure, or when trimming the stack changed the count of open
        // outers. CreateFunction passes close=false for a function's body block.
        if (_fs->GetStackSize() != _scope.stacksize) {
            bool captured = _fs->HasCapturedAbove(_scope.stacksize);
            _fs->SetStackSize(_scope.stacksize);
            if (close && (captured || oldouters != _fs->_nopenouters))
                _fs->AddInstruction(OP_CLOSE, _scope.stacksize);
        }
        _scope = saved;
    }

    struct Breakable {
        size_t nbreaks;
        size_t ncontinues;
    };
    Breakable BeginBreakable(bool loop)
    {
        // Counts of jumps still pending before this construct. EndBreakable patches only the jumps
        // added after this point, so jumps belonging to enclosing loops are left alone.
        Breakable b{_fs->_unresolvedbreaks.size(), _fs->_unresolvedcontinues.size()};
        // This counter grows with each try opened inside the construct, so break and continue know
        // how many traps to pop.
        _fs->_breaktargets.push_back(0);
        _fs->_breakbases.push_back(_fs->GetStackSize());
        // switch passes loop=false. A continue inside a switch therefore uses the enclosing loop's
        // entries.
        if (loop) {
            _fs->_continuetargets.push_back(0);
            _fs->_continuebases.push_back(_fs->GetStackSize());
        }
        return b;
    }
    void EndBreakable(const Breakable &b, bool loop, SQInteger continuetarget)
    {
        // Continues jump to the target supplied by the caller: the condition, the increment, or
        // the FOREACH. Breaks land at the current position, just past the construct.
        while (loop && _fs->_unresolvedcontinues.size() > b.ncontinues) {
            SQInteger pos = _fs->_unresolvedcontinues.back();
            _fs->_unresolvedcontinues.pop_back();
            _fs->SetJump(pos, continuetarget);
        }
        while (_fs->_unresolvedbreaks.size() > b.nbreaks) {
            SQInteger pos = _fs->_unresolvedbreaks.back();
            _fs->_unresolvedbreaks.pop_back();
            _fs->PatchJumpHere(pos);
        }
        _fs->_breaktargets.pop_back();
        _fs->_breakbases.pop_back();
        if (loop) {
            _fs->_continuetargets.pop_back();
            _fs->_continuebases.pop_back();
        }
    }

    void Statements();
    void Statement(bool closeframe = true);
    void BreakOrContinue(bool isbreak);
    void ReturnOrYield();
    void CommaExpr();
    void Expression();
    void EmitDerefOp(SQOpcode op);
    void EmitStore(SQOpcode op, SQInteger target, SQInteger b, SQInteger c, SQInteger d, SQInteger value);
    void EmitCompoundArith(SQInteger tok, int etype, SQInteger pos);
    void Emit2ArgsOP(SQOpcode op);
    void DischargeOuter();
    void LogicalOrExp();
    void LogicalAndExp();
    void BitwiseOrExp();
    void BitwiseXorExp();
    void BitwiseAndExp();
    void EqExp();
    void CompExp();
    void ShiftExp();
    void PlusExp();
    void MultExp();
    void PrefixedExpr();
    SQInteger Factor();
    void IdentifierFactor(SQObjectPtr id);
    bool NeedGet();
    void FunctionCallArgs();
    void MoveIfCurrentTargetIsLocal();
    void ParseTableOrClass(SQInteger separator, SQInteger terminator);
    void LocalDeclStatement();
    void IfStatement();
    void IfBody();
    void WhileStatement();
    void DoWhileStatement();
    void ForStatement();
    void ForEachStatement();
    void SwitchStatement();
    void FunctionStatement();
    void ClassStatement();
    SQObjectPtr ExpectScalar();
    void ConstStatement();
    void EnumStatement();
    void TryCatchStatement();
    void FunctionExp(bool lambda);
    void ClassExp();
    void DeleteExpr();
    void PrefixIncDec(SQInteger token);
    void UnaryOP(SQOpcode op);
    void EmitLoadConstInt(SQInteger value, SQInteger target);
    void EmitLoadConstFloat(SQFloat value, SQInteger target);
    void CreateFunction(const SQObjectPtr &name, bool lambda);

    SQVM *_vm;
    SQLexer _lex;
    bool _raiseerror;
    bool _lineinfo;
    SQInteger _token = 0;
    SQFuncState *_fs = nullptr;
    SQObjectPtr _sourcename;
    ExpState _es;
    Scope _scope{0, 0};
    SQInteger _depth = 0;
    std::string _compilererror;
};

SQObjectPtr Compiler::Expect(SQInteger tok)
{
    if (_token != tok) {
        // 'constructor' is accepted where an identifier is expected, as in a class member name.
        if (_token == TK_CONSTRUCTOR && tok == TK_IDENTIFIER) {
            // 'constructor' is accepted where a name is expected
        } else {
            // Multi-character tokens are above 255 and are named. Single characters are printed as
            // themselves. Error never returns, so only one message is produced.
            if (tok > 255) {
                const SQChar *etypename;
                switch (tok) {
                case TK_IDENTIFIER: etypename = "IDENTIFIER"; break;
                case TK_STRING_LITERAL: etypename = "STRING_LITERAL"; break;
                case TK_INTEGER: etypename = "INTEGER"; break;
                case TK_FLOAT: etypename = "FLOAT"; break;
                default: etypename = _lex.Tok2Str(tok); break;
                }
                Error("expected '%s'", etypename ? etypename : "?");
            }
            Error("expected '%c'", (int)tok);
        }
    }
    SQObjectPtr ret;
    // Only identifiers, strings and numbers carry a value. For every other token an empty object
    // is returned, and the token is still consumed.
    switch (tok) {
    case TK_IDENTIFIER: ret = LexString(); break;
    case TK_STRING_LITERAL: ret = LexString(); break;
    case TK_INTEGER: ret = SQObjectPtr(_lex._nvalue); break;
    case TK_FLOAT: ret = SQObjectPtr(_lex._fvalue); break;
    default: break;
    }
    Lex();
    return ret;
}

bool Compiler::Compile(SQObjectPtr &o)
{
    std::unique_ptr<SQFuncState> main;
    try {
        main.reset(new SQFuncState(_ss(_vm), nullptr, &Compiler::ThrowError, this));
        _fs = main.get();
        _fs->_name = MakeString("main");
        // The top level is compiled as a function with a 'this' parameter and a variable-argument
        // list named vargv.
        _fs->AddParameter(MakeString("this"));
        _fs->AddParameter(MakeString("vargv"));
        _fs->_varparams = true;
        _fs->_sourcename = _sourcename;
        // Top-level locals are dropped before the final return.
        SQInteger stacksize = _fs->GetStackSize();
        Lex();
        // Continues as long as the lexer returns positive token codes.
        while (_token > 0) {
            Statement();
            StatementEnd();
        }
        _fs->SetStackSize(stacksize);
        _fs->AddLineInfos(_lex._currentline, _lineinfo, true);
        _fs->AddInstruction(OP_RETURN, SQ_NO_REG);
        _fs->SetStackSize(0);
        o = _fs->BuildProto();
        return true;
    } catch (const SQException &) {
    } catch (const std::bad_alloc &) {
        _compilererror = "out of memory";
    } catch (const std::length_error &) {
        _compilererror = "out of memory";
    }
    // The handler is called only when raiseerror is set and a handler is installed. The last error
    // is set in every failing case.
    if (_raiseerror && _ss(_vm)->_compilererrorhandler) {
        _ss(_vm)->_compilererrorhandler(_vm, _compilererror.c_str(), _stringval(_sourcename), _lex._currentline,
                                        _lex._currentcolumn);
    }
    _vm->_lasterror = SQObjectPtr(SQString::Create(_ss(_vm), _compilererror.c_str()));
    return false;
}

// statements: { statement [';' | lf] }
void Compiler::Statements()
{
    // Also stops at 'case' and 'default', so that SwitchStatement sees the next label.
    while (_token != '}' && _token != TK_DEFAULT && _token != TK_CASE) {
        Statement();
        StatementEnd();
    }
}

// statement: ';' | if | while | do | for | foreach | switch | local | return | yield | break
//          | continue | function | class | enum | block | try | throw | const | commaexpr
void Compiler::Statement(bool closeframe)
{
    // Every statement counts toward the nesting limit, so deeply nested blocks fail with an error
    // instead of recursing without bound.
    Nest nest(this);
    _fs->AddLineInfos(_lex._currentline, _lineinfo, false);
    switch (_token) {
    case ';': Lex(); break;
    case TK_IF: IfStatement(); break;
    case TK_WHILE: WhileStatement(); break;
    case TK_DO: DoWhileStatement(); break;
    case TK_FOR: ForStatement(); break;
    case TK_FOREACH: ForEachStatement(); break;
    case TK_SWITCH: SwitchStatement(); break;
    case TK_LOCAL: LocalDeclStatement(); break;
    case TK_RETURN:
    case TK_YIELD: ReturnOrYield(); break;
    case TK_BREAK: BreakOrContinue(true); break;
    case TK_CONTINUE: BreakOrContinue(false); break;
    case TK_FUNCTION: FunctionStatement(); break;
    case TK_CLASS: ClassStatement(); break;
    case TK_ENUM: EnumStatement(); break;
    case '{': {
        Scope saved;
        BeginScope(saved);
        Lex();
        Statements();
        Expect('}');
        // closeframe is false only for a function's body block.
        EndScope(saved, closeframe);
        break;
    }
    case TK_TRY: TryCatchStatement(); break;
    case TK_THROW:
        Lex();
        CommaExpr();
        _fs->AddInstruction(OP_THROW, _fs->PopTarget());
        break;
    case TK_CONST: ConstStatement(); break;
    default:
        CommaExpr();
        // An expression statement leaves a value that nothing uses, so its register is released.
        _fs->DiscardTarget();
        break;
    }
}

// break | continue: pops the traps opened inside the loop and closes its captured locals
void Compiler::BreakOrContinue(bool isbreak)
{
    sqvector<SQInteger> &targets = isbreak ? _fs->_breaktargets : _fs->_continuetargets;
    sqvector<SQInteger> &bases = isbreak ? _fs->_breakbases : _fs->_continuebases;
    if (targets.empty()) Error(isbreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
    // The innermost counter holds the number of try blocks opened inside the loop. Those traps are
    // popped before jumping out.
    if (targets.back() > 0) _fs->AddInstruction(OP_POPTRAP, 0, targets.back());
    // Locals above the loop's stack base that a closure captured are closed before leaving the
    // loop.
    if (_fs->HasCapturedAbove(bases.back())) _fs->AddInstruction(OP_CLOSE, bases.back());
    _fs->AddInstruction(OP_JMP, 0, 0);
    (isbreak ? _fs->_unresolvedbreaks : _fs->_unresolvedcontinues).push_back(_fs->GetCurrentPos());
    Lex();
}

// return [commaexpr] | yield [commaexpr]
void Compiler::ReturnOrYield()
{
    bool isreturn = _token == TK_RETURN;
    // A single yield anywhere marks the function as a generator.
    if (!isreturn) _fs->_bgenerator = true;
    Lex();
    if (!IsEndOfStatement()) {
        // The first instruction of the returned expression. A tail call is allowed only if the
        // last instruction belongs to this expression.
        SQInteger retexp = _fs->GetCurrentPos() + 1;
        CommaExpr();
        SQInteger reg = _fs->PopTarget();
        // A return leaves every try of the function, so all of the function's traps are popped
        // first.
        if (isreturn && _fs->_traps > 0) _fs->AddInstruction(OP_POPTRAP, 0, _fs->_traps);
        // Only nested functions (a parent exists) with no open traps turn a final call into a tail
        // call. The call must be the last instruction, and its result register must be the one
        // being returned.
        if (isreturn && _fs->_parent && _fs->_traps == 0) {
            SQInteger last = _fs->GetCurrentPos();
            if (last >= retexp && _fs->_lastlabel <= last) {
                SQInstruction &pi = _fs->GetInstruction(last);
                if (pi.op == OP_CALL && pi.a == reg) pi.op = OP_TAILCALL;
            }
        }
        _fs->AddInstruction(isreturn ? OP_RETURN : OP_YIELD, 1, reg);
    } else {
        if (isreturn && _fs->_traps > 0) _fs->AddInstruction(OP_POPTRAP, 0, _fs->_traps);
        // A bare return or yield passes SQ_NO_REG and no value.
        _fs->AddInstruction(isreturn ? OP_RETURN : OP_YIELD, SQ_NO_REG, 0);
    }
}

// commaexpr: expression { ',' expression }
void Compiler::CommaExpr()
{
    // Each comma drops the previous result, so only the last expression's register is left. For
    // example, a, b, c leaves c.
    for (Expression(); _token == ','; _fs->PopTarget(), Lex(), CommaExpr()) {
    }
}

// expression: logicalor [ ('=' | '<-' | op'=') expression | '?' expression ':' expression ]
void Compiler::Expression()
{
    Nest nest(this);
    // Saved so that sub-expressions, such as the right side of an assignment, cannot overwrite the
    // caller's state. It is restored on exit.
    ExpState es = _es;
    _es.etype = EXPR;
    _es.epos = -1;
    _es.donot_get = false;
    LogicalOrExp();
    switch (_token) {
    case '=':
    case TK_NEWSLOT:
    case TK_MINUSEQ:
    case TK_PLUSEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MODEQ: {
        SQInteger op = _token;
        int ds = _es.etype;
        SQInteger pos = _es.epos;
        // The left side must name something assignable; a plain value or base cannot be assigned.
        if (ds == EXPR) Error("can't assign expression");
        if (ds == BASE) Error("'base' cannot be modified");
        Lex();
        Expression();
        switch (op) {
        case TK_NEWSLOT:
            if (ds == OBJECT || ds == BASE)
                EmitDerefOp(OP_NEWSLOT);
            else
                Error("can't 'create' a local slot");
            break;
        case '=':
            switch (ds) {
            case LOCAL: {
                // The value is moved into the local's own register. That register remains the
                // expression's result.
                SQInteger src = _fs->PopTarget();
                SQInteger dst = _fs->TopTarget();
                _fs->AddInstruction(OP_MOVE, dst, src);
                break;
            }
            case OBJECT:
            case BASE: EmitDerefOp(OP_SET); break;
            case OUTER: {
                SQInteger src = _fs->PopTarget();
                // A fresh target receives the result. EmitStore handles the case where that target
                // is register 255.
                EmitStore(OP_SETOUTER, _fs->PushTarget(), pos, src, 0, src);
                break;
            }
            default: break;
            }
            break;
        default: EmitCompoundArith(op, ds, pos); break;
        }
        break;
    }
    case '?': {
        Lex();
        // The condition is popped before the branch target is pushed, so both may share one
        // register.
        _fs->AddInstruction(OP_JZ, _fs->PopTarget());
        SQInteger jzpos = _fs->GetCurrentPos();
        SQInteger trg = _fs->PushTarget();
        Expression();
        SQInteger first = _fs->PopTarget();
        // Both branches end in trg. A move is emitted only when a branch's value landed in another
        // register.
        if (trg != first) _fs->AddInstruction(OP_MOVE, trg, first);
        _fs->AddInstruction(OP_JMP, 0, 0);
        SQInteger jmppos = _fs->GetCurrentPos();
        Expect(':');
        // A false condition lands at the start of the second branch. The jump after the first
        // branch skips the second.
        _fs->PatchJumpHere(jzpos);
        Expression();
        SQInteger second = _fs->PopTarget();
        if (trg != second) _fs->AddInstruction(OP_MOVE, trg, second);
        _fs->PatchJumpHere(jmppos);
        break;
    }
    default: break;
    }
    _es = es;
}

void Compiler::EmitDerefOp(SQOpcode op)
{
    // The stack holds the object, the key and the value, pushed in that order, so they are popped
    // in reverse.
    SQInteger val = _fs->PopTarget();
    SQInteger key = _fs->PopTarget();
    SQInteger src = _fs->PopTarget();
    EmitStore(op, _fs->PushTarget(), src, key, val, val);
}

// A store (OP_SET, OP_NEWSLOT, OP_SETOUTER) whose result, value, goes to target. Register 255
// is also NO_REG, which tells a store to keep no result: a result that lands there is copied
// by a move of its own.
void Compiler::EmitStore(SQOpcode op, SQInteger target, SQInteger b, SQInteger c, SQInteger d, SQInteger value)
{
    // Only a store aimed at register 255 needs the extra move: the store itself keeps no result
    // there. For example, with target 255 and value 7, the store is emitted with SQ_NO_REG,
    // followed by a move from 7 into 255.
    if (target == SQ_NO_REG && value != target) {
        _fs->AddInstruction(op, SQ_NO_REG, b, c, d);
        _fs->AddInstruction(OP_MOVE, target, value);
        return;
    }
    _fs->AddInstruction(op, target, b, c, d);
}

// An outer variable read just before an assignment token has no register yet; an operand
// needs its value.
void Compiler::DischargeOuter()
{
    // Loads the outer into a register so a binary operator has an operand to read. After that it
    // is a plain value.
    if (_es.etype == OUTER) {
        _fs->AddInstruction(OP_GETOUTER, _fs->PushTarget(), _es.epos);
        _es.etype = EXPR;
    }
}

void Compiler::Emit2ArgsOP(SQOpcode op)
{
    DischargeOuter();
    SQInteger p2 = _fs->PopTarget();
    SQInteger p1 = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), p1, p2);
}

static SQOpcode ArithOpByToken(SQInteger tok)
{
    switch (tok) {
    case TK_PLUSEQ:
    case '+': return OP_ADD;
    case TK_MINUSEQ:
    case '-': return OP_SUB;
    case TK_MULEQ:
    case '*': return OP_MUL;
    case TK_DIVEQ:
    case '/': return OP_DIV;
    // Anything else maps to modulo, which covers both '%' and TK_MODEQ.
    default: return OP_MOD;
    }
}

static SQInteger CompArithChar(SQInteger tok)
{
    switch (tok) {
    case TK_PLUSEQ: return '+';
    case TK_MINUSEQ: return '-';
    case TK_MULEQ: return '*';
    case TK_DIVEQ: return '/';
    // Every other token, in practice TK_MODEQ, maps to '%'.
    default: return '%';
    }
}

void Compiler::EmitCompoundArith(SQInteger tok, int etype, SQInteger pos)
{
    switch (etype) {
    case LOCAL: {
        // A local is updated in place: local = local op value. The local's register is pushed back
        // as the result.
        SQInteger val = _fs->PopTarget();
        SQInteger local = _fs->PopTarget();
        _fs->PushTarget(local);
        _fs->AddInstruction(ArithOpByToken(tok), local, local, val);
        break;
    }
    case OBJECT:
    case BASE: {
        SQInteger val = _fs->PopTarget();
        SQInteger key = _fs->PopTarget();
        SQInteger src = _fs->PopTarget();
        // b packs the object register, the value register shifted left by 8, and the operator
        // character shifted left by 16. For example, object 2, value 4 and '+' give 0x2B0402. Both
        // registers must fit in 8 bits.
        _fs->AddInstruction(OP_COMPARITH, _fs->PushTarget(), src | (val << 8) | (CompArithChar(tok) << 16), key);
        break;
    }
    case OUTER: {
        // Loads the outer, applies the operator, and stores it back. Both temporaries are
        // released, and the result goes to a fresh target.
        SQInteger val = _fs->TopTarget();
        SQInteger tmp = _fs->PushTarget();
        _fs->AddInstruction(OP_GETOUTER, tmp, pos);
        _fs->AddInstruction(ArithOpByToken(tok), tmp, tmp, val);
        _fs->PopTarget();
        _fs->PopTarget();
        EmitStore(OP_SETOUTER, _fs->PushTarget(), pos, tmp, 0, tmp);
        break;
    }
    default: break;
    }
}

// logicalor: logicaland { '||' logicaland }
void Compiler::LogicalOrExp()
{
    LogicalAndExp();
    while (_token == TK_OR) {
        SQInteger first = _fs->PopTarget();
        SQInteger trg = _fs->PushTarget();
        // The jump offset of OP_OR is patched after the second operand is compiled, so that when
        // it jumps, the right side is skipped.
        _fs->AddInstruction(OP_OR, trg, 0, first);
        SQInteger jpos = _fs->GetCurrentPos();
        if (trg != first) _fs->AddInstruction(OP_MOVE, trg, first);
        Lex();
        LogicalAndExp();
        // A right operand that is an outer not yet read must be loaded before its register is
        // taken.
        DischargeOuter();
        SQInteger second = _fs->PopTarget();
        if (trg != second) _fs->AddInstruction(OP_MOVE, trg, second);
        _fs->PatchJumpHere(jpos);
        // The result of || is a plain value, so it cannot be assigned to.
        _es.etype = EXPR;
    }
}

// logicaland: bitwiseor { '&&' bitwiseor }
void Compiler::LogicalAndExp()
{
    BitwiseOrExp();
    while (_token == TK_AND) {
        SQInteger first = _fs->PopTarget();
        SQInteger trg = _fs->PushTarget();
        // Same shape as ||: the jump of OP_AND is patched to skip the right operand.
        _fs->AddInstruction(OP_AND, trg, 0, first);
        SQInteger jpos = _fs->GetCurrentPos();
        if (trg != first) _fs->AddInstruction(OP_MOVE, trg, first);
        Lex();
        BitwiseOrExp();
        DischargeOuter();
        SQInteger second = _fs->PopTarget();
        if (trg != second) _fs->AddInstruction(OP_MOVE, trg, second);
        _fs->PatchJumpHere(jpos);
        _es.etype = EXPR;
    }
}

// bitwiseor: bitwisexor { '|' bitwisexor }
void Compiler::BitwiseOrExp()
{
    BitwiseXorExp();
    while (_token == '|') {
        Lex();
        BitwiseXorExp();
        // Each loop pass folds the two operands into one result register, which keeps the
        // operators left-associative.
        Emit2ArgsOP(OP_BOR);
        _es.etype = EXPR;
    }
}

// bitwisexor: bitwiseand { '^' bitwiseand }
void Compiler::BitwiseXorExp()
{
    BitwiseAndExp();
    while (_token == '^') {
        Lex();
        BitwiseAndExp();
        Emit2ArgsOP(OP_BXOR);
        _es.etype = EXPR;
    }
}

// bitwiseand: eq { '&' eq }
void Compiler::BitwiseAndExp()
{
    EqExp();
    while (_token == '&') {
        Lex();
        EqExp();
        Emit2ArgsOP(OP_BAND);
        _es.etype = EXPR;
    }
}

// eq: comp { ('==' | '!=' | '<=>') comp }
void Compiler::EqExp()
{
    CompExp();
    for (;;) {
        SQOpcode op;
        switch (_token) {
        case TK_EQ: op = OP_EQ; break;
        case TK_NE: op = OP_NE; break;
        // A three-way comparison (<=>) uses the same operator level as == and !=.
        case TK_3WAYSCMP: op = OP_CMP3; break;
        default: return;
        }
        Lex();
        CompExp();
        Emit2ArgsOP(op);
        _es.etype = EXPR;
    }
}

// comp: shift { ('<' | '>' | '<=' | '>=' | 'in' | 'instanceof') shift }
void Compiler::CompExp()
{
    ShiftExp();
    for (;;) {
        SQOpcode op;
        switch (_token) {
        case '>': op = OP_GT; break;
        case '<': op = OP_LT; break;
        case TK_GE: op = OP_GE; break;
        case TK_LE: op = OP_LE; break;
        case TK_IN: op = OP_IN; break;
        case TK_INSTANCEOF: op = OP_INSTANCEOF; break;
        default: return;
        }
        Lex();
        ShiftExp();
        Emit2ArgsOP(op);
        _es.etype = EXPR;
    }
}

// shift: plus { ('<<' | '>>' | '>>>') plus }
void Compiler::ShiftExp()
{
    PlusExp();
    for (;;) {
        SQOpcode op;
        switch (_token) {
        case TK_USHIFTR: op = OP_USHR; break;
        case TK_SHIFTL: op = OP_SHL; break;
        case TK_SHIFTR: op = OP_SHR; break;
        default: return;
        }
        Lex();
        PlusExp();
        Emit2ArgsOP(op);
        _es.etype = EXPR;
    }
}

// plus: mult { ('+' | '-') mult }
void Compiler::PlusExp()
{
    MultExp();
    while (_token == '+' || _token == '-') {
        SQOpcode op = ArithOpByToken(_token);
        Lex();
        MultExp();
        Emit2ArgsOP(op);
        _es.etype = EXPR;
    }
}

// mult: prefixed { ('*' | '/' | '%') prefixed }
void Compiler::MultExp()
{
    PrefixedExpr();
    while (_token == '*' || _token == '/' || _token == '%') {
        SQOpcode op = ArithOpByToken(_token);
        Lex();
        PrefixedExpr();
        Emit2ArgsOP(op);
        _es.etype = EXPR;
    }
}

bool Compiler::NeedGet()
{
    // Before a store, a compound operator or a call, the object and key are left unfetched, so
    // that the instruction that follows can use them.
    switch (_token) {
    case '=':
    case '(':
    case TK_NEWSLOT:
    case TK_MODEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MINUSEQ:
    case TK_PLUSEQ: return false;
    case TK_PLUSPLUS:
    case TK_MINUSMINUS:
        // A ++ or -- on the same line is a postfix on this slot. One after a newline starts the
        // next statement.
        if (!IsEndOfStatement()) return false;
        break;
    default: break;
    }
    // With donot_get set, only an intermediate '.' or '[' is fetched. For delete a.b.c, a.b is
    // read, but c stays as a key.
    return !_es.donot_get || (_es.donot_get && (_token == '.' || _token == '['));
}

// prefixed: factor { '.' IDENTIFIER | '[' expression ']' | '(' args ')' | '++' | '--' }
void Compiler::PrefixedExpr()
{
    Factor();
    for (;;) {
        switch (_token) {
        case '.': {
            Lex();
            SQInteger k = _fs->GetConstant(Expect(TK_IDENTIFIER));
            // A member of base is read at once and becomes a plain value, so it can be neither
            // assigned nor incremented.
            if (_es.etype == BASE) {
                SQInteger obj = _fs->PopTarget();
                _fs->AddInstruction(OP_GETK, _fs->PushTarget(), k, obj);
                _es.etype = EXPR;
                _es.epos = _fs->TopTarget();
            } else if (NeedGet()) {
                SQInteger obj = _fs->PopTarget();
                _fs->AddInstruction(OP_GETK, _fs->PushTarget(), k, obj);
                _es.etype = OBJECT;
            } else {
                // Only the key is loaded. The object register and the key register stay for the
                // store or call that follows.
                _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), k);
                _es.etype = OBJECT;
            }
            break;
        }
        case '[':
            // A '[' at the start of a line is not treated as indexing the previous expression.
            if (_lex._prevtoken == '\n')
                Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
            Lex();
            Expression();
            Expect(']');
            if (_es.etype == BASE) {
                Emit2ArgsOP(OP_GET);
                _es.etype = EXPR;
                _es.epos = _fs->TopTarget();
            } else {
                if (NeedGet()) Emit2ArgsOP(OP_GET);
                _es.etype = OBJECT;
            }
            break;
        case TK_MINUSMINUS:
        case TK_PLUSPLUS: {
            // A postfix on the next line belongs to the next statement, so this prefix ends here.
            if (IsEndOfStatement()) return;
            SQInteger diff = (_token == TK_MINUSMINUS) ? -1 : 1;
            Lex();
            switch (_es.etype) {
            // Error does not return, so these cases never fall through.
            case EXPR: Error("can't '++' or '--' an expression");
            case BASE: Error("'base' cannot be modified");
            case OBJECT: {
                if (_es.donot_get) Error("can't '++' or '--' an expression");
                SQInteger key = _fs->PopTarget();
                SQInteger obj = _fs->PopTarget();
                // The step is stored as a byte, so -1 is encoded as 255.
                _fs->AddInstruction(OP_PINC, _fs->PushTarget(), obj, key, (uint8_t)(int8_t)diff);
                break;
            }
            case LOCAL: {
                SQInteger src = _fs->PopTarget();
                _fs->AddInstruction(OP_PINCL, _fs->PushTarget(), src, (uint8_t)(int8_t)diff);
                break;
            }
            case OUTER: {
                // tmp1 receives the expression's result. tmp2 holds the outer's value, which is
                // stepped and written back. Afterwards tmp2 is released and tmp1 remains.
                SQInteger tmp1 = _fs->PushTarget();
                SQInteger tmp2 = _fs->PushTarget();
                _fs->AddInstruction(OP_GETOUTER, tmp2, _es.epos);
                _fs->AddInstruction(OP_PINCL, tmp1, tmp2, (uint8_t)(int8_t)diff);
                _fs->AddInstruction(OP_SETOUTER, SQ_NO_REG, _es.epos, tmp2);
                _fs->PopTarget();
                break;
            }
            default: break;
            }
            _es.etype = EXPR;
            return;
        }
        case '(': {
            switch (_es.etype) {
            case OBJECT: {
                // the key was loaded into a register (NeedGet is false before '(')
                SQInteger key = _fs->PopTarget();
                SQInteger table = _fs->PopTarget();
                SQInteger closure = _fs->PushTarget();
                SQInteger ttarget = _fs->PushTarget();
                // a key loaded as a constant just before folds into the call; there is nothing to
                // fold at the start of a body, and a local used as the key keeps its own load
                SQInteger last = _fs->GetCurrentPos();
                // Folding needs four things: the load is the last instruction, no label was marked
                // past it, the key is not a local, and the load targets the key register. The
                // constant then moves into the call set-up, and the load is removed.
                if (last >= 0 && _fs->_lastlabel <= last && !_fs->IsLocal((SQUnsignedInteger)key) &&
                    _fs->GetInstruction(last).op == OP_LOAD && _fs->GetInstruction(last).a == key) {
                    SQInteger k = _fs->GetInstruction(last).b;
                    _fs->PopInstructions(1);
                    _fs->AddInstruction(OP_PREPCALLK, closure, k, table, ttarget);
                } else {
                    _fs->AddInstruction(OP_PREPCALL, closure, key, table, ttarget);
                }
                break;
            }
            // The callee is already in a register. Register 0 ('this') is copied as the receiver.
            case BASE: _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), 0); break;
            case OUTER:
                // The callee is read from the outer. The current 'this' is passed as the receiver.
                _fs->AddInstruction(OP_GETOUTER, _fs->PushTarget(), _es.epos);
                _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), 0);
                break;
            default: _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), 0); break;
            }
            _es.etype = EXPR;
            Lex();
            // Adds the arguments after the callee and receiver registers, then emits the call.
            FunctionCallArgs();
            break;
        }
        default: return;
        }
    }
}

void Compiler::IdentifierFactor(SQObjectPtr id)
{
    SQInteger pos;
    SQObjectPtr constant;
    // Names are resolved in order: this function's locals, then outers from enclosing functions,
    // then compile-time constants, and otherwise a slot of 'this'.
    if ((pos = _fs->GetLocalVariable(id)) != -1) {
        _fs->PushTarget(pos);
        _es.etype = LOCAL;
        _es.epos = pos;
    } else if ((pos = _fs->GetOuterVariable(id)) != -1) {
        // Read at once; Factor has already set etype to EXPR. Otherwise the outer's index is kept
        // for a store.
        if (NeedGet()) {
            _es.epos = _fs->PushTarget();
            _fs->AddInstruction(OP_GETOUTER, _es.epos, pos);
        } else {
            _es.etype = OUTER;
            _es.epos = pos;
        }
    } else if (_table(_ss(_vm)->_consts)->Get(id, constant)) {
        SQObjectPtr constval;
        // An enum name must be followed by .member. The member is looked up at compile time, and
        // an unknown member is an error.
        if (sqtype(constant) == OT_TABLE) {
            Expect('.');
            SQObjectPtr constid = Expect(TK_IDENTIFIER);
            if (!_table(constant)->Get(constid, constval)) {
                Error("invalid constant [%s.%s]", _stringval(id), _stringval(constid));
            }
        } else {
            constval = constant;
        }
        _es.epos = _fs->PushTarget();
        switch (sqtype(constval)) {
        case OT_INTEGER: EmitLoadConstInt(_integer(constval), _es.epos); break;
        case OT_FLOAT: EmitLoadConstFloat(_float(constval), _es.epos); break;
        // Constants become loads in the code, so changing the constant table later does not affect
        // code already compiled.
        case OT_BOOL: _fs->AddInstruction(OP_LOADBOOL, _es.epos, _integer(constval)); break;
        default: _fs->AddInstruction(OP_LOAD, _es.epos, _fs->GetConstant(constval)); break;
        }
        _es.etype = EXPR;
    } else {
        // a slot of 'this' (falls back to the root table at run time)
        SQInteger k = _fs->GetConstant(id);
        if (NeedGet()) {
            _fs->AddInstruction(OP_GETK, _fs->PushTarget(), k, 0);
        } else {
            // Register 0 ('this') is the object, with the key loaded beside it, as for any object
            // slot.
            _fs->PushTarget(0);
            _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), k);
        }
        _es.etype = OBJECT;
    }
}

// factor: literal | IDENTIFIER | 'this' | 'base' | '::' IDENTIFIER | '(' commaexpr ')' | array | table
//       | function | lambda | class | unary factor | '++'/'--' prefixed | 'delete' prefixed
SQInteger Compiler::Factor()
{
    Nest nest(this);
    // Every literal or other value yields EXPR unless a case below sets something else.
    _es.etype = EXPR;
    switch (_token) {
    case TK_STRING_LITERAL:
        _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(LexString()));
        Lex();
        break;
    case TK_BASE:
        Lex();
        _fs->AddInstruction(OP_GETBASE, _fs->PushTarget());
        _es.etype = BASE;
        _es.epos = _fs->TopTarget();
        return _es.epos;
    case TK_IDENTIFIER:
    case TK_CONSTRUCTOR:
    case TK_THIS: {
        SQObjectPtr id;
        switch (_token) {
        case TK_IDENTIFIER: id = LexString(); break;
        case TK_THIS: id = MakeString("this"); break;
        default: id = MakeString("constructor"); break;
        }
        Lex();
        IdentifierFactor(id);
        return _es.epos;
    }
    case TK_DOUBLE_COLON: {
        // The root's slot is taken before the name is read: a full frame is reported at the '::'.
        SQInteger root = _fs->PushTarget();
        _fs->AddInstruction(OP_LOADROOT, root);
        Lex();
        SQInteger k = _fs->GetConstant(Expect(TK_IDENTIFIER));
        if (NeedGet()) {
            // The root's register is released and reused for the fetched value.
            _fs->PopTarget();
            _fs->AddInstruction(OP_GETK, _fs->PushTarget(), k, root);
        } else {
            _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), k);
        }
        _es.etype = OBJECT;
        return -1;
    }
    case TK_NULL:
        _fs->AddInstruction(OP_LOADNULLS, _fs->PushTarget(), 1);
        Lex();
        break;
    case TK_INTEGER:
        // A target of -1 asks the emitter to push a new register.
        EmitLoadConstInt(_lex._nvalue, -1);
        Lex();
        break;
    case TK_FLOAT:
        EmitLoadConstFloat(_lex._fvalue, -1);
        Lex();
        break;
    case TK_TRUE:
    case TK_FALSE:
        _fs->AddInstruction(OP_LOADBOOL, _fs->PushTarget(), _token == TK_TRUE ? 1 : 0);
        Lex();
        break;
    case '[': {
        // The element count is patched in once the closing bracket is reached. For [1, 2, 3], it
        // becomes 3. A trailing comma is allowed.
        _fs->AddInstruction(OP_NEWARRAY, _fs->PushTarget(), 0);
        SQInteger apos = _fs->GetCurrentPos();
        SQInteger n = 0;
        Lex();
        while (_token != ']') {
            Expression();
            if (_token == ',') Lex();
            SQInteger val = _fs->PopTarget();
            SQInteger array = _fs->TopTarget();
            _fs->AddInstruction(OP_APPENDARRAY, array, val);
            n++;
        }
        _fs->GetInstruction(apos).b = (int32_t)n;
        Lex();
        break;
    }
    case '{':
        _fs->AddInstruction(OP_NEWTABLE, _fs->PushTarget(), 0);
        Lex();
        ParseTableOrClass(',', '}');
        break;
    case TK_FUNCTION: FunctionExp(false); break;
    case '@': FunctionExp(true); break;
    case TK_CLASS:
        Lex();
        ClassExp();
        break;
    case '-':
        Lex();
        switch (_token) {
        case TK_INTEGER:
            // Negated in unsigned arithmetic, so the most negative integer is formed without
            // signed overflow.
            EmitLoadConstInt((SQInteger)(0 - (SQUnsignedInteger)_lex._nvalue), -1);
            Lex();
            break;
        case TK_FLOAT:
            EmitLoadConstFloat(-_lex._fvalue, -1);
            Lex();
            break;
        default: UnaryOP(OP_NEG); break;
        }
        break;
    case '!':
        Lex();
        UnaryOP(OP_NOT);
        break;
    case '~':
        Lex();
        if (_token == TK_INTEGER) {
            // ~ applied to an integer literal is computed here, and no instruction is emitted for
            // it.
            EmitLoadConstInt(~_lex._nvalue, -1);
            Lex();
            break;
        }
        UnaryOP(OP_BWNOT);
        break;
    case TK_TYPEOF:
        Lex();
        UnaryOP(OP_TYPEOF);
        break;
    case TK_RESUME:
        Lex();
        UnaryOP(OP_RESUME);
        break;
    case TK_CLONE:
        Lex();
        UnaryOP(OP_CLONE);
        break;
    case TK_MINUSMINUS:
    case TK_PLUSPLUS: PrefixIncDec(_token); break;
    case TK_DELETE: DeleteExpr(); break;
    case '(':
        Lex();
        CommaExpr();
        Expect(')');
        break;
    case TK___LINE__:
        EmitLoadConstInt(_lex._currentline, -1);
        Lex();
        break;
    case TK___FILE__:
        _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(_sourcename));
        Lex();
        break;
    default: Error("expression expected");
    }
    _es.etype = EXPR;
    return -1;
}

void Compiler::EmitLoadConstInt(SQInteger value, SQInteger target)
{
    if (target < 0) target = _fs->PushTarget();
    // A value that fits in 32 bits goes inline. For example, 5000000000 goes through the constant
    // pool instead.
    if (value >= INT32_MIN && value <= INT32_MAX)
        _fs->AddInstruction(OP_LOADINT, target, value);
    else
        _fs->AddInstruction(OP_LOAD, target, _fs->GetConstant(SQObjectPtr(value)));
}

void Compiler::EmitLoadConstFloat(SQFloat value, SQInteger target)
{
    if (target < 0) target = _fs->PushTarget();
    int32_t bits;
    // The operand is filled from the float's bytes by memcpy, as many as an int32 holds.
    memcpy(&bits, &value, sizeof(bits));
    _fs->AddInstruction(OP_LOADFLOAT, target, bits);
}

void Compiler::UnaryOP(SQOpcode op)
{
    PrefixedExpr();
    DischargeOuter();
    SQInteger src = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), src);
    _es.etype = EXPR;
}

void Compiler::MoveIfCurrentTargetIsLocal()
{
    SQInteger trg = _fs->TopTarget();
    // Arguments must sit in consecutive fresh registers after the callee and receiver. A local's
    // own register is copied into a new one.
    if (_fs->IsLocal((SQUnsignedInteger)trg)) {
        trg = _fs->PopTarget();
        _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), trg);
    }
}

// args: [ expression { ',' expression } ] ')'
void Compiler::FunctionCallArgs()
{
    // The receiver counts as an argument. For example, f(a, b) emits nargs = 3.
    SQInteger nargs = 1;  // this
    while (_token != ')') {
        Expression();
        MoveIfCurrentTargetIsLocal();
        nargs++;
        if (_token == ',') {
            Lex();
            if (_token == ')') Error("expression expected, found ')'");
        }
    }
    Lex();
    // Pops the arguments, then the receiver and the callee. The pushed target receives the call's
    // result.
    for (SQInteger i = 0; i < nargs - 1; i++) _fs->PopTarget();
    SQInteger stackbase = _fs->PopTarget();
    SQInteger closure = _fs->PopTarget();
    _fs->AddInstruction(OP_CALL, _fs->PushTarget(), closure, stackbase, nargs);
}

// table: { (IDENTIFIER '=' expr | '[' expr ']' '=' expr | STRING ':' expr | function) [','] } '}'
// class body: { [attributes] [static] (member as above | constructor) [';'] } '}'
void Compiler::ParseTableOrClass(SQInteger separator, SQInteger terminator)
{
    // A separator of ',' parses a table or an attribute list. ';' parses a class body. tpos is the
    // table's NEWTABLE, whose key count is patched at the end; class bodies do not use it.
    SQInteger tpos = _fs->GetCurrentPos();
    SQInteger nkeys = 0;
    while (_token != terminator) {
        bool hasattrs = false;
        bool isstatic = false;
        if (separator == ';') {
            if (_token == TK_ATTR_OPEN) {
                // Attributes are pushed before the member's key and value, so they sit below them
                // on the target stack.
                _fs->AddInstruction(OP_NEWTABLE, _fs->PushTarget(), 0);
                Lex();
                ParseTableOrClass(',', TK_ATTR_CLOSE);
                hasattrs = true;
            }
            if (_token == TK_STATIC) {
                isstatic = true;
                Lex();
            }
        }
        switch (_token) {
        case TK_FUNCTION:
        case TK_CONSTRUCTOR: {
            SQInteger tk = _token;
            Lex();
            SQObjectPtr id = tk == TK_FUNCTION ? Expect(TK_IDENTIFIER) : MakeString("constructor");
            Expect('(');
            // The key is loaded before the body is compiled, so the stack holds the key first,
            // then the closure.
            _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
            CreateFunction(id, false);
            _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1);
            break;
        }
        case '[':
            Lex();
            CommaExpr();
            Expect(']');
            Expect('=');
            Expression();
            break;
        case TK_STRING_LITERAL:
            // "key": value pairs are allowed only in tables. In a class body, a string falls to
            // the identifier path, and Expect reports it.
            if (separator == ',') {
                _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(Expect(TK_STRING_LITERAL)));
                Expect(':');
                Expression();
                break;
            }
            // fall through
        default:
            _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(Expect(TK_IDENTIFIER)));
            Expect('=');
            Expression();
            break;
        }
        // The separator is optional between entries.
        if (_token == separator) Lex();
        nkeys++;
        SQInteger val = _fs->PopTarget();
        SQInteger key = _fs->PopTarget();
        if (hasattrs) _fs->PopTarget();
        SQInteger flags = (hasattrs ? NEW_SLOT_ATTRIBUTES_FLAG : 0) | (isstatic ? NEW_SLOT_STATIC_FLAG : 0);
        SQInteger table = _fs->TopTarget();
        // Tables keep no result from the slot store. Classes use NEWSLOTA, with the attribute and
        // static flags in a.
        if (separator == ',')
            _fs->AddInstruction(OP_NEWSLOT, SQ_NO_REG, table, key, val);
        else
            _fs->AddInstruction(OP_NEWSLOTA, flags, table, key, val);
    }
    // Only a table needs its key count patched.
    if (separator == ',') _fs->GetInstruction(tpos).b = (int32_t)nkeys;
    Lex();
}

// local: 'local' 'function' IDENTIFIER funcbody | 'local' IDENTIFIER ['=' expression] { ',' ... }
void Compiler::LocalDeclStatement()
{
    Lex();
    if (_token == TK_FUNCTION) {
        Lex();
        SQObjectPtr varname = Expect(TK_IDENTIFIER);
        Expect('(');
        // The name becomes a local only after the body is compiled. Lookups made while compiling
        // the body do not find it as this function's local.
        CreateFunction(varname, false);
        _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1);
        // The closure's register is released and at once claimed as the new local, so the local
        // lives in that register.
        _fs->PopTarget();
        _fs->PushLocalVariable(varname);
        return;
    }
    do {
        SQObjectPtr varname = Expect(TK_IDENTIFIER);
        if (_token == '=') {
            Lex();
            Expression();
            SQInteger src = _fs->PopTarget();
            SQInteger dest = _fs->PushTarget();
            // The initial value is moved into the next free register, which then becomes the
            // local.
            if (dest != src) _fs->AddInstruction(OP_MOVE, dest, src);
        } else {
            // A local declared without a value starts as null.
            _fs->AddInstruction(OP_LOADNULLS, _fs->PushTarget(), 1);
        }
        _fs->PopTarget();
        _fs->PushLocalVariable(varname);
        if (_token == ',')
            Lex();
        else
            break;
    } while (true);
}

// if: 'if' '(' commaexpr ')' statement [ 'else' statement ]
void Compiler::IfStatement()
{
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    // The false branch jumps past the then-body, to either the else-body or the end.
    _fs->AddInstruction(OP_JZ, _fs->PopTarget());
    SQInteger jnepos = _fs->GetCurrentPos();
    IfBody();
    if (_token == TK_ELSE) {
        // A then-body followed by else ends with a jump over the else-body.
        _fs->AddInstruction(OP_JMP);
        SQInteger jmppos = _fs->GetCurrentPos();
        _fs->PatchJumpHere(jnepos);
        Lex();
        IfBody();
        _fs->PatchJumpHere(jmppos);
    } else {
        _fs->PatchJumpHere(jnepos);
    }
}

// The then or else body of an if. A braced body is complete at its '}': a ';' after it (on
// the next line, say) ends the statement around the if. Any other body needs its end of
// statement before an else can follow. No scope of its own: the locals of an unbraced body
// stay visible after the if.
void Compiler::IfBody()
{
    bool braced = _token == '{';
    Statement();
    if (!braced) StatementEnd();
}

// while: 'while' '(' commaexpr ')' statement
void Compiler::WhileStatement()
{
    // Both the loop's back jump and any continue return here, to the condition.
    SQInteger start = _fs->GetCurrentPos() + 1;
    _fs->MarkLabel();
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    Breakable b = BeginBreakable(true);
    _fs->AddInstruction(OP_JZ, _fs->PopTarget());
    SQInteger jzpos = _fs->GetCurrentPos();
    Scope saved;
    BeginScope(saved);
    Statement();
    EndScope(saved);
    _fs->AddInstruction(OP_JMP, 0, 0);
    // The back jump's offset is set only after the body, since the distance is known only then.
    _fs->SetJump(_fs->GetCurrentPos(), start);
    _fs->PatchJumpHere(jzpos);
    EndBreakable(b, true, start);
}

// do: 'do' statement 'while' '(' commaexpr ')'
void Compiler::DoWhileStatement()
{
    Lex();
    // A continue goes to the condition, and a true condition jumps back here.
    SQInteger start = _fs->GetCurrentPos() + 1;
    _fs->MarkLabel();
    Breakable b = BeginBreakable(true);
    Scope saved;
    BeginScope(saved);
    Statement();
    EndScope(saved);
    // A body without braces needs its end of statement before the while.
    if (_token != TK_WHILE && _lex._prevtoken != '}') OptionalSemicolon();
    Expect(TK_WHILE);
    SQInteger condition = _fs->GetCurrentPos() + 1;
    _fs->MarkLabel();
    Expect('(');
    CommaExpr();
    Expect(')');
    _fs->AddInstruction(OP_JNZ, _fs->PopTarget());
    _fs->SetJump(_fs->GetCurrentPos(), start);
    EndBreakable(b, true, condition);
}

// for: 'for' '(' [local | commaexpr] ';' [commaexpr] ';' [commaexpr] ')' statement
void Compiler::ForStatement()
{
    Lex();
    Scope saved;
    // The whole loop, including the init part, is one scope. Locals declared in the init are
    // visible in the body and dropped after the loop.
    BeginScope(saved);
    Expect('(');
    if (_token == TK_LOCAL)
        LocalDeclStatement();
    else if (_token != ';') {
        CommaExpr();
        _fs->PopTarget();
    }
    Expect(';');
    SQInteger start = _fs->GetCurrentPos() + 1;
    _fs->MarkLabel();
    SQInteger jzpos = -1;
    if (_token != ';') {
        CommaExpr();
        _fs->AddInstruction(OP_JZ, _fs->PopTarget());
        jzpos = _fs->GetCurrentPos();
    }
    Expect(';');
    _fs->MarkLabel();
    // The increment is compiled in place, then cut out of the instruction stream and emitted again
    // after the body. Its instructions are kept in exp until then.
    SQInteger expstart = _fs->GetCurrentPos() + 1;
    if (_token != ')') {
        CommaExpr();
        _fs->PopTarget();
    }
    Expect(')');
    SQInteger expend = _fs->GetCurrentPos();
    // When there is no increment, expend is expstart - 1 and the size is 0, so nothing is moved.
    SQInteger expsize = (expend - expstart) + 1;
    sqvector<SQInstruction> exp(_ss(_vm));
    for (SQInteger i = 0; i < expsize; i++) exp.push_back(_fs->GetInstruction(expstart + i));
    if (expsize > 0) _fs->PopInstructions(expsize);
    Breakable b = BeginBreakable(true);
    Statement();
    // A continue lands on the increment, not on the condition.
    SQInteger continuetrg = _fs->GetCurrentPos() + 1;
    _fs->MarkLabel();
    for (const SQInstruction &i : exp) _fs->AddInstruction(i);
    _fs->AddInstruction(OP_JMP, 0, 0);
    _fs->SetJump(_fs->GetCurrentPos(), start);
    // A failed condition exits after the back jump. Scope closing comes before the breaks are
    // patched, so breaks land after any OP_CLOSE from EndScope.
    if (jzpos >= 0) _fs->PatchJumpHere(jzpos);
    EndScope(saved);
    EndBreakable(b, true, continuetrg);
}

// foreach: 'foreach' '(' [IDENTIFIER ','] IDENTIFIER 'in' expression ')' statement
void Compiler::ForEachStatement()
{
    Lex();
    Expect('(');
    SQObjectPtr valname = Expect(TK_IDENTIFIER);
    SQObjectPtr idxname;
    if (_token == ',') {
        idxname = valname;
        Lex();
        valname = Expect(TK_IDENTIFIER);
    } else {
        // With a single name, the index is still stored in a local, under a name that cannot be
        // written in the source.
        idxname = MakeString("@INDEX@");
    }
    Expect(TK_IN);
    Scope saved;
    BeginScope(saved);
    // The container is evaluated once inside the loop scope, and its register stays on the target
    // stack until the loop ends.
    Expression();
    Expect(')');
    SQInteger container = _fs->TopTarget();
    // Index, value and iterator are three consecutive locals. FOREACH gets the container and the
    // first of the three.
    SQInteger indexpos = _fs->PushLocalVariable(idxname);
    _fs->AddInstruction(OP_LOADNULLS, indexpos, 1);
    SQInteger valuepos = _fs->PushLocalVariable(valname);
    _fs->AddInstruction(OP_LOADNULLS, valuepos, 1);
    // Over a local container the iterator is listed as @ITERATOR@ for the whole loop, also while a
    // generator the FOREACH resumed runs (its frame stands at the FOREACH); over a temporary it is a
    // local without a name, as the temporary's debug entry is what the loop gives up. Same slot
    // either way.
    SQObjectPtr itrname = _fs->IsLocal((SQUnsignedInteger)container) ? MakeString("@ITERATOR@") : SQObjectPtr();
    SQInteger itrpos = _fs->PushLocalVariable(itrname);
    _fs->AddInstruction(OP_LOADNULLS, itrpos, 1);
    _fs->MarkLabel();
    _fs->AddInstruction(OP_FOREACH, container, 0, indexpos);
    SQInteger foreachpos = _fs->GetCurrentPos();
    // A generator's frame that the FOREACH entered comes back here, also when it returns.
    _fs->AddInstruction(OP_POSTFOREACH, container, 0);
    Breakable b = BeginBreakable(true);
    Statement();
    _fs->AddInstruction(OP_JMP, 0, 0);
    _fs->SetJump(_fs->GetCurrentPos(), foreachpos);
    // The FOREACH jump and the jump in POSTFOREACH are both patched to land after the loop.
    _fs->PatchJumpHere(foreachpos);
    _fs->PatchJumpHere(foreachpos + 1);
    // A continue goes back to the FOREACH, which advances to the next item.
    EndBreakable(b, true, foreachpos);
    // The container's register is released before the scope ends.
    _fs->PopTarget();
    EndScope(saved);
}

// switch: 'switch' '(' commaexpr ')' '{' { 'case' expression ':' statements } [ 'default' ':' statements ] '}'
void Compiler::SwitchStatement()
{
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    Expect('{');
    // The switch value is evaluated once and stays in this register while each case compares
    // against it.
    SQInteger expr = _fs->TopTarget();
    bool bfirst = true;
    SQInteger tonextcondjmp = -1;
    SQInteger skipcondjmp = -1;
    // A switch is breakable but not a loop, so a continue inside it belongs to an enclosing loop.
    Breakable b = BeginBreakable(false);
    while (_token == TK_CASE) {
        if (!bfirst) {
            // The end of the previous case body jumps over this case's test, so control falls
            // through into the next body. The failed test of the previous case lands here.
            _fs->AddInstruction(OP_JMP, 0, 0);
            skipcondjmp = _fs->GetCurrentPos();
            _fs->PatchJumpHere(tonextcondjmp);
        }
        Lex();
        Expression();
        Expect(':');
        SQInteger val = _fs->PopTarget();
        SQInteger trg = _fs->PushTarget();
        // OP_EQ compares the case value with the switch value. A false result jumps to the next
        // test, to default, or to the end.
        _fs->AddInstruction(OP_EQ, trg, val, expr);
        _fs->AddInstruction(OP_JZ, _fs->PopTarget(), 0);
        if (skipcondjmp != -1) _fs->PatchJumpHere(skipcondjmp);
        tonextcondjmp = _fs->GetCurrentPos();
        Scope saved;
        BeginScope(saved);
        Statements();
        EndScope(saved);
        bfirst = false;
    }
    // The last case's failed test lands on default, or after the switch when there is no default.
    if (tonextcondjmp != -1) _fs->PatchJumpHere(tonextcondjmp);
    if (_token == TK_DEFAULT) {
        Lex();
        Expect(':');
        Scope saved;
        BeginScope(saved);
        Statements();
        EndScope(saved);
    }
    Expect('}');
    _fs->PopTarget();
    EndBreakable(b, false, 0);
}

// function: 'function' IDENTIFIER { '::' IDENTIFIER } '(' params ')' statement
void Compiler::FunctionStatement()
{
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    // The slot is created on 'this'. For a::b::c, a and then b are fetched, and c stays as the key
    // that NEWSLOT fills with the closure.
    _fs->PushTarget(0);
    _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
    // Fetches the object named so far, so the next name becomes a key inside it.
    if (_token == TK_DOUBLE_COLON) Emit2ArgsOP(OP_GET);
    while (_token == TK_DOUBLE_COLON) {
        Lex();
        id = Expect(TK_IDENTIFIER);
        _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
        if (_token == TK_DOUBLE_COLON) Emit2ArgsOP(OP_GET);
    }
    Expect('(');
    CreateFunction(id, false);
    _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1);
    EmitDerefOp(OP_NEWSLOT);
    _fs->DiscardTarget();
}

// class: 'class' prefixed ['extends' expression] [attributes] '{' body '}'
void Compiler::ClassStatement()
{
    Lex();
    ExpState es = _es;
    // The last step of the name is kept as an object and key for NEWSLOT. Names that resolve to
    // locals or outers are rejected.
    _es.donot_get = true;
    PrefixedExpr();
    if (_es.etype == EXPR || _es.etype == BASE) {
        Error("invalid class name");
    } else if (_es.etype == OBJECT) {
        ClassExp();
        EmitDerefOp(OP_NEWSLOT);
        _fs->DiscardTarget();
    } else {
        Error("cannot create a class in a local with the syntax(class <local>)");
    }
    _es = es;
}

SQObjectPtr Compiler::ExpectScalar()
{
    SQObjectPtr val;
    switch (_token) {
    case TK_INTEGER: val = SQObjectPtr(_lex._nvalue); break;
    case TK_FLOAT: val = SQObjectPtr(_lex._fvalue); break;
    case TK_STRING_LITERAL: val = LexString(); break;
    case TK_TRUE:
    // true and false become boolean constants.
    case TK_FALSE: val = SQObjectPtr(_token == TK_TRUE); break;
    case '-':
        Lex();
        switch (_token) {
        case TK_INTEGER: val = SQObjectPtr((SQInteger)(0 - (SQUnsignedInteger)_lex._nvalue)); break;
        case TK_FLOAT: val = SQObjectPtr(-_lex._fvalue); break;
        default: Error("scalar expected : integer,float");
        }
        break;
    default: Error("scalar expected : integer,float or string");
    }
    Lex();
    return val;
}

// const: 'const' IDENTIFIER '=' scalar
void Compiler::ConstStatement()
{
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    Expect('=');
    SQObjectPtr val = ExpectScalar();
    OptionalSemicolon();
    // The constant goes into the shared state's constant table at compile time. Later code
    // compiled against the same state sees it; no instruction is emitted.
    _table(_ss(_vm)->_consts)->NewSlot(id, val);
}

// enum: 'enum' IDENTIFIER '{' { IDENTIFIER ['=' scalar] [','] } '}'
void Compiler::EnumStatement()
{
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    Expect('{');
    SQObjectPtr table(SQTable::Create(_ss(_vm), 0));
    SQInteger nval = 0;
    while (_token != '}') {
        SQObjectPtr key = Expect(TK_IDENTIFIER);
        SQObjectPtr val;
        if (_token == '=') {
            Lex();
            val = ExpectScalar();
        } else {
            // Unassigned members count up independently of explicit values. For example, enum {A,
            // B = 10, C} gives A = 0, C = 1.
            val = SQObjectPtr(nval++);
        }
        _table(table)->NewSlot(key, val);
        if (_token == ',') Lex();
    }
    // The enum is stored as a table among the constants, and is read as Name.member by
    // IdentifierFactor.
    _table(_ss(_vm)->_consts)->NewSlot(id, table);
    Lex();
}

// try: 'try' statement 'catch' '(' IDENTIFIER ')' statement
void Compiler::TryCatchStatement()
{
    Lex();
    // The trap's jump is patched to the catch body. Its register operand is filled in once the
    // catch variable has a register.
    _fs->AddInstruction(OP_PUSHTRAP, 0, 0);
    // _traps counts the function's open traps for return. The counters of the innermost break and
    // continue targets tell those statements how many traps to pop.
    _fs->_traps++;
    if (!_fs->_breaktargets.empty()) _fs->_breaktargets.back()++;
    if (!_fs->_continuetargets.empty()) _fs->_continuetargets.back()++;
    SQInteger trappos = _fs->GetCurrentPos();
    {
        Scope saved;
        BeginScope(saved);
        Statement();
        EndScope(saved);
    }
    _fs->_traps--;
    // Normal completion of the try body pops its one trap and jumps over the catch body.
    _fs->AddInstruction(OP_POPTRAP, 0, 1);
    if (!_fs->_breaktargets.empty()) _fs->_breaktargets.back()--;
    if (!_fs->_continuetargets.empty()) _fs->_continuetargets.back()--;
    _fs->AddInstruction(OP_JMP, 0, 0);
    SQInteger jmppos = _fs->GetCurrentPos();
    _fs->PatchJumpHere(trappos);
    Expect(TK_CATCH);
    Expect('(');
    SQObjectPtr exid = Expect(TK_IDENTIFIER);
    Expect(')');
    {
        Scope saved;
        BeginScope(saved);
        SQInteger ex_target = _fs->PushLocalVariable(exid);
        // The catch variable's register is stored as a byte, as the trap's exception target.
        _fs->GetInstruction(trappos).a = (uint8_t)ex_target;
        Statement();
        // The jump from a successful try body lands before this scope's closing instructions.
        _fs->PatchJumpHere(jmppos);
        EndScope(saved);
    }
}

// function expression: 'function' '(' params ')' statement | '@' '(' params ')' expression
void Compiler::FunctionExp(bool lambda)
{
    Lex();
    Expect('(');
    // Function expressions have no name. A lambda's body is a single expression whose value is
    // returned.
    CreateFunction(SQObjectPtr(), lambda);
    _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1);
}

void Compiler::ClassExp()
{
    SQInteger base = -1;
    SQInteger attrs = -1;
    if (_token == TK_EXTENDS) {
        Lex();
        Expression();
        // The base class expression is left in a register for OP_CLASS. When there is no base, b
        // is -1.
        base = _fs->TopTarget();
    }
    if (_token == TK_ATTR_OPEN) {
        Lex();
        _fs->AddInstruction(OP_NEWTABLE, _fs->PushTarget(), 0);
        ParseTableOrClass(',', TK_ATTR_CLOSE);
        attrs = _fs->TopTarget();
    }
    Expect('{');
    // Attributes are popped before the base, in reverse push order. The class then goes into the
    // freed target.
    if (attrs != -1) _fs->PopTarget();
    if (base != -1) _fs->PopTarget();
    // d tells whether there are attributes: any register, 255 too, may hold them
    _fs->AddInstruction(OP_CLASS, _fs->PushTarget(), base, attrs != -1 ? attrs : 0, attrs != -1);
    // Members are added to the new class, which is the top target, with NEWSLOTA.
    ParseTableOrClass(';', '}');
}

void Compiler::DeleteExpr()
{
    Lex();
    ExpState es = _es;
    _es.donot_get = true;
    PrefixedExpr();
    // Only an object slot can be deleted. OP_DELETE takes its object and key and yields a result.
    if (_es.etype == EXPR || _es.etype == BASE) Error("can't delete an expression");
    if (_es.etype == OBJECT) {
        Emit2ArgsOP(OP_DELETE);
    } else {
        Error("cannot delete an (outer) local");
    }
    _es = es;
}

void Compiler::PrefixIncDec(SQInteger token)
{
    SQInteger diff = (token == TK_MINUSMINUS) ? -1 : 1;
    Lex();
    ExpState es = _es;
    _es.donot_get = true;
    PrefixedExpr();
    switch (_es.etype) {
    case EXPR: Error("can't '++' or '--' an expression");
    case BASE: Error("'base' cannot be modified");
    case OBJECT: {
        SQInteger key = _fs->PopTarget();
        SQInteger obj = _fs->PopTarget();
        // A prefix step returns the updated value.
        _fs->AddInstruction(OP_INC, _fs->PushTarget(), obj, key, (uint8_t)(int8_t)diff);
        break;
    }
    case LOCAL: {
        SQInteger src = _fs->TopTarget();
        // The local is updated in place and remains the result.
        _fs->AddInstruction(OP_INCL, src, 0, (uint8_t)(int8_t)diff);
        break;
    }
    case OUTER: {
        // The outer is read into a temporary, stepped, and written back. The temporary is the
        // result.
        SQInteger tmp = _fs->PushTarget();
        _fs->AddInstruction(OP_GETOUTER, tmp, _es.epos);
        _fs->AddInstruction(OP_INCL, tmp, 0, (uint8_t)(int8_t)diff);
        _fs->AddInstruction(OP_SETOUTER, SQ_NO_REG, _es.epos, tmp);
        break;
    }
    default: break;
    }
    _es = es;
    // The result of a prefix ++ or -- cannot be assigned to.
    _es.etype = EXPR;
}

// params: [ IDENTIFIER ['=' expression] { ',' ... } ] [ '...' ]
void Compiler::CreateFunction(const SQObjectPtr &name, bool lambda)
{
    // Parameters are parsed while _fs is still the enclosing function. Default value expressions
    // are therefore compiled there, and AddDefaultParam records their registers.
    std::unique_ptr<SQFuncState> funcstate(new SQFuncState(_ss(_vm), _fs, &Compiler::ThrowError, this));
    funcstate->_name = name;
    funcstate->AddParameter(MakeString("this"));
    funcstate->_sourcename = _sourcename;
    SQInteger defparams = 0;
    while (_token != ')') {
        if (_token == TK_VARPARAMS) {
            // Variable arguments must come last and cannot follow parameters with defaults.
            if (defparams > 0) Error("function with default parameters cannot have variable number of parameters");
            funcstate->AddParameter(MakeString("vargv"));
            funcstate->_varparams = true;
            Lex();
            if (_token != ')') Error("expected ')'");
            break;
        }
        SQObjectPtr paramname = Expect(TK_IDENTIFIER);
        funcstate->AddParameter(paramname);
        if (_token == '=') {
            Lex();
            Expression();
            funcstate->AddDefaultParam(_fs->TopTarget());
            defparams++;
        } else if (defparams > 0) {
            Error("expected '='");
        }
        if (_token == ',')
            Lex();
        else if (_token != ')')
            Error("expected ')' or ','");
    }
    Expect(')');
    // The default values' registers in the enclosing function are released once they are recorded.
    for (SQInteger n = 0; n < defparams; n++) _fs->PopTarget();

    SQFuncState *currchunk = _fs;
    Scope savedscope = _scope;
    // The new function's scope starts empty. The enclosing scope is restored after the body.
    _scope = Scope{0, 0};
    _fs = funcstate.get();
    if (lambda) {
        Expression();
        _fs->AddInstruction(OP_RETURN, 1, _fs->PopTarget());
    } else {
        // The body block is compiled without its own closing OP_CLOSE.
        Statement(false);
    }
    // When a newline follows the last token, the line of that token is used for the final line
    // entry.
    funcstate->AddLineInfos(_lex._prevtoken == '\n' ? _lex._lasttokenline : _lex._currentline, _lineinfo, true);
    funcstate->AddInstruction(OP_RETURN, SQ_NO_REG);
    funcstate->SetStackSize(0);
    SQObjectPtr func = funcstate->BuildProto();
    _fs = currchunk;
    _scope = savedscope;
    // The prototype is appended last. OP_CLOSURE instructions that follow use _functions.size() -
    // 1 to refer to it.
    _fs->_functions.push_back(func);
}

}  // namespace

bool sq_compile_source(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, SQObjectPtr &out,
                       bool raiseerror)
{
    // Each call compiles one source with a new compiler. out is set only when compilation
    // succeeds.
    Compiler c(v, rg, up, sourcename, raiseerror);
    return c.Compile(out);
}
