// Hash table with chained nodes in one array (main position + free pointer), and delegation.
#ifndef ZURAZI_SQTABLE_H
#define ZURAZI_SQTABLE_H

#include "squirrel/sqobject.h"

inline SQHash sq_hashobj(const SQObject &key)
{
    switch (sqtype(key)) {
    case OT_STRING: return _string(key)->_hash;
    case OT_FLOAT: return (SQHash)sq_float2int(_float(key));
    case OT_BOOL:
    case OT_INTEGER: return (SQHash)_integer(key);
    default: return (SQHash)(((SQUnsignedInteger)_refcounted(key)) >> 3);
    }
}

struct SQTable : SQCollectable {
    struct Node {
        SQObjectPtr val;
        SQObjectPtr key;
        Node *next = nullptr;
    };
    SQTable *_delegate = nullptr;
    Node *_nodes = nullptr;
    Node *_firstfree = nullptr;
    SQInteger _numofnodes = 0;
    SQInteger _usednodes = 0;

    SQTable(SQSharedState *ss, SQInteger initialsize);
    ~SQTable() override;
    static SQTable *Create(SQSharedState *ss, SQInteger initialsize);

    Node *FindNode(const SQObject &key) const
    {
        Node *n = &_nodes[sq_hashobj(key) & (SQHash)(_numofnodes - 1)];
        do {
            if (_rawval(n->key) == _rawval(key) && sqtype(n->key) == sqtype(key)) return n;
        } while ((n = n->next));
        return nullptr;
    }
    bool Get(const SQObject &key, SQObjectPtr &val) const
    {
        if (sqtype(key) == OT_NULL) return false;
        Node *n = FindNode(key);
        if (!n) return false;
        sq_getrealval(val, n->val);
        return true;
    }
    // Replaces an existing slot only.
    bool Set(const SQObject &key, const SQObjectPtr &val)
    {
        Node *n = FindNode(key);
        if (!n) return false;
        n->val = val;
        return true;
    }
    // Creates or replaces a slot. Returns false when a new slot was created.
    bool NewSlot(const SQObjectPtr &key, const SQObjectPtr &val);
    void Remove(const SQObject &key);
    // Iteration by node index; returns the next position or -1.
    SQInteger Next(SQInteger refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const;
    SQInteger CountUsed() const { return _usednodes; }
    void Clear();
    SQTable *Clone();
    void SetDelegate(SQTable *t);
    // Rejects a delegate chain that would loop back to this table.
    bool CanDelegateTo(SQTable *t) const;

    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_TABLE; }

private:
    void AllocNodes(SQInteger size);
    void Rehash(bool force);
    void FreeNodes(Node *nodes, SQInteger n);
};

#endif
