// The base library every VM has, and the default delegates of each type.
#include "squirrel/sqclass.h"
#include "squirrel/sqfunction.h"
#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Classifies the text before converting it: a '.' anywhere, or an 'e'/'E' when the base is 13 or
// lower, sends it to strtod, and anything else goes to strtoll in the given base. For example,
// with base 10, "1e3" becomes the float 1000.0, but with base 16 it is read as the integer 0x1e3,
// which is 483. The result is false only when the C routine consumed no characters, such as "abc"
// in base 10. Trailing junk after a valid prefix is accepted.
bool str2num(const SQChar *s, SQObjectPtr &res, SQInteger base = 10)
{
    char *end;
    bool iseintbase = base > 13;  // 'e' is a digit there, not an exponent
    bool isfloat = false;
    for (const SQChar *e = s; *e; e++) {
        if (*e == '.' || (!iseintbase && (*e == 'E' || *e == 'e'))) {
            isfloat = true;
            break;
        }
    }
    if (isfloat) {
        // The float path ignores base entirely, so "1.5" converts the same way whatever base
        // tointeger was given.
        SQFloat r = SQFloat(strtod(s, &end));
        if (s == end) return false;
        res = r;
        return true;
    }
    // base 0 takes the base from a C prefix (0x, 0); any other base out of 2..36 has no digits
    if (base != 0 && (base < 2 || base > 36)) {
        res = SQInteger(0);
        return true;
    }
    SQInteger r = SQInteger(strtoll(s, &end, (int)base));
    if (s == end) return false;
    res = r;
    return true;
}

SQObjectPtr MakeString(HSQUIRRELVM v, const SQChar *s, SQInteger len = -1)
{
    // A len of -1 is passed through to SQString::Create, which is used here to take the whole
    // NUL-terminated text.
    return SQObjectPtr(SQString::Create(_ss(v), s, len));
}

// ---------------------------------------------------------------------------------------------
// Global functions

SQInteger base_dummy(HSQUIRRELVM) { return 0; }

SQInteger base_collectgarbage(HSQUIRRELVM v)
{
    // The count returned by sq_collectgarbage becomes the script's return value, whereas
    // resurrectunreachable below discards it and returns null.
    sq_pushinteger(v, sq_collectgarbage(v));
    return 1;
}

SQInteger base_resurrectunreachable(HSQUIRRELVM v)
{
    sq_collectgarbage(v);
    return 0;
}

SQInteger base_getroottable(HSQUIRRELVM v)
{
    v->Push(v->_roottable);
    return 1;
}

SQInteger base_getconsttable(HSQUIRRELVM v)
{
    v->Push(_ss(v)->_consts);
    return 1;
}

SQInteger base_setroottable(HSQUIRRELVM v)
{
    // The old root table is saved before sq_setroottable replaces it, so the script receives the
    // previous table and can restore it later.
    SQObjectPtr o = v->_roottable;
    if (SQ_FAILED(sq_setroottable(v))) return SQ_ERROR;
    v->Push(o);
    return 1;
}

SQInteger base_setconsttable(HSQUIRRELVM v)
{
    SQObjectPtr o = _ss(v)->_consts;
    if (SQ_FAILED(sq_setconsttable(v))) return SQ_ERROR;
    v->Push(o);
    return 1;
}

SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
    sq_seterrorhandler(v);
    return 0;
}

SQInteger base_setdebughook(HSQUIRRELVM v)
{
    // Any value that is not a script or native closure, including null, clears the hook and turns
    // the flag off. Passing null therefore removes a previously set hook.
    SQObjectPtr o = stack_get(v, 2);
    if (sqtype(o) == OT_CLOSURE || sqtype(o) == OT_NATIVECLOSURE) {
        v->_debughook_closure = o;
        v->_debughook = true;
    } else {
        v->_debughook_closure.Null();
        v->_debughook = false;
    }
    return 0;
}

SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
    sq_enabledebuginfo(v, SQVM::IsFalse(stack_get(v, 2)) ? SQFalse : SQTrue);
    return 0;
}

// Builds a table {func, src, line, locals} for the frame at the given level of target and pushes
// it on v. When the level does not exist, it pushes nothing and returns 0, so the script gets
// null. Missing function or source names become "unknown".
SQInteger PushStackInfos(HSQUIRRELVM v, HSQUIRRELVM target, SQInteger level)
{
    SQStackInfos si;
    if (SQ_FAILED(sq_stackinfos(target, level, &si))) return 0;
    const SQChar *fn = si.funcname ? si.funcname : "unknown";
    const SQChar *src = si.source ? si.source : "unknown";
    sq_newtable(v);
    sq_pushstring(v, "func", -1);
    sq_pushstring(v, fn, -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "src", -1);
    sq_pushstring(v, src, -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "line", -1);
    sq_pushinteger(v, si.line);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "locals", -1);
    sq_newtable(v);
    const SQChar *name;
    SQInteger seq = 0;
    // sq_getlocal pushes each local's value onto target's stack, not v's. The value is copied off
    // target and popped there before being pushed on v, because target may be a different thread
    // from v. The loop ends at the first seq for which no name is returned.
    while ((name = sq_getlocal(target, (SQUnsignedInteger)level, (SQUnsignedInteger)seq))) {
        SQObjectPtr val = target->Top();
        target->Pop();
        sq_pushstring(v, name, -1);
        v->Push(val);
        sq_newslot(v, -3, SQFalse);
        seq++;
    }
    // This stores the locals table under the "locals" key that was pushed before the inner table
    // was created.
    sq_newslot(v, -3, SQFalse);
    return 1;
}

SQInteger base_getstackinfos(HSQUIRRELVM v)
{
    SQInteger level;
    // The level is read from the top slot, which is the script's only argument. The ".n" typemask
    // has already required it to be numeric.
    sq_getinteger(v, -1, &level);
    return PushStackInfos(v, v, level);
}

SQInteger base_assert(HSQUIRRELVM v)
{
    // Uses the VM's falsiness test, so null, false, 0 and 0.0 fail the assertion, while any other
    // value passes.
    if (SQVM::IsFalse(stack_get(v, 2))) return sq_throwerror(v, "assertion failed");
    return 0;
}

