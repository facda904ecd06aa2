/*
 * Implements script classes and their instances. A class keeps a member table that maps each key
 * to a tagged integer: the tag says whether the entry is an instance field (an index into
 * _defaultvalues) or a class-held value (an index into _methods). Closures named like metamethods
 * go to _metamethods instead and never enter that table. NewSlot builds the class until
 * CreateInstance locks it. Each instance copies the field defaults into _values in the same order,
 * so a field index is valid in both. Classes, bases, member tables and instances hold each other
 * through _uiRef counts, which Finalize and the destructors drop; Mark reports the same links to
 * the collector.
 */
#include "squirrel/sqclass.h"

#include "squirrel/sqfunction.h"

// The references to the base and the member table are taken last: a copy the memory cap stops
// throws out of the constructor, whose destructor does not run to give them back.
SQClass::SQClass(SQSharedState *ss, SQClass *base, SQTable *members)
    : SQCollectable(ss), _members(members), _base(base), _defaultvalues(ss), _methods(ss)
{
    if (base) {
        // A derived class starts from copies of the base's vectors and metamethods. Its member
        // table is a clone of the base's (see Create), so every tagged index inherited from the
        // base still points at the right copied entry.
        _constructoridx = base->_constructoridx;
        _udsize = base->_udsize;
        _defaultvalues = base->_defaultvalues;
        _methods = base->_methods;
        for (int i = 0; i < MT_LAST; i++) _metamethods[i] = base->_metamethods[i];
        // Balanced in Finalize, which clears _base before dropping this count.
        ++base->_uiRef;
    }
    // Dropped by the destructor, after Finalize.
    ++_members->_uiRef;
}

SQClass::~SQClass()
{
    // Runs Finalize again, even if the collector already called it. It is written to be
    // repeatable: cleared vectors and a null _base leave nothing to release twice.
    Finalize();
    if (_members && --_members->_uiRef == 0) _members->Release();
    _members = nullptr;
}

// The member table is made before its class: the close frees what the host still holds newest
// first, so the class goes before the table it releases.
SQClass *SQClass::Create(SQSharedState *ss, SQClass *base)
{
    // A subclass clones the base's table, so it keeps the same keys and indexes. New slots go only
    // into the clone and leave the base unchanged.
    SQTable *members = base ? base->_members->Clone() : SQTable::Create(ss, 0);
    return new (ss) SQClass(ss, base, members);
}

bool SQClass::NewSlot(SQSharedState *ss, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic)
{
    SQObjectPtr temp;
    // Script or native closures, and any value marked static, are held by the class. Every other
    // value becomes a per-instance field.
    bool belongs_to_static_table = sqtype(val) == OT_CLOSURE || sqtype(val) == OT_NATIVECLOSURE || bstatic;
    // Once an instance exists, no field may be added or given a new default. Only class-held
    // values are still accepted here.
    if (_locked && !belongs_to_static_table) return false;
    // A key that already names a field keeps its field index, even when the new value is a closure
    // or flagged static; only its default changes. When Get fails, temp stays null, and the branch
    // below relies on that.
    if (_members->Get(key, temp) && _isfield(temp)) {  // overrides the default value
        _defaultvalues[(size_t)_member_idx(temp)].val = val;
        return true;
    }
    if (belongs_to_static_table) {
        SQInteger mmidx;
        // A closure whose key is a metamethod name goes only into _metamethods. Get and Next
        // therefore never see it.
        if ((sqtype(val) == OT_CLOSURE || sqtype(val) == OT_NATIVECLOSURE) &&
            (mmidx = ss->GetMetaMethodIdxByName(key)) != -1) {
            _metamethods[mmidx] = val;
        } else {
            SQObjectPtr theval = val;
            // In a derived class, a clone of the script closure receives the base. The closure
            // held by val is left as it was.
            if (_base && sqtype(val) == OT_CLOSURE) {
                SQClosure *c = _closure(val)->Clone();
                theval = SQObjectPtr(c);
                c->SetBase(_base);
            }
            // A null temp means the key was not in the table yet, so a new method slot is
            // appended. Otherwise the existing method or static keeps its index, and only its
            // value is replaced.
            if (sqtype(temp) == OT_NULL) {
                // Checks whether the key is the constructor name, compared as the same string
                // object. The constructor index is then the slot about to be appended; for
                // example, with 3 methods already present, it becomes 3.
                if (sqtype(key) == OT_STRING && _string(key) == _string(ss->_constructoridx))
                    _constructoridx = (SQInteger)_methods.size();
                SQClassMember m;
                m.val = theval;
                // The tag is ORed onto the position. With 3 methods, the key maps to
                // MEMBER_TYPE_METHOD|3, which is 0x01000003.
                _members->NewSlot(key, SQObjectPtr(_make_method_idx((SQInteger)_methods.size())));
                _methods.push_back(m);
            } else {
                _methods[(size_t)_member_idx(temp)].val = theval;
            }
        }
        return true;
    }
    SQClassMember m;
    m.val = val;
    // With 2 fields already present, the key maps to 0x02000002. Instances made later copy the new
    // default into that position.
    _members->NewSlot(key, SQObjectPtr(_make_field_idx((SQInteger)_defaultvalues.size())));
    _defaultvalues.push_back(m);
    return true;
}

bool SQClass::Get(const SQObjectPtr &key, SQObjectPtr &val) const
{
    SQObjectPtr idx;
    if (!_members->Get(key, idx)) return false;
    // A field yields its default value through sq_getrealval. A method or static yields its stored
    // value as is.
    if (_isfield(idx))
        sq_getrealval(val, _defaultvalues[(size_t)_member_idx(idx)].val);
    else
        val = _methods[(size_t)_member_idx(idx)].val;
    return true;
}

