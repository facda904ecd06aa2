// Classes (members, static members, metamethods, attributes) and their instances.
#ifndef ZURAZI_SQCLASS_H
#define ZURAZI_SQCLASS_H

#include "squirrel/sqstate.h"
#include "squirrel/sqtable.h"

// A member index in the class's table tags whether it names an instance field or a class-held
// value (method or static).
#define MEMBER_TYPE_METHOD 0x01000000
// The two tags sit above the low 24 bits. A member position must stay within 0x00FFFFFF, or it
// would collide with a tag.
#define MEMBER_TYPE_FIELD 0x02000000
// Statics share the method tag. A non-zero result means the value is held by the class, not by
// each instance.
#define _ismethod(o) (_integer(o) & MEMBER_TYPE_METHOD)
#define _isfield(o) (_integer(o) & MEMBER_TYPE_FIELD)
#define _make_method_idx(i) ((SQInteger)(MEMBER_TYPE_METHOD | (i)))
#define _make_field_idx(i) ((SQInteger)(MEMBER_TYPE_FIELD | (i)))
// Strips the tag to get the position. For example, 0x02000005 gives field 5.
#define _member_idx(o) (_integer(o) & 0x00FFFFFF)

// One entry of a class's field or method list. It holds the value and an attributes object that
// SetAttributes sets and GetAttributes returns.
struct SQClassMember {
    SQObjectPtr val;
    SQObjectPtr attrs;
};

struct SQInstance;

// A script class: keys in _members resolve through tagged indexes into _defaultvalues or _methods.
struct SQClass : SQCollectable {
    SQClass(SQSharedState *ss, SQClass *base, SQTable *members);
    ~SQClass() override;
    static SQClass *Create(SQSharedState *ss, SQClass *base);
    // Adds or replaces a member; false when the class is locked by an instance.
    bool NewSlot(SQSharedState *ss, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);
    bool Get(const SQObjectPtr &key, SQObjectPtr &val) const;
    bool GetConstructor(SQObjectPtr &ctor) const;
    bool SetAttributes(const SQObjectPtr &key, const SQObjectPtr &val);
    bool GetAttributes(const SQObjectPtr &key, SQObjectPtr &outval) const;
    SQInstance *CreateInstance();
    SQInteger Next(SQInteger refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const;
    // A null slot means the class has no such metamethod. Metamethods are copied from the base
    // when the class is built.
    bool GetMetaMethod(SQMetaMethod mm, SQObjectPtr &res) const
    {
        if (sqtype(_metamethods[mm]) == OT_NULL) return false;
        res = _metamethods[mm];
        return true;
    }
    // Nothing shown here clears the flag. CreateInstance sets it when the first instance is made.
    void Lock() { _locked = true; }
    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_CLASS; }

    // Maps each key to a tagged index, not to the value itself.
    SQTable *_members;
    SQClass *_base;
    // Field defaults, copied into every new instance's _values in the same order.
    sqvector<SQClassMember> _defaultvalues;
    sqvector<SQClassMember> _methods;
    // Indexed by SQMetaMethod. Slots are filled by NewSlot when a closure's key is a metamethod
    // name.
    SQObjectPtr _metamethods[MT_LAST];
    SQObjectPtr _attributes;
    SQUserPointer _typetag = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    bool _locked = false;
    // Position in _methods of the constructor, or -1 when there is none.
    SQInteger _constructoridx = -1;
    // Bytes of zeroed user data given to each instance. It is inherited from the base.
    SQInteger _udsize = 0;
};

// An object of a script class. It holds its own field values, and reads methods and statics
// through its class.
struct SQInstance : SQCollectable {
    SQInstance(SQSharedState *ss, SQClass *c);
    ~SQInstance() override;
    bool Get(const SQObjectPtr &key, SQObjectPtr &val) const
    {
        // Returns false for a null key without searching.
        if (sqtype(key) == OT_NULL) return false;
        const SQTable::Node *n = _class->_members->FindNode(key);
        if (!n) return false;
        SQInteger idx = _integer(n->val);
        // Fields come from this instance's own _values. Methods and statics are read from the
        // class each time, so a later change on the class is seen by existing instances.
        if (idx & MEMBER_TYPE_FIELD)
            sq_getrealval(val, _values[(size_t)(idx & 0x00FFFFFF)]);
        else
            val = _class->_methods[(size_t)(idx & 0x00FFFFFF)].val;
        return true;
    }
    // The slot of an instance field, or null when key names no field.
    SQObjectPtr *FieldSlot(const SQObjectPtr &key)
    {
        if (sqtype(key) == OT_NULL) return nullptr;
        const SQTable::Node *n = _class->_members->FindNode(key);
        // Methods and statics have no per-instance slot, so for them the result is null as well.
        if (!n || !(_integer(n->val) & MEMBER_TYPE_FIELD)) return nullptr;
        return &_values[(size_t)(_integer(n->val) & 0x00FFFFFF)];
    }
    // Writes only existing fields. It returns false for methods, statics and unknown keys, and
    // never adds a member.
    bool Set(const SQObjectPtr &key, const SQObjectPtr &val)
    {
        SQObjectPtr *slot = FieldSlot(key);
        if (!slot) return false;
        *slot = val;
        return true;
    }
    bool GetMetaMethod(SQMetaMethod mm, SQObjectPtr &res) const { return _class->GetMetaMethod(mm, res); }
    bool InstanceOf(const SQClass *trg) const;
    SQInstance *Clone();
    void Finalize() override;
    void Mark(std::vector<SQCollectable *> &gray) override;
    SQObjectType GetType() override { return OT_INSTANCE; }

    // Counted by _uiRef from the constructor to the destructor.
    SQClass *_class;
    // Same order and length as _class->_defaultvalues at the time of construction.
    sqvector<SQObjectPtr> _values;
    SQUserPointer _userpointer = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    sqvector<unsigned char> _udbytes;  // class udsize bytes, when set
};

#endif
