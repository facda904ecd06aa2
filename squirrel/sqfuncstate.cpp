/*
 * Builds one function's bytecode while the parser walks its source. Each instruction goes through
 * AddInstruction, which first tries to merge it into the previous one unless a jump target lies
 * between them. Named locals and unnamed temporaries share the register stack _vlocals, while
 * _targetstack records which register holds each pending result. Literals get one index per value,
 * free variables are resolved through the parent chain, and BuildProto copies everything into a
 * prototype.
 */
#include "squirrel/sqfuncstate.h"

#include "squirrel/sqstate.h"
#include "squirrel/sqtable.h"

namespace {

// Instructions whose only effect is writing register a from other registers or constants;
// a following "MOVE local, a" can retarget them.
bool IsPureWriter(uint8_t op)
{
    switch (op) {
    case OP_LOAD:
    case OP_LOADINT:
    case OP_LOADFLOAT:
    case OP_LOADBOOL:
    case OP_MOVE:
    case OP_GETK:
    case OP_GET:
    case OP_GETOUTER:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_ADDI:
    case OP_ARITHI:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_SHL:
    case OP_SHR:
    case OP_USHR:
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_CMP3:
    case OP_NEG:
    case OP_NOT:
    case OP_BWNOT:
    case OP_TYPEOF:
        return true;
    default: return false;
    }
}

}  // namespace

SQFuncState::SQFuncState(SQSharedState *ss, SQFuncState *parent, void (*err)(void *, const SQChar *), void *ed)
    : _parent(parent), _instructions(ss), _vlocals(ss), _targetstack(ss), _localvarinfos(ss),
      _lineinfos(ss), _functions(ss), _parameters(ss), _outervalues(ss), _defaultparams(ss), _unresolvedbreaks(ss),
      _unresolvedcontinues(ss), _breaktargets(ss), _continuetargets(ss), _breakbases(ss), _continuebases(ss),
      _captured(ss), _errfunc(err), _errtarget(ed)
{
    _ss = ss;
    _literals = SQTable::Create(ss, 0);
}

SQFuncState::~SQFuncState() = default;

void SQFuncState::Error(const SQChar *msg)
{
    _errfunc(_errtarget, msg);
    throw SQException();
}

SQObjectPtr SQFuncState::CreateString(const SQChar *s, SQInteger len)
{
    return SQObjectPtr(SQString::Create(_ss, s, len));
}

SQInteger SQFuncState::GetConstant(const SQObject &cons)
{
    // A value already in the table returns its first index and a new one takes the next free
    // index, so literals "a", 1, "a" map to 0, 1, 0.
    SQObjectPtr key(cons);
    SQObjectPtr val;
    if (!_table(_literals)->Get(key, val)) {
        val = _nliterals;
        _table(_literals)->NewSlot(key, val);
        _nliterals++;
        if (_nliterals > 0x7FFFFFFF) Error("internal compiler error: too many literals");
    }
    return _integer(val);
}

void SQFuncState::SetJump(SQInteger pos, SQInteger target)
{
    // Offsets count from the instruction after the jump: a jump at 10 to 15 stores 4, and a jump
    // at 10 back to 3 stores -8.
    _instructions[(size_t)pos].b = (int32_t)(target - pos - 1);
    // Fold refuses to merge while the highest recorded target is at or past the end of the code,
    // so an instruction that is a jump target is never absorbed into the one before it.
    if (target > _lastlabel) _lastlabel = target;
}

void SQFuncState::PatchJumpHere(SQInteger pos) { SetJump(pos, (SQInteger)_instructions.size()); }

void SQFuncState::AddLineInfos(SQInteger line, bool lineop, bool force)
{
    // force emits an OP_LINE even on an unchanged line, but a table entry is added only when the
    // line really changes.
    if (_lastline != line || force) {
        if (lineop) AddInstruction(OP_LINE, 0, line);
        if (_lastline != line) {
            SQLineInfo li;
            li.line = line;
            // With lineop this index lies after the OP_LINE just added, since GetCurrentPos now
            // points at it.
            li.op = GetCurrentPos() + 1;
            _lineinfos.push_back(li);
        }
        _lastline = line;
    }
}

bool SQFuncState::IsLocal(SQUnsignedInteger pos) const
{
    // Temporaries from PushTarget carry a null name, so only named slots count as locals.
    if (pos >= _vlocals.size()) return false;
    return sqtype(_vlocals[(size_t)pos].name) != OT_NULL;
}

