/*
 * Implements charged allocation and the lifetimes of reference-counted values, weak references,
 * strings, arrays and user data. Objects made with `new (ss)` carry a hidden header with their
 * shared state and byte count, so the plain delete refunds exactly what was charged. Releasing a
 * string hands it to the shared state for removal, releasing a collectable queues it on the shared
 * state for destruction, and weak references are cleared when their referent goes. Arrays and user
 * data report held values to the collector through Mark and drop them in Finalize.
 */
#include "squirrel/sqobject.h"

#include "squirrel/sqstate.h"
#include "squirrel/sqtable.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Seeds the hash with the length and folds in every step-th byte; for lengths under 64 the step is
// 1, while a 100-byte string gets step (100>>5)|1 = 3 and folds 33 bytes.
SQHash sq_hashstring(const SQChar *s, size_t l)
{
    SQHash h = (SQHash)l;
    size_t step = (l >> 5) | 1;  // long strings: hash a sample of their bytes
    for (; l >= step; l -= step) h = h ^ ((h << 5) + (h >> 2) + (unsigned short)*(s++));
    return h;
}

void sq_objfree(SQRefCounted *p) { p->Release(); }

namespace {

// Put before each object: where it was charged and how much, for the plain delete.
struct alignas(std::max_align_t) ChargeHeader {
    SQSharedState *ss;
    size_t bytes;
};

}  // namespace

void *sq_chargedmalloc(SQSharedState *ss, size_t bytes)
{
    // The cap check comes before charging; the charge comes before malloc, and a failed malloc
    // refunds it without throwing. A zero-byte request still gets one real byte, but nothing is
    // charged.
    if (bytes > (size_t)SQ_MAX_MEMORY) throw std::bad_alloc();
    ss->Account((SQInteger)bytes);
    void *p = malloc(bytes ? bytes : 1);
    if (!p) {
        ss->AccountNoThrow(-(SQInteger)bytes);
        throw std::bad_alloc();
    }
    return p;
}

void sq_chargedfree(SQSharedState *ss, void *p, size_t bytes)
{
    // Callers must pass the same byte count that was charged, or the account drifts.
    if (!p) return;
    ss->AccountNoThrow(-(SQInteger)bytes);
    free(p);
}

void *SQRefCounted::operator new(size_t size, SQSharedState *ss)
{
    // The header's max_align_t alignment makes its size a multiple of that alignment, so h + 1 is
    // aligned for any object.
    size_t bytes = sizeof(ChargeHeader) + size;
    ChargeHeader *h = static_cast<ChargeHeader *>(sq_chargedmalloc(ss, bytes));
    h->ss = ss;
    h->bytes = bytes;
    return h + 1;
}

// Called when a constructor throws; the header written by operator new is already in place, so the
// plain delete can refund it.
void SQRefCounted::operator delete(void *p, SQSharedState *) { operator delete(p); }

void SQRefCounted::operator delete(void *p)
{
    if (!p) return;
    ChargeHeader *h = static_cast<ChargeHeader *>(p) - 1;
    sq_chargedfree(h->ss, h, h->bytes);
}

SQWeakRef *SQRefCounted::GetWeakRef(SQObjectType type)
{
    // Made once and shared by every caller; raw is zeroed first so union bytes past the pointer
    // are zero.
    if (!_weakref) {
        _weakref = new (_ss) SQWeakRef(_ss);
        _weakref->_obj._type = type;
        _weakref->_obj._unVal.raw = 0;
        _weakref->_obj._unVal.pRefCounted = this;
    }
    return _weakref;
}

void SQWeakRef::Release()
{
    // Clears the referent's link so a later GetWeakRef makes a fresh one; skipped when the
    // referent has already nulled this reference.
    if (ISREFCOUNTED(_obj._type)) _obj._unVal.pRefCounted->_weakref = nullptr;
    if (_weakref) {  // a weak reference to this weak reference
        _weakref->_obj._type = OT_NULL;
        _weakref->_obj._unVal.raw = 0;
    }
    delete this;
}

SQString *SQString::Create(SQSharedState *ss, const SQChar *s, SQInteger len)
{
    // A negative length means s is NUL-terminated.
    if (len < 0) len = (SQInteger)strlen(s);
    return ss->FindOrAddString(s, len);
}

void SQString::Release()
{
    if (_weakref) {
        _weakref->_obj._type = OT_NULL;
        _weakref->_obj._unVal.raw = 0;
        _weakref = nullptr;
    }
    _ss->RemoveString(this);
}

