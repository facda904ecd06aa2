/*
 * Keeps the state one VM shares with its threads: interned strings in a chained hash table, the
 * chain of collectable objects, the fixed roots and a byte count checked against a cap. Init must
 * run before GetMetaMethodIdxByName or any use of the roots, since it builds the messages,
 * registry, constants and metamethod map. Releases go through QueueDestroy, which drains a pending
 * list in a loop. CollectGarbage traces from the roots and live threads and frees what it cannot
 * reach. CloseAll tears everything down at shutdown, including objects still referenced from
 * outside.
 */
#include "squirrel/sqstate.h"

#include "squirrel/sqclass.h"
#include "squirrel/sqfunction.h"
#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

#include <cstdlib>
#include <new>

void sq_base_register_delegates(SQSharedState *ss);

namespace {

// The order must match SQMetaMethod: Init maps the i-th name to index i, and
// GetMetaMethodIdxByName hands that index back as the metamethod.
const SQChar *const meta_method_names[MT_LAST] = {
    "_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get", "_typeof",
    "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited",
};

}  // namespace

// 256 is a power of two. Every slot is the hash masked with size - 1, which reaches all buckets
// only for such sizes, and growth keeps that by doubling.
SQSharedState::SQSharedState() : _strbuckets(this), _scratchpad(this) { _strbuckets.assign(256, nullptr); }

// Strings are freed with an explicit destructor call and free, to match the malloc and placement
// new that made them. No accounting is undone here.
SQSharedState::~SQSharedState()
{
    for (SQString *&b : _strbuckets) {
        while (b) {
            SQString *s = b;
            b = s->_nextstr;
            s->~SQString();
            free(s);
        }
    }
}

void SQSharedState::Init(SQVM *rootvm)
{
    _root_vm = SQObjectPtr(rootvm);
    _oom_message = SQObjectPtr(SQString::Create(this, "out of memory"));
    _interrupted_message = SQObjectPtr(SQString::Create(this, "interrupted"));
    _empty_string = SQObjectPtr(SQString::Create(this, ""));
    _registry = SQObjectPtr(SQTable::Create(this, 0));
    _consts = SQObjectPtr(SQTable::Create(this, 0));
    // Each name maps to its integer index, e.g. "_get" to 7, MT_GET.
    _metamethodsmap = SQObjectPtr(SQTable::Create(this, MT_LAST));
    for (SQInteger i = 0; i < MT_LAST; i++) {
        _metamethodnames[i] = SQObjectPtr(SQString::Create(this, meta_method_names[i]));
        _table(_metamethodsmap)->NewSlot(_metamethodnames[i], SQObjectPtr(i));
    }
    _constructoridx = SQObjectPtr(SQString::Create(this, "constructor"));
    sq_base_register_delegates(this);
}

SQInteger SQSharedState::GetMetaMethodIdxByName(const SQObjectPtr &name)
{
    // -1 means not a metamethod, both for non-strings and for strings absent from the map.
    if (sqtype(name) != OT_STRING) return -1;
    SQObjectPtr ret;
    if (_table(_metamethodsmap)->Get(name, ret)) return _integer(ret);
    return -1;
}

SQChar *SQSharedState::GetScratchPad(SQInteger size)
{
    if (size < 0) size = 0;
    // Growth leaves headroom: a request for 100 on an empty pad resizes to 100 + 50 + 16 = 166.
    // Smaller requests reuse the buffer, so a returned pointer lasts only until a larger request.
    if ((size_t)size > _scratchpad.size()) _scratchpad.resize((size_t)size + ((size_t)size >> 1) + 16);
    // Even a request for 0 gets a real 16-byte buffer instead of the data of an empty vector.
    if (_scratchpad.empty()) _scratchpad.resize(16);
    return _scratchpad.data();
}

void SQSharedState::Account(SQInteger delta)
{
    // Comparing against limit - used cannot overflow the way used + delta could. Negative deltas
    // never throw. With a limit of 1000 and 990 used, 10 passes (reaching the cap exactly) and 11
    // throws.
    if (delta > 0 && delta > _memlimit - _memused) throw std::bad_alloc();
    _memused += delta;
}

// ---------------------------------------------------------------------------------------------
// Strings

void SQSharedState::ResizeStrings(size_t n)
{
    // n must be a power of two for the mask. Strings are relinked, not copied, each to the head of
    // its new bucket, so the order within a bucket reverses.
    sqvector<SQString *> nb(n, nullptr, this);
    for (SQString *b : _strbuckets) {
        while (b) {
            SQString *next = b->_nextstr;
            size_t h = (size_t)(b->_hash & (n - 1));
            b->_nextstr = nb[h];
            nb[h] = b;
            b = next;
        }
    }
    _strbuckets.swap(nb);
}