SQInteger base_print(HSQUIRRELVM v)
{
    const SQChar *str;
    // sq_tostring pushes the converted value, so the string read at -1 is the converted form of
    // argument 2. When no print callback is installed, the call still succeeds and prints nothing.
    if (SQ_SUCCEEDED(sq_tostring(v, 2)) && SQ_SUCCEEDED(sq_getstring(v, -1, &str))) {
        if (_ss(v)->_printfunc) _ss(v)->_printfunc(v, "%s", str);
        return 0;
    }
    return SQ_ERROR;
}

SQInteger base_error(HSQUIRRELVM v)
{
    const SQChar *str;
    if (SQ_SUCCEEDED(sq_tostring(v, 2)) && SQ_SUCCEEDED(sq_getstring(v, -1, &str))) {
        if (_ss(v)->_errorfunc) _ss(v)->_errorfunc(v, "%s", str);
        return 0;
    }
    return SQ_ERROR;
}

SQInteger base_compilestring(HSQUIRRELVM v)
{
    // Argument 2 is the source text and the optional argument 3 is the buffer name used in compile
    // errors. On success, the compiled closure left on top is the return value.
    SQInteger nargs = sq_gettop(v);
    const SQChar *src = nullptr;
    const SQChar *name = "unnamedbuffer";
    sq_getstring(v, 2, &src);
    SQInteger size = sq_getsize(v, 2);
    if (nargs > 2) sq_getstring(v, 3, &name);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, src, size, name, SQFalse))) return 1;
    return SQ_ERROR;
}

SQInteger base_newthread(HSQUIRRELVM v)
{
    SQObjectPtr func = stack_get(v, 2);
    if (sqtype(func) != OT_CLOSURE) return sq_throwerror(v, "cannot create a thread from a native function");
    // The new thread's stack is twice the function's declared stack size plus 2, with a floor of
    // 64. A stacksize of 20 gives 42, which is raised to 64, while 40 gives 82.
    SQInteger stksize = (_closure(func)->_function->_stacksize << 1) + 2;
    HSQUIRRELVM newv = sq_newthread(v, stksize < 64 ? 64 : stksize);
    // The closure is pushed as the first slot of the new thread's stack. thread.call later invokes
    // it from there, and WakeThread trims the stack back to that one slot.
    newv->Push(func);
    return 1;
}

SQInteger base_suspend(HSQUIRRELVM v)
{
    // With no argument, null is pushed so that the suspend always yields a value.
    if (sq_gettop(v) < 2) sq_pushnull(v);
    return sq_suspendvm(v);
}

SQInteger base_array(HSQUIRRELVM v)
{
    SQObjectPtr size = stack_get(v, 2);
    // The ".n" typemask admits floats, which are truncated here. An optional third argument is the
    // fill value; otherwise the new slots are null.
    SQInteger n = tointeger(size);
    if (n < 0) return sq_throwerror(v, "negative size");
    SQArray *a = SQArray::Create(_ss(v), 0);
    SQObjectPtr hold(a);
    if (sq_gettop(v) > 2)
        a->Resize(n, stack_get(v, 3));
    else
        a->Resize(n);
    v->Push(hold);
    return 1;
}

SQInteger base_type(HSQUIRRELVM v)
{
    v->Push(MakeString(v, sq_typename(stack_get(v, 2))));
    return 1;
}

SQInteger base_callee(HSQUIRRELVM v)
{
    // Skips the top call-stack entry and pushes the closure of the one beneath it. With fewer than
    // two entries there is nothing to return, so an error is raised.
    if (v->_callsstacksize > 1) {
        v->Push(v->_callsstack[(size_t)v->_callsstacksize - 2]._closure);
        return 1;
    }
    return sq_throwerror(v, "no closure in the calls stack");
}

// Each entry gives the script name, the native function, the parameter count check (counting the
// implicit this; a negative value means "at least", 0 means unchecked) and an optional typemask.
// The all-null entry ends the list for sq_base_register.
const SQRegFunction base_funcs[] = {
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    {"setdebughook", base_setdebughook, 2, nullptr},
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    {"getroottable", base_getroottable, 1, nullptr},
    {"setroottable", base_setroottable, 2, nullptr},
    {"getconsttable", base_getconsttable, 1, nullptr},
    {"setconsttable", base_setconsttable, 2, nullptr},
    {"assert", base_assert, 2, nullptr},
    {"print", base_print, 2, nullptr},
    {"error", base_error, 2, nullptr},
    {"compilestring", base_compilestring, -2, ".ss"},
    {"newthread", base_newthread, 2, ".c"},
    {"suspend", base_suspend, -1, nullptr},
    {"array", base_array, -2, ".n"},
    {"type", base_type, 2, nullptr},
    {"callee", base_callee, 0, nullptr},
    {"dummy", base_dummy, 0, nullptr},
    {"collectgarbage", base_collectgarbage, 0, nullptr},
    {"resurrectunreachable", base_resurrectunreachable, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// Shared delegate functions

SQInteger default_delegate_len(HSQUIRRELVM v)
{
    // Slot 1 is the object the delegate was called on. sq_getsize supplies its length for
    // whichever container type owns this delegate.
    v->Push(SQObjectPtr(sq_getsize(v, 1)));
    return 1;
}

SQInteger default_delegate_tofloat(HSQUIRRELVM v)
{
    // Strings are parsed with str2num in base 10 and then widened, so "12" and "12.0" both give
    // 12.0. Booleans map to 1.0 or 0.0, and types not listed give null rather than an error.
    SQObjectPtr o = stack_get(v, 1);
    switch (sqtype(o)) {
    case OT_STRING: {
        SQObjectPtr res;
        if (str2num(_stringval(o), res)) {
            v->Push(SQObjectPtr(tofloat(res)));
            break;
        }
        return sq_throwerror(v, "cannot convert the string");
    }
    case OT_INTEGER:
    case OT_FLOAT: v->Push(SQObjectPtr(tofloat(o))); break;
    case OT_BOOL: v->Push(SQObjectPtr((SQFloat)(_integer(o) ? 1 : 0))); break;
    default: v->Push(SQObjectPtr()); break;
    }
    return 1;
}

SQInteger default_delegate_tointeger(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQInteger base = 10;
    // The optional base only affects strings. Numbers and booleans ignore it, and a string with a
    // '.' is parsed as a float and then truncated, so "7.9".tointeger(2) is 7.
    if (sq_gettop(v) > 1) sq_getinteger(v, 2, &base);
    switch (sqtype(o)) {
    case OT_STRING: {
        SQObjectPtr res;
        if (str2num(_stringval(o), res, base)) {
            v->Push(SQObjectPtr(tointeger(res)));
            break;
        }
        return sq_throwerror(v, "cannot convert the string");
    }
    case OT_INTEGER:
    case OT_FLOAT: v->Push(SQObjectPtr(tointeger(o))); break;
    case OT_BOOL: v->Push(SQObjectPtr((SQInteger)(_integer(o) ? 1 : 0))); break;
    default: v->Push(SQObjectPtr()); break;
    }
    return 1;
}

SQInteger default_delegate_tostring(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_tostring(v, 1))) return SQ_ERROR;
    return 1;
}

