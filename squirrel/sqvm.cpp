/*
 * The bytecode interpreter. An SQVM owns a value stack and a stack of call frames. Execute is the
 * entry from the host or a native: it opens a frame and loops on Run, which runs script-to-script
 * calls inside the same C++ loop. Errors travel as SQException, or std::bad_alloc or
 * std::length_error mapped to the out-of-memory message, with the value kept in `_lasterror`.
 * HandleError unwinds frames to the nearest exception trap or to the frame where that Execute
 * began. Generators move their frame, traps and open outers into their own storage on Yield and
 * back onto the stack on Resume. Open outers point into the stack and are relocated or closed as
 * frames move. Value operations take inline fast paths and otherwise fall back to delegates,
 * default delegates and metamethods.
 */
#include "squirrel/sqvm.h"

#include "squirrel/sqclass.h"
#include "squirrel/sqtable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// This is the headroom kept above a frame's registers. EnterFrame and StartCall grow the stack
// whenever the new top plus this amount would not fit.
const SQInteger min_stack_overhead = 15;

// These compute in unsigned arithmetic so overflow wraps in two's complement instead of being
// undefined. The largest SQInteger plus 1 gives the smallest.
inline SQInteger WrapAdd(SQInteger a, SQInteger b) { return (SQInteger)((SQUnsignedInteger)a + (SQUnsignedInteger)b); }
inline SQInteger WrapSub(SQInteger a, SQInteger b) { return (SQInteger)((SQUnsignedInteger)a - (SQUnsignedInteger)b); }
inline SQInteger WrapMul(SQInteger a, SQInteger b) { return (SQInteger)((SQUnsignedInteger)a * (SQUnsignedInteger)b); }

// The decimal text "%lld" gives, without the printf machinery: scripts turn numbers into text in
// loops. buf holds at least 21 characters; returns the length.
static SQInteger FormatInteger(char *buf, SQInteger i)
{
    // The magnitude has at most 19 digits, so the sign, the digits and the terminator fit the 21
    // characters.
    char digits[20];
    // The negation is done in unsigned arithmetic so the most negative value, whose magnitude has
    // no signed form, still converts.
    SQUnsignedInteger u = i < 0 ? 0 - (SQUnsignedInteger)i : (SQUnsignedInteger)i;
    int n = 0;
    // Digits come out least significant first and are copied back reversed. The do-while makes 0
    // yield "0".
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    SQInteger len = 0;
    if (i < 0) buf[len++] = '-';
    while (n) buf[len++] = digits[--n];
    buf[len] = '\0';
    return len;
}

// This increments a nesting counter for a scope and decrements it on every exit, thrown exceptions
// included.
struct NestGuard {
    explicit NestGuard(SQInteger &n) : _n(n) { ++_n; }
    ~NestGuard() { --_n; }
    SQInteger &_n;
};

}  // namespace

SQVM::SQVM(SQSharedState *ss) : SQCollectable(ss), _stackstore(ss), _callsstack(ss), _etraps(ss), _sharedstate(ss) {}

SQVM::~SQVM() { Finalize(); }

void SQVM::Init(SQVM *friendvm, SQInteger stacksize)
{
    // The initial stack is clamped to at least 64 slots and at most SQ_MAX_STACK.
    if (stacksize < 64) stacksize = 64;
    if (stacksize > SQ_MAX_STACK) stacksize = SQ_MAX_STACK;
    _stackstore.resize((size_t)stacksize);
    // `_stack` caches the vector's data pointer. It must be re-taken after every resize, as
    // GrowStack does.
    _stack = _stackstore.data();
    _stacksize = stacksize;
    _callsstack.resize(16);
    if (friendvm) {
        // A VM created with a friend shares that VM's root table, error handler, foreign pointer
        // and debug hook. Otherwise it gets a new empty root table.
        _roottable = friendvm->_roottable;
        _errorhandler = friendvm->_errorhandler;
        _foreignptr = friendvm->_foreignptr;
        _debughook_closure = friendvm->_debughook_closure;
        _debughook = friendvm->_debughook;
    } else {
        _roottable = SQObjectPtr(SQTable::Create(_ss, 0));
    }
}

void SQVM::Finalize()
{
    // Open outers are closed before the stack is cleared, so captured locals keep their last
    // values and do not read nulled slots.
    CloseOuters(0);
    _roottable.Null();
    _lasterror.Null();
    _errorhandler.Null();
    _debughook_closure.Null();
    temp_reg.Null();
    for (SQInteger i = 0; i < _callsstacksize; i++) {
        _callsstack[(size_t)i]._closure.Null();
        // This drops the frame's generator reference that Resume took.
        _callsstack[(size_t)i].TakeGenerator();
    }
    _callsstacksize = 0;
    ci = nullptr;
    _etraps.clear();
    for (SQInteger i = 0; i < _stacksize; i++) _stack[i].Null();
    _top = 0;
    _stackbase = 0;
}

void SQVM::Mark(std::vector<SQCollectable *> &gray)
{
    sq_markobject(_roottable, gray);
    sq_markobject(_lasterror, gray);
    sq_markobject(_errorhandler, gray);
    sq_markobject(_debughook_closure, gray);
    sq_markobject(temp_reg, gray);
    // Only the live part of the stack below `_top` is marked. Slots above it are cleared when
    // frames pop.
    for (SQInteger i = 0; i < _top && i < _stacksize; i++) sq_markobject(_stack[i], gray);
    for (SQInteger i = 0; i < _callsstacksize; i++) {
        sq_markobject(_callsstack[(size_t)i]._closure, gray);
        if (_callsstack[(size_t)i]._generator) gray.push_back(_callsstack[(size_t)i]._generator);
    }
    for (SQOuter *o = _openouters; o; o = o->_nextopen) gray.push_back(o);
}

// ---------------------------------------------------------------------------------------------
// Errors

void SQVM::Raise_Error(const SQChar *fmt, ...)
{
    char buf[512];
    va_list vl;
    va_start(vl, fmt);
    // Messages longer than the 512-byte buffer are cut by vsnprintf.
    vsnprintf(buf, sizeof(buf), fmt, vl);
    va_end(vl);
    _lasterror = SQObjectPtr(SQString::Create(_ss, buf));
    // The error value lives in `_lasterror`. The exception carries nothing, so every catch site
    // reads `_lasterror`.
    throw SQException();
}

void SQVM::Raise_Error(const SQObjectPtr &desc)
{
    _lasterror = desc;
    throw SQException();
}

SQString *SQVM::PrintObjVal(const SQObject &o)
{
    // 64 bytes hold both FormatInteger's 21 characters and a "%.14g" float.
    char buf[64];
    switch (sqtype(o)) {
    case OT_STRING: return _string(o);
    case OT_INTEGER: return SQString::Create(_ss, buf, FormatInteger(buf, _integer(o)));
    case OT_FLOAT:
        snprintf(buf, sizeof(buf), "%.14g", (double)_float(o));
        return SQString::Create(_ss, buf);
    default: return SQString::Create(_ss, sq_typename(o));
    }
}

void SQVM::Raise_IdxError(const SQObject &o)
{
    SQObjectPtr oval(PrintObjVal(o));
    // "%.50s" caps the key's text at 50 characters in the message.
    Raise_Error("the index '%.50s' does not exist", _stringval(oval));
}

void SQVM::Raise_CompareError(const SQObject &o1, const SQObject &o2)
{
    SQObjectPtr oval1(PrintObjVal(o1));
    SQObjectPtr oval2(PrintObjVal(o2));
    Raise_Error("comparison between '%.50s' and '%.50s'", _stringval(oval1), _stringval(oval2));
}

void SQVM::Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type)
{
    std::string exptypes;
    SQInteger found = 0;
    // The low 16 bits of the type mask are scanned. Each set bit contributes its type name, joined
    // by "|", so a mask with two bits set lists two names.
    for (SQInteger i = 0; i < 16; i++) {
        SQInteger mask = SQInteger(1) << i;
        if (typemask & mask) {
            if (found > 0) exptypes += "|";
            found++;
            exptypes += IdType2Name((SQObjectType)mask);
        }
    }
    Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", (int)nparam, IdType2Name((SQObjectType)type),
                exptypes.c_str());
}

void SQVM::CallErrorHandler(SQObjectPtr &error)
{
    if (sqtype(_errorhandler) == OT_NULL) return;
    // The handler is copied so it stays alive even if it replaces `_errorhandler` while it runs.
    SQObjectPtr handler = _errorhandler;
    SQObjectPtr saved = _lasterror;
    SQObjectPtr out;
    Push(_roottable);
    Push(error);
    // The handler runs with the root table as `this` and the error as its argument. TryCall
    // discards any error it raises, and `_lasterror` is restored so the original error stays the
    // reported one.
    TryCall(handler, 2, _top - 2, out, false);
    Pop(2);
    _lasterror = saved;
}

void SQVM::CallDebugHook(SQInteger type, SQInteger forcedline)
{
    // Only script closures are reported. The line comes from the instruction before `_ip`, since
    // `_ip` has already moved past the current one. OP_LINE passes its line as `forcedline`.
    if (sqtype(ci->_closure) != OT_CLOSURE) return;
    SQFunctionProto *func = _closure(ci->_closure)->_function;
    SQInteger line = forcedline ? forcedline : func->GetLine((SQInteger)(ci->_ip - func->_instructions.data()) - 1);
    // the hook runs with errors off: one it raises is dropped, the script goes on as if untraced
    SQObjectPtr saved = _lasterror;
    // a return ends every call that tail calls merged into the frame
    SQInt32 events = type == 'r' ? ci->_ncalls : 1;
    // The loop also stops early if the hook clears itself.
    for (SQInt32 i = 0; i < events && sqtype(_debughook_closure) != OT_NULL; i++) {
        SQObjectPtr hook = _debughook_closure;  // the hook may replace itself
        _debughook = false;                      // the hook itself runs untraced
        Push(_roottable);
        Push(SQObjectPtr(type));
        Push(func->_sourcename);
        Push(SQObjectPtr(line));
        Push(func->_name);
        SQObjectPtr ret;
        // The hook receives five values: the root table as `this`, the event character, the source
        // name, the line and the function name.
        TryCall(hook, 5, _top - 5, ret, false);
        Pop(5);
    }
    _lasterror = saved;
    // Tracing is re-enabled only if a hook is still installed after the calls.
    _debughook = sqtype(_debughook_closure) != OT_NULL;
}

void SQVM::CallUnwindHook()
{
    // This is used while HandleError unwinds. An error from the hook must not replace the
    // unwinding one, so it is swallowed.
    try {
        CallDebugHook('r', 0);
    } catch (const SQException &) {
        // the error being raised stays the one reported
    }
}

void sq_raiseoom(SQVM *v)
{
    // The shared state's out-of-memory message is reported, so raising it creates no new string.
    v->_lasterror = v->_ss->_oom_message;
    throw SQException();
}

// ---------------------------------------------------------------------------------------------
// Stack and frames

void SQVM::GrowStack(SQInteger needed)
{
    // A need above the cap is an overflow. Otherwise the stack doubles, takes the need if that is
    // larger, and is clamped. From 64 slots, a need of 100 gives 128 and a need of 200 gives 200.
    if (needed > SQ_MAX_STACK) Raise_Error("stack overflow");
    SQInteger newsize = _stacksize * 2;
    if (newsize < needed) newsize = needed;
    if (newsize > SQ_MAX_STACK) newsize = SQ_MAX_STACK;
    _stackstore.resize((size_t)newsize);
    // The vector may have moved, so the cached base pointer and each open outer's `_valptr` are
    // re-derived.
    _stack = _stackstore.data();
    _stacksize = newsize;
    RelocateOuters();
}

void SQVM::Remove(SQInteger n)
{
    // A positive index counts from 1 at the stack base and a negative one from the top, so -1 is
    // the top item. Later items shift down and the vacated top slot is emptied.
    n = (n >= 0) ? n + _stackbase - 1 : _top + n;
    for (SQInteger i = n; i < _top - 1; i++) _stack[i] = std::move(_stack[i + 1]);
    _stack[--_top].Null();
}

