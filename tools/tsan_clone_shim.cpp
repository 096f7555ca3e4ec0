// Preloaded into the ThreadSanitizer test runs by tools/sanitizers.sh. QProcess starts a child
// with clone(CLONE_VM | CLONE_VFORK): the child shares the parent's memory, so TSan's fork
// handling, run in the child, switches off race detection for the parent's thread (gcc 12) or
// fails a check (clang 14). Dropping those two flags turns the call into a plain fork, which
// TSan handles; QProcess gets the same result, only the parent no longer waits for the exec.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    auto* parent_tid = va_arg(rest, pid_t*);
    auto* tls = va_arg(rest, void*);
    auto* child_tid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (!(flags & CLONE_THREAD))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
