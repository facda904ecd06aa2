/*
 * Implements a hash table whose chained nodes all live in one power-of-two array. A key's main
 * position is its hash masked by the array size minus one, and colliding keys are linked through
 * `next` into free nodes that `_firstfree` finds by scanning downward. NewSlot inserts or
 * replaces, Remove empties a node and may shrink the table, and Rehash re-inserts every live pair
 * into a fresh array. Node memory is charged to the shared state before it is allocated and
 * refunded when it is freed. Delegates are held through `_uiRef` by SetDelegate.
 */
#include "squirrel/sqtable.h"

#include "squirrel/sqstate.h"

#include <new>

namespace {
const SQInteger min_power2 = 4;
}

SQTable::SQTable(SQSharedState *ss, SQInteger initialsize) : SQCollectable(ss)
{
    // The node count must be a power of two so that `size - 1` works as a hash mask. It is rounded
    // up from the request with a floor of 4: a request of 5 gives 8, and 16 gives 16.
    SQInteger pow2 = min_power2;
    while (initialsize > pow2) pow2 <<= 1;
    AllocNodes(pow2);
}

SQTable::~SQTable()
{
    SetDelegate(nullptr);
    FreeNodes(_nodes, _numofnodes);
}

SQTable *SQTable::Create(SQSharedState *ss, SQInteger initialsize)
{
    // A negative request, or one above 2^24, falls back to 0, which yields the minimum 4 nodes.
    if (initialsize < 0 || initialsize > (SQInteger(1) << 24)) initialsize = 0;
    return new (ss) SQTable(ss, initialsize);
}

void SQTable::AllocNodes(SQInteger size)
{
    // The size is charged before allocating. If `new` throws, the charge is refunded with the
    // non-throwing call and the table keeps its old nodes, because `_nodes` is assigned only after
    // success.
    _ss->Account(size * (SQInteger)sizeof(Node));
    Node *nodes;
    try {
        nodes = new Node[(size_t)size];
    } catch (...) {
        _ss->AccountNoThrow(-size * (SQInteger)sizeof(Node));
        throw;
    }
    _nodes = nodes;
    _numofnodes = size;
    // The free-node scan starts at the last node and only moves downward.
    _firstfree = &_nodes[size - 1];
}

void SQTable::FreeNodes(Node *nodes, SQInteger n)
{
    if (!nodes) return;
    _ss->AccountNoThrow(-n * (SQInteger)sizeof(Node));
    delete[] nodes;
}

void SQTable::Rehash(bool force)
{
    SQInteger oldsize = _numofnodes;
    Node *old = _nodes;
    SQInteger used = _usednodes;
    SQInteger newsize;
    // The table grows at three quarters full and shrinks at one quarter full, never below the
    // minimum. With 8 nodes, 6 used gives 16 nodes and 2 used gives 4. `force` rebuilds at the
    // same size, which also resets `_firstfree` to the top.
    if (used >= oldsize - oldsize / 4)
        newsize = oldsize * 2;
    else if (used <= oldsize / 4 && oldsize > min_power2)
        newsize = oldsize / 2;
    else if (force)
        newsize = oldsize;
    else
        return;
    AllocNodes(newsize);
    // NewSlot counts each re-inserted pair again, so the count restarts at zero.
    _usednodes = 0;
    for (SQInteger i = 0; i < oldsize; i++) {
        Node *o = &old[i];
        // Every live pair goes back through NewSlot, so its main position is recomputed with the
        // new mask.
        if (sqtype(o->key) != OT_NULL) NewSlot(o->key, o->val);
    }
    FreeNodes(old, oldsize);
}

