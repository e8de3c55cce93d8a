#include "tests/win32/stack_probe.h"

// long ProbeAsm(void (*pfn)(), const DWORD* pdwArgs, int cArgs, DWORD* pdwEax), cdecl. It keeps
// the stack pointer of before the pushes in EDI, which every callee preserves, and restores it
// whatever the callee did, so that a wrong callee is measured rather than fatal.
extern "C" long ProbeAsm(void (*pfn)(), const DWORD* pdwArgs, int cArgs, DWORD* pdwEax);

__asm__(".text\n"
        ".globl _ProbeAsm\n"
        "_ProbeAsm:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %esi\n"
        "    pushl %edi\n"
        "    movl 12(%ebp), %esi\n"
        "    movl 16(%ebp), %ecx\n"
        "    movl %esp, %edi\n"
        "1:  testl %ecx, %ecx\n"
        "    jz 2f\n"
        "    pushl -4(%esi,%ecx,4)\n"
        "    decl %ecx\n"
        "    jmp 1b\n"
        "2:  call *8(%ebp)\n"
        "    movl %esp, %ecx\n"
        "    movl %edi, %esp\n"
        "    movl 20(%ebp), %edx\n"
        "    movl %eax, (%edx)\n"
        "    movl %ecx, %eax\n"
        "    subl %edi, %eax\n"
        "    popl %edi\n"
        "    popl %esi\n"
        "    popl %ebp\n"
        "    ret\n");

ProbedCall ProbeCall(void (*pfn)(), const std::vector<DWORD>& args)
{
    ProbedCall call;
    call.cbStackMoved = ProbeAsm(pfn, args.data(), static_cast<int>(args.size()), &call.dwEax);
    return call;
}

ProbedCall ProbeCall(const ExportCall& call)
{
    std::vector<DWORD> args;
    for (const CallArgument& arg : call.args)
        args.push_back(static_cast<DWORD>(WordOf(arg)));
    return ProbeCall(call.pfn, args);
}
