// The public embedding API over the VM internals. Every entry that can run script code or
// allocate catches the VM's errors and reports them as SQ_ERROR with the last error set.
#include "squirrel/sqclass.h"
#include "squirrel/sqcompiler.h"
#include "squirrel/sqfunction.h"
#include "squirrel/sqlimits.h"
#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

void sq_base_register(HSQUIRRELVM v);

namespace {

// Runs f and turns the VM's exceptions into SQ_ERROR. An SQException keeps the error the VM
// already set; bad_alloc and length_error set the shared out-of-memory message. Afterwards, frames
// opened during f are left and the saved stack base is restored, so the caller's stack is framed
// as before the call.
template <class F>
SQRESULT Protected(HSQUIRRELVM v, F f)
{
    SQInteger calls = v->_callsstacksize;
    SQInteger base = v->_stackbase;
    try {
        return f();
    } catch (const SQException &) {
    } catch (const std::bad_alloc &) {
        v->_lasterror = v->_sharedstate->_oom_message;
    } catch (const std::length_error &) {
        v->_lasterror = v->_sharedstate->_oom_message;
    }
    // A failed wakeup has left the frames that were suspended, each restoring its caller's base:
    // the base it started from belonged to one of them.
    if (v->_callsstacksize < calls) return SQ_ERROR;
    while (v->_callsstacksize > calls) v->LeaveFrame();
    v->_stackbase = base;
    return SQ_ERROR;
}

SQRESULT ThrowF(HSQUIRRELVM v, const SQChar *fmt, ...)
{
    // vsnprintf truncates longer messages to 255 characters plus the terminator.
    char buf[256];
    va_list vl;
    va_start(vl, fmt);
    vsnprintf(buf, sizeof(buf), fmt, vl);
    va_end(vl);
    return sq_throwerror(v, buf);
}

SQRESULT InvalidType(HSQUIRRELVM v, SQObjectType type)
{
    // IdType2Name gives null for a type it has no name for.
    return ThrowF(v, "unexpected type %s", IdType2Name(type) ? IdType2Name(type) : "unknown");
}

bool ParamsCheck(HSQUIRRELVM v, SQInteger count)
{
    // The count is of slots above the current stack base, not of the whole stack.
    if (sq_gettop(v) < count) {
        sq_throwerror(v, "not enough params in the stack");
        return false;
    }
    return true;
}

// A source held in memory, with the read position and the length in characters.
struct BufState {
    const SQChar *buf;
    SQInteger ptr;
    SQInteger size;
};

SQInteger BufLexFeed(SQUserPointer file)
{
    BufState *b = (BufState *)file;
    // The unsigned char cast keeps bytes above 127 positive. A 0 byte inside the buffer gives the
    // same 0 as the end.
    if (b->size != b->ptr) return (unsigned char)b->buf[b->ptr++];
    return 0;
}

}  // namespace

// Each parameter becomes one mask, '|' joins letters into the same parameter, '.' adds -1 for "any
// type", and spaces are skipped. For "s|i.", 's' sets STRING, '|' continues, 'i' adds INTEGER and
// is pushed, then '.' pushes -1, giving [STRING|INTEGER, -1].
bool sq_compiletypemask(sqvector<SQInteger> &res, const SQChar *typemask)
{
    SQInteger i = 0;
    SQInteger mask = 0;
    while (typemask[i] != 0) {
        switch (typemask[i]) {
        case 'o': mask |= _RT_NULL; break;
        case 'i': mask |= _RT_INTEGER; break;
        case 'f': mask |= _RT_FLOAT; break;
        case 'n': mask |= (_RT_FLOAT | _RT_INTEGER); break;
        case 's': mask |= _RT_STRING; break;
        case 't': mask |= _RT_TABLE; break;
        case 'a': mask |= _RT_ARRAY; break;
        case 'u': mask |= _RT_USERDATA; break;
        case 'c': mask |= (_RT_CLOSURE | _RT_NATIVECLOSURE); break;
        case 'b': mask |= _RT_BOOL; break;
        case 'g': mask |= _RT_GENERATOR; break;
        case 'p': mask |= _RT_USERPOINTER; break;
        case 'v': mask |= _RT_THREAD; break;
        case 'x': mask |= _RT_INSTANCE; break;
        case 'y': mask |= _RT_CLASS; break;
        case 'r': mask |= _RT_WEAKREF; break;
        case '.':
            res.push_back(-1);
            i++;
            mask = 0;
            continue;
        case ' ': i++; continue;
        // An unknown letter fails the whole mask, though masks already pushed stay in res.
        default: return false;
        }
        i++;
        if (typemask[i] == '|') {
            i++;
            // A trailing '|' with nothing after it is rejected.
            if (typemask[i] == 0) return false;
            continue;
        }
        res.push_back(mask);
        mask = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Virtual machine

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    // The shared state comes first because the VM is allocated through an operator new that takes
    // it; the base library is registered last, into a fully initialised VM.
    SQSharedState *ss = new SQSharedState();
    SQVM *v = new (ss) SQVM(ss);
    ss->Init(v);
    v->Init(nullptr, initialstacksize);
    sq_base_register(v);
    return v;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    // The thread shares the friend VM's state. hold keeps it referenced until it sits on the
    // friend's stack, from where the caller takes it.
    SQVM *v = new (_ss(friendvm)) SQVM(_ss(friendvm));
    SQObjectPtr hold(v);
    v->Init(friendvm, initialstacksize);
    friendvm->Push(hold);
    return v;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    // Suspended is tested first because a suspended VM still has frames on its call stack.
    if (v->_suspended) return SQ_VMSTATE_SUSPENDED;
    return v->_callsstacksize != 0 ? SQ_VMSTATE_RUNNING : SQ_VMSTATE_IDLE;
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    // Any other type leaves the value on the stack and the handler unchanged.
    if (sq_isclosure(o) || sq_isnativeclosure(o) || sq_isnull(o)) {
        v->_errorhandler = o;
        v->Pop();
    }
}

void sq_close(HSQUIRRELVM v)
{
    // Every VM made on this shared state goes away with it, not only v.
    SQSharedState *ss = _ss(v);
    ss->CloseAll();
    delete ss;
}

SQInteger sq_getversion() { return SQUIRREL_VERSION_NUMBER; }

// Touches only the shared state's flag: _sharedstate never changes after the VM is made.
void sq_interrupt(HSQUIRRELVM v) { _ss(v)->_interrupted.store(true, std::memory_order_relaxed); }

void sq_setmemorylimit(HSQUIRRELVM v, SQInteger bytes)
{
    // The limit can only be lowered; for example, with 1 MB set, asking for 2 MB changes nothing,
    // and negative values are ignored.
    if (bytes >= 0 && bytes < _ss(v)->_memlimit) _ss(v)->_memlimit = bytes;
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_foreignptr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->_foreignptr; }

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc)
{
    _ss(v)->_printfunc = printfunc;
    _ss(v)->_errorfunc = errfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return _ss(v)->_printfunc; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return _ss(v)->_errorfunc; }