bool SQTable::NewSlot(const SQObjectPtr &key, const SQObjectPtr &val)
{
    // This is the key's main position: its hash masked to the current array size.
    SQHash h = sq_hashobj(key) & (SQHash)(_numofnodes - 1);
    Node *n = &_nodes[h];
    for (Node *k = n; k; k = k->next) {
        // A match needs the same type as well as the same raw bits, so values of different types
        // never share a slot.
        if (_rawval(k->key) == _rawval(key) && sqtype(k->key) == sqtype(key)) {
            k->val = val;
            return true;
        }
    }
    Node *mp = n;
    if (sqtype(mp->key) != OT_NULL) {
        // A slot added before a rehash the memory cap stopped left the table full: grow it first.
        if (sqtype(_firstfree->key) != OT_NULL || _firstfree->next) {
            Rehash(true);
            return NewSlot(key, val);
        }
        Node *freepos = _firstfree;
        // This is the main position of the key that already sits in the wanted node.
        Node *othern = &_nodes[sq_hashobj(mp->key) & (SQHash)(_numofnodes - 1)];
        if (othern != mp) {
            // The colliding node is not in its main position: move it to the free slot.
            while (othern->next != mp) othern = othern->next;
            // The predecessor in the occupant's chain is relinked to the free node that receives
            // the occupant. This frees `mp` for the new key, which belongs there.
            othern->next = freepos;
            freepos->key = mp->key;
            freepos->val = mp->val;
            freepos->next = mp->next;
            mp->key.Null();
            mp->val.Null();
            mp->next = nullptr;
        } else {
            // The occupant belongs here, so the new key goes into the free node, linked right
            // after the main position.
            freepos->next = mp->next;
            mp->next = freepos;
            mp = freepos;
        }
    }
    mp->key = key;
    // `_firstfree` is walked down to the next node that is empty and unchained. If none is found
    // by index 0, the node just used was the last free one.
    for (;;) {
        if (sqtype(_firstfree->key) == OT_NULL && _firstfree->next == nullptr) {
            mp->val = val;
            _usednodes++;
            return false;
        }
        if (_firstfree == _nodes) break;
        _firstfree--;
    }
    mp->val = val;
    _usednodes++;
    // The array is now full, so the forced rehash doubles it, because used equals size. The return
    // value still reports a new slot.
    Rehash(true);
    return false;
}

void SQTable::Remove(const SQObject &key)
{
    Node *n = FindNode(key);
    if (!n) return;
    n->val.Null();
    n->key.Null();
    _usednodes--;
    // The removal may bring the table to a quarter full, and then it halves.
    Rehash(false);
}

SQInteger SQTable::Next(SQInteger refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const
{
    // Iteration starts at position 0 and resumes at the returned value. If nodes 0 and 1 are empty
    // and node 2 is used, Next(0) yields node 2's pair and returns 3. A return of -1 means no used
    // node is left.
    for (SQInteger idx = refpos; idx < _numofnodes; idx++) {
        const Node &n = _nodes[idx];
        if (sqtype(n.key) != OT_NULL) {
            outkey = n.key;
            sq_getrealval(outval, n.val);
            return idx + 1;
        }
    }
    return -1;
}

void SQTable::Clear()
{
    Node *old = _nodes;
    SQInteger oldsize = _numofnodes;
    // `_usednodes` is reset only after the allocation succeeded, so a failed Clear leaves the
    // table intact.
    AllocNodes(oldsize);  // replaces the nodes only once the new ones are allocated
    _usednodes = 0;
    FreeNodes(old, oldsize);
}

SQTable *SQTable::Clone()
{
    SQTable *nt = Create(_ss, _numofnodes);
    // `hold` keeps the new table referenced while NewSlot allocates.
    SQObjectPtr hold(nt);
    for (SQInteger i = 0; i < _numofnodes; i++) {
        if (sqtype(_nodes[i].key) != OT_NULL) nt->NewSlot(_nodes[i].key, _nodes[i].val);
    }
    nt->SetDelegate(_delegate);
    // The temporary increment lets `hold` drop its reference without the count reaching zero. The
    // table is returned unreleased for the caller to reference.
    ++nt->_uiRef;
    hold.Null();
    --nt->_uiRef;
    return nt;
}

bool SQTable::CanDelegateTo(SQTable *t) const
{
    // The candidate's own delegate chain is walked. If this table appears in it, delegating would
    // form a loop.
    for (SQTable *d = t; d; d = d->_delegate) {
        if (d == this) return false;
    }
    return true;
}

void SQTable::SetDelegate(SQTable *t)
{
    SQTable *old = _delegate;
    _delegate = t;
    // The new delegate is counted before the old one is released, so setting the same table again
    // never frees it in between.
    if (t) ++t->_uiRef;
    if (old && --old->_uiRef == 0) old->Release();
}

void SQTable::Finalize()
{
    // The collector's finalize drops every reference the table holds. The node array stays
    // allocated, empty, and with a reset free pointer.
    SetDelegate(nullptr);
    for (SQInteger i = 0; i < _numofnodes; i++) {
        _nodes[i].key.Null();
        _nodes[i].val.Null();
        _nodes[i].next = nullptr;
    }
    _usednodes = 0;
    _firstfree = &_nodes[_numofnodes - 1];
}

void SQTable::Mark(std::vector<SQCollectable *> &gray)
{
    // The delegate and every key and value are handed to the collector, empty nodes included.
    if (_delegate) gray.push_back(_delegate);
    for (SQInteger i = 0; i < _numofnodes; i++) {
        sq_markobject(_nodes[i].key, gray);
        sq_markobject(_nodes[i].val, gray);
    }
}