SQInteger obj_delegate_weakref(HSQUIRRELVM v)
{
    // The result of sq_weakref is left on the stack as the return value.
    sq_weakref(v, 1);
    return 1;
}

// returns null, not the emptied container
SQInteger obj_clear(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_clear(v, -1)) ? 0 : SQ_ERROR; }

SQInteger number_delegate_tochar(HSQUIRRELVM v)
{
    // The integer is narrowed to one SQChar, so only the low bits that fit in that type survive,
    // and a one-character string is built from it.
    SQChar c = (SQChar)tointeger(stack_get(v, 1));
    v->Push(MakeString(v, &c, 1));
    return 1;
}

// The key is at -1 and the container at -2. sq_rawget bypasses delegates and metamethods, and a
// missing key is reported as an error.
SQInteger container_rawget(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_rawget(v, -2)) ? 1 : SQ_ERROR; }
// returns null, not the container
SQInteger container_rawset(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_rawset(v, -3)) ? 0 : SQ_ERROR; }

SQInteger container_rawexists(HSQUIRRELVM v)
{
    // A failed raw lookup is turned into false instead of an error, so rawin never raises for a
    // missing key.
    if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
        sq_pushbool(v, SQTrue);
        return 1;
    }
    sq_pushbool(v, SQFalse);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// table

SQInteger table_rawdelete(HSQUIRRELVM v)
{
    // The SQTrue asks sq_rawdeleteslot to push the removed value, which becomes the return value.
    if (SQ_FAILED(sq_rawdeleteslot(v, 1, SQTrue))) return SQ_ERROR;
    return 1;
}

SQInteger table_setdelegate(HSQUIRRELVM v)
{
    // The delegate is at -1 and the table at -2. After sq_setdelegate, the value then on top is
    // duplicated as the return value.
    if (SQ_FAILED(sq_setdelegate(v, -2))) return SQ_ERROR;
    sq_push(v, -1);
    return 1;
}

SQInteger table_getdelegate(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getdelegate(v, -1)) ? 1 : SQ_ERROR; }