SQ_INLINE void SQVM::EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall)
{
    // The stack is grown before the frame exists. A tail call reuses the current frame and only
    // counts one more merged call in `_ncalls`.
    if (newtop + min_stack_overhead > _stacksize) GrowStack(newtop + min_stack_overhead);
    if (!tailcall) {
        // The call depth is capped at SQ_MAX_CALLDEPTH and the frame vector doubles when it is
        // full.
        if (_callsstacksize >= SQ_MAX_CALLDEPTH) Raise_Error("stack overflow");
        if ((size_t)_callsstacksize == _callsstack.size()) _callsstack.resize(_callsstack.size() * 2);
        ci = &_callsstack[(size_t)_callsstacksize++];
        // The caller's base and top are stored as 32-bit offsets relative to this frame's base,
        // and PopFrame subtracts them back.
        ci->_prevstkbase = (SQInt32)(newbase - _stackbase);
        ci->_prevtop = (SQInt32)(_top - _stackbase);
        ci->_etraps = 0;
        ci->_ncalls = 1;
        ci->_generator = nullptr;
        ci->_root = false;
        // A target of -1 means the call's result is discarded.
        ci->_target = -1;
        ci->_ip = nullptr;
        ci->_literals = nullptr;
    } else {
        ci->_ncalls++;
    }
    _stackbase = newbase;
    _top = newtop;
}

SQ_INLINE void SQVM::PopFrame()
{
    SQInteger last_top = _top;
    SQInteger last_stackbase = _stackbase;
    SQInteger css = --_callsstacksize;
    ci->_closure.Null();
    // The caller's base and top are restored from the stored offsets.
    _stackbase -= ci->_prevstkbase;
    _top = _stackbase + ci->_prevtop;
    ci = css ? &_callsstack[(size_t)css - 1] : nullptr;
    // Outers at or above the popped frame's base are closed while its registers still hold their
    // values.
    if (_openouters) CloseOuters(last_stackbase);
    // Dead slots are emptied, numbers too: a local whose declaration did not run (the body of an
    // unbraced if) reads null, not what an earlier call left there. A number is overwritten in
    // place, without the release check of Null(); the walk takes the stack's address again only
    // after a release, the one step that runs code of its own.
    SQObjectPtr *o = _stack + _top;
    SQObjectPtr *end = _stack + last_top;
    // The slots from the caller's top up to the callee's old top are cleared.
    for (; o < end; ++o) {
        if (ISREFCOUNTED(sqtype(*o))) {
            const SQInteger i = o - _stack;
            o->Null();
            o = _stack + i;
            end = _stack + last_top;
        } else {
            o->_type = OT_NULL;
            o->_unVal.raw = 0;
        }
    }
}

void SQVM::LeaveFrame()
{
    // A frame without a generator is simply popped.
    if (!ci->_generator) {
        PopFrame();
        return;
    }
    // released when the frame is gone: a generator that dies here must not see its frame
    const SQObjectPtr generator = ci->TakeGenerator();
    PopFrame();
}

SQOuter **SQVM::OuterLink(SQInteger stackidx)
{
    SQOuter **pp = &_openouters;
    while (*pp && (*pp)->_idx > stackidx) pp = &(*pp)->_nextopen;
    return pp;
}

SQOuter *SQVM::FindOuter(SQInteger stackidx)
{
    SQOuter **pp = OuterLink(stackidx);
    // An existing outer is reused, so every closure that captures the same local shares one outer.
    if (*pp && (*pp)->_idx == stackidx) return *pp;
    SQOuter *o = new (_ss) SQOuter(_ss);
    o->_idx = stackidx;
    o->_valptr = &_stack[stackidx];
    o->_owner = this;
    o->_nextopen = *pp;
    *pp = o;
    // A new outer is inserted in sorted order.
    ++o->_uiRef;  // held by the open list until closed
    return o;
}

void SQVM::AdoptOuter(SQOuter *o)
{
    // This re-inserts an outer a generator brought back. The list's reference taken in FindOuter
    // was never dropped, so none is added.
    SQOuter **pp = OuterLink(o->_idx);
    o->_valptr = &_stack[o->_idx];
    o->_owner = this;
    o->_nextopen = *pp;
    *pp = o;
}

SQOuter *SQVM::DetachOuters(SQInteger stackidx)
{
    SQOuter *head = nullptr;
    SQOuter **tail = &head;
    // Because the list is sorted highest first, the outers at or above `stackidx` form its prefix.
    // They come off in order and are returned as their own list.
    while (_openouters && _openouters->_idx >= stackidx) {
        SQOuter *o = _openouters;
        _openouters = o->_nextopen;
        o->_nextopen = nullptr;
        *tail = o;
        tail = &o->_nextopen;
    }
    return head;
}

void SQVM::CloseOuters(SQInteger stackidx) { SQOuter::CloseList(DetachOuters(stackidx)); }

void SQVM::RelocateOuters()
{
    // Each open outer's pointer is recomputed from its index after the stack vector moved.
    for (SQOuter *o = _openouters; o; o = o->_nextopen) o->_valptr = &_stack[o->_idx];
}

SQObjectPtr SQVM::RootTable()
{
    // A running script closure with a live root-table weak reference uses that table. Otherwise
    // the VM's root table is used.
    if (ci && sqtype(ci->_closure) == OT_CLOSURE) {
        SQWeakRef *w = _closure(ci->_closure)->_root;
        if (w && sqtype(w->_obj) != OT_NULL) return SQObjectPtr(w->_obj);
    }
    return _roottable;
}

// ---------------------------------------------------------------------------------------------
// Calls

void SQVM::StartCall(SQClosure *closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall)
{
    SQFunctionProto *func = closure->_function;
    SQInteger paramssize = (SQInteger)func->_parameters.size();
    SQInteger newtop = stackbase + func->_stacksize;
    // A variadic function's last parameter slot receives an array of the extra arguments. With
    // parameters (this, a, ...) and 4 arguments, paramssize becomes 2, the 2 extras move into the
    // array, and the array goes into slot 2.
    if (func->_varparams) {
        paramssize--;
        if (nargs < paramssize) Raise_Error("wrong number of parameters");
        SQInteger nvargs = nargs - paramssize;
        SQArray *arr = SQArray::Create(_ss, nvargs);
        SQObjectPtr hold(arr);
        SQInteger pbase = stackbase + paramssize;
        for (SQInteger n = 0; n < nvargs; n++) {
            arr->_values[(size_t)n] = std::move(_stack[pbase]);
            _stack[pbase].Null();
            pbase++;
        }
        _stack[stackbase + paramssize] = std::move(hold);
    } else if (paramssize != nargs) {
        SQInteger ndef = (SQInteger)closure->_defaultparams.size();
        SQInteger diff;
        // Missing trailing arguments are filled from the end of the defaults. With 4 parameters, 2
        // defaults and 3 arguments, diff is 1 and defaults[1] fills slot 3. More missing than
        // defaults is an error.
        if (ndef && nargs < paramssize && (diff = paramssize - nargs) <= ndef) {
            // The defaults are written above the current arguments before EnterFrame grows the
            // stack, so the room is ensured here.
            if (stackbase + paramssize + min_stack_overhead > _stacksize) GrowStack(stackbase + paramssize + min_stack_overhead);
            for (SQInteger n = ndef - diff; n < ndef; n++) _stack[stackbase + (nargs++)] = closure->_defaultparams[(size_t)n];
        } else {
            Raise_Error("wrong number of parameters");
        }
    }
    // A closure bound to an environment gets that object as `this` in slot 0, replacing what the
    // caller passed.
    if (closure->_env) _stack[stackbase] = SQObjectPtr(closure->_env->_obj);
    EnterFrame(stackbase, newtop, tailcall);
    ci->_closure = SQObjectPtr(closure);
    ci->_literals = func->_literals.data();
    ci->_ip = func->_instructions.data();
    // A tail call keeps the replaced frame's target, so the result still reaches the original
    // caller's register.
    if (!tailcall) ci->_target = (SQInt32)target;
    if (_debughook) CallDebugHook('c', 0);
}

// This caps the C++ re-entries counted across the whole shared state, which each native call and
// each Execute add.
bool SQVM::NativeNestingFull() const { return _ss->_cnesting + 1 > SQ_MAX_NATIVE_NESTING; }

bool SQVM::EnterNative()
{
    if (NativeNestingFull()) Raise_Error("stack overflow");
    return true;
}

bool SQVM::CallNative(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase, SQObjectPtr &retval)
{
    SQInteger nparamscheck = nclosure->_nparamscheck;
    EnterNative();
    // A positive `_nparamscheck` demands that exact count and a negative one a minimum: -3 accepts
    // 3 or more. Zero skips the check.
    if (((nparamscheck > 0) && (nparamscheck != nargs)) || ((nparamscheck < 0) && (nargs < (-nparamscheck))))
        Raise_Error("wrong number of parameters");
    SQInteger tcs = (SQInteger)nclosure->_typecheck.size();
    // Each argument covered by the type-check list must have its type bit in the mask. A mask of
    // -1 accepts any type.
    for (SQInteger i = 0; i < nargs && i < tcs; i++) {
        SQInteger mask = nclosure->_typecheck[(size_t)i];
        if (mask != -1 && !(sqtype(_stack[newbase + i]) & mask))
            Raise_ParamTypeError(i, mask, sqtype(_stack[newbase + i]));
    }
    SQInteger outers = (SQInteger)nclosure->_outervalues.size();
    // The native's frame holds the arguments followed by copies of its outer values.
    SQInteger newtop = newbase + nargs + outers;
    SQObjectPtr hold(nclosure);
    EnterFrame(newbase, newtop, false);
    ci->_closure = hold;
    for (SQInteger i = 0; i < outers; i++) _stack[newbase + nargs + i] = nclosure->_outervalues[(size_t)i];
    if (nclosure->_env) _stack[newbase] = SQObjectPtr(nclosure->_env->_obj);
    SQInteger ret;
    // If the native fails, frames it pushed through calls back into scripts and are still above
    // this level are unwound below.
    SQInteger level = _callsstacksize;
    try {
        // The guards count this native in the VM's and the shared state's nesting. Suspend checks
        // the VM's count.
        NestGuard guard(_nnativecalls);
        NestGuard cguard(_ss->_cnesting);
        ret = (nclosure->_function)(this);
    } catch (const SQException &) {
        ret = SQ_ERROR;
    } catch (const std::bad_alloc &) {
        _lasterror = _ss->_oom_message;
        ret = SQ_ERROR;
    } catch (const std::length_error &) {
        _lasterror = _ss->_oom_message;
        ret = SQ_ERROR;
    }
    // a native that raised through the VM may have left frames of its own calls
    while (_callsstacksize > level) LeaveFrame();
    bool suspend = false;
    // SQ_SUSPEND_FLAG, as returned by Suspend, is passed up to Run. Any other negative value is an
    // error already stored in `_lasterror`.
    if (ret == SQ_SUSPEND_FLAG) {
        suspend = true;
    } else if (ret < 0) {
        LeaveFrame();
        throw SQException();
    }
    // A nonzero return means the native pushed a result, which is taken from the top of its frame.
    if (ret)
        retval = _stack[_top - 1];
    else
        retval.Null();
    LeaveFrame();
    return suspend;
}

void SQVM::CallClass(SQClass *cls, SQInteger nargs, SQInteger stackbase, SQObjectPtr &retval)
{
    // The instance is created first. A constructor runs with the instance as `this` in the first
    // argument slot, its return value is discarded, and the instance is the result.
    SQObjectPtr inst(cls->CreateInstance());
    SQObjectPtr ctor;
    if (cls->GetConstructor(ctor)) {
        _stack[stackbase] = inst;
        SQObjectPtr dummy;
        Call(ctor, nargs, stackbase, dummy, false);
    }
    retval = inst;
}

void SQVM::Call(const SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres,
                bool raiseerror)
{
    switch (sqtype(closure)) {
    case OT_CLOSURE: Execute(closure, nparams, stackbase, outres, raiseerror); break;
    case OT_NATIVECLOSURE: {
        // A copy holds the callee while it runs, even if the slot that held it is overwritten.
        SQObjectPtr clo = closure;
        CallNative(_nativeclosure(clo), nparams, stackbase, outres);
        break;
    }
    case OT_CLASS: {
        SQObjectPtr clo = closure;
        CallClass(_class(clo), nparams, stackbase, outres);
        break;
    }
    default: Raise_Error("attempt to call '%s'", sq_typename(closure));
    }
}

