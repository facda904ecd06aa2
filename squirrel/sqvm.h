// The virtual machine: one per thread of execution, sharing an SQSharedState.
#ifndef ZURAZI_SQVM_H
#define ZURAZI_SQVM_H

#include "squirrel/sqfunction.h"
#include "squirrel/sqstate.h"

#include <cstdarg>

#define SQ_SUSPEND_FLAG -666
#define DONT_FALL_BACK 666
#define GET_FLAG_RAW 0x00000001
#define GET_FLAG_DO_NOT_RAISE_ERROR 0x00000002

struct SQVM : SQCollectable {
    enum ExecutionType { ET_CALL, ET_RESUME_GENERATOR, ET_RESUME_VM, ET_RESUME_THROW_VM };

    explicit SQVM(SQSharedState *ss);
    ~SQVM() override;
    void Init(SQVM *friendvm, SQInteger stacksize);

    // Calls; all of these throw SQException on an error the script did not catch.
    void Execute(const SQObjectPtr &func, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                 bool raiseerror, ExecutionType et = ET_CALL);
    void Call(const SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres,
              bool raiseerror);
    // Protected form used by the API: false (and _lasterror set) on error.
    bool TryCall(const SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres,
                 bool raiseerror);
    void CallMetaMethod(const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres);
    // Resumes the generator in a nested Execute (for natives).
    void ResumeGenerator(SQGenerator *gen, SQObjectPtr &dest);
    // Raises the error of resuming a generator that is dead or running.
    void CheckResumable(SQGenerator *gen);
    SQInteger Suspend();

    // Operations on values (metamethods included).
    // Returns false when the key is missing and GET_FLAG_DO_NOT_RAISE_ERROR is set.
    bool Get(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, SQUnsignedInteger flags,
             SQInteger selfidx);
    void Set(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, SQInteger selfidx);
    void NewSlot(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);
    void NewSlotA(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val,
                  const SQObjectPtr &attrs, bool bstatic, bool raw);
    void DeleteSlot(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &res);
    void Clone(const SQObjectPtr &self, SQObjectPtr &target);
    void ToString(const SQObjectPtr &o, SQObjectPtr &res);
    void TypeOf(const SQObjectPtr &obj, SQObjectPtr &dest);
    SQInteger ObjCmp(const SQObjectPtr &o1, const SQObjectPtr &o2);
    static bool IsEqual(const SQObjectPtr &o1, const SQObjectPtr &o2);
    static bool IsFalse(const SQObject &o);
    void Arith(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
    void BitwiseOp(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
    void StringCat(const SQObjectPtr &str, const SQObjectPtr &obj, SQObjectPtr &dest);
    bool GetDefaultDelegate(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest);
    bool GetMetaMethod(const SQObjectPtr &o, SQMetaMethod mm, SQObjectPtr &closure);
    SQString *PrintObjVal(const SQObject &o);

    // The one raise point: sets _lasterror and throws.
    [[noreturn]] void Raise_Error(const SQChar *fmt, ...);
    [[noreturn]] void Raise_Error(const SQObjectPtr &desc);
    [[noreturn]] void Raise_IdxError(const SQObject &o);
    [[noreturn]] void Raise_CompareError(const SQObject &o1, const SQObject &o2);
    [[noreturn]] void Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type);
    // The interrupt check of the interpreter: raises "interrupted" once sq_interrupt was called.
    SQ_INLINE void CheckInterrupt()
    {
        if (__builtin_expect(_ss->_interrupted.load(std::memory_order_relaxed), 0))
            Raise_Error(_ss->_interrupted_message);
    }
    void CallErrorHandler(SQObjectPtr &e);

    // Stack
    void Push(const SQObjectPtr &o)
    {
        if (_top >= _stacksize) {
            SQObjectPtr keep = o;  // o may live in the stack that is about to move
            GrowStack(_top + 1);
            _stack[_top++] = std::move(keep);
            return;
        }
        _stack[_top++] = o;
    }
    void Pop()
    {
        _stack[--_top].Null();
    }
    void Pop(SQInteger n)
    {
        for (SQInteger i = 0; i < n; i++) _stack[--_top].Null();
    }
    SQObjectPtr &Top() { return _stack[_top - 1]; }
    SQObjectPtr &PopGet() { return _stack[--_top]; }
    SQObjectPtr &GetUp(SQInteger n) { return _stack[_top + n]; }
    SQObjectPtr &GetAt(SQInteger n) { return _stack[n]; }
    void GrowStack(SQInteger needed);
    void Remove(SQInteger n);

    // Frames
    void EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall);
    void LeaveFrame();
    void PopFrame();  // LeaveFrame of a frame that is no generator's, inlined into the interpreter loop
    void StartCall(SQClosure *closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall);
    // Returns true when the called native suspended the VM.
    bool CallNative(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase, SQObjectPtr &retval);
    void CallClass(SQClass *cls, SQInteger nargs, SQInteger stackbase, SQObjectPtr &retval);
    void CloseOuters(SQInteger stackidx);
    SQOuter *FindOuter(SQInteger stackidx);
    // Unlinks the open outers at stackidx and above (highest first), for a generator to keep.
    SQOuter *DetachOuters(SQInteger stackidx);
    // Links an outer back in whose _idx is already a stack index of this VM.
    void AdoptOuter(SQOuter *o);
    void RelocateOuters();
    bool EnterNative();
    // True when one more native or Execute level would pass the nesting bound all threads share.
    bool NativeNestingFull() const;

    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_THREAD; }

    SQObjectPtr *_stack = nullptr;  // _stackstore's values
    SQInteger _stacksize = 0;
    sqvector<SQObjectPtr> _stackstore;
    SQInteger _top = 0;
    SQInteger _stackbase = 0;
    sqvector<SQCallInfo> _callsstack;
    SQInteger _callsstacksize = 0;
    SQCallInfo *ci = nullptr;
    sqvector<SQExceptionTrap> _etraps;
    SQOuter *_openouters = nullptr;

    SQObjectPtr _roottable;
    SQObjectPtr _debughook_closure;
    bool _debughook = false;
    // Calls the hook with the event type ('c', 'r', 'l') of the running script frame, 'r' once for
    // each call the frame stands for; drops the hook's error and result.
    void CallDebugHook(SQInteger type, SQInteger forcedline);
    // Reports a frame left by an error as a return; a failing hook does not replace that error.
    void CallUnwindHook();
    SQObjectPtr _lasterror;
    SQObjectPtr _errorhandler;
    SQObjectPtr temp_reg;

    SQInteger _nnativecalls = 0;
    SQInteger _nmetamethodscall = 0;
    SQUserPointer _foreignptr = nullptr;
    SQSharedState *_sharedstate;

    // The running Execute's error reporting, so a generator resumed from it reports alike.
    bool _exec_raiseerror = false;
    SQInteger *_exec_traps = nullptr;
    bool _handlercalled = false;
    bool _suppresshandler = false;

    bool _suspended = false;
    bool _suspended_root = false;
    SQInteger _suspended_target = -1;
    SQInteger _suspended_traps = 0;