SQRESULT sq_suspendvm(HSQUIRRELVM v) { return v->Suspend(); }

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
    if (!v->_suspended) return sq_throwerror(v, "cannot resume a vm that is not running any code");
    // Refused before anything of the suspended frame changes: it can still be woken later.
    if (v->NativeNestingFull()) {
        if (wakeupret) v->Pop();
        return sq_throwerror(v, "stack overflow");
    }
    // The stack slot, relative to the base, that receives the wakeup value; -1 means there is
    // none.
    SQInteger target = v->_suspended_target;
    if (wakeupret) {
        if (target != -1) v->GetAt(v->_stackbase + target) = v->GetUp(-1);
        v->Pop();
    } else if (target != -1) {
        // Without a wakeup value the target slot is nulled, so it does not keep whatever it held
        // before suspension.
        v->GetAt(v->_stackbase + target).Null();
    }
    SQObjectPtr ret;
    SQRESULT r = Protected(v, [&] {
        v->Execute(SQObjectPtr(), -1, -1, ret, raiseerror != 0,
                   throwerror ? SQVM::ET_RESUME_THROW_VM : SQVM::ET_RESUME_VM);
        return SQ_OK;
    });
    if (SQ_FAILED(r)) return r;
    // The result is pushed only on request; on failure nothing is pushed.
    if (retval) v->Push(ret);
    return SQ_OK;
}

// ---------------------------------------------------------------------------------------------
// Compiler

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar *sourcename,
                    SQBool raiseerror)
{
    // The compiler catches its own errors, but not the cap met while it sets up or reports one.
    return Protected(v, [&] {
        SQObjectPtr o;
        // Missing source names become "unknown" so that debug info always has one.
        if (!sq_compile_source(v, read, p, sourcename ? sourcename : "unknown", o, raiseerror != 0)) return SQ_ERROR;
        // The closure is bound to a weak reference to the root table only when the root is a
        // table; otherwise it gets no environment.
        SQWeakRef *root = sqtype(v->_roottable) == OT_TABLE ? _table(v->_roottable)->GetWeakRef(OT_TABLE) : nullptr;
        v->Push(SQObjectPtr(SQClosure::Create(_ss(v), _funcproto(o), root)));
        return SQ_OK;
    });
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar *s, SQInteger size, const SQChar *sourcename,
                          SQBool raiseerror)
{
    // size is counted in characters; BufLexFeed stops there even if a terminator follows.
    BufState buf{s, 0, size};
    return sq_compile(v, BufLexFeed, &buf, sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { _ss(v)->_debuginfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { _ss(v)->_notifyallexceptions = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { _ss(v)->_compilererrorhandler = f; }

// ---------------------------------------------------------------------------------------------
// Stack

void sq_push(HSQUIRRELVM v, SQInteger idx) { v->Push(SQObjectPtr(stack_get(v, idx))); }
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop) { v->Pop(nelemstopop); }
void sq_poptop(HSQUIRRELVM v) { v->Pop(); }
void sq_remove(HSQUIRRELVM v, SQInteger idx) { v->Remove(idx); }
// Indices are relative to the current frame: an empty frame gives 0.
SQInteger sq_gettop(HSQUIRRELVM v) { return v->_top - v->_stackbase; }

void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    // Shrinks by popping or grows with nulls; top 3 with newtop 5 pushes two nulls.
    SQInteger top = sq_gettop(v);
    if (top > newtop)
        sq_pop(v, top - newtop);
    else
        while (top++ < newtop) sq_pushnull(v);
}

SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    return Protected(v, [&] {
        // Grows only when the request does not fit; an allocation failure comes back as SQ_ERROR
        // through Protected.
        if (v->_top + nsize > v->_stacksize) v->GrowStack(v->_top + nsize);
        return SQ_OK;
    });
}

SQInteger sq_cmp(HSQUIRRELVM v)
{
    SQInteger res = 0;
    // Compares the top value (a) with the one below it (b). On an error res stays 0 and only the
    // last error shows the failure.
    Protected(v, [&] {
        SQObjectPtr a = stack_get(v, -1), b = stack_get(v, -2);
        res = v->ObjCmp(a, b);
        return SQ_OK;
    });
    return res;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx) { dest->Push(SQObjectPtr(stack_get(src, idx))); }

// ---------------------------------------------------------------------------------------------
// Object creation

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    SQUserData *ud = new (_ss(v)) SQUserData(_ss(v));
    SQObjectPtr hold(ud);
    // The bytes are zero-filled; a size of 0 makes the returned pointer null.
    ud->_data.assign((size_t)size, 0);
    ud->_size = (SQInteger)size;
    v->Push(hold);
    return ud->_data.empty() ? nullptr : ud->_data.data();
}

