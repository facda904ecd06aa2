// Instruction set of the register VM. Registers are 8-bit slots relative to the frame base
// (slot 0 is 'this'); b is 32-bit (literal index, jump offset, immediate or a register).
// Jumps are relative to the next instruction.
#ifndef ZURAZI_SQOPCODES_H
#define ZURAZI_SQOPCODES_H

#include <cstdint>

// Slots of a frame: every 8-bit register, 0 to 255. 255 is also NO_REG, the "none" of a store's
// result: the compiler gives a store result that lands in 255 a move of its own.
#define SQ_MAX_FUNC_STACKSIZE 0x100
#define SQ_NO_REG 0xFF

#define NEW_SLOT_ATTRIBUTES_FLAG 0x01
#define NEW_SLOT_STATIC_FLAG 0x02

enum SQOpcode : uint8_t {
    OP_LOAD,         // a = K[b]
    OP_LOADINT,      // a = b
    OP_LOADFLOAT,    // a = float with the bits of b
    OP_LOADBOOL,     // a = b != 0
    OP_LOADNULLS,    // a .. a+b-1 = null
    OP_LOADROOT,     // a = root table
    OP_MOVE,         // a = R[b]
    OP_GETK,         // a = R[c][K[b]]        (c == 0: falls back to the root table)
    OP_GET,          // a = R[b][R[c]]        (b == 0: same fallback)
    OP_SET,          // R[b][R[c]] = R[d]; a = R[d] unless a is NO_REG
    OP_NEWSLOT,      // R[b][R[c]] <- R[d]; a = R[d] unless a is NO_REG
    OP_NEWSLOTA,     // class member R[b][R[c]] <- R[d]; a: flags, attributes in R[c-1]
    OP_DELETE,       // a = delete R[b][R[c]]
    OP_GETOUTER,     // a = outer[b]
    OP_SETOUTER,     // outer[b] = R[c]; a = R[c] unless a is NO_REG
    OP_ADD,          // a = R[b] op R[c]
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADDI,         // a = R[c] + b  (d: written as R[c] - (-b))
    OP_BAND,
    OP_BOR,
    OP_BXOR,
    OP_SHL,
    OP_SHR,
    OP_USHR,
    OP_EQ,           // a = R[b] == R[c]
    OP_NE,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_CMP3,         // a = R[b] <=> R[c]
    OP_JLT,          // unless R[a] < R[c]: jump b     (fused comparison and branch)
    OP_JLE,
    OP_JGT,
    OP_JGE,
    OP_NEG,          // a = -R[b]
    OP_NOT,          // a = !R[b]
    OP_BWNOT,        // a = ~R[b]
    OP_JMP,          // jump b
    OP_JZ,           // if R[a] is false: jump b
    OP_JNZ,          // if R[a] is true: jump b
    OP_AND,          // if R[c] is false: a = R[c], jump b
    OP_OR,           // if R[c] is true: a = R[c], jump b
    OP_CALL,         // a = R[b](this R[c], args R[c+1] ..), d values counting this
    OP_TAILCALL,     // same, replacing the current frame when possible
    OP_PREPCALL,     // R[d] = R[c]; a = R[c][R[b]]
    OP_PREPCALLK,    // R[d] = R[c]; a = R[c][K[b]]
    OP_RETURN,       // return R[b] (a is NO_REG: return null)
    OP_CLOSURE,      // a = closure of nested function b
    OP_NEWTABLE,     // a = {} (b: size hint)
    OP_NEWARRAY,     // a = [] (b: capacity)
    OP_APPENDARRAY,  // R[a].append(R[b])
    OP_CLASS,        // a = class, base R[b] (b < 0: none), attributes R[c] if d
    OP_CLONE,        // a = clone R[b]
    OP_TYPEOF,       // a = typeof R[b]
    OP_INSTANCEOF,   // a = R[b] instanceof R[c]
    OP_IN,           // a = R[b] in R[c]
    OP_GETBASE,      // a = base class of the running method
    OP_PUSHTRAP,     // try: handler at jump b, error into R[a]
    OP_POPTRAP,      // drop b traps
    OP_THROW,        // throw R[a]
    OP_YIELD,        // yield R[b] (a is NO_REG: null)
    OP_RESUME,       // a = resume R[b]
    OP_FOREACH,      // container R[a]; key R[c], value R[c+1], iterator R[c+2]; when done jump b;
                     // a step over anything but a generator also skips the POSTFOREACH
    OP_POSTFOREACH,  // right after FOREACH: if R[a] is a dead generator (it returned): jump b
    OP_CLOSE,        // close captured variables from R[a] up
    OP_INCL,         // R[a] += (int8)c
    OP_PINCL,        // a = R[b]; R[b] += (int8)c
    OP_INC,          // R[b][R[c]] += (int8)d; a = new value
    OP_PINC,         // same; a = old value
    OP_COMPARITH,    // R[b & 0xFF][R[c]] op= R[(b >> 8) & 0xFF] with op (b >> 16); a = result
    OP_LINE,         // debug information: line b starts (calls the debug hook)
    OP_ARITHI,       // a = R[c] op b, op the arithmetic or bitwise opcode in d
    OP_COUNT
};

struct SQInstruction {
    uint8_t op;
    uint8_t a;
    uint8_t c;
    uint8_t d;
    int32_t b;
};

#endif
