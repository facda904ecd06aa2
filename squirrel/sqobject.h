// Values, reference counting, strings, weak references, arrays and user data.
#ifndef ZURAZI_SQOBJECT_H
#define ZURAZI_SQOBJECT_H

#include "squirrel/squirrel.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

struct SQObjectPtr;

// Thrown by the one raise point (sq_raise*) once the VM's last error is set; caught by the
// protected-call points (Execute's trap handler, sq_call, sq_compile).
struct SQException {};

#define sqtype(o) ((o)._type)
#define _integer(o) ((o)._unVal.nInteger)
#define _float(o) ((o)._unVal.fFloat)
#define _rawval(o) ((o)._unVal.raw)
#define _string(o) ((o)._unVal.pString)
#define _table(o) ((o)._unVal.pTable)
#define _array(o) ((o)._unVal.pArray)
#define _closure(o) ((o)._unVal.pClosure)
#define _generator(o) ((o)._unVal.pGenerator)
#define _nativeclosure(o) ((o)._unVal.pNativeClosure)
#define _userdata(o) ((o)._unVal.pUserData)
#define _userpointer(o) ((o)._unVal.pUserPointer)
#define _thread(o) ((o)._unVal.pThread)
#define _funcproto(o) ((o)._unVal.pFunctionProto)
#define _class(o) ((o)._unVal.pClass)
#define _instance(o) ((o)._unVal.pInstance)
#define _weakref(o) ((o)._unVal.pWeakRef)
#define _outer(o) ((o)._unVal.pOuter)
#define _refcounted(o) ((o)._unVal.pRefCounted)
#define _stringval(o) (_string(o)->_val)
#define _bool(o) (_integer(o) != 0)

// Float to integer truncation that saturates instead of being undefined out of range.
inline SQInteger sq_float2int(SQFloat f)
{
    if (f != f) return 0;
    if (f >= 9223372036854775807.0f) return INT64_MAX;
    if (f <= -9223372036854775808.0f) return INT64_MIN;
    return (SQInteger)f;
}

#define tofloat(o) ((sqtype(o) == OT_INTEGER) ? (SQFloat)_integer(o) : _float(o))
#define tointeger(o) ((sqtype(o) == OT_FLOAT) ? sq_float2int(_float(o)) : _integer(o))

// Memory a script makes the engine allocate is charged to its shared state, against the cap
// there: the allocation throws std::bad_alloc when it would pass the cap (or malloc fails), and
// the interpreter turns that into the script error "out of memory".
void *sq_chargedmalloc(SQSharedState *ss, size_t bytes);
void sq_chargedfree(SQSharedState *ss, void *p, size_t bytes);

// The allocator of the engine's containers: their storage is charged like everything else.
template <class T>
struct SQAllocator {
    using value_type = T;
    SQSharedState *_ss;
    SQAllocator(SQSharedState *ss) : _ss(ss) {}  // implicit: members are built as `_values(ss)`
    template <class U>
    SQAllocator(const SQAllocator<U> &o) : _ss(o._ss) {}
    T *allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T *>(sq_chargedmalloc(_ss, n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) { sq_chargedfree(_ss, p, n * sizeof(T)); }
    template <class U>
    bool operator==(const SQAllocator<U> &o) const { return _ss == o._ss; }
    template <class U>
    bool operator!=(const SQAllocator<U> &o) const { return _ss != o._ss; }
};

template <class T>
using sqvector = std::vector<T, SQAllocator<T>>;

// Base of every reference-counted value. Strings and weak references die at once; everything
// that can take part in a cycle is an SQCollectable kept on the shared state's chain.
struct SQRefCounted {
    // Objects are charged too: they are made as `new (ss) T(ss, ...)`; a plain `new T` does not
    // compile. Strings carry their bytes and are allocated by the shared state itself.
    static void *operator new(size_t size, SQSharedState *ss);
    static void operator delete(void *p, SQSharedState *ss);  // a constructor threw
    static void operator delete(void *p);