void sq_newtable(HSQUIRRELVM v) { v->Push(SQObjectPtr(SQTable::Create(_ss(v), 0))); }
void sq_newtableex(HSQUIRRELVM v, SQInteger initialcapacity)
{
    v->Push(SQObjectPtr(SQTable::Create(_ss(v), initialcapacity)));
}
void sq_newarray(HSQUIRRELVM v, SQInteger size) { v->Push(SQObjectPtr(SQArray::Create(_ss(v), size))); }

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    SQNativeClosure *nc = SQNativeClosure::Create(_ss(v), func, (SQInteger)nfreevars);
    SQObjectPtr hold(nc);
    // Free variables are taken from the top down: after pushing a and then b, nfreevars 2 gives
    // outer[0] = b and outer[1] = a.
    for (SQUnsignedInteger i = 0; i < nfreevars; i++) {
        nc->_outervalues[i] = v->Top();
        v->Pop();
    }
    v->Push(hold);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar *typemask)
{
    SQObject o = stack_get(v, -1);
    if (!sq_isnativeclosure(o)) return sq_throwerror(v, "native closure expected");
    SQNativeClosure *nc = _nativeclosure(o);
    nc->_nparamscheck = nparamscheck;
    if (typemask) {
        sqvector<SQInteger> res(_ss(v));
        if (!sq_compiletypemask(res, typemask)) return sq_throwerror(v, "invalid typemask");
        nc->_typecheck = res;
    } else {
        nc->_typecheck.clear();
    }
    // SQ_MATCHTYPEMASKSTRING turns into the number of masks compiled, so "si" requires exactly two
    // parameters.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nc->_nparamscheck = (SQInteger)nc->_typecheck.size();
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (!sq_isnativeclosure(o) && !sq_isclosure(o)) return sq_throwerror(v, "the target is not a closure");
    SQObjectPtr env = stack_get(v, -1);
    if (!sq_istable(env) && !sq_isarray(env) && !sq_isclass(env) && !sq_isinstance(env))
        return sq_throwerror(v, "invalid environment");
    // The environment is held through a weak reference, so binding does not keep it alive.
    SQWeakRef *w = _refcounted(env)->GetWeakRef(sqtype(env));
    SQObjectPtr ret;
    if (sq_isclosure(o)) {
        // The closure is cloned, so the one at idx keeps its old environment; the environment is
        // popped and the bound clone pushed.
        SQClosure *c = _closure(o)->Clone();
        ret = SQObjectPtr(c);
        c->SetEnv(w);
    } else {
        SQNativeClosure *c = _nativeclosure(o)->Clone();
        ret = SQObjectPtr(c);
        c->SetEnv(w);
    }
    v->Pop();
    v->Push(ret);
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar *s, SQInteger len)
{
    // A null string pointer pushes null rather than an empty string.
    if (s)
        v->Push(SQObjectPtr(SQString::Create(_ss(v), s, len)));
    else
        v->Push(SQObjectPtr());
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->Push(SQObjectPtr(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->Push(SQObjectPtr(b != 0)); }
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->Push(SQObjectPtr(f)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->Push(SQObjectPtr(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->Push(SQObjectPtr()); }

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return sqtype(stack_get(v, idx)); }

SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx)
{
    return Protected(v, [&] {
        SQObjectPtr o = stack_get(v, idx), res;
        v->TypeOf(o, res);
        v->Push(res);
        return SQ_OK;
    });
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr &o = stack_get(v, idx);
    switch (sqtype(o)) {
    case OT_STRING: return _string(o)->_len;
    // Tables report their used slots, not their capacity.
    case OT_TABLE: return _table(o)->CountUsed();
    case OT_ARRAY: return _array(o)->Size();
    case OT_USERDATA: return _userdata(o)->_size;
    case OT_INSTANCE: return _instance(o)->_class->_udsize;
    case OT_CLASS: return _class(o)->_udsize;
    default: return InvalidType(v, sqtype(o));
    }
}

SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx) { return sq_hashobj(stack_get(v, idx)); }

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sqtype(o) != OT_CLASS) return InvalidType(v, OT_CLASS);
    // A class without a base pushes null, so exactly one value is pushed on success.
    if (_class(o)->_base)
        v->Push(SQObjectPtr(_class(o)->_base));
    else
        v->Push(SQObjectPtr());
    return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v)
{
    SQObjectPtr &inst = stack_get(v, -1);
    SQObjectPtr &cl = stack_get(v, -2);
    if (sqtype(inst) != OT_INSTANCE || sqtype(cl) != OT_CLASS) return sq_throwerror(v, "invalid param type");
    return _instance(inst)->InstanceOf(_class(cl)) ? SQTrue : SQFalse;
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    return Protected(v, [&] {
        SQObjectPtr o = stack_get(v, idx), res;
        v->ToString(o, res);
        v->Push(res);
        return SQ_OK;
    });
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool *b) { *b = SQVM::IsFalse(stack_get(v, idx)) ? SQFalse : SQTrue; }

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger *i)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sq_isnumeric(o)) {
        *i = tointeger(o);
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat *f)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sq_isnumeric(o)) {
        *f = tofloat(o);
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool *b)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sq_isbool(o)) {
        *b = _integer(o) ? SQTrue : SQFalse;
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_STRING) return InvalidType(v, OT_STRING);
    *c = _stringval(o);
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM *thread)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_THREAD) return InvalidType(v, OT_THREAD);
    *thread = _thread(o);
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_USERPOINTER) return InvalidType(v, OT_USERPOINTER);
    *p = _userpointer(o);
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer *typetag)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_USERDATA) return InvalidType(v, OT_USERDATA);
    *p = _userdata(o)->_data.empty() ? nullptr : _userdata(o)->_data.data();
    if (typetag) *typetag = _userdata(o)->_typetag;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    SQObjectPtr &o = stack_get(v, idx);
    switch (sqtype(o)) {
    case OT_USERDATA: _userdata(o)->_typetag = typetag; break;
    case OT_CLASS: _class(o)->_typetag = typetag; break;
    default: return sq_throwerror(v, "invalid object type");
    }
    return SQ_OK;
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer *typetag)
{
    SQObjectPtr &o = stack_get(v, idx);
    switch (sqtype(o)) {
    case OT_INSTANCE: *typetag = _instance(o)->_class->_typetag; break;
    case OT_USERDATA: *typetag = _userdata(o)->_typetag; break;
    case OT_CLASS: *typetag = _class(o)->_typetag; break;
    default: return sq_throwerror(v, "invalid object type");
    }
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    // On an empty stack, or for a type without a hook, nothing happens and no error is set.
    if (sq_gettop(v) < 1) return;
    SQObjectPtr &o = stack_get(v, idx);
    switch (sqtype(o)) {
    case OT_USERDATA: _userdata(o)->_hook = hook; break;
    case OT_INSTANCE: _instance(o)->_hook = hook; break;
    case OT_CLASS: _class(o)->_hook = hook; break;
    default: break;
    }
}