bool SQClass::GetConstructor(SQObjectPtr &ctor) const
{
    // The index is -1 until a constructor is added or inherited from the base.
    if (_constructoridx == -1) return false;
    ctor = _methods[(size_t)_constructoridx].val;
    return true;
}

// Attributes are kept per member, beside its value, under the same tagged index. The call returns
// false for keys not in the member table, which includes metamethods.
bool SQClass::SetAttributes(const SQObjectPtr &key, const SQObjectPtr &val)
{
    SQObjectPtr idx;
    if (!_members->Get(key, idx)) return false;
    if (_isfield(idx))
        _defaultvalues[(size_t)_member_idx(idx)].attrs = val;
    else
        _methods[(size_t)_member_idx(idx)].attrs = val;
    return true;
}

bool SQClass::GetAttributes(const SQObjectPtr &key, SQObjectPtr &outval) const
{
    SQObjectPtr idx;
    if (!_members->Get(key, idx)) return false;
    outval = _isfield(idx) ? _defaultvalues[(size_t)_member_idx(idx)].attrs : _methods[(size_t)_member_idx(idx)].attrs;
    return true;
}

SQInstance *SQClass::CreateInstance()
{
    // Creating the first instance locks the class, so its field list stays the length of every
    // instance's _values.
    if (!_locked) Lock();
    return new (_ss) SQInstance(_ss, this);
}

SQInteger SQClass::Next(SQInteger refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const
{
    SQObjectPtr oval;
    // The member table's own iteration position is passed in and returned unchanged; -1 means the
    // end. Only the value is translated, from its tagged index to the member it names.
    SQInteger idx = _members->Next(refpos, outkey, oval);
    if (idx != -1) {
        if (_ismethod(oval))
            outval = _methods[(size_t)_member_idx(oval)].val;
        else
            sq_getrealval(outval, _defaultvalues[(size_t)_member_idx(oval)].val);
    }
    return idx;
}

void SQClass::Finalize()
{
    // Clears the class's value slots so no references remain from them. The member table and the
    // base count are handled separately below.
    _attributes.Null();
    _defaultvalues.clear();
    _methods.clear();
    for (SQObjectPtr &m : _metamethods) m.Null();
    // Empties the member table but keeps this class's reference to it; the destructor drops that
    // reference.
    if (_members) _members->Finalize();
    if (_base) {
        SQClass *b = _base;
        // _base is nulled before its count drops, so a later Finalize or the destructor finds no
        // base to release again.
        _base = nullptr;
        if (--b->_uiRef == 0) b->Release();
    }
}

void SQClass::Mark(std::vector<SQCollectable *> &gray)
{
    // The member table and the base are collectables pushed directly. Values and attributes go
    // through sq_markobject.
    gray.push_back(_members);
    if (_base) gray.push_back(_base);
    sq_markobject(_attributes, gray);
    for (const SQClassMember &m : _defaultvalues) {
        sq_markobject(m.val, gray);
        sq_markobject(m.attrs, gray);
    }
    for (const SQClassMember &m : _methods) {
        sq_markobject(m.val, gray);
        sq_markobject(m.attrs, gray);
    }
    for (const SQObjectPtr &m : _metamethods) sq_markobject(m, gray);
}

// The class reference is taken once the fields are allocated: an allocation the memory cap stops
// throws out of the constructor, whose destructor does not run to give the reference back.
SQInstance::SQInstance(SQSharedState *ss, SQClass *c) : SQCollectable(ss), _values(ss), _udbytes(ss)
{
    // Stores the class pointer first. The reference count is raised only at the end, as the
    // comment above explains.
    _class = c;
    _values.reserve(c->_defaultvalues.size());
    // _values is laid out exactly like the class's _defaultvalues, so a field index names the same
    // slot in both.
    for (const SQClassMember &m : c->_defaultvalues) _values.push_back(m.val);
    if (c->_udsize > 0) {
        // When the class sets _udsize, each instance gets that many zeroed bytes of its own, and
        // _userpointer points at them.
        _udbytes.assign((size_t)c->_udsize, 0);
        _userpointer = _udbytes.data();
    }
    ++c->_uiRef;
}

SQInstance::~SQInstance()
{
    // The release hook gets the user pointer and 0 before the fields are cleared. The hook is
    // cleared so it is called only once.
    if (_hook) _hook(_userpointer, 0);
    _hook = nullptr;
    Finalize();
    // Drops the reference taken in the constructor. If this was the last reference, the class is
    // released.
    if (_class && --_class->_uiRef == 0) _class->Release();
    _class = nullptr;
}

bool SQInstance::InstanceOf(const SQClass *trg) const
{
    // Walks the base chain by pointer identity, starting with the instance's own class. A class
    // counts as an instance of itself.
    for (const SQClass *c = _class; c; c = c->_base) {
        if (c == trg) return true;
    }
    return false;
}

SQInstance *SQInstance::Clone()
{
    // The new instance starts from the class defaults, and then its field values are replaced by
    // this instance's current ones. Its user-data bytes are the fresh zeroed buffer from the
    // constructor, and no hook is set.
    SQInstance *ni = new (_ss) SQInstance(_ss, _class);
    ni->_values = _values;
    return ni;
}

// Only the fields are cleared here. The class reference is kept until the destructor.
void SQInstance::Finalize() { _values.clear(); }

void SQInstance::Mark(std::vector<SQCollectable *> &gray)
{
    // The class is kept alive by each of its instances as well as by the reference count.
    gray.push_back(_class);
    for (const SQObjectPtr &o : _values) sq_markobject(o, gray);
}