// Peephole rewrites of the instruction just emitted; never across a jump target.
bool SQFuncState::Fold(const SQInstruction &i)
{
    SQInteger size = (SQInteger)_instructions.size();
    // A label at or past the end means the new instruction is a jump target; merging it would
    // leave jumps to that index landing past its effect.
    if (size == 0 || _lastlabel >= size) return false;
    SQInstruction &pi = _instructions[(size_t)size - 1];
    switch (i.op) {
    case OP_MOVE:
        // Example: LOADINT t5,3 then MOVE l2,t5 becomes LOADINT l2,3. A named local as the source
        // must still receive its value, so it is left alone.
        if (IsPureWriter(pi.op) && pi.a == (uint8_t)i.b && !IsLocal((SQUnsignedInteger)i.b)) {
            pi.a = i.a;
            return true;
        }
        break;
    case OP_ADD:
    case OP_SUB:
        // x + k with a small integer literal k
        if (pi.op == OP_LOADINT && pi.a == i.c && !IsLocal(pi.a) && pi.b > -100000 && pi.b < 100000) {
            // When register c was just loaded with a literal, the pair becomes one ADDI with the
            // result in a, the constant in b and the other operand in c; only literals strictly
            // between -100000 and 100000 qualify. Example: x - 5 gives b = -5 and d = 1.
            SQInteger k = i.op == OP_ADD ? pi.b : -pi.b;
            pi.op = OP_ADDI;
            pi.a = i.a;
            pi.b = (int32_t)k;
            pi.c = (uint8_t)i.b;
            pi.d = i.op == OP_SUB;  // the slow path must still subtract (strings, metamethods)
            return true;
        }
        break;
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_SHL:
    case OP_SHR:
    case OP_USHR:
        // x op k with an integer literal k
        if (pi.op == OP_LOADINT && pi.a == i.c && !IsLocal(pi.a)) {
            // ARITHI keeps the literal in b, takes the left operand in c and the original opcode
            // in d, so one opcode stands for all nine operators.
            pi.op = OP_ARITHI;
            pi.a = i.a;
            pi.c = (uint8_t)i.b;
            pi.d = i.op;
            return true;
        }
        break;
    case OP_JZ:
        // fused compare-and-branch for loop and if conditions
        if ((pi.op == OP_LT || pi.op == OP_LE || pi.op == OP_GT || pi.op == OP_GE) && pi.a == i.a &&
            !IsLocal(pi.a)) {
            // A comparison into the register JZ tests becomes one conditional jump comparing a
            // with c and taking JZ's offset in b; the left operand is saved first because b is
            // overwritten.
            uint8_t op = pi.op == OP_LT ? OP_JLT : pi.op == OP_LE ? OP_JLE : pi.op == OP_GT ? OP_JGT : OP_JGE;
            uint8_t lhs = (uint8_t)pi.b;
            uint8_t rhs = pi.c;
            pi.op = op;
            pi.a = lhs;
            pi.c = rhs;
            pi.b = i.b;
            return true;
        }
        break;
    default: break;
    }
    return false;
}

// Operands are cut to the field widths, 8 bits for a, c and d and 32 for b. The overload taking a
// whole SQInstruction skips Fold.
void SQFuncState::AddInstruction(SQOpcode op, SQInteger a, SQInteger b, SQInteger c, SQInteger d)
{
    SQInstruction i;
    i.op = op;
    i.a = (uint8_t)a;
    i.b = (int32_t)b;
    i.c = (uint8_t)c;
    i.d = (uint8_t)d;
    if (Fold(i)) return;
    _instructions.push_back(i);
}

SQInteger SQFuncState::PushTarget(SQInteger n)
{
    if (n != -1) {
        _targetstack.push_back(n);
        return n;
    }
    n = (SQInteger)_vlocals.size();
    if (n >= SQ_MAX_FUNC_STACKSIZE) Error("internal compiler error: too many locals");
    _vlocals.push_back(SQLocalVarInfo());
    // resize fills only new entries; a slot reused after PopTarget may still hold an old flag, so
    // it is cleared explicitly.
    _captured.resize(_vlocals.size(), false);
    _captured[(size_t)n] = false;
    if ((SQInteger)_vlocals.size() > _stacksize) _stacksize = (SQInteger)_vlocals.size();
    _targetstack.push_back(n);
    return n;
}

SQInteger SQFuncState::PopTarget()
{
    SQInteger npos = _targetstack.back();
    // Only an unnamed slot at the very top is freed; a local used as target, or a temporary below
    // others, stays allocated.
    if ((size_t)npos < _vlocals.size() && sqtype(_vlocals[(size_t)npos].name) == OT_NULL &&
        (size_t)npos == _vlocals.size() - 1) {
        _vlocals.pop_back();
    }
    _targetstack.pop_back();
    return npos;
}