SQChar *sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) { return _ss(v)->GetScratchPad(minsize); }

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger *nparams, SQUnsignedInteger *nfreevars)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) == OT_CLOSURE) {
        SQFunctionProto *proto = _closure(o)->_function;
        *nparams = proto->_parameters.size();
        *nfreevars = proto->_outervalues.size();
        return SQ_OK;
    }
    if (sqtype(o) == OT_NATIVECLOSURE) {
        *nparams = (SQUnsignedInteger)_nativeclosure(o)->_nparamscheck;
        *nfreevars = _nativeclosure(o)->_outervalues.size();
        return SQ_OK;
    }
    return sq_throwerror(v, "the object is not a closure");
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar *name)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (!sq_isnativeclosure(o)) return sq_throwerror(v, "the object is not a nativeclosure");
    _nativeclosure(o)->_name = SQObjectPtr(SQString::Create(_ss(v), name));
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
    _instance(o)->_userpointer = p;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer typetag)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
    *p = _instance(o)->_userpointer;
    if (typetag != nullptr) {
        // Walks the base chain, so a tag set on any ancestor class matches. *p is already written
        // even if no tag matches.
        for (SQClass *cl = _instance(o)->_class; cl; cl = cl->_base) {
            if (cl->_typetag == typetag) return SQ_OK;
        }
        return sq_throwerror(v, "invalid type tag");
    }
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    if (_class(o)->_locked) return sq_throwerror(v, "the class is locked");
    // The cap is 1 << 20 = 1,048,576 bytes per instance.
    if (udsize < 0 || udsize > (SQInteger(1) << 20)) return sq_throwerror(v, "invalid size");
    _class(o)->_udsize = udsize;
    return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    SQClass *baseclass = nullptr;
    if (hasbase) {
        SQObjectPtr &base = stack_get(v, -1);
        if (sqtype(base) != OT_CLASS) return sq_throwerror(v, "invalid base type");
        baseclass = _class(base);
    }
    SQObjectPtr newclass(SQClass::Create(_ss(v), baseclass));
    // The base is popped only when one was given; either way the new class ends up on top.
    if (baseclass) v->Pop();
    v->Push(newclass);
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_CLASS) return InvalidType(v, OT_CLASS);
    v->Push(SQObjectPtr(_class(o)->CreateInstance()));
    return SQ_OK;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sqtype(o) != OT_CLASS) return InvalidType(v, OT_CLASS);
    SQObjectPtr key = stack_get(v, -2);
    SQObjectPtr val = stack_get(v, -1);
    SQObjectPtr attrs;
    // A null key replaces the class-level attributes, any other key a member's. The previous
    // attributes take the place of key and value on the stack.
    if (sqtype(key) == OT_NULL) {
        attrs = _class(o)->_attributes;
        _class(o)->_attributes = val;
    } else if (_class(o)->GetAttributes(key, attrs)) {
        _class(o)->SetAttributes(key, val);
    } else {
        return sq_throwerror(v, "wrong index");
    }
    v->Pop(2);
    v->Push(attrs);
    return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sqtype(o) != OT_CLASS) return InvalidType(v, OT_CLASS);
    SQObjectPtr key = stack_get(v, -1);
    SQObjectPtr attrs;
    // A null key reads the class-level attributes; the key on top is replaced by the result.
    if (sqtype(key) == OT_NULL) {
        attrs = _class(o)->_attributes;
    } else if (!_class(o)->GetAttributes(key, attrs)) {
        return sq_throwerror(v, "wrong index");
    }
    v->Pop();
    v->Push(attrs);
    return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_INSTANCE) return InvalidType(v, OT_INSTANCE);
    v->Push(SQObjectPtr(_instance(o)->_class));
    return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    // Values that are not reference counted, such as integers, are pushed as they are.
    if (ISREFCOUNTED(sqtype(o))) {
        v->Push(SQObjectPtr(_refcounted(o)->GetWeakRef(sqtype(o))));
        return;
    }
    v->Push(o);
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
    SQSharedState *ss = _ss(v);
    switch (t) {
    case OT_TABLE: v->Push(ss->_table_default_delegate); break;
    case OT_ARRAY: v->Push(ss->_array_default_delegate); break;
    case OT_STRING: v->Push(ss->_string_default_delegate); break;
    case OT_INTEGER:
    case OT_FLOAT:
    // Numbers and bools share one delegate.
    case OT_BOOL: v->Push(ss->_number_default_delegate); break;
    case OT_GENERATOR: v->Push(ss->_generator_default_delegate); break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: v->Push(ss->_closure_default_delegate); break;
    case OT_THREAD: v->Push(ss->_thread_default_delegate); break;
    case OT_CLASS: v->Push(ss->_class_default_delegate); break;
    case OT_INSTANCE: v->Push(ss->_instance_default_delegate); break;
    case OT_WEAKREF: v->Push(ss->_weakref_default_delegate); break;
    default: return sq_throwerror(v, "the type doesn't have a default delegate");
    }
    return SQ_OK;
}