bool SQSharedState::GrowStrings()
{
    // Growth happens when the count reaches the bucket count. With 256 strings in 256 buckets,
    // adding the 257th first doubles to 512.
    if ((size_t)_strcount < _strbuckets.size()) return false;
    ResizeStrings(_strbuckets.size() * 2);
    return true;
}

SQString *SQSharedState::FindOrAddString(const SQChar *s, SQInteger len)
{
    SQHash h = sq_hashstring(s, (size_t)len);
    size_t slot = (size_t)(h & (_strbuckets.size() - 1));
    for (SQString *t = _strbuckets[slot]; t; t = t->_nextstr) {
        if (t->_len == len && memcmp(s, t->_val, (size_t)len) == 0) return t;
    }
    // The slot is recomputed because doubling changes the mask. The lookup ran first, so finding
    // an existing string never grows the table.
    if (GrowStrings()) slot = (size_t)(h & (_strbuckets.size() - 1));
    // The charge comes before malloc, so hitting the cap throws before any memory is taken. A
    // failed malloc gives the charge back and then throws.
    Account(len + (SQInteger)sizeof(SQString));
    void *mem = malloc(sizeof(SQString) + (size_t)len);
    if (!mem) {
        AccountNoThrow(-(len + (SQInteger)sizeof(SQString)));
        throw std::bad_alloc();
    }
    SQString *str = ::new (mem) SQString(this);
    memcpy(str->_val, s, (size_t)len);
    str->_val[len] = 0;
    str->_len = len;
    str->_hash = h;
    str->_nextstr = _strbuckets[slot];
    _strbuckets[slot] = str;
    _strcount++;
    return str;
}

SQString *SQSharedState::ConcatStrings(const SQChar *a, SQInteger la, const SQChar *b, SQInteger lb)
{
    SQInteger len = la + lb;
    // Growth is done up front even when the result turns out to exist already. The slot is taken
    // after growth, so it matches the current buckets.
    GrowStrings();
    Account(len + (SQInteger)sizeof(SQString));
    void *mem = malloc(sizeof(SQString) + (size_t)len);
    if (!mem) {
        AccountNoThrow(-(len + (SQInteger)sizeof(SQString)));
        throw std::bad_alloc();
    }
    SQString *str = ::new (mem) SQString(this);
    memcpy(str->_val, a, (size_t)la);
    memcpy(str->_val + la, b, (size_t)lb);
    str->_val[len] = 0;
    str->_len = len;
    str->_hash = sq_hashstring(str->_val, (size_t)len);
    size_t slot = (size_t)(str->_hash & (_strbuckets.size() - 1));
    // The new string is built before the lookup so its bytes are copied once. A duplicate costs a
    // malloc and free, and its charge is undone.
    for (SQString *t = _strbuckets[slot]; t; t = t->_nextstr) {
        if (t->_len == len && memcmp(str->_val, t->_val, (size_t)len) == 0) {
            AccountNoThrow(-(len + (SQInteger)sizeof(SQString)));
            str->~SQString();
            free(str);
            return t;
        }
    }
    str->_nextstr = _strbuckets[slot];
    _strbuckets[slot] = str;
    _strcount++;
    return str;
}

void SQSharedState::RemoveString(SQString *s)
{
    size_t slot = (size_t)(s->_hash & (_strbuckets.size() - 1));
    // pp points at the link that holds s, so removing the head and removing an inner string are
    // the same step.
    SQString **pp = &_strbuckets[slot];
    while (*pp && *pp != s) pp = &(*pp)->_nextstr;
    if (*pp) *pp = s->_nextstr;
    _strcount--;
    AccountNoThrow(-(s->_len + (SQInteger)sizeof(SQString)));
    s->~SQString();
    free(s);
}

// ---------------------------------------------------------------------------------------------
// Object chain

void SQSharedState::Link(SQCollectable *c)
{
    // Objects are pushed at the head of a doubly linked chain. _linked records membership for
    // Unlink.
    c->_prev = nullptr;
    c->_next = _chain;
    if (_chain) _chain->_prev = c;
    _chain = c;
    c->_linked = true;
}

void SQSharedState::Unlink(SQCollectable *c)
{
    // An object already unlinked is ignored, so a second Unlink changes nothing.
    if (!c->_linked) return;
    if (c->_prev)
        c->_prev->_next = c->_next;
    else
        _chain = c->_next;
    if (c->_next) c->_next->_prev = c->_prev;
    c->_next = c->_prev = nullptr;
    c->_linked = false;
}