SQCollectable::SQCollectable(SQSharedState *ss) : SQRefCounted(ss) { ss->Link(this); }

SQCollectable::~SQCollectable()
{
    if (_linked) _ss->Unlink(this);
}

void SQCollectable::Release() { _ss->QueueDestroy(this); }

SQArray::~SQArray() = default;

SQArray *SQArray::Create(SQSharedState *ss, SQInteger size)
{
    SQArray *a = new (ss) SQArray(ss);
    // hold frees the array if Resize throws; raising the count before dropping hold stops it
    // reaching zero, so the array returns with a count of 0 for the caller to take.
    SQObjectPtr hold(a);
    a->Resize(size);
    ++a->_uiRef;
    hold.Null();
    --a->_uiRef;
    return a;
}

void SQArray::Append(const SQObjectPtr &o) { _values.push_back(o); }

void SQArray::Resize(SQInteger size, const SQObjectPtr &fill)
{
    // A negative size is clamped to an empty array.
    if (size < 0) size = 0;
    // past the cap in any case; not a length the vector must reject
    if ((SQUnsignedInteger)size > (SQUnsignedInteger)(SQ_MAX_MEMORY / (SQInteger)sizeof(SQObjectPtr))) throw std::bad_alloc();
    _values.resize((size_t)size, fill);
}

void SQArray::Insert(SQInteger idx, const SQObjectPtr &o) { _values.insert(_values.begin() + idx, o); }

void SQArray::Remove(SQInteger idx) { _values.erase(_values.begin() + idx); }

void SQArray::Pop() { _values.pop_back(); }

SQArray *SQArray::Clone()
{
    SQArray *a = Create(_ss, 0);
    SQObjectPtr hold(a);
    a->_values = _values;
    ++a->_uiRef;
    hold.Null();
    --a->_uiRef;
    return a;
}

void SQArray::Finalize() { _values.clear(); }

void SQArray::Mark(std::vector<SQCollectable *> &gray)
{
    for (const SQObjectPtr &o : _values) sq_markobject(o, gray);
}

SQUserData::~SQUserData()
{
    // The hook gets null when there is no data block.
    if (_hook) _hook(_data.empty() ? nullptr : _data.data(), _size);
    SetDelegate(nullptr);
}

void SQUserData::SetDelegate(SQTable *t)
{
    SQTable *old = _delegate;
    _delegate = t;
    // The new delegate is counted before the old one is released, so setting the same table again
    // cannot free it.
    if (t) ++t->_uiRef;
    if (old && --old->_uiRef == 0) old->Release();
}

void SQUserData::Mark(std::vector<SQCollectable *> &gray)
{
    if (_delegate) gray.push_back(_delegate);
}

void sq_markobject(const SQObject &o, std::vector<SQCollectable *> &gray)
{
    switch (sqtype(o)) {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_USERDATA:
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_GENERATOR:
    case OT_THREAD:
    case OT_CLASS:
    case OT_INSTANCE:
    // Only collectable types are pushed; strings, weak references and prototypes are skipped.
    case OT_OUTER: gray.push_back(static_cast<SQCollectable *>(_refcounted(o))); break;
    default: break;
    }
}

const SQChar *IdType2Name(SQObjectType t)
{
    switch (_RAW_TYPE(t)) {
    case _RT_NULL: return "null";
    case _RT_INTEGER: return "integer";
    case _RT_FLOAT: return "float";
    case _RT_BOOL: return "bool";
    case _RT_STRING: return "string";
    case _RT_TABLE: return "table";
    case _RT_ARRAY: return "array";
    case _RT_GENERATOR: return "generator";
    case _RT_CLOSURE:
    case _RT_NATIVECLOSURE: return "function";
    case _RT_USERDATA: return "userdata";
    case _RT_THREAD: return "thread";
    case _RT_FUNCPROTO: return "function";
    case _RT_CLASS: return "class";
    case _RT_INSTANCE: return "instance";
    case _RT_WEAKREF: return "weakref";
    case _RT_OUTER: return "outer";
    case _RT_USERPOINTER: return "userpointer";
    default: return nullptr;
    }
}

const SQChar *sq_typename(SQObjectType t)
{
    const SQChar *n = IdType2Name(t);
    // Types without a name are reported as "unknown".
    return n ? n : "unknown";
}

const SQChar *sq_typename(const SQObject &o) { return sq_typename(sqtype(o)); }