// ---------------------------------------------------------------------------------------------
// Object manipulation

void sq_pushroottable(HSQUIRRELVM v) { v->Push(v->_roottable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->Push(_ss(v)->_registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->Push(_ss(v)->_consts); }

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    // Null is allowed and clears the root table; closures compiled after that get no environment.
    if (sq_istable(o) || sq_isnull(o)) {
        v->_roottable = o;
        v->Pop();
        return SQ_OK;
    }
    return sq_throwerror(v, "invalid type");
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    if (sq_istable(o)) {
        _ss(v)->_consts = o;
        v->Pop();
        return SQ_OK;
    }
    return sq_throwerror(v, "invalid type, expected table");
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    if (!ParamsCheck(v, 3)) return SQ_ERROR;
    SQObjectPtr self = stack_get(v, idx);
    if (sqtype(self) == OT_TABLE || sqtype(self) == OT_CLASS) {
        // Expects the key at -2 and the value at -1; both are popped only after a successful
        // insert.
        SQObjectPtr key = v->GetUp(-2);
        if (sqtype(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
        SQObjectPtr val = v->GetUp(-1);
        SQRESULT r = Protected(v, [&] {
            v->NewSlot(self, key, val, bstatic != 0);
            return SQ_OK;
        });
        if (SQ_FAILED(r)) return r;
        v->Pop(2);
    }
    return SQ_OK;
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    if (!ParamsCheck(v, 2)) return SQ_ERROR;
    SQObjectPtr self = stack_get(v, idx);
    if (sqtype(self) != OT_TABLE) return InvalidType(v, OT_TABLE);
    SQObjectPtr key = v->GetUp(-1);
    if (sqtype(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
    SQObjectPtr res;
    SQRESULT r = Protected(v, [&] {
        v->DeleteSlot(self, key, res);
        return SQ_OK;
    });
    // On failure only the key is popped; the table at idx stays.
    if (SQ_FAILED(r)) {
        v->Pop();
        return r;
    }
    // With pushval, the key's slot is overwritten by the removed value.
    if (pushval)
        v->GetUp(-1) = res;
    else
        v->Pop();
    return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-2), val = v->GetUp(-1);
    SQRESULT r = Protected(v, [&] {
        v->Set(self, key, val, DONT_FALL_BACK);
        return SQ_OK;
    });
    // On failure, key and value stay on the stack.
    if (SQ_SUCCEEDED(r)) v->Pop(2);
    return r;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), val;
    SQRESULT r = Protected(v, [&] {
        v->Get(self, key, val, 0, DONT_FALL_BACK);
        return SQ_OK;
    });
    // On success the key's slot is replaced by the value; on failure the key is popped.
    if (SQ_SUCCEEDED(r))
        v->GetUp(-1) = val;
    else
        v->Pop();
    return r;
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    SQObjectPtr key = v->GetUp(-1);
    SQObjectPtr val;
    bool found = false;
    switch (sqtype(self)) {
    case OT_TABLE: found = _table(self)->Get(key, val); break;
    case OT_CLASS: found = _class(self)->Get(key, val); break;
    case OT_INSTANCE: found = _instance(self)->Get(key, val); break;
    case OT_ARRAY:
        if (!sq_isnumeric(key)) {
            v->Pop();
            return sq_throwerror(v, "invalid index type for an array");
        }
        // Numeric keys, floats included, are converted to an integer index.
        found = _array(self)->Get(tointeger(key), val);
        break;
    default: v->Pop(); return sq_throwerror(v, "rawget works only on array/table/instance and class");
    }
    if (found) {
        v->GetUp(-1) = val;
        return SQ_OK;
    }
    v->Pop();
    // A missing index pops the key and sets an error.
    return sq_throwerror(v, "the index doesn't exist");
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    SQObjectPtr key = v->GetUp(-2);
    SQObjectPtr val = v->GetUp(-1);
    if (sqtype(key) == OT_NULL) {
        v->Pop(2);
        return sq_throwerror(v, "null key");
    }
    SQRESULT r = Protected(v, [&]() -> SQRESULT {
        switch (sqtype(self)) {
        case OT_TABLE: _table(self)->NewSlot(key, val); return SQ_OK;
        case OT_CLASS: _class(self)->NewSlot(_ss(v), key, val, false); return SQ_OK;
        case OT_INSTANCE:
            if (_instance(self)->Set(key, val)) return SQ_OK;
            break;
        case OT_ARRAY: v->Set(self, key, val, DONT_FALL_BACK); return SQ_OK;
        default: return sq_throwerror(v, "rawset works only on array/table/class and instance");
        }
        v->Raise_IdxError(key);
    });
    // Key and value are popped whether or not the set succeeded.
    v->Pop(2);
    return r;
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    if (!ParamsCheck(v, 2)) return SQ_ERROR;
    SQObjectPtr self = stack_get(v, idx);
    if (sqtype(self) != OT_TABLE) return InvalidType(v, OT_TABLE);
    SQObjectPtr key = v->GetUp(-1);
    SQObjectPtr t;
    // The result of Get is not checked, so a missing key pushes null when pushval is set.
    _table(self)->Get(key, t);
    _table(self)->Remove(key);
    if (pushval)
        v->GetUp(-1) = t;
    else
        v->Pop();
    return SQ_OK;
}

static SQRESULT NewMember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic, bool raw)
{
    SQObjectPtr self = stack_get(v, idx);
    if (sqtype(self) != OT_CLASS) return sq_throwerror(v, "new member only works with classes");
    // The stack holds key, value and attributes, at -3, -2 and -1; all three are popped after the
    // attempt, whatever its result.
    SQObjectPtr key = v->GetUp(-3);
    if (sqtype(key) == OT_NULL) return sq_throwerror(v, "null key");
    SQObjectPtr val = v->GetUp(-2), attrs = v->GetUp(-1);
    SQRESULT r = Protected(v, [&] {
        v->NewSlotA(self, key, val, attrs, bstatic != 0, raw);
        return SQ_OK;
    });
    v->Pop(3);
    return r;
}

SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return NewMember(v, idx, bstatic, false); }
SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) { return NewMember(v, idx, bstatic, true); }

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    if (!ParamsCheck(v, 2)) return SQ_ERROR;
    SQObjectPtr arr = stack_get(v, idx);
    if (sqtype(arr) != OT_ARRAY) return InvalidType(v, OT_ARRAY);
    SQObjectPtr val = v->GetUp(-1);
    SQRESULT r = Protected(v, [&] {
        _array(arr)->Append(val);
        return SQ_OK;
    });
    // The value is popped on failure too.
    v->Pop();
    return r;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sqtype(arr) != OT_ARRAY) return InvalidType(v, OT_ARRAY);
    SQArray *a = _array(arr);
    if (a->Size() > 0) {
        // The value is copied before Pop so it still exists to be pushed.
        SQObjectPtr last = a->_values.back();
        a->Pop();
        if (pushval) v->Push(last);
        return SQ_OK;
    }
    return sq_throwerror(v, "empty array");
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sqtype(arr) != OT_ARRAY) return InvalidType(v, OT_ARRAY);
    if (newsize < 0) return sq_throwerror(v, "negative size");
    return Protected(v, [&] {
        _array(arr)->Resize(newsize);
        return SQ_OK;
    });
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sqtype(arr) != OT_ARRAY) return InvalidType(v, OT_ARRAY);
    sqvector<SQObjectPtr> &vals = _array(arr)->_values;
    for (size_t i = 0, n = vals.size(); i < n / 2; i++) std::swap(vals[i], vals[n - 1 - i]);
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sqtype(arr) != OT_ARRAY) return InvalidType(v, OT_ARRAY);
    if (itemidx < 0 || itemidx >= _array(arr)->Size()) return sq_throwerror(v, "index out of range");
    _array(arr)->Remove(itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sqtype(arr) != OT_ARRAY) return InvalidType(v, OT_ARRAY);
    // destpos equal to the size appends. On a range error the value to insert is popped.
    if (destpos < 0 || destpos > _array(arr)->Size()) {
        v->Pop();
        return sq_throwerror(v, "index out of range");
    }
    SQObjectPtr val = v->GetUp(-1);
    SQRESULT r = Protected(v, [&] {
        _array(arr)->Insert(destpos, val);
        return SQ_OK;
    });
    v->Pop();
    return r;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    SQObjectPtr mt = v->GetUp(-1);
    SQObjectType type = sqtype(self);
    switch (type) {
    case OT_TABLE:
        if (sqtype(mt) == OT_TABLE) {
            // The cycle test runs before SetDelegate, so a refused delegate leaves the table as it
            // was.
            if (!_table(self)->CanDelegateTo(_table(mt))) return sq_throwerror(v, "delagate cycle");
            _table(self)->SetDelegate(_table(mt));
        } else if (sqtype(mt) == OT_NULL) {
            _table(self)->SetDelegate(nullptr);
        } else {
            return InvalidType(v, type);
        }
        break;
    case OT_USERDATA:
        if (sqtype(mt) == OT_TABLE)
            _userdata(self)->SetDelegate(_table(mt));
        else if (sqtype(mt) == OT_NULL)
            _userdata(self)->SetDelegate(nullptr);
        else
            return InvalidType(v, type);
        break;
    default: return InvalidType(v, type);
    }
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    SQTable *d = nullptr;
    switch (sqtype(self)) {
    case OT_TABLE: d = _table(self)->_delegate; break;
    case OT_USERDATA: d = _userdata(self)->_delegate; break;
    default: return InvalidType(v, sqtype(self));
    }
    if (d)
        v->Push(SQObjectPtr(d));
    else
        v->Push(SQObjectPtr());
    return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    return Protected(v, [&] {
        SQObjectPtr o = stack_get(v, idx), res;
        v->Clone(o, res);
        v->Push(res);
        return SQ_OK;
    });
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr self = stack_get(v, idx);
    switch (sqtype(self)) {
    case OT_CLOSURE: {
        SQClosure *c = _closure(self);
        if (nval >= c->_outervalues.size()) return sq_throwerror(v, "invalid free var index");
        *_outer(c->_outervalues[nval])->_valptr = stack_get(v, -1);
        break;
    }
    case OT_NATIVECLOSURE: {
        SQNativeClosure *c = _nativeclosure(self);
        if (nval >= c->_outervalues.size()) return sq_throwerror(v, "invalid free var index");
        c->_outervalues[nval] = stack_get(v, -1);
        break;
    }
    default: return InvalidType(v, sqtype(self));
    }
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    SQObjectPtr &refpos = stack_get(v, -1);
    // The iterator slot at -1 holds the position; a non-integer such as null starts at 0.
    SQInteger pos = sqtype(refpos) == OT_INTEGER ? _integer(refpos) : 0;
    SQObjectPtr key, val;
    SQInteger next = -1;
    switch (sqtype(o)) {
    case OT_TABLE: next = _table(o)->Next(pos, key, val); break;
    case OT_CLASS: next = _class(o)->Next(pos, key, val); break;
    case OT_ARRAY:
        if (pos < _array(o)->Size()) {
            key = pos;
            val = _array(o)->_values[(size_t)pos];
            next = pos + 1;
        }
        break;
    case OT_STRING:
        if (pos < _string(o)->_len) {
            key = pos;
            // Characters come back as signed char, so a byte 0xFF yields -1.
            val = (SQInteger)(signed char)_string(o)->_val[pos];
            next = pos + 1;
        }
        break;
    case OT_GENERATOR: return sq_throwerror(v, "cannot iterate a generator");
    default: return ThrowF(v, "cannot iterate %s", sq_typename(o));
    }
    // The end of iteration returns SQ_ERROR without setting an error message. For a two-element
    // array, positions 0 and 1 succeed and position 2 ends.
    if (next == -1) return SQ_ERROR;
    // The iterator is advanced in place, then key and value are pushed above it.
    stack_get(v, -1) = next;
    v->Push(key);
    v->Push(val);
    return SQ_OK;
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr &o = stack_get(v, idx);
    if (sqtype(o) != OT_WEAKREF) return sq_throwerror(v, "the object must be a weakref");
    // Pushes the referenced object, not the weak reference itself.
    v->Push(SQObjectPtr(_weakref(o)->_obj));
    return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    switch (sqtype(o)) {
    case OT_TABLE: _table(o)->Clear(); break;
    // Clearing an array is a resize to 0.
    case OT_ARRAY: _array(o)->Resize(0); break;
    default: return sq_throwerror(v, "clear only works on table and array");
    }
    return SQ_OK;
}

