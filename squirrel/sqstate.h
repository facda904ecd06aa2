// State shared by a VM and its threads: strings, the object chain, roots, delegates, hooks.
#ifndef ZURAZI_SQSTATE_H
#define ZURAZI_SQSTATE_H

#include "squirrel/sqobject.h"

#include <atomic>

enum SQMetaMethod {
    MT_ADD = 0,
    MT_SUB,
    MT_MUL,
    MT_DIV,
    MT_UNM,
    MT_MODULO,
    MT_SET,
    MT_GET,
    MT_TYPEOF,
    MT_NEXTI,
    MT_CMP,
    MT_CALL,
    MT_CLONED,
    MT_NEWSLOT,
    MT_DELSLOT,
    MT_TOSTRING,
    MT_NEWMEMBER,
    MT_INHERITED,
    MT_LAST
};

// Limits that keep scripts from exhausting the host.
enum : SQInteger {
    SQ_MAX_MEMORY = SQInteger(1) << 30,  // bytes the engine holds for one VM and its threads
    SQ_MAX_CALLDEPTH = 10000,            // script frames of one thread
    SQ_MAX_STACK = SQInteger(1) << 20,   // value slots of one thread
    SQ_MAX_NATIVE_NESTING = 200,         // nested interpreter and native entries, all threads together
    SQ_MAX_COMPILE_NESTING = 200,        // nested expressions/statements in source
    SQ_MAX_DELEGATE_DEPTH = 1000         // delegate levels followed by lookups, all threads together
};

struct SQSharedState {
    SQSharedState();
    ~SQSharedState();
    void Init(SQVM *rootvm);
    void CloseAll();

    // Strings
    SQString *FindOrAddString(const SQChar *s, SQInteger len);
    // The interned concatenation of two byte runs, built with a single copy.
    SQString *ConcatStrings(const SQChar *a, SQInteger la, const SQChar *b, SQInteger lb);
    void RemoveString(SQString *s);
    sqvector<SQString *> _strbuckets;
    SQInteger _strcount = 0;
    void ResizeStrings(size_t n);
    // Doubles the buckets when one more string would outnumber them; true when it did.
    bool GrowStrings();

    // Object chain and deferred destruction (keeps release iterative for deep structures).
    void Link(SQCollectable *c);
    void Unlink(SQCollectable *c);
    void QueueDestroy(SQCollectable *c);
    SQInteger CollectGarbage(SQVM *vm);
    SQCollectable *_chain = nullptr;
    SQCollectable *_pending = nullptr;
    bool _destroying = false;
    bool _closing = false;

    // Memory accounting: throws std::bad_alloc past the cap; the interpreter turns that into the
    // script error "out of memory". Every allocation made for scripts is counted (objects and
    // their storage, strings, stacks, the compiler's work); only the collector's lists are not.
    void Account(SQInteger delta);
    void AccountNoThrow(SQInteger delta) { _memused += delta; }
    SQInteger _memused = 0;
    SQInteger _memlimit = SQ_MAX_MEMORY;  // only ever lowered (tests)

    SQInteger GetMetaMethodIdxByName(const SQObjectPtr &name);
    SQObjectPtr _metamethodnames[MT_LAST];
    SQObjectPtr _metamethodsmap;  // table name -> index
    SQObjectPtr _registry;
    SQObjectPtr _consts;
    SQObjectPtr _constructoridx;
    SQObjectPtr _root_vm;
    SQObjectPtr _table_default_delegate;
    SQObjectPtr _array_default_delegate;
    SQObjectPtr _string_default_delegate;
    SQObjectPtr _number_default_delegate;
    SQObjectPtr _generator_default_delegate;
    SQObjectPtr _closure_default_delegate;
    SQObjectPtr _thread_default_delegate;
    SQObjectPtr _class_default_delegate;
    SQObjectPtr _instance_default_delegate;
    SQObjectPtr _weakref_default_delegate;
    SQObjectPtr _typenames[18];
    SQObjectPtr _empty_string;
    SQObjectPtr _oom_message;  // made up front: reporting "out of memory" must not allocate
    SQObjectPtr _interrupted_message;  // likewise "interrupted"

    // Set by sq_interrupt, from any thread; never cleared. Scripts of the VM and of all its
    // threads read it at backward jumps, calls and returns (a relaxed load: it only has to show
    // up eventually) and raise "interrupted" each time they find it set.
    std::atomic<bool> _interrupted{false};

    SQCOMPILERERROR _compilererrorhandler = nullptr;
    SQPRINTFUNCTION _printfunc = nullptr;
    SQPRINTFUNCTION _errorfunc = nullptr;
    bool _debuginfo = false;
    // C stack depth of the interpreter and of delegate lookups: threads (coroutines) of one VM
    // share the C stack, so each bound counts the levels of all of them together.
    SQInteger _cnesting = 0;
    SQInteger _delegatedepth = 0;
    bool _notifyallexceptions = false;
    sqvector<SQChar> _scratchpad;
    SQChar *GetScratchPad(SQInteger size);
};

#define _ss(v) ((v)->_sharedstate)

#endif
