#include "tests/win32/register_probe.h"

// DWORD64 ProbeAsm(void (*pfn)(), const DWORD64* pqwRegisters): loads RCX, RDX, R8 and R9 from the
// four words and calls pfn with the 32 bytes of home space the convention gives every callee.
extern "C" DWORD64 ProbeAsm(void (*pfn)(), const DWORD64* pqwRegisters);

__asm__(".text\n"
        ".globl ProbeAsm\n"
        ".def ProbeAsm; .scl 2; .type 32; .endef\n"
        ".seh_proc ProbeAsm\n"
        "ProbeAsm:\n"
        "    subq $40, %rsp\n"
        "    .seh_stackalloc 40\n"
        "    .seh_endprologue\n"
        "    movq %rcx, %rax\n"
        "    movq %rdx, %r10\n"
        "    movq (%r10), %rcx\n"
        "    movq 8(%r10), %rdx\n"
        "    movq 16(%r10), %r8\n"
        "    movq 24(%r10), %r9\n"
        "    call *%rax\n"
        "    addq $40, %rsp\n"
        "    ret\n"
        ".seh_endproc\n");

static const DWORD64 JUNK_REGISTER = 0x5A5A5A5A5A5A5A5Aull;

ProbedCall ProbeCall(void (*pfn)(), const DWORD64 (&aqwRegisters)[4])
{
    return ProbedCall{ProbeAsm(pfn, aqwRegisters)};
}

ProbedCall ProbeCall(const ExportCall& call)
{
    DWORD64 aqwRegisters[4] = {JUNK_REGISTER, JUNK_REGISTER, JUNK_REGISTER, JUNK_REGISTER};
    for (size_t i = 0; i < call.args.size() && i < 4; ++i)
        aqwRegisters[i] = WordOf(call.args[i]);
    return ProbeCall(call.pfn, aqwRegisters);
}