// ---------------------------------------------------------------------------------------------
// Calls

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    // The closure sits just below its params; for params 2 the stack needs at least 3 slots.
    if (params < 0 || sq_gettop(v) < params + 1) return sq_throwerror(v, "not enough params in the stack");
    SQObjectPtr res;
    SQObjectPtr closure = v->GetUp(-(params + 1));
    // The params start at _top - params, the receiver included when the caller pushed one.
    if (!v->TryCall(closure, params, v->_top - params, res, raiseerror != 0)) {
        // On failure the params are popped and the closure stays.
        v->Pop(params);
        return SQ_ERROR;
    }
    // A call that suspended the VM leaves its params in place for the later wakeup.
    if (!v->_suspended) v->Pop(params);
    if (retval) v->Push(res);
    return SQ_OK;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    // The generator is read from the top and stays on the stack.
    SQObjectPtr g = v->GetUp(-1);
    if (sqtype(g) != OT_GENERATOR) return sq_throwerror(v, "only generators can be resumed");
    SQObjectPtr res;
    (void)raiseerror;
    SQRESULT r = Protected(v, [&] {
        v->ResumeGenerator(_generator(g), res);
        return SQ_OK;
    });
    if (SQ_FAILED(r)) return r;
    if (retval) v->Push(res);
    return SQ_OK;
}