void SQFuncState::DiscardTarget()
{
    SQInteger discarded = PopTarget();
    SQInteger size = (SQInteger)_instructions.size();
    if (size > 0) {
        SQInstruction &pi = _instructions[(size_t)size - 1];
        switch (pi.op) {
        case OP_SET:
        case OP_NEWSLOT:
        case OP_SETOUTER:
            if (pi.a == discarded) pi.a = SQ_NO_REG;
            break;
        case OP_PINCL:
            // "x++;" as a statement: the old value is not needed
            if (pi.a == discarded) {
                // The result register is dropped and the variable in b is incremented in place,
                // e.g. PINCL t4,l1 becomes INCL l1.
                pi.op = OP_INCL;
                pi.a = (uint8_t)pi.b;
                pi.b = 0;
            }
            break;
        default: break;
        }
    }
}

void SQFuncState::SetStackSize(SQInteger n)
{
    SQInteger size = (SQInteger)_vlocals.size();
    // Named locals leaving scope get their end position and are kept in _localvarinfos for debug
    // lookups; temporaries leave no record.
    while (size > n) {
        size--;
        SQLocalVarInfo lvi = _vlocals.back();
        if (sqtype(lvi.name) != OT_NULL) {
            if (_captured[(size_t)size]) _nopenouters--;
            lvi.end_op = (SQUnsignedInteger)GetCurrentPos();
            _localvarinfos.push_back(lvi);
        }
        _captured[(size_t)size] = false;
        _vlocals.pop_back();
    }
}

SQInteger SQFuncState::PushLocalVariable(const SQObjectPtr &name)
{
    SQInteger pos = (SQInteger)_vlocals.size();
    if (pos >= SQ_MAX_FUNC_STACKSIZE) Error("internal compiler error: too many locals");
    SQLocalVarInfo lvi;
    lvi.name = name;
    lvi.start_op = (SQUnsignedInteger)(GetCurrentPos() + 1);
    lvi.pos = (SQUnsignedInteger)pos;
    _vlocals.push_back(lvi);
    _captured.resize(_vlocals.size(), false);
    _captured[(size_t)pos] = false;
    if ((SQInteger)_vlocals.size() > _stacksize) _stacksize = (SQInteger)_vlocals.size();
    return pos;
}

SQInteger SQFuncState::GetLocalVariable(const SQObjectPtr &name) const
{
    // Searching from the top lets the latest declaration shadow an earlier one of the same name;
    // names compare by string object identity, and -1 means no local.
    for (SQInteger i = (SQInteger)_vlocals.size() - 1; i >= 0; i--) {
        const SQLocalVarInfo &lvi = _vlocals[(size_t)i];
        if (sqtype(lvi.name) == OT_STRING && _string(lvi.name) == _string(name)) return i;
    }
    return -1;
}

void SQFuncState::MarkLocalCaptured(SQInteger pos)
{
    if (!_captured[(size_t)pos]) {
        _captured[(size_t)pos] = true;
        _nopenouters++;
    }
}

SQInteger SQFuncState::GetOuterVariable(const SQObjectPtr &name)
{
    for (size_t i = 0; i < _outervalues.size(); i++) {
        if (_string(_outervalues[i].name) == _string(name)) return (SQInteger)i;
    }
    if (!_parent) return -1;
    SQInteger pos = _parent->GetLocalVariable(name);
    SQOuterVarInfo ov;
    ov.name = name;
    if (pos == -1) {
        // The recursive lookup adds an entry to the parent too, so each function in between gets
        // one: a grandparent local in register 2 gives the parent {otLOCAL, 2} and this function
        // {otOUTER, 0} if the parent had no outers yet.
        pos = _parent->GetOuterVariable(name);
        if (pos == -1) return -1;
        ov.type = otOUTER;
    } else {
        _parent->MarkLocalCaptured(pos);
        ov.type = otLOCAL;
    }
    ov.src = pos;
    _outervalues.push_back(ov);
    return (SQInteger)_outervalues.size() - 1;
}

void SQFuncState::AddParameter(const SQObjectPtr &name)
{
    PushLocalVariable(name);
    _parameters.push_back(name);
}

SQObjectPtr SQFuncState::BuildProto()
{
    SQFunctionProto *f = new (_ss) SQFunctionProto(_ss);
    SQObjectPtr hold(f);  // filling it can run out of memory
    f->_sourcename = _sourcename;
    f->_name = _name;
    f->_instructions = _instructions;
    f->_literals.resize((size_t)_nliterals);
    SQObjectPtr key, val;
    SQInteger idx = 0;
    while ((idx = _table(_literals)->Next(idx, key, val)) != -1) f->_literals[(size_t)_integer(val)] = key;
    f->_functions = _functions;
    f->_parameters = _parameters;
    f->_outervalues = _outervalues;
    f->_localvarinfos = _localvarinfos;
    f->_lineinfos = _lineinfos;
    f->_defaultparams = _defaultparams;
    f->_stacksize = _stacksize;
    f->_bgenerator = _bgenerator;
    f->_varparams = _varparams;
    return hold;
}