bool SQVM::TryCall(const SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres,
                   bool raiseerror)
{
    // On failure the frames, base and top saved here are restored and values pushed above the old
    // top are emptied. The function then returns false with the error in `_lasterror`.
    SQInteger savedcalls = _callsstacksize;
    SQInteger savedtop = _top;
    SQInteger savedbase = _stackbase;
    try {
        Call(closure, nparams, stackbase, outres, raiseerror);
        return true;
    } catch (const SQException &) {
    } catch (const std::bad_alloc &) {
        _lasterror = _ss->_oom_message;
    } catch (const std::length_error &) {
        _lasterror = _ss->_oom_message;
    }
    while (_callsstacksize > savedcalls) LeaveFrame();
    _stackbase = savedbase;
    while (_top > savedtop) _stack[--_top].Null();
    _top = savedtop;
    return false;
}

void SQVM::CallMetaMethod(const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres)
{
    // The arguments are already pushed. They form the callee's frame at the top of the stack and
    // are popped afterwards. `_nmetamethodscall` counts the nesting.
    SQObjectPtr clo = closure;
    NestGuard guard(_nmetamethodscall);
    Call(clo, nparams, _top - nparams, outres, false);
    Pop(nparams);
}

bool SQVM::CallMetaMethodOrNoMatch(const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres)
{
    SQObjectPtr clo = closure;
    SQInteger top = _top;
    NestGuard guard(_nmetamethodscall);
    try {
        Call(clo, nparams, _top - nparams, outres, false);
    } catch (const SQException &) {
        while (_top > top) _stack[--_top].Null();
        Pop(nparams);
        // A metamethod that throws null means no match and lets the lookup fall back. Any other
        // error is re-thrown after the stack is cut back.
        if (sqtype(_lasterror) == OT_NULL) return false;  // "throw null": key not found
        throw;
    }
    Pop(nparams);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Generators

void SQVM::CheckResumable(SQGenerator *gen)
{
    // Only a suspended generator may be resumed.
    if (gen->_state == SQGenerator::eDead) Raise_Error("resuming dead generator");
    if (gen->_state == SQGenerator::eRunning) Raise_Error("resuming active generator");
}

void SQVM::ResumeGenerator(SQGenerator *gen, SQObjectPtr &dest)
{
    CheckResumable(gen);
    SQObjectPtr hold(gen);
    // the generator's frame stands for a frame of the running Execute: report as it would
    bool report = _exec_raiseerror && _exec_traps && *_exec_traps == 0;
    _handlercalled = false;
    try {
        Execute(hold, 0, _top, dest, report, ET_RESUME_GENERATOR);
    } catch (const SQException &) {
        // If the handler already ran for this error inside the nested Execute, the enclosing
        // HandleError is told to skip it once.
        if (_handlercalled) _suppresshandler = true;
        throw;
    }
}

void SQVM::EnterGenerator(SQGenerator *gen, SQInteger target, SQInteger &traps)
{
    // The generator resumes inside the running Run loop: Resume pushes its frame, the yielded
    // value goes to `target` in the caller, and the generator's traps join the loop's count.
    CheckResumable(gen);
    gen->Resume(this);
    ci->_target = target;
    traps += ci->_etraps;
    if (_debughook) CallDebugHook('c', 0);
}

SQGenerator::SQGenerator(SQSharedState *ss, SQClosure *closure) : SQCollectable(ss), _stack(ss), _etraps(ss)
{
    _closure = SQObjectPtr(closure);
}

SQGenerator::~SQGenerator() { Finalize(); }

// Allocates all it needs before it moves anything: a yield the memory cap stops leaves the
// generator's frame, its traps and its outers where they were, and the error unwinds from there.
void SQGenerator::Yield(SQVM *v)
{
    // The frame's registers span from its base to the current top.
    SQInteger size = v->_top - v->_stackbase;
    SQInt32 ntraps = v->ci->_etraps;
    _stack.resize((size_t)size);
    _etraps.clear();
    _etraps.reserve((size_t)ntraps);
    for (SQInteger j = 0; j < size; j++) {
        // The registers move into the generator and the VM's slots are emptied.
        _stack[(size_t)j] = std::move(v->_stack[v->_stackbase + j]);
        v->_stack[v->_stackbase + j].Null();
    }
    // Outers pointing into the frame leave the VM's open list, are rebased to index 0, point into
    // the generator's own storage, and lose their owner VM.
    _openouters = v->DetachOuters(v->_stackbase);
    for (SQOuter *o = _openouters; o; o = o->_nextopen) {
        o->_idx -= v->_stackbase;
        o->_valptr = &_stack[(size_t)o->_idx];
        o->_owner = nullptr;
    }
    // The instruction pointer and literals are saved, so Resume continues right after the yield.
    _ci._ip = v->ci->_ip;
    _ci._literals = v->ci->_literals;
    _ci._closure = v->ci->_closure;
    // This frame's traps are the last `ntraps` entries of the VM's trap vector. They are copied
    // with positions made relative to the frame base.
    for (auto t = v->_etraps.end() - ntraps; t != v->_etraps.end(); ++t) {
        _etraps.push_back(*t);
        _etraps.back()._stackbase -= v->_stackbase;
        _etraps.back()._stacksize -= v->_stackbase;
    }
    v->_etraps.erase(v->_etraps.end() - ntraps, v->_etraps.end());
    v->ci->_etraps = 0;
    _state = eSuspended;
}

// Like Yield: the traps' room is reserved and the frame entered before anything moves, so a
// resume the memory cap stops leaves the generator suspended as it was.
void SQGenerator::Resume(SQVM *v)
{
    SQInteger size = (SQInteger)_stack.size();
    // The generator's frame is placed at the current top of the stack.
    SQInteger newbase = v->_top;
    const size_t ntraps = v->_etraps.size() + _etraps.size();
    if (ntraps > v->_etraps.capacity()) v->_etraps.reserve(std::max(ntraps, v->_etraps.capacity() * 2));
    v->EnterFrame(newbase, newbase + size, false);
    v->ci->_generator = this;
    ++_uiRef;  // the frame's reference, see SQCallInfo
    v->ci->_closure = _ci._closure;
    v->ci->_ip = _ci._ip;
    v->ci->_literals = _ci._literals;
    // The traps go back with positions made absolute again.
    for (SQExceptionTrap t : _etraps) {
        t._stackbase += newbase;
        t._stacksize += newbase;
        v->_etraps.push_back(t);
    }
    v->ci->_etraps = (SQInt32)_etraps.size();
    _etraps.clear();
    // Registers move back onto the stack, after which the generator holds no copy.
    for (SQInteger j = 0; j < size; j++) v->_stack[newbase + j] = std::move(_stack[(size_t)j]);
    _stack.clear();
    // Each carried outer becomes absolute again and re-enters the VM's sorted open list.
    while (_openouters) {
        SQOuter *o = _openouters;
        _openouters = o->_nextopen;
        o->_idx += newbase;
        v->AdoptOuter(o);
    }
    _state = eRunning;
}

void SQGenerator::Kill()
{
    // A killed generator is dead, its traps are dropped, and Finalize closes its outers.
    _state = eDead;
    _etraps.clear();
    Finalize();
}

// A generator dropped while suspended: its outers keep the last values of its locals.
void SQGenerator::Finalize()
{
    SQOuter *outers = _openouters;
    _openouters = nullptr;
    SQOuter::CloseList(outers);
    _stack.clear();
    _ci._closure.Null();
    _closure.Null();
}

void SQGenerator::Mark(std::vector<SQCollectable *> &gray)
{
    // The closure, the saved frame's closure, the saved registers and the carried outers are
    // marked.
    sq_markobject(_closure, gray);
    sq_markobject(_ci._closure, gray);
    for (const SQObjectPtr &o : _stack) sq_markobject(o, gray);
    for (SQOuter *o = _openouters; o; o = o->_nextopen) gray.push_back(o);
}

// ---------------------------------------------------------------------------------------------
// Execute: the interpreter entry. Frames pushed by script calls run in the same loop; natives,
// metamethods and generators nest.

void SQVM::Execute(const SQObjectPtr &closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                   bool raiseerror, ExecutionType et)
{
    // EnterNative raises a stack overflow once the shared nesting cap is reached. The guards count
    // this Execute until it exits.
    EnterNative();
    NestGuard guard(_nnativecalls);
    NestGuard cguard(_ss->_cnesting);
    SQInteger traps = 0;
    bool throwfirst = false;
    bool resumehook = false;
    // The previous Execute's error-reporting flag and trap counter are restored on every exit.
    // ResumeGenerator reads them to decide whether a resumed frame reports errors.
    struct ExecState {
        SQVM *v;
        bool raiseerror;
        SQInteger *traps;
        ~ExecState()
        {
            v->_exec_raiseerror = raiseerror;
            v->_exec_traps = traps;
        }
    } saved{this, _exec_raiseerror, _exec_traps};
    _exec_raiseerror = raiseerror;
    _exec_traps = &traps;
    switch (et) {
    case ET_CALL: {
        SQObjectPtr clo = closure;
        SQClosure *c = _closure(clo);
        try {
            CheckInterrupt();  // calls into scripts from the host and from natives
            StartCall(c, -1, nargs, stackbase, false);
        } catch (const SQException &) {
            // With no frame on the VM, the frame was never entered and HandleError will not run,
            // so the handler is called here if errors are raised.
            if (!ci) {
                SQObjectPtr e = _lasterror;
                if (raiseerror) CallErrorHandler(e);
            }
            throw;
        }
        // Calling a generator function only enters the frame to bind the arguments. Yield moves
        // them into the generator, which is returned without running the body.
        if (c->_function->_bgenerator) {
            SQGenerator *gen = new (_ss) SQGenerator(_ss, c);
            SQObjectPtr g(gen);
            if (_debughook) CallDebugHook('r', 0);  // the function returns its generator
            gen->Yield(this);
            LeaveFrame();
            outres = g;
            return;
        }
        // The root flag marks where Run returns its result and where HandleError stops unwinding
        // for this Execute.
        ci->_root = true;
        break;
    }
    case ET_RESUME_GENERATOR:
        _generator(closure)->Resume(this);
        ci->_root = true;
        // The resumed frame's traps count toward this Execute, and the call hook is deferred into
        // the loop so an error it raises is handled there.
        traps += ci->_etraps;
        resumehook = _debughook;
        break;
    case ET_RESUME_VM:
    case ET_RESUME_THROW_VM:
        // Resuming a suspended VM restores the saved trap count and root flag. The throwing
        // variant raises the stored error first, as if at the point of suspension.
        traps = _suspended_traps;
        ci->_root = _suspended_root;
        _suspended = false;
        if (et == ET_RESUME_THROW_VM) throwfirst = true;
        break;
    }
    // Run returns on the root frame's return or on a suspend. On an error, a trap that catches it
    // makes Run continue at the catch code, and otherwise the error propagates.
    for (;;) {
        try {
            if (throwfirst) {
                throwfirst = false;
                throw SQException();
            }
            if (resumehook) {
                resumehook = false;
                CallDebugHook('c', 0);
            }
            Run(outres, traps);
            return;
        } catch (const SQException &) {
        } catch (const std::bad_alloc &) {
            _lasterror = _ss->_oom_message;
        } catch (const std::length_error &) {
            _lasterror = _ss->_oom_message;
        }
        if (!HandleError(traps, raiseerror)) throw SQException();
    }
}

bool SQVM::HandleError(SQInteger &traps, bool raiseerror)
{
    SQObjectPtr currerror = _lasterror;
    // The handler runs for every error when the shared state asks for it, or when this Execute has
    // no trap and raises errors. A suppressed error skips it once.
    if (!_suppresshandler && (_ss->_notifyallexceptions || (!traps && raiseerror))) {
        CallErrorHandler(currerror);
        _handlercalled = true;
    }
    _suppresshandler = false;
    while (ci) {
        // A frame with traps catches the error at its innermost trap. The instruction pointer, top
        // and base saved by OP_PUSHTRAP are restored, where `_stacksize` held the top at push
        // time.
        if (ci->_etraps > 0) {
            SQExceptionTrap et = _etraps.back();
            _etraps.pop_back();
            traps--;
            ci->_etraps--;
            SQInteger last_top = _top;
            ci->_ip = et._ip;
            _top = et._stacksize;
            _stackbase = et._stackbase;
            // The registers from the catch variable up were the try body's temporaries and the
            // unwound calls' frames: drop what they hold, or a caught "out of memory" would
            // leave the memory it was about held until the registers are reused.
            while (last_top > _stackbase + et._extarget) _stack[--last_top].Null();
            // The error value lands in the catch variable's register.
            _stack[_stackbase + et._extarget] = currerror;
            return true;
        }
        if (_debughook) CallUnwindHook();
        // A generator whose frame is unwound dies with it.
        if (ci->_generator) ci->_generator->Kill();
        // Unwinding stops after the root frame. Frames below it belong to enclosing Execute calls,
        // which see the re-thrown error.
        bool mustbreak = ci->_root;
        LeaveFrame();
        if (mustbreak) break;
    }
    _lasterror = currerror;
    return false;
}

SQ_INLINE bool SQVM::Return(SQObjectPtr &ret, SQObjectPtr &outres)
{
    bool isroot = ci->_root;
    SQInteger target = ci->_target;
    // The caller's base and the target are read before PopFrame changes `ci`.
    SQInteger callerbase = _stackbase - ci->_prevstkbase;
    PopFrame();
    if (isroot) {
        // The root frame's result goes to the Execute caller and Run returns. Otherwise the result
        // goes to the caller's target register, unless that is -1.
        outres = std::move(ret);
        return true;
    }
    if (target != -1) _stack[callerbase + target] = std::move(ret);
    return false;
}

bool SQVM::ReturnFromGenerator(SQObjectPtr &ret, SQObjectPtr &outres)
{
    // released when the frame is gone: a generator that dies here must not see its frame
    const SQObjectPtr generator = ci->TakeGenerator();
    return Return(ret, outres);
}

void SQVM::TailCall(SQClosure *c, SQInteger func, SQInteger stackbase, SQInteger nargs)
{
    SQObjectPtr hold(c);
    // A bound environment is held weakly, and the caller's registers cleared below may be all that
    // keep it alive: hold it until the callee's frame has it as `this`.
    SQObjectPtr env;
    if (c->_env) env = c->_env->_obj;
    (void)func;
    // The current frame's registers are about to be overwritten, so its outers are closed first.
    if (_openouters) CloseOuters(_stackbase);
    // The arguments move down from their call slot to the base of the current frame. Arguments at
    // base+5 onward land at base+0, and every slot above them up to the top is emptied.
    for (SQInteger i = 0; i < nargs; i++) _stack[_stackbase + i] = std::move(_stack[_stackbase + stackbase + i]);
    for (SQInteger i = _stackbase + nargs; i < _top; i++) _stack[i].Null();
    // StartCall reuses the frame as a tail call, keeping the original target.
    StartCall(c, ci->_target, nargs, _stackbase, true);
}

void SQVM::CreateClosure(SQInteger target, SQInteger funcidx)
{
    SQClosure *parent = _closure(ci->_closure);
    SQFunctionProto *fp = _funcproto(parent->_function->_functions[(size_t)funcidx]);
    SQClosure *nc = SQClosure::Create(_ss, fp, parent->_root);
    SQObjectPtr hold(nc);
    for (size_t i = 0; i < fp->_outervalues.size(); i++) {
        const SQOuterVarInfo &ov = fp->_outervalues[i];
        // A local of the running frame is captured through a shared outer. Otherwise the parent's
        // outer at index `src` is copied.
        if (ov.type == otLOCAL)
            nc->_outervalues[i] = SQObjectPtr(FindOuter(_stackbase + ov.src));
        else
            nc->_outervalues[i] = parent->_outervalues[(size_t)ov.src];
    }
    // Default parameter values come from registers the function's code filled before OP_CLOSURE.
    for (size_t i = 0; i < fp->_defaultparams.size(); i++)
        nc->_defaultparams[i] = _stack[_stackbase + fp->_defaultparams[i]];
    _stack[_stackbase + target] = std::move(hold);
}

void SQVM::CreateClass(SQInteger target, SQInteger baseidx, SQInteger attrsidx)
{
    SQClass *base = nullptr;
    SQObjectPtr attrs;
    if (baseidx != -1) {
        SQObjectPtr &b = _stack[_stackbase + baseidx];
        if (sqtype(b) != OT_CLASS) Raise_Error("trying to inherit from a %s", sq_typename(b));
        base = _class(b);
    }
    if (attrsidx != -1) attrs = _stack[_stackbase + attrsidx];
    SQObjectPtr cls(SQClass::Create(_ss, base));
    _class(cls)->_attributes = attrs;
    // A base class's `_inherited` metamethod is called with the new class as `this` and the
    // attributes as its argument, before the class is stored.
    if (base && sqtype(base->_metamethods[MT_INHERITED]) != OT_NULL) {
        SQObjectPtr mm = base->_metamethods[MT_INHERITED];
        Push(cls);
        Push(attrs);
        SQObjectPtr ret;
        Call(mm, 2, _top - 2, ret, false);
        Pop(2);
    }
    _stack[_stackbase + target] = cls;
}

#define STK(n) (_stack[_stackbase + (n)])
#define R_A STK(I.a)

bool SQVM::Run(SQObjectPtr &outres, SQInteger &traps)
{
    for (;;) {
        // `_ip` advances before dispatch, so jump offsets count from the next instruction.
        const SQInstruction I = *ci->_ip++;
        // R is re-read for each instruction. Cases write through STK after any call that may grow
        // the stack, because R may then be stale.
        SQObjectPtr *R = _stack + _stackbase;
        switch (I.op) {
        case OP_LOAD: R[I.a] = ci->_literals[I.b]; continue;
        case OP_LOADINT: R[I.a] = (SQInteger)I.b; continue;
        case OP_LOADFLOAT: {
            SQFloat f;
            // The float's bit pattern is copied out of operand b.
            memcpy(&f, &I.b, sizeof(f));
            R[I.a] = f;
            continue;
        }
        case OP_LOADBOOL: R[I.a] = SQObjectPtr(I.b != 0); continue;
        case OP_LOADNULLS:
            // Registers a through a+b-1 are set to null.
            for (int32_t n = 0; n < I.b; n++) R[I.a + n].Null();
            continue;
        case OP_LOADROOT: {
            SQObjectPtr root = RootTable();
            STK(I.a) = root;
            continue;
        }
        case OP_MOVE: R[I.a] = R[I.b]; continue;
        // A literal key on a table or instance is tried directly. Get is the slow path, and it
        // falls back to the root table only when the object sits in register 0.
        case OP_GETK: {
            const SQObjectPtr &obj = R[I.c];
            const SQObjectPtr &key = ci->_literals[I.b];
            if (sqtype(obj) == OT_TABLE) {
                SQTable::Node *n = _table(obj)->FindNode(key);
                if (n) {
                    sq_getrealval(R[I.a], n->val);
                    continue;
                }
            } else if (sqtype(obj) == OT_INSTANCE) {
                if (_instance(obj)->Get(key, R[I.a])) continue;
            }
            SQObjectPtr o = obj, k = key, dest;
            Get(o, k, dest, 0, I.c);
            STK(I.a) = std::move(dest);
            continue;
        }
        case OP_GET: {
            const SQObjectPtr &obj = R[I.b];
            const SQObjectPtr &key = R[I.c];
            if (sqtype(obj) == OT_ARRAY && sqtype(key) == OT_INTEGER) {
                SQArray *a = _array(obj);
                // The unsigned comparison rejects negative indices and past-the-end indices in one
                // test: -1 becomes a huge value.
                if ((SQUnsignedInteger)_integer(key) < (SQUnsignedInteger)a->_values.size()) {
                    sq_getrealval(R[I.a], a->_values[(size_t)_integer(key)]);
                    continue;
                }
            } else if (sqtype(obj) == OT_TABLE && sqtype(key) != OT_NULL) {
                SQTable::Node *n = _table(obj)->FindNode(key);
                if (n) {
                    sq_getrealval(R[I.a], n->val);
                    continue;
                }
            }
            SQObjectPtr o = obj, k = key, dest;
            Get(o, k, dest, 0, I.b);
            STK(I.a) = std::move(dest);
            continue;
        }
        case OP_SET: {
            const SQObjectPtr &obj = R[I.b];
            const SQObjectPtr &key = R[I.c];
            // The fast paths only replace existing elements or slots. New keys and misses go
            // through Set, which may call `_set`.
            if (sqtype(obj) == OT_ARRAY && sqtype(key) == OT_INTEGER) {
                SQArray *a = _array(obj);
                if ((SQUnsignedInteger)_integer(key) < (SQUnsignedInteger)a->_values.size()) {
                    a->_values[(size_t)_integer(key)] = R[I.d];
                    if (I.a != SQ_NO_REG) R[I.a] = R[I.d];
                    continue;
                }
            } else if (sqtype(obj) == OT_TABLE && sqtype(key) != OT_NULL) {
                SQTable::Node *n = _table(obj)->FindNode(key);
                if (n) {
                    n->val = R[I.d];
                    if (I.a != SQ_NO_REG) R[I.a] = R[I.d];
                    continue;
                }
            }
            // Copies are used because Set can run metamethods that grow the stack.
            SQObjectPtr o = obj, k = key, v = R[I.d];
            Set(o, k, v, I.b);
            if (I.a != SQ_NO_REG) STK(I.a) = v;
            continue;
        }
        case OP_NEWSLOT: {
            SQObjectPtr o = R[I.b], k = R[I.c], v = R[I.d];
            NewSlot(o, k, v, false);
            if (I.a != SQ_NO_REG) STK(I.a) = v;
            continue;
        }
        case OP_NEWSLOTA: {
            SQObjectPtr o = R[I.b], k = R[I.c], v = R[I.d];
            SQObjectPtr attrs;
            // When flagged, the attributes sit in the register just below the key.
            if (I.a & NEW_SLOT_ATTRIBUTES_FLAG) attrs = R[I.c - 1];
            NewSlotA(o, k, v, attrs, (I.a & NEW_SLOT_STATIC_FLAG) != 0, false);
            continue;
        }
        case OP_DELETE: {
            SQObjectPtr o = R[I.b], k = R[I.c], res;
            DeleteSlot(o, k, res);
            STK(I.a) = res;
            continue;
        }
        case OP_GETOUTER: {
            SQOuter *o = _outer(_closure(ci->_closure)->_outervalues[(size_t)I.b]);
            // The value is read and written through the outer's `_valptr`, wherever it currently
            // points.
            R[I.a] = *o->_valptr;
            continue;
        }
        case OP_SETOUTER: {
            SQOuter *o = _outer(_closure(ci->_closure)->_outervalues[(size_t)I.b]);
            *o->_valptr = R[I.c];
            if (I.a != SQ_NO_REG) STK(I.a) = STK(I.c);
            continue;
        }
        case OP_ADD: {
            const SQObjectPtr &x = R[I.b];
            const SQObjectPtr &y = R[I.c];
            if (sqtype(x) == OT_INTEGER && sqtype(y) == OT_INTEGER) {
                R[I.a] = WrapAdd(_integer(x), _integer(y));
                continue;
            }
            // The OR of the two type bits equals OT_FLOAT only when both operands are floats.
            // Mixed operands go through Arith.
            if ((sqtype(x) | sqtype(y)) == OT_FLOAT) {
                R[I.a] = _float(x) + _float(y);
                continue;
            }
            SQObjectPtr a = x, b = y, res;
            Arith('+', res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_SUB: {
            const SQObjectPtr &x = R[I.b];
            const SQObjectPtr &y = R[I.c];
            if (sqtype(x) == OT_INTEGER && sqtype(y) == OT_INTEGER) {
                R[I.a] = WrapSub(_integer(x), _integer(y));
                continue;
            }
            SQObjectPtr a = x, b = y, res;
            Arith('-', res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_MUL: {
            const SQObjectPtr &x = R[I.b];
            const SQObjectPtr &y = R[I.c];
            if (sqtype(x) == OT_INTEGER && sqtype(y) == OT_INTEGER) {
                R[I.a] = WrapMul(_integer(x), _integer(y));
                continue;
            }
            SQObjectPtr a = x, b = y, res;
            Arith('*', res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_DIV:
        case OP_MOD: {
            const SQObjectPtr &x = R[I.b];
            const SQObjectPtr &y = R[I.c];
            // Only a positive divisor takes the fast path. Zero raises in Arith, and -1 is
            // special-cased there so the most negative value divided by -1 does not trap.
            if (sqtype(x) == OT_INTEGER && sqtype(y) == OT_INTEGER && _integer(y) > 0) {
                R[I.a] = I.op == OP_DIV ? _integer(x) / _integer(y) : _integer(x) % _integer(y);
                continue;
            }
            SQObjectPtr a = R[I.b], b = R[I.c], res;
            Arith(I.op == OP_DIV ? '/' : '%', res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_ADDI: {
            const SQObjectPtr &x = R[I.c];
            if (sqtype(x) == OT_INTEGER) {
                R[I.a] = WrapAdd(_integer(x), (SQInteger)I.b);
                continue;
            }
            // Both paths compute x plus b. The slow path phrases a flagged instruction as
            // subtraction of -b, so with b 3 and d 1 a `_sub` metamethod receives -3.
            SQObjectPtr a = x, b((SQInteger)(I.d ? -(SQInteger)I.b : (SQInteger)I.b)), res;
            Arith(I.d ? '-' : '+', res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_BAND:
        case OP_BOR:
        case OP_BXOR:
        case OP_SHL:
        case OP_SHR:
        case OP_USHR: {
            if ((sqtype(R[I.b]) | sqtype(R[I.c])) == OT_INTEGER) {
                SQInteger i1 = _integer(R[I.b]), i2 = _integer(R[I.c]);
                // The shift count is masked to 0..63, so 1 << 65 gives 2. SHL shifts in unsigned
                // arithmetic, SHR is arithmetic, and USHR is logical.
                unsigned s = (unsigned)(i2 & 63);
                SQInteger r;
                switch (I.op) {
                case OP_BAND: r = i1 & i2; break;
                case OP_BOR: r = i1 | i2; break;
                case OP_BXOR: r = i1 ^ i2; break;
                case OP_SHL: r = (SQInteger)((SQUnsignedInteger)i1 << s); break;
                case OP_SHR: r = i1 >> s; break;
                default: r = (SQInteger)((SQUnsignedInteger)i1 >> s); break;
                }
                R[I.a] = r;
                continue;
            }
            SQObjectPtr a = R[I.b], b = R[I.c], res;
            BitwiseOp(I.op, res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        // Equality never calls metamethods. See IsEqual.
        case OP_EQ: R[I.a] = SQObjectPtr(IsEqual(R[I.b], R[I.c])); continue;
        case OP_NE: R[I.a] = SQObjectPtr(!IsEqual(R[I.b], R[I.c])); continue;
        case OP_LT:
        case OP_LE:
        case OP_GT:
        case OP_GE:
        case OP_CMP3: {
            const SQObjectPtr &x = R[I.b];
            const SQObjectPtr &y = R[I.c];
            SQInteger r;
            if (sqtype(x) == OT_INTEGER && sqtype(y) == OT_INTEGER) {
                // Two integers compare inline. Other operands use ObjCmp, which can call `_cmp`.
                // CMP3 stores the three-way result itself.
                r = _integer(x) == _integer(y) ? 0 : (_integer(x) < _integer(y) ? -1 : 1);
            } else {
                SQObjectPtr a = x, b = y;
                r = ObjCmp(a, b);
            }
            SQObjectPtr res;
            switch (I.op) {
            case OP_LT: res = SQObjectPtr(r < 0); break;
            case OP_LE: res = SQObjectPtr(r <= 0); break;
            case OP_GT: res = SQObjectPtr(r > 0); break;
            case OP_GE: res = SQObjectPtr(r >= 0); break;
            default: res = SQObjectPtr(r); break;
            }
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_JLT:
        case OP_JLE:
        case OP_JGT:
        case OP_JGE: {
            const SQObjectPtr &x = R[I.a];
            const SQObjectPtr &y = R[I.c];
            SQInteger r;
            if (sqtype(x) == OT_INTEGER && sqtype(y) == OT_INTEGER) {
                r = _integer(x) == _integer(y) ? 0 : (_integer(x) < _integer(y) ? -1 : 1);
            } else {
                SQObjectPtr a = x, b = y;
                r = ObjCmp(a, b);
            }
            bool cond;
            switch (I.op) {
            case OP_JLT: cond = r < 0; break;
            case OP_JLE: cond = r <= 0; break;
            case OP_JGT: cond = r > 0; break;
            default: cond = r >= 0; break;
            }
            // The branch skips b instructions when the condition is false.
            if (!cond) ci->_ip += I.b;
            continue;
        }
        case OP_NEG: {
            const SQObjectPtr &x = R[I.b];
            if (sqtype(x) == OT_INTEGER) {
                R[I.a] = WrapSub(0, _integer(x));
                continue;
            }
            if (sqtype(x) == OT_FLOAT) {
                R[I.a] = -_float(x);
                continue;
            }
            SQObjectPtr o = x, res;
            Neg(res, o);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_NOT: R[I.a] = SQObjectPtr(IsFalse(R[I.b])); continue;
        case OP_BWNOT: {
            const SQObjectPtr &x = R[I.b];
            if (sqtype(x) == OT_INTEGER) {
                R[I.a] = ~_integer(x);
                continue;
            }
            Raise_Error("attempt to perform a bitwise op on a %s", sq_typename(x));
        }
        // loops jump backwards: there an interrupt is checked
        case OP_JMP:
            // Loops jump backwards, and there an interrupt is checked.
            if (I.b < 0) CheckInterrupt();
            ci->_ip += I.b;
            continue;
        case OP_JZ:
            if (IsFalse(R[I.a])) {
                if (I.b < 0) CheckInterrupt();
                ci->_ip += I.b;
            }
            continue;
        case OP_JNZ:
            if (!IsFalse(R[I.a])) {
                if (I.b < 0) CheckInterrupt();
                ci->_ip += I.b;
            }
            continue;
        case OP_AND:
            // Short circuit: a false left value becomes the result and the right operand's code is
            // skipped. OR does the same for a true value.
            if (IsFalse(R[I.c])) {
                R[I.a] = R[I.c];
                ci->_ip += I.b;
            }
            continue;
        case OP_OR:
            if (!IsFalse(R[I.c])) {
                R[I.a] = R[I.c];
                ci->_ip += I.b;
            }
            continue;
        case OP_PREPCALL:
        case OP_PREPCALLK: {
            // A table that holds the method directly puts the object and the function in place. A
            // weak reference takes the path through Get.
            if (I.op == OP_PREPCALLK && sqtype(R[I.c]) == OT_TABLE) {
                SQTable::Node *n = _table(R[I.c])->FindNode(ci->_literals[I.b]);
                if (n && sqtype(n->val) != OT_WEAKREF) {
                    SQObjectPtr f = n->val;
                    R[I.d] = R[I.c];
                    R[I.a] = std::move(f);
                    continue;
                }
            }
            SQObjectPtr o = R[I.c];
            SQObjectPtr k = I.op == OP_PREPCALLK ? ci->_literals[I.b] : R[I.b];
            SQObjectPtr dest;
            bool found = false;
            if (sqtype(o) == OT_INSTANCE) {
                found = _instance(o)->Get(k, dest);
            } else if (sqtype(o) == OT_TABLE) {
                found = _table(o)->Get(k, dest);
            }
            if (!found) Get(o, k, dest, 0, I.c);
            // The object goes to register d, where it becomes the call's `this`.
            STK(I.d) = std::move(o);
            STK(I.a) = std::move(dest);
            continue;
        }
        case OP_CALL:
        case OP_TAILCALL: {
            // Every call checks for an interrupt.
            CheckInterrupt();
            SQInteger nargs = I.d;
            SQInteger sb = I.c;
            if (sqtype(R[I.b]) == OT_CLOSURE && I.op == OP_CALL) {
                // the new frame's closure reference keeps the function alive
                SQClosure *c = _closure(R[I.b]);
                if (!c->_function->_bgenerator) {
                    StartCall(c, I.a, nargs, _stackbase + sb, false);
                    continue;
                }
            }
            SQObjectPtr clo = R[I.b];
            switch (sqtype(clo)) {
            case OT_CLOSURE: {
                SQClosure *c = _closure(clo);
                // Calling a generator function runs a nested Execute, which returns the new
                // generator at once.
                if (c->_function->_bgenerator) {
                    SQObjectPtr gen;
                    Execute(clo, nargs, _stackbase + sb, gen, false);
                    STK(I.a) = gen;
                    continue;
                }
                // A generator's frame is not replaced by a tail call: it must end through
                // ReturnFromGenerator.
                if (I.op == OP_TAILCALL && !ci->_generator) {
                    TailCall(c, I.b, sb, nargs);
                    continue;
                }
                StartCall(c, I.a, nargs, _stackbase + sb, false);
                continue;
            }
            case OT_NATIVECLOSURE: {
                SQObjectPtr ret;
                bool suspend = CallNative(_nativeclosure(clo), nargs, _stackbase + sb, ret);
                // The native asked to suspend. The result register, the root flag and the trap
                // count are saved for the resume, and Run returns to the host.
                if (suspend) {
                    _suspended = true;
                    _suspended_target = I.a;
                    _suspended_root = ci->_root;
                    _suspended_traps = traps;
                    outres = ret;
                    return true;
                }
                STK(I.a) = std::move(ret);
                continue;
            }
            case OT_CLASS: {
                SQClass *cls = _class(clo);
                SQObjectPtr inst(cls->CreateInstance());
                STK(I.a) = inst;
                SQObjectPtr ctor;
                // The instance already sits in the target. A script constructor runs in this loop
                // with target -1, so its return value is dropped.
                if (cls->GetConstructor(ctor)) {
                    STK(sb) = inst;
                    if (sqtype(ctor) == OT_CLOSURE && !_closure(ctor)->_function->_bgenerator) {
                        StartCall(_closure(ctor), -1, nargs, _stackbase + sb, false);
                    } else {
                        SQObjectPtr dummy;
                        Call(ctor, nargs, _stackbase + sb, dummy, false);
                    }
                }
                continue;
            }
            case OT_TABLE:
            case OT_USERDATA:
            case OT_INSTANCE: {
                SQObjectPtr mm;
                // `_call` receives the called object followed by the call's arguments, nargs + 1
                // values in all.
                if (GetMetaMethod(clo, MT_CALL, mm)) {
                    Push(clo);
                    for (SQInteger i = 0; i < nargs; i++) Push(STK(sb + i));
                    SQObjectPtr res;
                    CallMetaMethod(mm, nargs + 1, res);
                    STK(I.a) = std::move(res);
                    continue;
                }
                Raise_Error("attempt to call '%s'", sq_typename(clo));
            }
            default: Raise_Error("attempt to call '%s'", sq_typename(clo));
            }
        }
        case OP_RETURN: {
            CheckInterrupt();
            SQObjectPtr ret;
            if (I.a != SQ_NO_REG) ret = R[I.b];
            // A returning generator dies before its frame pops. When the caller is still in this
            // loop, the flag on the caller's frame tells OP_POSTFOREACH that the loop is over.
            if (ci->_generator) {
                ci->_generator->Kill();
                if (_debughook) CallDebugHook('r', 0);  // a returning generator is dead to the hook
                if (ReturnFromGenerator(ret, outres)) return false;
                ci->_generatorreturned = true;
                continue;
            }
            if (_debughook) CallDebugHook('r', 0);
            if (Return(ret, outres)) return false;
            continue;
        }
        case OP_CLOSURE: CreateClosure(I.a, I.b); continue;
        case OP_NEWTABLE: STK(I.a) = SQObjectPtr(SQTable::Create(_ss, I.b)); continue;
        case OP_NEWARRAY: {
            SQArray *a = SQArray::Create(_ss, 0);
            SQObjectPtr hold(a);
            // The reservation is capped at 4095 elements, whatever size operand b requests.
            if (I.b > 0 && I.b < 4096) a->_values.reserve((size_t)I.b);
            STK(I.a) = std::move(hold);
            continue;
        }
        case OP_APPENDARRAY: _array(R[I.a])->Append(R[I.b]); continue;
        case OP_CLASS: CreateClass(I.a, I.b, I.d ? I.c : -1); continue;
        case OP_CLONE: {
            SQObjectPtr o = R[I.b], res;
            Clone(o, res);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_TYPEOF: {
            SQObjectPtr o = R[I.b], res;
            TypeOf(o, res);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_INSTANCEOF: {
            const SQObjectPtr &x = R[I.b];
            const SQObjectPtr &y = R[I.c];
            // the message names the right-hand operand first, the order scripts have always seen
            if (sqtype(y) != OT_CLASS)
                Raise_Error("cannot apply instanceof between a %s and a %s", sq_typename(y), sq_typename(x));
            // A left operand that is not an instance gives false, not an error.
            bool r = sqtype(x) == OT_INSTANCE && _instance(x)->InstanceOf(_class(y));
            R[I.a] = SQObjectPtr(r);
            continue;
        }
        case OP_IN: {
            SQObjectPtr k = R[I.b], o = R[I.c], tmp;
            // `in` uses a raw lookup that neither raises nor falls back to the root table.
            bool r = Get(o, k, tmp, GET_FLAG_RAW | GET_FLAG_DO_NOT_RAISE_ERROR, DONT_FALL_BACK);
            STK(I.a) = SQObjectPtr(r);
            continue;
        }
        case OP_GETBASE: {
            SQClosure *c = _closure(ci->_closure);
            if (c->_base)
                R[I.a] = SQObjectPtr(c->_base);
            else
                R[I.a].Null();
            continue;
        }
        case OP_PUSHTRAP: {
            // The trap saves the base, the current top, the catch code's address and the catch
            // variable's register for HandleError.
            SQExceptionTrap t;
            t._stackbase = _stackbase;
            t._stacksize = _top;
            t._ip = ci->_ip + I.b;
            t._extarget = I.a;
            _etraps.push_back(t);
            traps++;
            ci->_etraps++;
            continue;
        }
        case OP_POPTRAP:
            for (int32_t i = 0; i < I.b; i++) {
                _etraps.pop_back();
                traps--;
                ci->_etraps--;
            }
            continue;
        case OP_THROW: Raise_Error(SQObjectPtr(R[I.a]));
        case OP_YIELD: {
            SQObjectPtr ret;
            if (I.a != SQ_NO_REG) ret = R[I.b];
            if (!ci->_generator) Raise_Error("trying to yield a function that is not a generator");
            // The frame's traps leave with the generator, so the running count drops by them.
            const SQInteger ntraps = ci->_etraps;
            ci->_generator->Yield(this);
            traps -= ntraps;
            if (_debughook) CallDebugHook('r', 0);  // the hook sees the generator suspended
            if (ReturnFromGenerator(ret, outres)) return false;
            continue;
        }
        case OP_RESUME: {
            const SQObjectPtr &g = R[I.b];
            if (sqtype(g) != OT_GENERATOR)
                Raise_Error("trying to resume a '%s',only genenerator can be resumed", sq_typename(g));
            EnterGenerator(_generator(g), I.a, traps);
            continue;
        }
        // Stepping over any other container skips the POSTFOREACH after it: only the generator's
        // frame that the FOREACH entered comes back there.
        case OP_FOREACH: {
            // When Foreach finds nothing, the loop is skipped. When it fills the registers and
            // pushes no frame, the OP_POSTFOREACH after it is skipped as well.
            const SQInteger frames = _callsstacksize;
            if (!Foreach(I.a, I.c, traps))
                ci->_ip += I.b;
            else if (_callsstacksize == frames)
                ci->_ip++;
            continue;
        }
        // A generator the FOREACH before resumed comes back here; when it returned, the loop ends
        // without running the body for its return value. The generator that ran decides, not what
        // the container variable holds now (the generator may have replaced it); a container that is
        // now a dead generator ends the loop too.
        case OP_POSTFOREACH:
            if (ci->_generatorreturned ||
                (sqtype(R[I.a]) == OT_GENERATOR && _generator(R[I.a])->_state == SQGenerator::eDead))
                ci->_ip += I.b;
            continue;
        case OP_CLOSE:
            // Outers at and above register a are closed. A later capture of the same register then
            // gets a new outer.
            if (_openouters) CloseOuters(_stackbase + I.a);
            continue;
        case OP_INCL: {
            SQObjectPtr &x = R[I.a];
            // The step is operand c as a signed byte, so 0xFF gives -1.
            SQInteger diff = (int8_t)I.c;
            if (sqtype(x) == OT_INTEGER) {
                _integer(x) = WrapAdd(_integer(x), diff);
                continue;
            }
            SQObjectPtr a = x, b(diff), res;
            Arith('+', res, a, b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_PINCL: {
            SQObjectPtr &x = R[I.b];
            SQInteger diff = (int8_t)I.c;
            if (sqtype(x) == OT_INTEGER) {
                // Postfix: the old value goes to a, then the variable itself is stepped.
                R[I.a] = x;
                _integer(R[I.b]) = WrapAdd(_integer(R[I.b]), diff);
                continue;
            }
            SQObjectPtr a = x, b(diff), res;
            Arith('+', res, a, b);
            STK(I.a) = a;
            STK(I.b) = std::move(res);
            continue;
        }
        case OP_INC:
        case OP_PINC: {
            SQObjectPtr o = R[I.b], k = R[I.c], res;
            // The step is operand d as a signed byte.
            SQObjectPtr incr((SQInteger)(int8_t)I.d);
            DerefInc('+', res, o, k, incr, I.op == OP_PINC, I.b);
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_LINE:
            if (_debughook) CallDebugHook('l', I.b);
            continue;
        case OP_ARITHI: {
            const SQObjectPtr &x = R[I.c];
            SQInteger k = I.b;
            if (sqtype(x) == OT_INTEGER) {
                SQInteger v = _integer(x);
                unsigned s = (unsigned)(k & 63);
                switch (I.d) {
                case OP_MUL: R[I.a] = WrapMul(v, k); continue;
                case OP_DIV:
                    if (k > 0) {
                        R[I.a] = v / k;
                        continue;
                    }
                    break;
                case OP_MOD:
                    if (k > 0) {
                        R[I.a] = v % k;
                        continue;
                    }
                    break;
                case OP_BAND: R[I.a] = v & k; continue;
                case OP_BOR: R[I.a] = v | k; continue;
                case OP_BXOR: R[I.a] = v ^ k; continue;
                case OP_SHL: R[I.a] = (SQInteger)((SQUnsignedInteger)v << s); continue;
                case OP_SHR: R[I.a] = v >> s; continue;
                default: R[I.a] = (SQInteger)((SQUnsignedInteger)v >> s); continue;
                }
            }
            SQObjectPtr a = x, b(k), res;
            switch (I.d) {
            case OP_MUL: Arith('*', res, a, b); break;
            case OP_DIV: Arith('/', res, a, b); break;
            case OP_MOD: Arith('%', res, a, b); break;
            default: BitwiseOp(I.d, res, a, b); break;
            }
            STK(I.a) = std::move(res);
            continue;
        }
        case OP_COMPARITH: {
            // Operand b packs three bytes: the object register in the low byte, the value register
            // in the next, and the operator character above. 0x2B0302 gives object register 2,
            // value register 3 and '+'.
            SQInteger objreg = I.b & 0xFF;
            SQInteger valreg = (I.b >> 8) & 0xFF;
            SQInteger op = (I.b >> 16) & 0xFF;
            if (sqtype(R[objreg]) == OT_INSTANCE && sqtype(R[valreg]) == OT_INTEGER && (op == '+' || op == '-')) {
                // An integer instance field is updated in place without metamethods.
                SQObjectPtr *slot = _instance(R[objreg])->FieldSlot(R[I.c]);
                if (slot && sqtype(*slot) == OT_INTEGER) {
                    SQInteger v = op == '+' ? WrapAdd(_integer(*slot), _integer(R[valreg]))
                                            : WrapSub(_integer(*slot), _integer(R[valreg]));
                    _integer(*slot) = v;
                    R[I.a] = v;
                    continue;
                }
            }
            SQObjectPtr o = R[objreg], k = R[I.c], v = R[valreg], res;
            DerefInc(op, res, o, k, v, false, objreg);
            STK(I.a) = std::move(res);
            continue;
        }
        // every byte value has a case: the dispatch needs no range check
        case OP_COUNT ... UINT8_MAX: Raise_Error("invalid instruction");
        default: __builtin_unreachable();
        }
    }
}

void SQVM::DerefInc(SQInteger op, SQObjectPtr &target, const SQObjectPtr &self, const SQObjectPtr &key,
                    const SQObjectPtr &incr, bool postfix, SQInteger selfidx)
{
    // integer field or slot updated in place: no metamethod can be involved
    SQObjectPtr *slot = nullptr;
    if (sqtype(self) == OT_INSTANCE) {
        slot = _instance(self)->FieldSlot(key);
    } else if (sqtype(self) == OT_TABLE && sqtype(key) != OT_NULL) {
        SQTable::Node *n = _table(self)->FindNode(key);
        if (n) slot = &n->val;
    }
    // The in-place path takes only a plain integer slot, an integer step and + or -. A postfix
    // update returns the old value.
    if (slot && sqtype(*slot) == OT_INTEGER && sqtype(incr) == OT_INTEGER && (op == '+' || op == '-')) {
        SQInteger old = _integer(*slot);
        SQInteger res = op == '+' ? WrapAdd(old, _integer(incr)) : WrapSub(old, _integer(incr));
        _integer(*slot) = res;
        target = postfix ? old : res;
        return;
    }
    SQObjectPtr tmp, tself = self, tkey = key;
    // The general path reads, computes and writes through Get, Arith and Set, so delegates and
    // metamethods take part.
    Get(tself, tkey, tmp, 0, selfidx);
    SQObjectPtr res;
    Arith(op, res, tmp, incr);
    Set(tself, tkey, res, selfidx);
    target = postfix ? tmp : res;
}

bool SQVM::Foreach(SQInteger container, SQInteger keyreg, SQInteger &traps)
{
    SQObjectPtr o1 = STK(container);
    SQObjectPtr itr = STK(keyreg + 2);
    // The iterator register, two after the key, holds the position. A non-integer there, as on the
    // first step, starts at 0.
    SQInteger pos = sqtype(itr) == OT_INTEGER ? _integer(itr) : 0;
    SQObjectPtr k, v;
    switch (sqtype(o1)) {
    case OT_TABLE: {
        // The table's next node index becomes the new iterator value.
        SQInteger n = _table(o1)->Next(pos, k, v);
        if (n == -1) return false;
        STK(keyreg) = k;
        STK(keyreg + 1) = v;
        STK(keyreg + 2) = n;
        return true;
    }
    case OT_ARRAY: {
        SQArray *a = _array(o1);
        if (pos >= a->Size()) return false;
        STK(keyreg) = pos;
        sq_getrealval(STK(keyreg + 1), a->_values[(size_t)pos]);
        STK(keyreg + 2) = pos + 1;
        return true;
    }
    case OT_STRING: {
        SQString *s = _string(o1);
        if (pos >= s->_len) return false;
        STK(keyreg) = pos;
        // Each character is yielded as a signed byte value.
        STK(keyreg + 1) = (SQInteger)(signed char)s->_val[pos];
        STK(keyreg + 2) = pos + 1;
        return true;
    }
    case OT_CLASS: {
        SQInteger n = _class(o1)->Next(pos, k, v);
        if (n == -1) return false;
        STK(keyreg) = k;
        STK(keyreg + 1) = v;
        STK(keyreg + 2) = n;
        return true;
    }
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr mm;
        // `_nexti` receives the previous key and returns the next one, or null to end. The value
        // is then looked up with that key, and a key the lookup rejects is an error.
        if (GetMetaMethod(o1, MT_NEXTI, mm)) {
            Push(o1);
            Push(itr);
            SQObjectPtr next;
            CallMetaMethod(mm, 2, next);
            STK(keyreg) = next;
            STK(keyreg + 2) = next;
            if (sqtype(next) == OT_NULL) return false;
            SQObjectPtr val;
            if (!Get(o1, next, val, GET_FLAG_DO_NOT_RAISE_ERROR, DONT_FALL_BACK))
                Raise_Error("_nexti returned an invalid idx");
            STK(keyreg + 1) = val;
            return true;
        }
        if (sqtype(o1) == OT_INSTANCE) Raise_Error("_nexti failed");
        break;
    }
    case OT_GENERATOR: {
        SQGenerator *g = _generator(o1);
        if (g->_state == SQGenerator::eDead) return false;
        if (g->_state == SQGenerator::eRunning) break;  // a running generator is not iterable
        // The key counts resumes: 0 on the first step, then 1, 2 and onward.
        SQInteger idx = sqtype(itr) == OT_INTEGER ? _integer(itr) + 1 : 0;
        // the key advances before the resume: an error it raises shows the key it was taken for
        STK(keyreg) = idx;
        STK(keyreg + 2) = idx;
        ci->_generatorreturned = false;
        // The value the generator yields lands in the value register.
        EnterGenerator(g, keyreg + 1, traps);
        return true;
    }
    default: break;
    }
    // Types not handled above, and a running generator, cannot be iterated.
    Raise_Error("cannot iterate %s", sq_typename(o1));
}

// ---------------------------------------------------------------------------------------------
// Value operations

bool SQVM::IsFalse(const SQObject &o)
{
    switch (sqtype(o)) {
    case OT_NULL: return true;
    case OT_BOOL:
    // Booleans are stored as integers, so false is 0.
    case OT_INTEGER: return _integer(o) == 0;
    // Both 0.0 and -0.0 count as false.
    case OT_FLOAT: return _float(o) == 0.0f;
    default: return false;
    }
}

bool SQVM::IsEqual(const SQObjectPtr &o1, const SQObjectPtr &o2)
{
    // Same-typed values compare raw values, so tables compare by identity. Integer 1 and float 1.0
    // compare as floats and are equal.
    if (sqtype(o1) == sqtype(o2)) return _rawval(o1) == _rawval(o2);
    if (sq_isnumeric(o1) && sq_isnumeric(o2)) return tofloat(o1) == tofloat(o2);
    return false;
}

bool SQVM::GetMetaMethod(const SQObjectPtr &o, SQMetaMethod mm, SQObjectPtr &closure)
{
    switch (sqtype(o)) {
    case OT_TABLE: {
        SQTable *d = _table(o)->_delegate;
        // Tables and userdata look only in their direct delegate, with a raw Get. Instances ask
        // their own lookup.
        return d && d->Get(_ss->_metamethodnames[mm], closure);
    }
    case OT_USERDATA: {
        SQTable *d = _userdata(o)->_delegate;
        return d && d->Get(_ss->_metamethodnames[mm], closure);
    }
    case OT_INSTANCE: return _instance(o)->GetMetaMethod(mm, closure);
    default: return false;
    }
}

void SQVM::Arith(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
    SQInteger tmask = sqtype(o1) | sqtype(o2);
    if (tmask == OT_INTEGER) {
        SQInteger i1 = _integer(o1), i2 = _integer(o2);
        switch (op) {
        case '+': trg = WrapAdd(i1, i2); return;
        case '-': trg = WrapSub(i1, i2); return;
        case '*': trg = WrapMul(i1, i2); return;
        case '/':
            if (i2 == 0) Raise_Error("division by zero");
            // Dividing by -1 is done as a wrapping negation, so the smallest integer divided by -1
            // gives itself instead of trapping. The matching remainder is 0.
            trg = (i2 == -1) ? WrapSub(0, i1) : i1 / i2;
            return;
        case '%':
            if (i2 == 0) Raise_Error("modulo by zero");
            trg = (i2 == -1) ? SQInteger(0) : i1 % i2;
            return;
        }
    } else if (tmask == OT_FLOAT || tmask == (OT_FLOAT | OT_INTEGER)) {
        // A mix of integer and float is computed in floating point.
        SQFloat f1 = tofloat(o1), f2 = tofloat(o2);
        switch (op) {
        case '+': trg = f1 + f2; return;
        case '-': trg = f1 - f2; return;
        case '*': trg = f1 * f2; return;
        case '/': trg = f1 / f2; return;
        case '%': trg = SQFloat(fmod((double)f1, (double)f2)); return;
        }
    }
    // `+` with a string on either side concatenates the text forms of both operands.
    if (op == '+' && (tmask & _RT_STRING)) {
        StringCat(o1, o2, trg);
        return;
    }
    SQMetaMethod mm;
    switch (op) {
    case '+': mm = MT_ADD; break;
    case '-': mm = MT_SUB; break;
    case '/': mm = MT_DIV; break;
    case '*': mm = MT_MUL; break;
    default: mm = MT_MODULO; break;
    }
    SQObjectPtr closure;
    // Only the left operand's metamethod is consulted.
    if (GetMetaMethod(o1, mm, closure)) {
        Push(o1);
        Push(o2);
        CallMetaMethod(closure, 2, trg);
        return;
    }
    Raise_Error("arith op %c on between '%s' and '%s'", (int)op, sq_typename(o1), sq_typename(o2));
}

void SQVM::BitwiseOp(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
    if ((sqtype(o1) | sqtype(o2)) != OT_INTEGER)
        Raise_Error("bitwise op between '%s' and '%s'", sq_typename(o1), sq_typename(o2));
    SQInteger i1 = _integer(o1), i2 = _integer(o2);
    // The same shift rules as the inline bitwise case apply.
    unsigned s = (unsigned)(i2 & 63);
    switch (op) {
    case OP_BAND: trg = i1 & i2; break;
    case OP_BOR: trg = i1 | i2; break;
    case OP_BXOR: trg = i1 ^ i2; break;
    case OP_SHL: trg = (SQInteger)((SQUnsignedInteger)i1 << s); break;
    case OP_SHR: trg = i1 >> s; break;
    default: trg = (SQInteger)((SQUnsignedInteger)i1 >> s); break;
    }
}

void SQVM::Neg(SQObjectPtr &trg, const SQObjectPtr &o)
{
    SQObjectPtr closure;
    if (GetMetaMethod(o, MT_UNM, closure)) {
        Push(o);
        CallMetaMethod(closure, 1, trg);
        return;
    }
    Raise_Error("attempt to negate a %s", sq_typename(o));
}

SQInteger SQVM::ObjCmp(const SQObjectPtr &o1, const SQObjectPtr &o2)
{
    SQObjectType t1 = sqtype(o1), t2 = sqtype(o2);
    if (t1 == t2) {
        // Identical raw values compare equal before any metamethod runs.
        if (_rawval(o1) == _rawval(o2)) return 0;
        switch (t1) {
        case OT_STRING: return strcmp(_stringval(o1), _stringval(o2));
        case OT_INTEGER: return _integer(o1) < _integer(o2) ? -1 : 1;
        case OT_FLOAT: return _float(o1) < _float(o2) ? -1 : 1;
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            SQObjectPtr closure;
            if (GetMetaMethod(o1, MT_CMP, closure)) {
                Push(o1);
                Push(o2);
                SQObjectPtr res;
                CallMetaMethod(closure, 2, res);
                if (sqtype(res) != OT_INTEGER) Raise_Error("_cmp must return an integer");
                return _integer(res);
            }
            break;
        }
        default: break;
        }
        // Other same-typed values, including tables without `_cmp`, are ordered by raw value.
        return _rawval(o1) < _rawval(o2) ? -1 : 1;
    }
    if (sq_isnumeric(o1) && sq_isnumeric(o2)) {
        // An integer compared with a float is converted to float.
        if (t1 == OT_INTEGER && t2 == OT_FLOAT) {
            SQFloat f1 = (SQFloat)_integer(o1);
            if (f1 == _float(o2)) return 0;
            return f1 < _float(o2) ? -1 : 1;
        }
        SQFloat f2 = (SQFloat)_integer(o2);
        if (_float(o1) == f2) return 0;
        return _float(o1) < f2 ? -1 : 1;
    }
    // Null sorts below any value of another type.
    if (t1 == OT_NULL) return -1;
    if (t2 == OT_NULL) return 1;
    Raise_CompareError(o1, o2);
}

void SQVM::ToString(const SQObjectPtr &o, SQObjectPtr &res)
{
    char buf[128];
    switch (sqtype(o)) {
    case OT_STRING: res = o; return;
    // Floats are written with "%g", six significant digits, unlike the "%.14g" in error messages.
    case OT_FLOAT: snprintf(buf, sizeof(buf), "%g", (double)_float(o)); break;
    case OT_INTEGER:
        res = SQObjectPtr(SQString::Create(_ss, buf, FormatInteger(buf, _integer(o))));
        return;
    case OT_BOOL: snprintf(buf, sizeof(buf), "%s", _integer(o) ? "true" : "false"); break;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr closure;
        if (GetMetaMethod(o, MT_TOSTRING, closure)) {
            Push(o);
            SQObjectPtr r;
            CallMetaMethod(closure, 1, r);
            // A `_tostring` result that is not a string falls back to the default text.
            if (sqtype(r) == OT_STRING) {
                res = r;
                return;
            }
        }
    }
        // fall through
    default: snprintf(buf, sizeof(buf), "(%s : 0x%p)", sq_typename(o), (void *)_rawval(o)); break;
    }
    res = SQObjectPtr(SQString::Create(_ss, buf));
}

void SQVM::StringCat(const SQObjectPtr &str, const SQObjectPtr &obj, SQObjectPtr &dest)
{
    SQObjectPtr a, b;
    ToString(str, a);
    ToString(obj, b);
    SQInteger l = _string(a)->_len, ol = _string(b)->_len;
    // A combined length above a quarter of SQ_MAX_MEMORY is raised as std::bad_alloc, which
    // callers report as out of memory.
    if (l + ol > SQ_MAX_MEMORY / 4) throw std::bad_alloc();
    dest = SQObjectPtr(_ss->ConcatStrings(_stringval(a), l, _stringval(b), ol));
}

void SQVM::TypeOf(const SQObjectPtr &obj, SQObjectPtr &dest)
{
    SQObjectPtr closure;
    // Only tables, instances and userdata can answer `typeof` through `_typeof`.
    if ((sqtype(obj) == OT_TABLE || sqtype(obj) == OT_INSTANCE || sqtype(obj) == OT_USERDATA) &&
        GetMetaMethod(obj, MT_TYPEOF, closure)) {
        Push(obj);
        CallMetaMethod(closure, 1, dest);
        return;
    }
    dest = SQObjectPtr(SQString::Create(_ss, sq_typename(obj)));
}

void SQVM::Clone(const SQObjectPtr &self, SQObjectPtr &target)
{
    SQObjectPtr newobj;
    switch (sqtype(self)) {
    case OT_TABLE: newobj = SQObjectPtr(_table(self)->Clone()); break;
    case OT_INSTANCE: newobj = SQObjectPtr(_instance(self)->Clone()); break;
    case OT_ARRAY:
        target = SQObjectPtr(_array(self)->Clone());
        return;
    default: Raise_Error("cloning a %s", sq_typename(self));
    }
    SQObjectPtr closure;
    // `_cloned` runs on the new object with the original as its argument. Arrays return before
    // this point, so no array gets `_cloned`.
    if (GetMetaMethod(newobj, MT_CLONED, closure)) {
        Push(newobj);
        Push(self);
        SQObjectPtr tmp;
        CallMetaMethod(closure, 2, tmp);
    }
    target = newobj;
}

bool SQVM::GetDefaultDelegate(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest)
{
    SQObjectPtr *ddel;
    switch (sqtype(self)) {
    case OT_CLASS: ddel = &_ss->_class_default_delegate; break;
    case OT_TABLE: ddel = &_ss->_table_default_delegate; break;
    case OT_ARRAY: ddel = &_ss->_array_default_delegate; break;
    case OT_STRING: ddel = &_ss->_string_default_delegate; break;
    case OT_INSTANCE: ddel = &_ss->_instance_default_delegate; break;
    case OT_INTEGER:
    case OT_FLOAT:
    // Integers, floats and booleans share one default delegate.
    case OT_BOOL: ddel = &_ss->_number_default_delegate; break;
    case OT_GENERATOR: ddel = &_ss->_generator_default_delegate; break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: ddel = &_ss->_closure_default_delegate; break;
    case OT_THREAD: ddel = &_ss->_thread_default_delegate; break;
    case OT_WEAKREF: ddel = &_ss->_weakref_default_delegate; break;
    default: return false;
    }
    // A default delegate that is not a table finds nothing.
    return sqtype(*ddel) == OT_TABLE && _table(*ddel)->Get(key, dest);
}

namespace {

// One more delegate level followed down the chain. Each level is a C++ call: a very long chain must
// not exhaust the C stack.
class DelegateLevel {
public:
    // The shared state's delegate depth is raised for the object's lifetime, and construction
    // raises a stack overflow at SQ_MAX_DELEGATE_DEPTH.
    explicit DelegateLevel(SQVM *v) : _guard(Enter(v)) {}

private:
    static SQInteger &Enter(SQVM *v)
    {
        if (_ss(v)->_delegatedepth >= SQ_MAX_DELEGATE_DEPTH) v->Raise_Error("stack overflow");
        return _ss(v)->_delegatedepth;
    }
    NestGuard _guard;
};

}  // namespace

SQVM::FallBack SQVM::FallBackGet(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest)
{
    switch (sqtype(self)) {
    case OT_TABLE:
    case OT_USERDATA: {
        // The delegate is searched with a full Get, so its own delegates are searched in turn.
        // Each level is counted, and a miss falls through to `_get`.
        SQTable *d = sqtype(self) == OT_TABLE ? _table(self)->_delegate : _userdata(self)->_delegate;
        if (!d) return FALLBACK_NO_MATCH;
        SQObjectPtr del(d);
        DelegateLevel level(this);
        if (Get(del, key, dest, GET_FLAG_DO_NOT_RAISE_ERROR, DONT_FALL_BACK)) return FALLBACK_OK;
    }
        // fall through
    case OT_INSTANCE: {
        SQObjectPtr closure;
        if (GetMetaMethod(self, MT_GET, closure)) {
            Push(self);
            Push(key);
            // `_get` throwing null counts as not found.
            if (CallMetaMethodOrNoMatch(closure, 2, dest)) return FALLBACK_OK;
        }
        break;
    }
    default: break;
    }
    return FALLBACK_NO_MATCH;
}

bool SQVM::Get(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, SQUnsignedInteger flags,
               SQInteger selfidx)
{
    switch (sqtype(self)) {
    case OT_TABLE:
        if (_table(self)->Get(key, dest)) return true;
        break;
    case OT_ARRAY:
        if (sq_isnumeric(key)) {
            // A numeric key is converted to an integer, so an array index of 1.7 reads element 1.
            if (_array(self)->Get(tointeger(key), dest)) return true;
            if (!(flags & GET_FLAG_DO_NOT_RAISE_ERROR)) Raise_IdxError(key);
            return false;
        }
        break;
    case OT_INSTANCE:
        if (_instance(self)->Get(key, dest)) return true;
        break;
    case OT_CLASS:
        if (_class(self)->Get(key, dest)) return true;
        break;
    case OT_STRING:
        if (sq_isnumeric(key)) {
            SQInteger n = tointeger(key);
            SQInteger len = _string(self)->_len;
            // A negative index counts from the end: "abc"[-1] is 'c'.
            if (n < 0) n += len;
            if (n >= 0 && n < len) {
                dest = SQObjectPtr((SQInteger)_stringval(self)[n]);
                return true;
            }
            if (!(flags & GET_FLAG_DO_NOT_RAISE_ERROR)) Raise_IdxError(key);
            return false;
        }
        break;
    default: break;
    }
    // A raw lookup skips delegates, `_get` and default delegates.
    if (!(flags & GET_FLAG_RAW)) {
        if (FallBackGet(self, key, dest) == FALLBACK_OK) return true;
        if (GetDefaultDelegate(self, key, dest)) return true;
    }
    // Only an object in register 0, the function's `this`, falls back to the root table. This is
    // how bare names reach globals.
    if (selfidx == 0) {
        SQObjectPtr root = RootTable();
        if (sqtype(root) == OT_TABLE && _rawval(root) != _rawval(self)) {
            if (Get(root, key, dest, GET_FLAG_DO_NOT_RAISE_ERROR, DONT_FALL_BACK)) return true;
        }
    }
    if (!(flags & GET_FLAG_DO_NOT_RAISE_ERROR)) Raise_IdxError(key);
    return false;
}

SQVM::FallBack SQVM::FallBackSet(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val)
{
    switch (sqtype(self)) {
    case OT_TABLE: {
        // a delegate that holds the slot takes the value; failing that, the _set found deepest in
        // the chain is asked first, as a lookup asks the deepest _get first
        SQObjectPtr closure;
        SQInteger deepest = -1, level = 0;
        for (SQTable *d = _table(self)->_delegate; d; d = d->_delegate, level++) {
            if (d->Set(key, val)) return FALLBACK_OK;
            if (d->Get(_ss->_metamethodnames[MT_SET], closure)) deepest = level;
        }
        // Example: with `deepest` 1, where `_set` sits in the delegate's delegate, the delegate's
        // own `_set` is tried first, then this table's.
        return deepest < 0 ? FALLBACK_NO_MATCH : SetThroughDelegates(self, key, val, deepest);
    }
    case OT_INSTANCE:
    case OT_USERDATA: return CallSetMetaMethod(self, key, val);
    default: return FALLBACK_NO_MATCH;
    }
}

SQVM::FallBack SQVM::SetThroughDelegates(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val,
                                         SQInteger levels)
{
    SQTable *d = _table(self)->_delegate;
    // The recursion descends `levels` delegates, and each level then asks its own `_set` on the
    // way back up.
    if (levels > 0 && d) {
        SQObjectPtr del(d);
        DelegateLevel level(this);
        if (SetThroughDelegates(del, key, val, levels - 1) == FALLBACK_OK) return FALLBACK_OK;
    }
    return CallSetMetaMethod(self, key, val);
}

SQVM::FallBack SQVM::CallSetMetaMethod(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val)
{
    SQObjectPtr closure;
    if (!GetMetaMethod(self, MT_SET, closure)) return FALLBACK_NO_MATCH;
    Push(self);
    Push(key);
    Push(val);
    SQObjectPtr t;
    // `_set` throwing null counts as no match.
    return CallMetaMethodOrNoMatch(closure, 3, t) ? FALLBACK_OK : FALLBACK_NO_MATCH;
}

void SQVM::Set(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, SQInteger selfidx)
{
    switch (sqtype(self)) {
    case OT_TABLE:
        // A table only replaces an existing slot here, and a null key skips straight to the
        // fallbacks.
        if (sqtype(key) != OT_NULL && _table(self)->Set(key, val)) return;
        break;
    case OT_INSTANCE:
        if (_instance(self)->Set(key, val)) return;
        break;
    case OT_ARRAY:
        // Arrays take numeric keys only, and an index out of range is an error.
        if (!sq_isnumeric(key)) Raise_Error("indexing %s with %s", sq_typename(self), sq_typename(key));
        if (!_array(self)->Set(tointeger(key), val)) Raise_IdxError(key);
        return;
    case OT_USERDATA: break;
    default: Raise_Error("trying to set '%s'", sq_typename(self));
    }
    if (FallBackSet(self, key, val) == FALLBACK_OK) return;
    // A `this` lookup may replace an existing root-table slot, but never creates one.
    if (selfidx == 0) {
        SQObjectPtr root = RootTable();
        if (sqtype(root) == OT_TABLE && _table(root)->Set(key, val)) return;
    }
    Raise_IdxError(key);
}

void SQVM::NewSlot(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic)
{
    if (sqtype(key) == OT_NULL) Raise_Error("null cannot be used as index");
    switch (sqtype(self)) {
    case OT_TABLE: {
        bool rawcall = true;
        // `_newslot` is consulted only for a table with a delegate and a key it does not already
        // hold. Otherwise the slot is created directly.
        if (_table(self)->_delegate) {
            SQObjectPtr res;
            if (!_table(self)->Get(key, res)) {
                SQObjectPtr closure;
                if (GetMetaMethod(self, MT_NEWSLOT, closure)) {
                    Push(self);
                    Push(key);
                    Push(val);
                    CallMetaMethod(closure, 3, res);
                    rawcall = false;
                }
            }
        }
        if (rawcall) _table(self)->NewSlot(key, val);
        break;
    }
    case OT_INSTANCE: {
        SQObjectPtr closure;
        if (GetMetaMethod(self, MT_NEWSLOT, closure)) {
            Push(self);
            Push(key);
            Push(val);
            SQObjectPtr res;
            CallMetaMethod(closure, 3, res);
            break;
        }
        Raise_Error("class instances do not support the new slot operator");
    }
    case OT_CLASS:
        // A class refuses the slot when the key exists or the class is locked. The lock is
        // reported first.
        if (!_class(self)->NewSlot(_ss, key, val, bstatic)) {
            if (_class(self)->_locked) Raise_Error("trying to modify a class that has already been instantiated");
            SQObjectPtr oval(PrintObjVal(key));
            Raise_Error("the property '%s' already exists", _stringval(oval));
        }
        break;
    default: Raise_Error("indexing %s with %s", sq_typename(self), sq_typename(key));
    }
}

void SQVM::NewSlotA(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val,
                    const SQObjectPtr &attrs, bool bstatic, bool raw)
{
    if (sqtype(self) != OT_CLASS) Raise_Error("object must be a class");
    SQClass *c = _class(self);
    if (!raw) {
        // A class's `_newmember` metamethod replaces the whole member creation and receives the
        // class, key, value, attributes and static flag. A raw call skips it.
        SQObjectPtr mm = c->_metamethods[MT_NEWMEMBER];
        if (sqtype(mm) != OT_NULL) {
            Push(self);
            Push(key);
            Push(val);
            Push(attrs);
            Push(SQObjectPtr(bstatic));
            SQObjectPtr res;
            CallMetaMethod(mm, 5, res);
            return;
        }
    }
    NewSlot(self, key, val, bstatic);
    // Attributes are attached only after the member exists.
    if (sqtype(attrs) != OT_NULL) c->SetAttributes(key, attrs);
}

void SQVM::DeleteSlot(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &res)
{
    switch (sqtype(self)) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        SQObjectPtr closure;
        // `_delslot` decides deletion for tables, instances and userdata. Without it only tables
        // delete, and the removed value is the result.
        if (GetMetaMethod(self, MT_DELSLOT, closure)) {
            Push(self);
            Push(key);
            CallMetaMethod(closure, 2, res);
            return;
        }
        if (sqtype(self) != OT_TABLE) Raise_Error("cannot delete a slot from %s", sq_typename(self));
        SQObjectPtr t;
        if (!_table(self)->Get(key, t)) Raise_IdxError(key);
        _table(self)->Remove(key);
        res = t;
        return;
    }
    default: Raise_Error("attempt to delete a slot from a %s", sq_typename(self));
    }
}

SQInteger SQVM::Suspend()
{
    if (_suspended) {
        _lasterror = SQObjectPtr(SQString::Create(_ss, "cannot suspend an already suspended vm"));
        return SQ_ERROR;
    }
    // The count of 2 means the native calling Suspend is directly in the script loop of the first
    // Execute. Any metamethod or native nesting in between makes the count differ.
    if (_nnativecalls != 2) {
        _lasterror = SQObjectPtr(SQString::Create(_ss, "cannot suspend through native calls/metamethods"));
        return SQ_ERROR;
    }
    return SQ_SUSPEND_FLAG;
}