const SQChar *sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    SQUnsignedInteger cstksize = (SQUnsignedInteger)v->_callsstacksize;
    // Level 0 is the innermost frame. A level at or above the depth wraps lvl around, so it fails
    // the check below; for example, depth 3 and level 3 give the maximum value.
    SQUnsignedInteger lvl = (cstksize - level) - 1;
    SQInteger stackbase = v->_stackbase;
    if (lvl < cstksize) {
        for (SQUnsignedInteger i = 0; i < level; i++) {
            SQCallInfo &ci = v->_callsstack[(size_t)((cstksize - i) - 1)];
            // Each frame stores its base as a distance from its caller's, so the base of the
            // requested frame is found by subtracting those distances back level frames.
            stackbase -= ci._prevstkbase;
        }
        SQCallInfo &ci = v->_callsstack[(size_t)lvl];
        if (sqtype(ci._closure) != OT_CLOSURE) return nullptr;
        SQClosure *c = _closure(ci._closure);
        SQFunctionProto *func = c->_function;
        // Free variables are numbered before locals; idx beyond them is shifted down to index the
        // locals.
        if (func->_outervalues.size() > idx) {
            v->Push(*_outer(c->_outervalues[(size_t)idx])->_valptr);
            return _stringval(func->_outervalues[(size_t)idx].name);
        }
        idx -= func->_outervalues.size();
        // _ip points past the instruction being run, hence the - 1.
        SQInteger nop = (SQInteger)(ci._ip - func->_instructions.data()) - 1;
        return func->GetLocal(v, (SQUnsignedInteger)stackbase, idx, (SQUnsignedInteger)nop);
    }
    return nullptr;
}