private:
    // Where an outer of that stack index is, or belongs, in the open list.
    SQOuter **OuterLink(SQInteger stackidx);
    enum FallBack { FALLBACK_OK, FALLBACK_NO_MATCH };
    // Returns true when the VM was suspended (outres holds the value handed out).
    bool Run(SQObjectPtr &outres, SQInteger &traps);
    bool HandleError(SQInteger &traps, bool raiseerror);
    // Leaves the running frame with its result: true when it was the root frame of this Run (ret
    // moved to outres), else ret is stored in the caller's target register.
    bool Return(SQObjectPtr &ret, SQObjectPtr &outres);
    // Return for a generator's frame, which holds the generator until the frame is gone.
    bool ReturnFromGenerator(SQObjectPtr &ret, SQObjectPtr &outres);
    FallBack FallBackGet(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest);
    FallBack FallBackSet(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val);
    // Asks the _set of the table self and of its first `levels` delegates, the deepest first.
    FallBack SetThroughDelegates(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val,
                                 SQInteger levels);
    // Calls the _set of self's delegate or class, if it has one.
    FallBack CallSetMetaMethod(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val);
    // Calls a metamethod whose "not found" is signalled by throwing null.
    bool CallMetaMethodOrNoMatch(const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres);
    // Takes the next key and value into the registers from keyreg up; false when there is none. For a
    // generator it only advances the key and enters the generator's frame, whose yield sets the value.
    bool Foreach(SQInteger container, SQInteger keyreg, SQInteger &traps);
    // Pushes the generator's frame to run in the interpreter loop like a called function's (so it may
    // suspend the thread); its yield or return lands in register target of the resuming frame. The
    // frame holds the generator while it runs; its traps are added to the loop's count.
    void EnterGenerator(SQGenerator *gen, SQInteger target, SQInteger &traps);
    void Neg(SQObjectPtr &trg, const SQObjectPtr &o);
    void DerefInc(SQInteger op, SQObjectPtr &target, const SQObjectPtr &self, const SQObjectPtr &key,
                  const SQObjectPtr &incr, bool postfix, SQInteger selfidx);
    void CreateClass(SQInteger target, SQInteger baseidx, SQInteger attrsidx);
    void CreateClosure(SQInteger target, SQInteger funcidx);
    void TailCall(SQClosure *c, SQInteger func, SQInteger stackbase, SQInteger nargs);
    SQObjectPtr RootTable();
};

void sq_raiseoom(SQVM *v);
// Parses a parameter type mask ("n|s", ".", ...) into one mask per parameter.
bool sq_compiletypemask(sqvector<SQInteger> &res, const SQChar *typemask);

#define stack_get(v, idx) ((idx) >= 0 ? (v)->GetAt((idx) + (v)->_stackbase - 1) : (v)->GetUp(idx))

#endif