    SQUnsignedInteger _uiRef = 0;
    SQWeakRef *_weakref = nullptr;
    SQSharedState *_ss;
    explicit SQRefCounted(SQSharedState *ss) { _ss = ss; }
    virtual ~SQRefCounted() = default;
    virtual void Release() = 0;
    SQWeakRef *GetWeakRef(SQObjectType type);
    SQRefCounted(const SQRefCounted &) = delete;
    SQRefCounted &operator=(const SQRefCounted &) = delete;
};

struct SQCollectable : SQRefCounted {
    SQCollectable *_next = nullptr;
    SQCollectable *_prev = nullptr;
    SQCollectable *_nextpending = nullptr;
    bool _marked = false;
    bool _linked = false;
    explicit SQCollectable(SQSharedState *ss);
    ~SQCollectable() override;
    void Release() override;
    // Drops every reference the object holds (used to break cycles).
    virtual void Finalize() = 0;
    // Reports every value the object holds to the collector.
    virtual void Mark(std::vector<SQCollectable *> &gray) = 0;
    virtual SQObjectType GetType() = 0;
};

#define SQ_INLINE inline __attribute__((always_inline))

// The last release frees the object; kept out of line so the counting stays small.
void sq_objfree(SQRefCounted *p);

SQ_INLINE void sq_objaddref(const SQObject &o)
{
    if (ISREFCOUNTED(o._type)) ++o._unVal.pRefCounted->_uiRef;
}
SQ_INLINE void sq_objrelease(const SQObject &o)
{
    if (ISREFCOUNTED(o._type) && --o._unVal.pRefCounted->_uiRef == 0) sq_objfree(o._unVal.pRefCounted);
}

struct SQObjectPtr : public SQObject {
    SQObjectPtr()
    {
        _type = OT_NULL;
        _unVal.raw = 0;
    }
    SQObjectPtr(const SQObjectPtr &o) : SQObject(o) { sq_objaddref(*this); }
    SQObjectPtr(SQObjectPtr &&o) noexcept : SQObject(o)
    {
        o._type = OT_NULL;
        o._unVal.raw = 0;
    }
    SQObjectPtr(const SQObject &o) : SQObject(o) { sq_objaddref(*this); }
    SQObjectPtr(SQObjectType t, SQRefCounted *p)
    {
        _type = t;
        _unVal.raw = 0;
        _unVal.pRefCounted = p;
        ++p->_uiRef;
    }
    SQObjectPtr(SQTable *p) : SQObjectPtr(OT_TABLE, (SQRefCounted *)p) {}
    SQObjectPtr(SQArray *p) : SQObjectPtr(OT_ARRAY, (SQRefCounted *)p) {}
    SQObjectPtr(SQString *p) : SQObjectPtr(OT_STRING, (SQRefCounted *)p) {}
    SQObjectPtr(SQClosure *p) : SQObjectPtr(OT_CLOSURE, (SQRefCounted *)p) {}
    SQObjectPtr(SQNativeClosure *p) : SQObjectPtr(OT_NATIVECLOSURE, (SQRefCounted *)p) {}
    SQObjectPtr(SQGenerator *p) : SQObjectPtr(OT_GENERATOR, (SQRefCounted *)p) {}
    SQObjectPtr(SQUserData *p) : SQObjectPtr(OT_USERDATA, (SQRefCounted *)p) {}
    SQObjectPtr(SQVM *p) : SQObjectPtr(OT_THREAD, (SQRefCounted *)p) {}
    SQObjectPtr(SQFunctionProto *p) : SQObjectPtr(OT_FUNCPROTO, (SQRefCounted *)p) {}
    SQObjectPtr(SQClass *p) : SQObjectPtr(OT_CLASS, (SQRefCounted *)p) {}
    SQObjectPtr(SQInstance *p) : SQObjectPtr(OT_INSTANCE, (SQRefCounted *)p) {}
    SQObjectPtr(SQWeakRef *p) : SQObjectPtr(OT_WEAKREF, (SQRefCounted *)p) {}
    SQObjectPtr(SQOuter *p) : SQObjectPtr(OT_OUTER, (SQRefCounted *)p) {}
    SQObjectPtr(SQInteger i)
    {
        _type = OT_INTEGER;
        _unVal.raw = 0;
        _unVal.nInteger = i;
    }
    SQObjectPtr(int i) : SQObjectPtr((SQInteger)i) {}
    SQObjectPtr(SQFloat f)
    {
        _type = OT_FLOAT;
        _unVal.raw = 0;
        _unVal.fFloat = f;
    }
    SQObjectPtr(bool b)
    {
        _type = OT_BOOL;
        _unVal.raw = 0;
        _unVal.nInteger = b ? 1 : 0;
    }
    SQObjectPtr(SQUserPointer p)
    {
        _type = OT_USERPOINTER;
        _unVal.raw = 0;
        _unVal.pUserPointer = p;
    }
    ~SQObjectPtr() { sq_objrelease(*this); }
    SQ_INLINE SQObjectPtr &operator=(const SQObjectPtr &o)
    {
        SQObject old = *this;
        _type = o._type;
        _unVal = o._unVal;
        sq_objaddref(*this);
        sq_objrelease(old);
        return *this;
    }
    SQ_INLINE SQObjectPtr &operator=(SQObjectPtr &&o) noexcept
    {
        if (this != &o) {
            SQObject old = *this;
            _type = o._type;
            _unVal = o._unVal;
            o._type = OT_NULL;
            o._unVal.raw = 0;
            sq_objrelease(old);
        }
        return *this;
    }
    SQObjectPtr &operator=(const SQObject &o) { return *this = SQObjectPtr(o); }
    SQ_INLINE SQObjectPtr &operator=(SQInteger i)
    {
        SQObject old = *this;
        _type = OT_INTEGER;
        _unVal.raw = 0;
        _unVal.nInteger = i;
        sq_objrelease(old);
        return *this;
    }
    SQ_INLINE SQObjectPtr &operator=(SQFloat f)
    {
        SQObject old = *this;
        _type = OT_FLOAT;
        _unVal.raw = 0;
        _unVal.fFloat = f;
        sq_objrelease(old);
        return *this;
    }
    SQ_INLINE void Null()
    {
        SQObject old = *this;
        _type = OT_NULL;
        _unVal.raw = 0;
        sq_objrelease(old);
    }
};

// Interned string: equal contents are one object, so equality and table keys compare pointers.
struct SQString : SQRefCounted {
    SQString *_nextstr = nullptr;
    SQInteger _len = 0;
    SQHash _hash = 0;
    SQChar _val[1];
    explicit SQString(SQSharedState *ss) : SQRefCounted(ss) {}
    static SQString *Create(SQSharedState *ss, const SQChar *s, SQInteger len = -1);
    void Release() override;
};

SQHash sq_hashstring(const SQChar *s, size_t l);

struct SQWeakRef : SQRefCounted {
    SQObject _obj;
    explicit SQWeakRef(SQSharedState *ss) : SQRefCounted(ss)
    {
        _obj._type = OT_NULL;
        _obj._unVal.raw = 0;
    }
    void Release() override;
};

// Containers hand out the referent of a weak reference they hold, not the reference.
inline void sq_getrealval(SQObjectPtr &dst, const SQObjectPtr &src)
{
    if (sqtype(src) == OT_WEAKREF)
        dst = SQObjectPtr(_weakref(src)->_obj);
    else
        dst = src;
}

struct SQArray : SQCollectable {
    sqvector<SQObjectPtr> _values;
    explicit SQArray(SQSharedState *ss) : SQCollectable(ss), _values(ss) {}
    ~SQArray() override;
    static SQArray *Create(SQSharedState *ss, SQInteger size);
    bool Get(SQInteger idx, SQObjectPtr &out) const
    {
        if ((SQUnsignedInteger)idx >= (SQUnsignedInteger)_values.size()) return false;
        sq_getrealval(out, _values[(size_t)idx]);
        return true;
    }
    bool Set(SQInteger idx, const SQObjectPtr &val)
    {
        if ((SQUnsignedInteger)idx >= (SQUnsignedInteger)_values.size()) return false;
        _values[(size_t)idx] = val;
        return true;
    }
    SQInteger Size() const { return (SQInteger)_values.size(); }
    void Append(const SQObjectPtr &o);
    void Resize(SQInteger size, const SQObjectPtr &fill = SQObjectPtr());
    void Insert(SQInteger idx, const SQObjectPtr &o);
    void Remove(SQInteger idx);
    void Pop();
    SQArray *Clone();
    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_ARRAY; }
};

struct SQUserData : SQCollectable {
    SQTable *_delegate = nullptr;
    SQUserPointer _typetag = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    SQInteger _size = 0;
    sqvector<unsigned char> _data;
    explicit SQUserData(SQSharedState *ss) : SQCollectable(ss), _data(ss) {}
    ~SQUserData() override;
    void SetDelegate(SQTable *t);
    void Finalize() override { SetDelegate(nullptr); }
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_USERDATA; }
};

const SQChar *sq_typename(SQObjectType t);
const SQChar *sq_typename(const SQObject &o);
const SQChar *IdType2Name(SQObjectType t);

// Pushes the collectable inside o (if any) for marking.
void sq_markobject(const SQObject &o, std::vector<SQCollectable *> &gray);

#endif
