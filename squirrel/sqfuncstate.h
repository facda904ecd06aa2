// Per-function compilation state: instructions, literals, registers, locals, free variables.
#ifndef ZURAZI_SQFUNCSTATE_H
#define ZURAZI_SQFUNCSTATE_H

#include "squirrel/sqfunction.h"

struct SQFuncState {
    SQFuncState(SQSharedState *ss, SQFuncState *parent, void (*err)(void *, const SQChar *), void *ed);
    ~SQFuncState();
    SQFuncState(const SQFuncState &) = delete;
    SQFuncState &operator=(const SQFuncState &) = delete;

    // Code
    void AddInstruction(SQOpcode op, SQInteger a = 0, SQInteger b = 0, SQInteger c = 0, SQInteger d = 0);
    void AddInstruction(const SQInstruction &i) { _instructions.push_back(i); }
    SQInteger GetCurrentPos() const { return (SQInteger)_instructions.size() - 1; }
    SQInstruction &GetInstruction(SQInteger pos) { return _instructions[(size_t)pos]; }
    void PopInstructions(SQInteger n) { _instructions.resize(_instructions.size() - (size_t)n); }
    // Patches the jump at pos to land on the instruction after the current one.
    void PatchJumpHere(SQInteger pos);
    void SetJump(SQInteger pos, SQInteger target);
    // Records that the next instruction is a jump target (no peephole across it).
    void MarkLabel() { _lastlabel = (SQInteger)_instructions.size(); }
    void AddLineInfos(SQInteger line, bool lineop, bool force);

    // Literals
    SQInteger GetConstant(const SQObject &cons);
    SQObjectPtr CreateString(const SQChar *s, SQInteger len = -1);

    // Registers: a stack of targets, locals at the bottom.
    SQInteger PushTarget(SQInteger n = -1);
    SQInteger PopTarget();
    SQInteger TopTarget() const { return _targetstack.back(); }
    // Statement-level value not needed: drop it and let the last store skip its result copy.
    void DiscardTarget();
    SQInteger GetStackSize() const { return (SQInteger)_vlocals.size(); }
    void SetStackSize(SQInteger n);
    bool IsLocal(SQUnsignedInteger pos) const;
    SQInteger PushLocalVariable(const SQObjectPtr &name);
    SQInteger GetLocalVariable(const SQObjectPtr &name) const;
    SQInteger GetOuterVariable(const SQObjectPtr &name);
    void MarkLocalCaptured(SQInteger pos);
    void AddParameter(const SQObjectPtr &name);
    void AddDefaultParam(SQInteger reg) { _defaultparams.push_back(reg); }
    SQInteger CountOuters() const { return _nopenouters; }
    bool HasCapturedAbove(SQInteger stacksize) const
    {
        for (size_t i = (size_t)stacksize; i < _vlocals.size(); i++) {
            if (_captured[i]) return true;
        }
        return false;
    }

    SQObjectPtr BuildProto();  // the prototype

    SQSharedState *_ss;
    SQFuncState *_parent;
    sqvector<SQInstruction> _instructions;
    sqvector<SQLocalVarInfo> _vlocals;
    sqvector<SQInteger> _targetstack;
    sqvector<SQLocalVarInfo> _localvarinfos;
    sqvector<SQLineInfo> _lineinfos;
    sqvector<SQObjectPtr> _functions;
    sqvector<SQObjectPtr> _parameters;
    sqvector<SQOuterVarInfo> _outervalues;
    sqvector<SQInteger> _defaultparams;
    sqvector<SQInteger> _unresolvedbreaks;
    sqvector<SQInteger> _unresolvedcontinues;
    sqvector<SQInteger> _breaktargets;     // traps to pop on break, one entry per loop/switch
    sqvector<SQInteger> _continuetargets;  // same for continue, loops only
    sqvector<SQInteger> _breakbases;       // stack size at the start of each breakable block
    sqvector<SQInteger> _continuebases;
    sqvector<bool> _captured;              // per register: some closure captured it
    SQObjectPtr _literals;                    // table value -> literal index
    SQInteger _nliterals = 0;
    SQInteger _stacksize = 0;
    SQInteger _traps = 0;
    SQInteger _nopenouters = 0;
    SQInteger _lastline = 0;
    SQInteger _lastlabel = 0;
    SQInteger _returnexp = 0;
    bool _bgenerator = false;
    bool _varparams = false;
    SQObjectPtr _name;
    SQObjectPtr _sourcename;

private:
    [[noreturn]] void Error(const SQChar *msg);
    bool Fold(const SQInstruction &i);
    void (*_errfunc)(void *, const SQChar *);
    void *_errtarget;
};

#endif