void SQSharedState::QueueDestroy(SQCollectable *c)
{
    // The weak reference's target becomes null before destruction, so it never points at freed
    // memory.
    if (c->_weakref) {
        c->_weakref->_obj._type = OT_NULL;
        c->_weakref->_obj._unVal.raw = 0;
        c->_weakref = nullptr;
    }
    Unlink(c);
    c->_nextpending = _pending;
    _pending = c;
    // Deleting an object can release others and re-enter here. With _destroying set, those only
    // join _pending, and the outermost loop deletes them, so deep structures are freed without
    // deep C recursion.
    if (_destroying) return;
    _destroying = true;
    while (_pending) {
        SQCollectable *p = _pending;
        _pending = p->_nextpending;
        delete p;
    }
    _destroying = false;
}

namespace {

// Breaks the references among the given (unreachable) objects so refcounting frees them.
void FreeObjects(std::vector<SQCollectable *> &objs)
{
    // An extra reference is taken on each object first. Finalize, which drops their mutual
    // references, then cannot free one still in the list. The last loop removes the extra
    // references and releases those that reach zero.
    for (SQCollectable *c : objs) ++c->_uiRef;
    for (SQCollectable *c : objs) c->Finalize();
    for (SQCollectable *c : objs) {
        if (--c->_uiRef == 0) c->Release();
    }
}

}  // namespace

SQInteger SQSharedState::CollectGarbage(SQVM *vm)
{
    std::vector<SQCollectable *> gray;
    for (SQCollectable *c = _chain; c; c = c->_next) {
        c->_marked = false;
        // a thread that is running or suspended may be held only by the C stack
        if (c->GetType() == OT_THREAD && static_cast<SQVM *>(c)->_callsstacksize > 0) gray.push_back(c);
    }
    if (vm) gray.push_back(vm);
    const SQObjectPtr *roots[] = {
        &_root_vm, &_registry, &_consts, &_metamethodsmap,
        &_table_default_delegate, &_array_default_delegate, &_string_default_delegate,
        &_number_default_delegate, &_generator_default_delegate, &_closure_default_delegate,
        &_thread_default_delegate, &_class_default_delegate, &_instance_default_delegate,
        &_weakref_default_delegate,
    };
    // Tracing uses the gray vector as an explicit stack. An object pushed twice is skipped by the
    // _marked check.
    for (const SQObjectPtr *r : roots) sq_markobject(*r, gray);
    while (!gray.empty()) {
        SQCollectable *c = gray.back();
        gray.pop_back();
        if (c->_marked) continue;
        c->_marked = true;
        c->Mark(gray);
    }
    std::vector<SQCollectable *> dead;
    // Every chained object not reached is dead. The count is returned, e.g. 2 for two tables that
    // refer only to each other.
    for (SQCollectable *c = _chain; c; c = c->_next) {
        if (!c->_marked) dead.push_back(c);
    }
    FreeObjects(dead);
    return (SQInteger)dead.size();
}

void SQSharedState::CloseAll()
{
    _closing = true;
    SQObjectPtr *roots[] = {
        &_registry, &_consts, &_metamethodsmap, &_constructoridx,
        &_table_default_delegate, &_array_default_delegate, &_string_default_delegate,
        &_number_default_delegate, &_generator_default_delegate, &_closure_default_delegate,
        &_thread_default_delegate, &_class_default_delegate, &_instance_default_delegate,
        &_weakref_default_delegate, &_empty_string, &_oom_message, &_interrupted_message,
    };
    std::vector<SQCollectable *> all;
    // A snapshot is taken because releases unlink objects from the chain while it is being walked.
    for (SQCollectable *c = _chain; c; c = c->_next) all.push_back(c);
    // Pinning comes before the roots are nulled, so nulling frees nothing yet. All objects are
    // finalized, and only then released.
    for (SQCollectable *c : all) ++c->_uiRef;
    for (SQObjectPtr *r : roots) r->Null();
    for (SQObjectPtr &m : _metamethodnames) m.Null();
    for (SQObjectPtr &t : _typenames) t.Null();
    _root_vm.Null();
    for (SQCollectable *c : all) c->Finalize();
    for (SQCollectable *c : all) {
        if (--c->_uiRef == 0) c->Release();
    }
    // Whatever the host still holds references to dies with the VM.
    while (_chain) {
        SQCollectable *c = _chain;
        Unlink(c);
        delete c;
    }
}