const SQRegFunction table_funcs[] = {
    {"len", default_delegate_len, 1, "t"},
    {"rawget", container_rawget, 2, "t"},
    {"rawset", container_rawset, 3, "t"},
    {"rawdelete", table_rawdelete, 2, "t"},
    {"rawin", container_rawexists, 2, "t"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
    {"setdelegate", table_setdelegate, 2, ".t|o"},
    {"getdelegate", table_getdelegate, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// array

SQInteger array_append(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_arrayappend(v, -2)) ? 0 : SQ_ERROR; }

SQInteger array_extend(HSQUIRRELVM v)
{
    // src is a local sqvector built from the argument's values, so appending to dst does not
    // change what is being iterated. a.extend(a) therefore doubles a once rather than looping.
    SQArray *dst = _array(stack_get(v, 1));
    sqvector<SQObjectPtr> src = _array(stack_get(v, 2))->_values;
    for (const SQObjectPtr &o : src) dst->Append(o);
    return 0;
}

SQInteger array_pop(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_arraypop(v, 1, SQTrue)) ? 1 : SQ_ERROR; }

SQInteger array_top(HSQUIRRELVM v)
{
    SQArray *a = _array(stack_get(v, 1));
    // An empty array is an error here, unlike pop, whose failure comes from sq_arraypop.
    if (a->Size() > 0) {
        v->Push(SQObjectPtr(a->_values.back()));
        return 1;
    }
    return sq_throwerror(v, "top() on a empty array");
}

SQInteger array_insert(HSQUIRRELVM v)
{
    SQArray *a = _array(stack_get(v, 1));
    SQInteger idx = tointeger(stack_get(v, 2));
    // The index may equal the size, which appends. For a 3-element array, insert(3, x) is
    // accepted, but insert(4, x) and any negative index raise.
    if (idx < 0 || idx > a->Size()) return sq_throwerror(v, "index out of range");
    a->Insert(idx, SQObjectPtr(stack_get(v, 3)));
    return 0;
}

SQInteger array_remove(HSQUIRRELVM v)
{
    SQArray *a = _array(stack_get(v, 1));
    SQInteger idx = tointeger(stack_get(v, 2));
    SQObjectPtr val;
    // Get both bounds-checks the index and fetches the value before Remove shifts later elements
    // down. The removed element is returned.
    if (a->Get(idx, val)) {
        a->Remove(idx);
        v->Push(val);
        return 1;
    }
    return sq_throwerror(v, "idx out of range");
}

SQInteger array_resize(HSQUIRRELVM v)
{
    SQArray *a = _array(stack_get(v, 1));
    SQObjectPtr nsize = stack_get(v, 2);
    if (!sq_isnumeric(nsize)) return sq_throwerror(v, "size must be a number");
    SQInteger n = tointeger(nsize);
    if (n < 0) return sq_throwerror(v, "negative size");
    // The fill value stays null unless a third argument is given. It is used only for slots added
    // when the array grows.
    SQObjectPtr fill;
    if (sq_gettop(v) > 2) fill = stack_get(v, 3);
    a->Resize(n, fill);
    return 0;
}

SQInteger array_reverse(HSQUIRRELVM v)
{
    sq_arrayreverse(v, 1);
    return 0;
}

// Compares two values with the script's compare function (func > 0) or the default order.
SQInteger SortCompare(HSQUIRRELVM v, const SQObjectPtr &a, const SQObjectPtr &b, SQInteger func)
{
    // A negative func means no script comparator, so the VM's own ordering is used. Otherwise,
    // func is a stack index of v.
    if (func < 0) return v->ObjCmp(a, b);
    SQInteger top = sq_gettop(v);
    // The comparator is called as func.call(roottable, a, b) with a return value requested. The
    // stack is restored to top afterwards so that repeated comparisons do not accumulate values.
    sq_push(v, func);
    sq_pushroottable(v);
    v->Push(a);
    v->Push(b);
    if (SQ_FAILED(sq_call(v, 3, SQTrue, SQFalse))) {
        if (!sq_isstring(v->_lasterror)) v->Raise_Error("compare func failed");
        // The C++ exception unwinds the whole heap sort at once. A non-string error is replaced
        // with a message first.
        throw SQException();
    }
    SQInteger ret;
    if (SQ_FAILED(sq_getinteger(v, -1, &ret)))
        v->Raise_Error("numeric value expected as return value of the compare function");
    sq_settop(v, top);
    return ret;
}

// Heap sort with the same sift order as the reference, so equal elements land alike.
// The compare function may change the array: every access is checked.
struct HeapSort {
    // The VM used both for comparisons and for raising errors.
    HSQUIRRELVM v;
    // The array being sorted in place. It is reread on every access because the comparator may
    // resize it.
    SQArray *arr;
    // The stack index of the script comparator, or -1 for the default order, passed straight to
    // SortCompare.
    SQInteger func;

    SQObjectPtr At(SQInteger i)
    {
        // Only the upper bound is checked, since indices produced by the sort are never negative.
        // An array that shrank under the comparator is reported instead of being read past its
        // end.
        if (i >= arr->Size()) v->Raise_Error("array modified during sort");
        return arr->_values[(size_t)i];
    }
    void Swap(SQInteger i, SQInteger j)
    {
        if (i >= arr->Size() || j >= arr->Size()) v->Raise_Error("array modified during sort");
        std::swap(arr->_values[(size_t)i], arr->_values[(size_t)j]);
    }
    void SiftDown(SQInteger root, SQInteger bottom)
    {
        SQInteger maxChild;
        SQInteger root2;
        // Children of root are at root*2 and root*2+1, with bottom as the last index still in the
        // heap. For root 0, the first child is 0 itself, so the comparison is between elements 0
        // and 1, and maxChild can equal root.
        while ((root2 = root * 2) <= bottom) {
            if (root2 == bottom) {
                maxChild = root2;
            } else {
                maxChild = SortCompare(v, At(root2), At(root2 + 1), func) > 0 ? root2 : root2 + 1;
            }
            if (SortCompare(v, At(root), At(maxChild), func) < 0) {
                // Reaching a swap with maxChild equal to root means the comparator ranked an
                // element below itself, which would not end the loop meaningfully, so it is
                // reported as an error.
                if (root == maxChild) v->Raise_Error("inconsistent compare function");
                Swap(root, maxChild);
                root = maxChild;
            } else {
                break;
            }
        }
    }
    void Run()
    {
        SQInteger size = arr->Size();
        // Builds a max-heap over indices 0..size-1 by sifting every index from size/2 down to 0.
        // For 5 elements, that means indices 2, 1 and 0.
        for (SQInteger i = size / 2; i >= 0; i--) SiftDown(i, size - 1);
        // Each pass moves the current maximum to position i and re-sifts the shrunken heap 0..i-1,
        // giving ascending order under the comparator.
        for (SQInteger i = size - 1; i >= 1; i--) {
            Swap(0, i);
            SiftDown(0, i - 1);
        }
    }
};

SQInteger array_sort(HSQUIRRELVM v)
{
    SQInteger func = -1;
    SQObjectPtr o = stack_get(v, 1);
    // A second argument is the comparator, which stays at stack index 2 throughout the sort.
    // Arrays of 0 or 1 elements are left untouched.
    if (sq_gettop(v) == 2) func = 2;
    if (_array(o)->Size() > 1) {
        HeapSort hs{v, _array(o), func};
        hs.Run();
    }
    return 0;
}

bool SliceParams(HSQUIRRELVM v, SQInteger &sidx, SQInteger &eidx, SQObjectPtr &o)
{
    SQInteger top = sq_gettop(v);
    // Defaults are start 0 and end equal to the object's size. A null or non-numeric start stays
    // 0. An end that is present but not numeric becomes 0, so slice(0, null) is empty rather than
    // full. Negative values are resolved by the callers.
    sidx = 0;
    eidx = 0;
    o = stack_get(v, 1);
    if (top > 1) {
        SQObjectPtr &start = stack_get(v, 2);
        if (sqtype(start) != OT_NULL && sq_isnumeric(start)) sidx = tointeger(start);
    }
    if (top > 2) {
        SQObjectPtr &end = stack_get(v, 3);
        if (sq_isnumeric(end)) eidx = tointeger(end);
    } else {
        eidx = sq_getsize(v, 1);
    }
    return true;
}

SQInteger array_slice(HSQUIRRELVM v)
{
    SQInteger sidx, eidx;
    SQObjectPtr o;
    SliceParams(v, sidx, eidx, o);
    SQInteger alen = _array(o)->Size();
    // Negative indices count from the end. For [a,b,c,d].slice(1,-1), eidx becomes 4-1=3 and the
    // result is [b,c]. After adjustment, the range must satisfy 0 <= sidx <= eidx <= length.
    if (sidx < 0) sidx = alen + sidx;
    if (eidx < 0) eidx = alen + eidx;
    if (eidx < sidx) return sq_throwerror(v, "wrong indexes");
    if (eidx > alen || sidx < 0) return sq_throwerror(v, "slice out of range");
    SQArray *arr = SQArray::Create(_ss(v), eidx - sidx);
    SQObjectPtr hold(arr);
    for (SQInteger i = sidx; i < eidx; i++) arr->_values[(size_t)(i - sidx)] = _array(o)->_values[(size_t)i];
    v->Push(hold);
    return 1;
}

// Calls the function at stack index 2 with this = src and the given arguments; result on top.
bool CallWith(HSQUIRRELVM v, const SQObjectPtr &self, std::initializer_list<SQObjectPtr> args)
{
    // Pushes self as this, then the arguments, and calls whatever lies just beneath them. Callers
    // keep the stack at two slots between calls, so that value is the callback at index 2. A
    // failed call returns false with the error already set in v.
    v->Push(self);
    for (const SQObjectPtr &a : args) v->Push(a);
    return SQ_SUCCEEDED(sq_call(v, (SQInteger)args.size() + 1, SQTrue, SQFalse));
}

SQInteger MapArray(HSQUIRRELVM v, SQArray *dest, const SQObjectPtr &src)
{
    // The size is taken before any callback runs. If the array shrinks, Get fails and the loop
    // stops early; if it grows, the extra elements are not visited.
    SQInteger size = _array(src)->Size();
    for (SQInteger n = 0; n < size; n++) {
        SQObjectPtr temp;
        if (!_array(src)->Get(n, temp)) break;
        if (!CallWith(v, src, {temp})) return SQ_ERROR;
        // Each callback result is stored at the same index of dest and then popped, which keeps
        // the callback at stack index 2 for the next call.
        dest->Set(n, v->Top());
        v->Pop();
    }
    return 0;
}

SQInteger array_map(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    // The result array is pre-sized to the source length. If the loop stops early, the remaining
    // slots keep their initial values.
    SQObjectPtr ret(SQArray::Create(_ss(v), _array(o)->Size()));
    if (SQ_FAILED(MapArray(v, _array(ret), o))) return SQ_ERROR;
    v->Push(ret);
    return 1;
}

SQInteger array_apply(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    // Source and destination are the same array, so each element is replaced by the callback's
    // result in place, and null is returned.
    if (SQ_FAILED(MapArray(v, _array(o), o))) return SQ_ERROR;
    return 0;
}

SQInteger array_reduce(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQArray *a = _array(o);
    // An empty array returns null without calling the callback, and a one-element array returns
    // that element unchanged. For [1,2,3] with a summing callback, res goes 1, then 3, then 6.
    if (a->Size() == 0) return 0;
    SQObjectPtr res;
    a->Get(0, res);
    // the elements the array had at the call: the callback may append to it
    SQInteger size = a->Size();
    for (SQInteger n = 1; n < size; n++) {
        SQObjectPtr other;
        if (!a->Get(n, other)) break;
        if (!CallWith(v, o, {res, other})) return SQ_ERROR;
        res = v->Top();
        v->Pop();
    }
    v->Push(res);
    return 1;
}

SQInteger array_filter(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQArray *a = _array(o);
    SQObjectPtr ret(SQArray::Create(_ss(v), 0));
    SQInteger size = a->Size();  // as for reduce
    for (SQInteger n = 0; n < size; n++) {
        SQObjectPtr val;
        if (!a->Get(n, val)) break;
        // The callback receives the index first and the element second. Elements whose result is
        // truthy are appended to the new array in their original order.
        if (!CallWith(v, o, {SQObjectPtr(n), val})) return SQ_ERROR;
        if (!SQVM::IsFalse(v->Top())) _array(ret)->Append(val);
        v->Pop();
    }
    v->Push(ret);
    return 1;
}

SQInteger array_find(HSQUIRRELVM v)
{
    SQArray *a = _array(stack_get(v, 1));
    SQObjectPtr val = stack_get(v, 2);
    // The size is reread on every pass and equality uses the VM's IsEqual. The first matching
    // index is returned, or null when nothing matches.
    for (SQInteger n = 0; n < a->Size(); n++) {
        if (SQVM::IsEqual(a->_values[(size_t)n], val)) {
            v->Push(SQObjectPtr(n));
            return 1;
        }
    }
    return 0;
}

const SQRegFunction array_funcs[] = {
    {"len", default_delegate_len, 1, "a"},
    {"append", array_append, 2, "a"},
    {"extend", array_extend, 2, "aa"},
    {"push", array_append, 2, "a"},
    {"pop", array_pop, 1, "a"},
    {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},
    {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},
    {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},
    {"slice", array_slice, -1, "ann"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
    {"map", array_map, 2, "ac"},
    {"apply", array_apply, 2, "ac"},
    {"reduce", array_reduce, 2, "ac"},
    {"filter", array_filter, 2, "ac"},
    {"find", array_find, 2, "a."},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// string

SQInteger string_slice(HSQUIRRELVM v)
{
    // Uses the same index rules as array slice, applied to the string's length. For
    // "hello".slice(-3), sidx becomes 2 and eidx 5, giving "llo".
    SQInteger sidx, eidx;
    SQObjectPtr o;
    SliceParams(v, sidx, eidx, o);
    SQInteger slen = _string(o)->_len;
    if (sidx < 0) sidx = slen + sidx;
    if (eidx < 0) eidx = slen + eidx;
    if (eidx < sidx) return sq_throwerror(v, "wrong indexes");
    if (eidx > slen || sidx < 0) return sq_throwerror(v, "slice out of range");
    v->Push(MakeString(v, &_stringval(o)[sidx], eidx - sidx));
    return 1;
}

SQInteger string_find(HSQUIRRELVM v)
{
    SQInteger top, start_idx = 0;
    const SQChar *str, *substr;
    // Both the haystack and the needle must be strings. The optional third argument is the
    // starting offset, and the returned position is measured from the start of the whole string,
    // not from that offset.
    if (((top = sq_gettop(v)) > 1) && SQ_SUCCEEDED(sq_getstring(v, 1, &str)) &&
        SQ_SUCCEEDED(sq_getstring(v, 2, &substr))) {
        if (top > 2) sq_getinteger(v, 3, &start_idx);
        // An offset that is negative or not below the length returns null without searching, as
        // does a missing substring.
        if ((sq_getsize(v, 1) > start_idx) && (start_idx >= 0)) {
            const SQChar *ret = strstr(&str[start_idx], substr);
            if (ret) {
                sq_pushinteger(v, (SQInteger)(ret - str));
                return 1;
            }
        }
        return 0;
    }
    return sq_throwerror(v, "invalid param");
}

SQInteger StringChangeCase(HSQUIRRELVM v, int (*func)(int))
{
    SQInteger sidx, eidx;
    SQObjectPtr str;
    SliceParams(v, sidx, eidx, str);
    SQInteger slen = _string(str)->_len;
    if (sidx < 0) sidx = slen + sidx;
    if (eidx < 0) eidx = slen + eidx;
    if (eidx < sidx) return sq_throwerror(v, "wrong indexes");
    if (eidx > slen || sidx < 0) return sq_throwerror(v, "slice out of range");
    // The whole string is copied, and only characters in [sidx, eidx) are converted.
    // "hello".toupper(1,3) gives "hELlo", and with no indices the whole string changes.
    std::string s(_stringval(str), (size_t)slen);
    // The cast to unsigned char keeps bytes above 127 within the range that the C tolower and
    // toupper functions accept.
    for (SQInteger i = sidx; i < eidx; i++) s[(size_t)i] = (char)func((unsigned char)s[(size_t)i]);
    v->Push(MakeString(v, s.data(), (SQInteger)s.size()));
    return 1;
}

SQInteger string_tolower(HSQUIRRELVM v) { return StringChangeCase(v, tolower); }
SQInteger string_toupper(HSQUIRRELVM v) { return StringChangeCase(v, toupper); }

const SQRegFunction string_funcs[] = {
    {"len", default_delegate_len, 1, "s"},
    {"tointeger", default_delegate_tointeger, -1, "sn"},
    {"tofloat", default_delegate_tofloat, 1, "s"},
    {"tostring", default_delegate_tostring, 1, "."},
    {"slice", string_slice, -1, " s n  n"},
    {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, -1, "s n n"},
    {"toupper", string_toupper, -1, "s n n"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction number_funcs[] = {
    {"tointeger", default_delegate_tointeger, 1, "n|b"},
    {"tofloat", default_delegate_tofloat, 1, "n|b"},
    {"tostring", default_delegate_tostring, 1, "."},
    {"tochar", number_delegate_tochar, 1, "n|b"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// closure

SQInteger closure_pcall(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, SQFalse)) ? 1 : SQ_ERROR; }
// The closure is at slot 1 and everything above it (this, then the arguments) is passed as
// parameters. call raises the callee's error, while pcall passes SQFalse so the error is not
// raised.
SQInteger closure_call(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, SQTrue)) ? 1 : SQ_ERROR; }

SQInteger ClosureACall(HSQUIRRELVM v, SQBool raiseerror)
{
    // The array's elements become the entire parameter list, so the first element acts as this.
    // The closure from slot 1 is pushed first so that sq_call finds it beneath those parameters.
    sqvector<SQObjectPtr> params = _array(stack_get(v, 2))->_values;
    v->Push(SQObjectPtr(stack_get(v, 1)));
    for (const SQObjectPtr &p : params) v->Push(p);
    return SQ_SUCCEEDED(sq_call(v, (SQInteger)params.size(), SQTrue, raiseerror)) ? 1 : SQ_ERROR;
}

SQInteger closure_acall(HSQUIRRELVM v) { return ClosureACall(v, SQTrue); }
SQInteger closure_pacall(HSQUIRRELVM v) { return ClosureACall(v, SQFalse); }

SQInteger closure_bindenv(HSQUIRRELVM v)
{
    // The typemask restricts the environment to an instance, class or table. sq_bindenv leaves the
    // new bound closure on top as the result.
    if (SQ_FAILED(sq_bindenv(v, 1))) return SQ_ERROR;
    return 1;
}

SQInteger closure_getinfos(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQObjectPtr resobj(SQTable::Create(_ss(v), 4));
    SQTable *res = _table(resobj);
    if (sqtype(o) == OT_CLOSURE) {
        SQFunctionProto *f = _closure(o)->_function;
        // A variadic function gets one extra trailing slot, filled with "..." after the named
        // parameters are copied in. A function (a, b, ...) thus yields ["a","b","..."].
        SQInteger nparams = (SQInteger)f->_parameters.size() + (f->_varparams ? 1 : 0);
        SQObjectPtr params(SQArray::Create(_ss(v), nparams));
        SQObjectPtr defparams(SQArray::Create(_ss(v), (SQInteger)f->_defaultparams.size()));
        for (size_t n = 0; n < f->_parameters.size(); n++) _array(params)->Set((SQInteger)n, f->_parameters[n]);
        for (size_t j = 0; j < f->_defaultparams.size(); j++)
            _array(defparams)->Set((SQInteger)j, _closure(o)->_defaultparams[j]);
        if (f->_varparams) _array(params)->Set(nparams - 1, MakeString(v, "..."));
        res->NewSlot(MakeString(v, "native"), SQObjectPtr(false));
        res->NewSlot(MakeString(v, "name"), f->_name);
        res->NewSlot(MakeString(v, "src"), f->_sourcename);
        res->NewSlot(MakeString(v, "parameters"), params);
        res->NewSlot(MakeString(v, "varargs"), SQObjectPtr((SQInteger)(f->_varparams ? 1 : 0)));
        res->NewSlot(MakeString(v, "defparams"), defparams);
    } else {
        // Any value that is not a script closure is treated as a native closure. Its typecheck
        // entry stays null when no typemask was compiled for it.
        SQNativeClosure *nc = _nativeclosure(o);
        res->NewSlot(MakeString(v, "native"), SQObjectPtr(true));
        res->NewSlot(MakeString(v, "name"), nc->_name);
        res->NewSlot(MakeString(v, "paramscheck"), SQObjectPtr(nc->_nparamscheck));
        SQObjectPtr typecheck;
        if (!nc->_typecheck.empty()) {
            typecheck = SQObjectPtr(SQArray::Create(_ss(v), (SQInteger)nc->_typecheck.size()));
            for (size_t n = 0; n < nc->_typecheck.size(); n++)
                _array(typecheck)->Set((SQInteger)n, SQObjectPtr(nc->_typecheck[n]));
        }
        res->NewSlot(MakeString(v, "typecheck"), typecheck);
    }
    v->Push(resobj);
    return 1;
}

SQInteger closure_getroot(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    // Falls back to the VM's own root table when the closure has no root of its own or the weakly
    // held root has become null.
    SQWeakRef *r = sqtype(o) == OT_CLOSURE ? _closure(o)->_root : nullptr;
    if (r && sqtype(r->_obj) != OT_NULL)
        v->Push(SQObjectPtr(r->_obj));
    else
        v->Push(v->_roottable);
    return 1;
}

SQInteger closure_setroot(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQObjectPtr t = stack_get(v, 2);
    if (sqtype(o) != OT_CLOSURE) return sq_throwerror(v, "invalid closure");
    // The table is stored through a weak reference, which getroot treats as unset once the
    // referenced object becomes null.
    _closure(o)->SetRoot(_table(t)->GetWeakRef(OT_TABLE));
    return 0;
}

const SQRegFunction closure_funcs[] = {
    {"call", closure_call, -1, "c"},
    {"pcall", closure_pcall, -1, "c"},
    {"acall", closure_acall, 2, "ca"},
    {"pacall", closure_pacall, 2, "ca"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"bindenv", closure_bindenv, 2, "c x|y|t"},
    {"getinfos", closure_getinfos, 1, "c"},
    {"getroot", closure_getroot, 1, "c"},
    {"setroot", closure_setroot, 2, "ct"},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// generator, thread, class, instance, weakref

SQInteger generator_getstatus(HSQUIRRELVM v)
{
    // Any state other than suspended or running is reported as "dead".
    SQGenerator *g = _generator(stack_get(v, 1));
    const SQChar *s = g->_state == SQGenerator::eSuspended ? "suspended"
                      : g->_state == SQGenerator::eRunning ? "running"
                                                             : "dead";
    v->Push(MakeString(v, s));
    return 1;
}

const SQRegFunction generator_funcs[] = {
    {"getstatus", generator_getstatus, 1, "g"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

SQInteger thread_call(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQVM *thread = _thread(o);
    // Only an idle thread can start a call. It is called with its root table as this plus v's
    // arguments, and the closure pushed by newthread sits beneath them. A success moves the
    // thread's return value into v.
    if (sq_getvmstate(thread) != SQ_VMSTATE_IDLE) return sq_throwerror(v, "wrong parameter");
    SQInteger nparams = sq_gettop(v);
    thread->Push(thread->_roottable);
    for (SQInteger i = 2; i < nparams + 1; i++) sq_move(thread, v, i);
    if (SQ_SUCCEEDED(sq_call(thread, nparams, SQTrue, SQTrue))) {
        sq_move(v, thread, -1);
        sq_pop(thread, 1);
        return 1;
    }
    // The failure comes from the other thread's VM, so its error is copied into v for the caller
    // to see.
    v->_lasterror = thread->_lasterror;
    return SQ_ERROR;
}

// Raises in v the error of waking a thread that is not suspended; SQ_OK when it is.
SQRESULT CheckWakeable(HSQUIRRELVM v, SQVM *thread)
{
    // A suspended thread is the only state accepted. Idle and running threads each get their own
    // message, and any other state is treated as running.
    switch (sq_getvmstate(thread)) {
    case SQ_VMSTATE_SUSPENDED: return SQ_OK;
    case SQ_VMSTATE_IDLE: return sq_throwerror(v, "cannot wakeup a idle thread");
    default: return sq_throwerror(v, "cannot wakeup a running thread");
    }
}

// Wakes the suspended thread and hands v what the thread then returns or suspends with. An error the
// thread does not catch is raised in v when propagate is set; otherwise the wakeup returns null. A
// wakeup refused before the thread ran leaves it suspended and is always raised.
SQInteger WakeThread(HSQUIRRELVM v, SQVM *thread, bool wakeupret, bool throwerror, bool propagate)
{
    // On success, the thread's top value (its final result or its next suspend value) moves into
    // v. Once the thread is idle again, its stack is cut back to slot 1, leaving just the closure
    // so the thread can be called anew.
    if (SQ_SUCCEEDED(sq_wakeupvm(thread, wakeupret, SQTrue, SQTrue, throwerror))) {
        sq_move(v, thread, -1);
        sq_pop(thread, 1);
        if (sq_getvmstate(thread) == SQ_VMSTATE_IDLE) sq_settop(thread, 1);
        return 1;
    }
    // A thread that is still suspended after a failed wakeup never resumed, so its stack is left
    // alone. Otherwise, it ran and ended in an error, and its stack is reset as it would be after
    // a normal finish.
    const bool refused = sq_getvmstate(thread) == SQ_VMSTATE_SUSPENDED;
    if (!refused) sq_settop(thread, 1);
    if (!propagate && !refused) return 0;
    v->_lasterror = thread->_lasterror;
    return SQ_ERROR;
}

SQInteger thread_wakeup(HSQUIRRELVM v)
{
    SQVM *thread = _thread(stack_get(v, 1));
    if (SQ_FAILED(CheckWakeable(v, thread))) return SQ_ERROR;
    // An argument, if given, is moved into the thread as the value its suspend() returns. Without
    // one, wakeupret is false and no value is moved.
    bool wakeupret = sq_gettop(v) > 1;
    if (wakeupret) sq_move(thread, v, 2);
    return WakeThread(v, thread, wakeupret, false, true);
}

// Wakes the thread by throwing the value at its suspend().
SQInteger thread_wakeupthrow(HSQUIRRELVM v)
{
    SQVM *thread = _thread(stack_get(v, 1));
    if (SQ_FAILED(CheckWakeable(v, thread))) return SQ_ERROR;
    // Propagation defaults to on, and only a falsy third argument turns it off, in which case an
    // uncaught error makes the wakeup return null.
    bool propagate = sq_gettop(v) < 3 || !SQVM::IsFalse(stack_get(v, 3));
    sq_move(thread, v, 2);
    sq_throwobject(thread);
    return WakeThread(v, thread, false, true, propagate);
}

SQInteger thread_getstatus(HSQUIRRELVM v)
{
    SQVM *thread = _thread(stack_get(v, 1));
    // Any state other than idle or running is reported as suspended.
    switch (sq_getvmstate(thread)) {
    case SQ_VMSTATE_IDLE: sq_pushstring(v, "idle", -1); break;
    case SQ_VMSTATE_RUNNING: sq_pushstring(v, "running", -1); break;
    default: sq_pushstring(v, "suspended", -1); break;
    }
    return 1;
}

SQInteger thread_getstackinfos(HSQUIRRELVM v)
{
    SQVM *thread = _thread(stack_get(v, 1));
    SQInteger level;
    // Same as the global getstackinfos, except that levels are counted in the given thread's call
    // stack while the table is still built in v.
    sq_getinteger(v, -1, &level);
    return PushStackInfos(v, thread, level);
}

const SQRegFunction thread_funcs[] = {
    {"call", thread_call, -1, "v"},
    {"wakeup", thread_wakeup, -1, "v"},
    {"wakeupthrow", thread_wakeupthrow, -2, "v.b"},
    {"getstatus", thread_getstatus, 1, "v"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"getstackinfos", thread_getstackinfos, 2, "vn"},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// With a single member-key argument, the class sits at -2. setattributes takes a key and a value,
// putting the class at -3.
SQInteger class_getattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getattributes(v, -2)) ? 1 : SQ_ERROR; }
SQInteger class_setattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_setattributes(v, -3)) ? 1 : SQ_ERROR; }
SQInteger class_instance(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_createinstance(v, -1)) ? 1 : SQ_ERROR; }
SQInteger class_getbase(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getbase(v, -1)) ? 1 : SQ_ERROR; }

SQInteger ClassNewMember(HSQUIRRELVM v, bool raw)
{
    // Arguments are class, key, value, the optional attributes and the optional static flag. A
    // static flag is read and popped, and missing attributes are filled with null, so the class
    // always sits at -4. For newmember(k, v), top is 3, one null is pushed, and the class is at
    // -4.
    SQInteger top = sq_gettop(v);
    SQBool bstatic = SQFalse;
    if (top == 5) {
        sq_tobool(v, -1, &bstatic);
        sq_pop(v, 1);
    }
    if (top < 4) sq_pushnull(v);
    SQRESULT r = raw ? sq_rawnewmember(v, -4, bstatic) : sq_newmember(v, -4, bstatic);
    return SQ_SUCCEEDED(r) ? 1 : SQ_ERROR;
}

SQInteger class_newmember(HSQUIRRELVM v) { return ClassNewMember(v, false); }
SQInteger class_rawnewmember(HSQUIRRELVM v) { return ClassNewMember(v, true); }

const SQRegFunction class_funcs[] = {
    {"getattributes", class_getattributes, 2, "y."},
    {"setattributes", class_setattributes, 3, "y.."},
    {"rawget", container_rawget, 2, "y"},
    {"rawset", container_rawset, 3, "y"},
    {"rawin", container_rawexists, 2, "y"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {"instance", class_instance, 1, "y"},
    {"getbase", class_getbase, 1, "y"},
    {"newmember", class_newmember, -3, "y"},
    {"rawnewmember", class_rawnewmember, -3, "y"},
    {nullptr, nullptr, 0, nullptr},
};

SQInteger instance_getclass(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR; }

const SQRegFunction instance_funcs[] = {
    {"getclass", instance_getclass, 1, "x"},
    {"rawget", container_rawget, 2, "x"},
    {"rawset", container_rawset, 3, "x"},
    {"rawin", container_rawexists, 2, "x"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// Pushes the object the weak reference points to, which is null once that object is gone.
SQInteger weakref_ref(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR; }

const SQRegFunction weakref_funcs[] = {
    {"ref", weakref_ref, 1, "r"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

SQNativeClosure *MakeNative(SQSharedState *ss, const SQRegFunction &f)
{
    // The closure is created with no free variables. The parameter check is copied as given, and
    // the typemask string is compiled into the closure's type-check vector only when the entry has
    // one.
    SQNativeClosure *nc = SQNativeClosure::Create(ss, f.f, 0);
    nc->_nparamscheck = f.nparamscheck;
    nc->_name = SQObjectPtr(SQString::Create(ss, f.name));
    if (f.typemask) sq_compiletypemask(nc->_typecheck, f.typemask);
    return nc;
}

SQObjectPtr CreateDelegate(SQSharedState *ss, const SQRegFunction *funcs)
{
    SQObjectPtr t(SQTable::Create(ss, 0));
    // One slot is added per entry, keyed by its script name, stopping at the all-null entry that
    // ends each table.
    for (const SQRegFunction *f = funcs; f->name; f++)
        _table(t)->NewSlot(SQObjectPtr(SQString::Create(ss, f->name)), SQObjectPtr(MakeNative(ss, *f)));
    return t;
}

}  // namespace

void sq_base_register_delegates(SQSharedState *ss)
{
    // Each default delegate is stored on the shared state, so every VM that uses this state sees
    // the same method tables for each type.
    ss->_table_default_delegate = CreateDelegate(ss, table_funcs);
    ss->_array_default_delegate = CreateDelegate(ss, array_funcs);
    ss->_string_default_delegate = CreateDelegate(ss, string_funcs);
    ss->_number_default_delegate = CreateDelegate(ss, number_funcs);
    ss->_closure_default_delegate = CreateDelegate(ss, closure_funcs);
    ss->_generator_default_delegate = CreateDelegate(ss, generator_funcs);
    ss->_thread_default_delegate = CreateDelegate(ss, thread_funcs);
    ss->_class_default_delegate = CreateDelegate(ss, class_funcs);
    ss->_instance_default_delegate = CreateDelegate(ss, instance_funcs);
    ss->_weakref_default_delegate = CreateDelegate(ss, weakref_funcs);
}

void sq_base_register(HSQUIRRELVM v)
{
    // The base functions go into v's current root table, which is pushed here and popped again
    // after the version and size constants are added.
    sq_pushroottable(v);
    for (const SQRegFunction *f = base_funcs; f->name; f++) {
        sq_pushstring(v, f->name, -1);
        v->Push(SQObjectPtr(MakeNative(_ss(v), *f)));
        sq_newslot(v, -3, SQFalse);
    }
    sq_pushstring(v, "_versionnumber_", -1);
    sq_pushinteger(v, SQUIRREL_VERSION_NUMBER);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "_version_", -1);
    sq_pushstring(v, SQUIRREL_VERSION, -1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "_charsize_", -1);
    // These constants report the byte sizes of SQChar, SQInteger and SQFloat in this build, so
    // scripts can check the character and number widths they are running with.
    sq_pushinteger(v, sizeof(SQChar));
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "_intsize_", -1);
    sq_pushinteger(v, sizeof(SQInteger));
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "_floatsize_", -1);
    sq_pushinteger(v, sizeof(SQFloat));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}
