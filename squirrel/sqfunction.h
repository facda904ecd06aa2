// Compiled functions, closures (script and native), free variables and generators.
#ifndef ZURAZI_SQFUNCTION_H
#define ZURAZI_SQFUNCTION_H

#include "squirrel/sqobject.h"
#include "squirrel/sqopcodes.h"

enum SQOuterType { otLOCAL = 0, otOUTER = 1 };

struct SQOuterVarInfo {
    SQObjectPtr name;
    SQInteger src;  // parent register (otLOCAL) or parent outer index (otOUTER)
    SQOuterType type;
};

struct SQLocalVarInfo {
    SQObjectPtr name;
    SQUnsignedInteger start_op = 0;
    SQUnsignedInteger end_op = 0;
    SQUnsignedInteger pos = 0;
};

struct SQLineInfo {
    SQInteger line;
    SQInteger op;
};

// Immutable after compilation; holds only strings, numbers and nested prototypes, so it is
// plainly reference counted.
struct SQFunctionProto : SQRefCounted {
    explicit SQFunctionProto(SQSharedState *ss)
        : SQRefCounted(ss), _instructions(ss), _literals(ss), _functions(ss), _parameters(ss), _outervalues(ss),
          _localvarinfos(ss), _lineinfos(ss), _defaultparams(ss)
    {
    }
    void Release() override { delete this; }
    SQInteger GetLine(SQInteger op) const;
    const SQChar *GetLocal(SQVM *vm, SQUnsignedInteger stackbase, SQUnsignedInteger nseq,
                           SQUnsignedInteger nop) const;

    SQObjectPtr _sourcename;
    SQObjectPtr _name;
    sqvector<SQInstruction> _instructions;
    sqvector<SQObjectPtr> _literals;
    sqvector<SQObjectPtr> _functions;
    sqvector<SQObjectPtr> _parameters;
    sqvector<SQOuterVarInfo> _outervalues;
    sqvector<SQLocalVarInfo> _localvarinfos;
    sqvector<SQLineInfo> _lineinfos;
    sqvector<SQInteger> _defaultparams;  // register of each default value in the parent
    SQInteger _stacksize = 0;
    bool _bgenerator = false;
    bool _varparams = false;
};

// A captured variable: points into the stack that holds the local while the frame lives (the VM's,
// or a suspended generator's saved frame), then owns the value.
struct SQOuter : SQCollectable {
    explicit SQOuter(SQSharedState *ss) : SQCollectable(ss) {}
    SQObjectPtr *_valptr = &_value;
    SQInteger _idx = 0;  // while open: absolute VM stack index, or index in a suspended generator's frame
    SQObjectPtr _value;
    SQOuter *_nextopen = nullptr;
    SQVM *_owner = nullptr;  // VM whose stack holds the value, null once closed or while in a generator
    ~SQOuter() override;
    // Takes the value out of the stack that held it and drops the open list's reference (which may
    // be the last one).
    void Close();
    // Closes every outer of a list linked through _nextopen.
    static void CloseList(SQOuter *head);
    void Finalize() override { _value.Null(); }
    // The value of an open outer lives in a stack: a suspended generator may be held by nothing
    // else than that value, so it is marked where it is.
    void Mark(std::vector<SQCollectable *> &gray) override { sq_markobject(*_valptr, gray); }
    SQObjectType GetType() override { return OT_OUTER; }
};

struct SQClosure : SQCollectable {
    SQClosure(SQSharedState *ss, SQFunctionProto *func);
    ~SQClosure() override;
    static SQClosure *Create(SQSharedState *ss, SQFunctionProto *func, SQWeakRef *root);
    SQClosure *Clone();
    void SetRoot(SQWeakRef *r);
    void SetEnv(SQWeakRef *e);
    void SetBase(SQClass *b);
    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_CLOSURE; }

    SQFunctionProto *_function;
    sqvector<SQObjectPtr> _outervalues;  // OT_OUTER values
    sqvector<SQObjectPtr> _defaultparams;
    SQWeakRef *_env = nullptr;
    SQWeakRef *_root = nullptr;
    SQClass *_base = nullptr;
};

struct SQNativeClosure : SQCollectable {
    explicit SQNativeClosure(SQSharedState *ss) : SQCollectable(ss), _outervalues(ss), _typecheck(ss) {}
    ~SQNativeClosure() override;
    static SQNativeClosure *Create(SQSharedState *ss, SQFUNCTION f, SQInteger nouters);
    SQNativeClosure *Clone();
    void SetEnv(SQWeakRef *e);
    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_NATIVECLOSURE; }

    SQFUNCTION _function = nullptr;
    sqvector<SQObjectPtr> _outervalues;
    SQInteger _nparamscheck = 0;
    sqvector<SQInteger> _typecheck;
    SQObjectPtr _name;
    SQWeakRef *_env = nullptr;
};

struct SQExceptionTrap {
    SQInteger _stackbase;
    SQInteger _stacksize;
    const SQInstruction *_ip;  // the handler
    SQInteger _extarget;
};

struct SQCallInfo {
    const SQInstruction *_ip = nullptr;
    SQObjectPtr *_literals = nullptr;
    SQObjectPtr _closure;
    // A resumed generator's frame holds a reference to it while it runs (the script may drop every
    // other one); null in any other frame. A plain pointer keeps the frame at 64 bytes.
    SQGenerator *_generator = nullptr;
    SQInt32 _etraps = 0;
    SQInt32 _prevstkbase = 0;
    SQInt32 _prevtop = 0;
    SQInt32 _target = -1;
    SQInt32 _ncalls = 1;
    bool _root = false;
    // A generator frame this one entered has returned (not yielded) into it; a foreach then ends.
    // Only the FOREACH that enters a generator clears it, and only its POSTFOREACH reads it.
    bool _generatorreturned = false;

    // Takes the frame's reference to its generator (null if none) to release when the caller is done.
    SQObjectPtr TakeGenerator();
};
// Calls index the frame stack: a power-of-two size keeps that a shift.
static_assert(sizeof(void *) != 8 || sizeof(SQCallInfo) == 64, "SQCallInfo grew past 64 bytes");

struct SQGenerator : SQCollectable {
    enum State { eRunning, eSuspended, eDead };
    SQGenerator(SQSharedState *ss, SQClosure *closure);
    ~SQGenerator() override;
    // Moves the running frame of v (the generator's) into the generator, with the open outers of
    // its locals: closures made in the generator keep sharing them.
    void Yield(SQVM *v);
    // Pushes the saved frame back onto v.
    void Resume(SQVM *v);
    void Kill();
    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_GENERATOR; }

    SQObjectPtr _closure;
    sqvector<SQObjectPtr> _stack;
    SQCallInfo _ci;
    sqvector<SQExceptionTrap> _etraps;
    SQOuter *_openouters = nullptr;  // outers over _stack while suspended, highest index first
    State _state = eRunning;
};

// Inline: every native call's frame is left through it.
inline SQObjectPtr SQCallInfo::TakeGenerator()
{
    SQObjectPtr held;
    if (_generator) {
        held = SQObjectPtr(_generator);
        --_generator->_uiRef;  // the frame's reference: held keeps the count above zero
        _generator = nullptr;
    }
    return held;
}

#endif