SQRESULT sq_getcallee(HSQUIRRELVM v)
{
    if (v->_callsstacksize > 1) {
        // The top frame is the native function calling this API, so its caller is at size - 2.
        v->Push(v->_callsstack[(size_t)v->_callsstacksize - 2]._closure);
        return SQ_OK;
    }
    return sq_throwerror(v, "no closure in the calls stack");
}

const SQChar *sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr &self = stack_get(v, idx);
    if (sqtype(self) == OT_CLOSURE) {
        SQClosure *c = _closure(self);
        if (nval < c->_outervalues.size()) {
            v->Push(*_outer(c->_outervalues[nval])->_valptr);
            return _stringval(c->_function->_outervalues[nval].name);
        }
    } else if (sqtype(self) == OT_NATIVECLOSURE) {
        SQNativeClosure *c = _nativeclosure(self);
        if (nval < c->_outervalues.size()) {
            v->Push(c->_outervalues[nval]);
            return "@NATIVE";
        }
    }
    return nullptr;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar *err)
{
    // Only sets the last error; the caller must return the SQ_ERROR for the VM to see the failure.
    v->_lasterror = SQObjectPtr(SQString::Create(_ss(v), err));
    return SQ_ERROR;
}

SQRESULT sq_throwobject(HSQUIRRELVM v)
{
    // Any value on top can be the error object; it is popped.
    v->_lasterror = v->GetUp(-1);
    v->Pop();
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v) { v->_lasterror.Null(); }
void sq_getlasterror(HSQUIRRELVM v) { v->Push(v->_lasterror); }

// ---------------------------------------------------------------------------------------------
// Raw objects

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po)
{
    *po = stack_get(v, idx);
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->Push(SQObjectPtr(obj)); }

void sq_addref(HSQUIRRELVM v, HSQOBJECT *po)
{
    (void)v;
    sq_objaddref(*po);
}

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT *po)
{
    (void)v;
    if (!ISREFCOUNTED(sqtype(*po))) return SQTrue;
    // A count of 1 or less means this release frees the object, and SQTrue reports that.
    bool last = po->_unVal.pRefCounted->_uiRef <= 1;
    sq_objrelease(*po);
    return last ? SQTrue : SQFalse;
}

SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT *po)
{
    (void)v;
    return ISREFCOUNTED(sqtype(*po)) ? po->_unVal.pRefCounted->_uiRef : 0;
}

void sq_resetobject(HSQOBJECT *po)
{
    po->_unVal.raw = 0;
    po->_type = OT_NULL;
}

const SQChar *sq_objtostring(const HSQOBJECT *o) { return sqtype(*o) == OT_STRING ? _stringval(*o) : nullptr; }
SQBool sq_objtobool(const HSQOBJECT *o) { return SQVM::IsFalse(*o) ? SQFalse : SQTrue; }
// Non-numeric objects read as 0, not as an error.
SQInteger sq_objtointeger(const HSQOBJECT *o) { return sq_isnumeric(*o) ? tointeger(*o) : 0; }
SQFloat sq_objtofloat(const HSQOBJECT *o) { return sq_isnumeric(*o) ? tofloat(*o) : 0; }
SQUserPointer sq_objtouserpointer(const HSQOBJECT *o) { return sq_isuserpointer(*o) ? _userpointer(*o) : nullptr; }

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return _ss(v)->CollectGarbage(v); }

// ---------------------------------------------------------------------------------------------
// Debug

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos *si)
{
    SQInteger cssize = v->_callsstacksize;
    // Level 0 is the innermost frame; a level at or past the depth returns SQ_ERROR without
    // setting an error.
    if (level < 0 || cssize <= level) return SQ_ERROR;
    memset(si, 0, sizeof(SQStackInfos));
    SQCallInfo &ci = v->_callsstack[(size_t)(cssize - level - 1)];
    switch (sqtype(ci._closure)) {
    case OT_CLOSURE: {
        SQFunctionProto *func = _closure(ci._closure)->_function;
        if (sqtype(func->_name) == OT_STRING) si->funcname = _stringval(func->_name);
        if (sqtype(func->_sourcename) == OT_STRING) si->source = _stringval(func->_sourcename);
        // The line is that of the instruction before _ip, the one being run.
        si->line = func->GetLine((SQInteger)(ci._ip - func->_instructions.data()) - 1);
        break;
    }
    case OT_NATIVECLOSURE:
        si->source = "NATIVE";
        si->funcname = "unknown";
        if (sqtype(_nativeclosure(ci._closure)->_name) == OT_STRING)
            si->funcname = _stringval(_nativeclosure(ci._closure)->_name);
        si->line = -1;
        break;
    default: break;
    }
    return SQ_OK;
}
