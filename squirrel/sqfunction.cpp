/*
 * Implements the runtime side of compiled functions: debug lookups on a prototype, closing
 * captured variables, and the reference counting of closures. A script closure holds a counted
 * reference to its prototype and, through SetWeak and SetBase, to its weak references and base
 * class; Finalize drops them and Mark hands the collector what the closure reaches.
 */
#include "squirrel/sqfunction.h"

#include "squirrel/sqclass.h"
#include "squirrel/sqvm.h"

namespace {

void SetWeak(SQWeakRef *&slot, SQWeakRef *w)
{
    // The new pointer is counted before the old one is released, so assigning the pointer a slot
    // already holds never drops it to zero.
    SQWeakRef *old = slot;
    slot = w;
    if (w) ++w->_uiRef;
    if (old && --old->_uiRef == 0) old->Release();
}

}  // namespace

SQInteger SQFunctionProto::GetLine(SQInteger op) const
{
    SQInteger line = _lineinfos.empty() ? 0 : _lineinfos[0].line;
    for (const SQLineInfo &li : _lineinfos) {
        if (li.op > op) break;
        line = li.line;
    }
    return line;
}

const SQChar *SQFunctionProto::GetLocal(SQVM *vm, SQUnsignedInteger stackbase, SQUnsignedInteger nseq,
                                        SQUnsignedInteger nop) const
{
    SQUnsignedInteger nvars = _localvarinfos.size();
    if (nvars < nseq) return nullptr;
    // nseq picks, counting from 0, among the locals whose range contains nop; the chosen one's
    // value is pushed and its name returned.
    for (SQUnsignedInteger i = 0; i < nvars; i++) {
        const SQLocalVarInfo &lvi = _localvarinfos[i];
        if (lvi.start_op <= nop && lvi.end_op >= nop) {
            if (nseq == 0) {
                vm->Push(vm->_stack[stackbase + lvi.pos]);
                return _stringval(lvi.name);
            }
            nseq--;
        }
    }
    return nullptr;
}

SQOuter::~SQOuter() = default;

void SQOuter::Close()
{
    // The value moves into the outer's own storage and _valptr follows it, so closures keep
    // reading it after the stack slot is gone.
    _value = *_valptr;
    _valptr = &_value;
    _owner = nullptr;
    _nextopen = nullptr;
    if (--_uiRef == 0) Release();
}

void SQOuter::CloseList(SQOuter *head)
{
    while (head) {
        // Read before Close, which clears the link and may free head.
        SQOuter *next = head->_nextopen;
        head->Close();
        head = next;
    }
}

SQClosure::SQClosure(SQSharedState *ss, SQFunctionProto *func)
    : SQCollectable(ss), _function(func), _outervalues(ss), _defaultparams(ss)
{
    ++func->_uiRef;
}

SQClosure::~SQClosure()
{
    Finalize();
    if (--_function->_uiRef == 0) _function->Release();
}

SQClosure *SQClosure::Create(SQSharedState *ss, SQFunctionProto *func, SQWeakRef *root)
{
    SQClosure *c = new (ss) SQClosure(ss, func);
    // Slots are sized from the prototype; Clone then overwrites them with copies.
    c->_outervalues.resize(func->_outervalues.size());
    c->_defaultparams.resize(func->_defaultparams.size());
    c->SetRoot(root);
    return c;
}

SQClosure *SQClosure::Clone()
{
    SQClosure *c = Create(_ss, _function, _root);
    c->_outervalues = _outervalues;
    c->_defaultparams = _defaultparams;
    c->SetEnv(_env);
    c->SetBase(_base);
    return c;
}

void SQClosure::SetRoot(SQWeakRef *r) { SetWeak(_root, r); }
void SQClosure::SetEnv(SQWeakRef *e) { SetWeak(_env, e); }

void SQClosure::SetBase(SQClass *b)
{
    SQClass *old = _base;
    _base = b;
    if (b) ++b->_uiRef;
    if (old && --old->_uiRef == 0) old->Release();
}

void SQClosure::Finalize()
{
    _outervalues.clear();
    _defaultparams.clear();
    SetEnv(nullptr);
    SetRoot(nullptr);
    SetBase(nullptr);
}

void SQClosure::Mark(std::vector<SQCollectable *> &gray)
{
    for (const SQObjectPtr &o : _outervalues) sq_markobject(o, gray);
    for (const SQObjectPtr &o : _defaultparams) sq_markobject(o, gray);
    if (_base) gray.push_back(_base);
    // The prototype is only reference counted, so the literals it holds are reached through each
    // closure that uses it.
    for (const SQObjectPtr &l : _function->_literals) sq_markobject(l, gray);
}

SQNativeClosure::~SQNativeClosure() { Finalize(); }

SQNativeClosure *SQNativeClosure::Create(SQSharedState *ss, SQFUNCTION f, SQInteger nouters)
{
    SQNativeClosure *c = new (ss) SQNativeClosure(ss);
    c->_function = f;
    c->_outervalues.resize((size_t)nouters);
    return c;
}

SQNativeClosure *SQNativeClosure::Clone()
{
    SQNativeClosure *c = Create(_ss, _function, 0);
    c->_outervalues = _outervalues;
    c->_nparamscheck = _nparamscheck;
    c->_typecheck = _typecheck;
    c->_name = _name;
    c->SetEnv(_env);
    return c;
}

void SQNativeClosure::SetEnv(SQWeakRef *e) { SetWeak(_env, e); }

void SQNativeClosure::Finalize()
{
    _outervalues.clear();
    SetEnv(nullptr);
}

void SQNativeClosure::Mark(std::vector<SQCollectable *> &gray)
{
    for (const SQObjectPtr &o : _outervalues) sq_markobject(o, gray);
}
