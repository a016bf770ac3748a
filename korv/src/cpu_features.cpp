// Processor features behind the wide kernels.
#include <atomic>
#include "cpu_features.h"

namespace {

// The compiler's run-time check for AVX also asks the system (XGETBV) whether it saves the upper
// halves of the vector registers; without that the instructions would fault or lose state.
bool ProcessorRunsAvx()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

std::atomic<bool> wideAllowed(true);

} // namespace

bool dxWideVectorKernelsAvailable()
{
    static const bool available = ProcessorRunsAvx();
    return available;
}

bool dxWideVectorKernels() { return wideAllowed.load(std::memory_order_relaxed) && dxWideVectorKernelsAvailable(); }

void dxAllowWideVectorKernels(bool allow) { wideAllowed.store(allow, std::memory_order_relaxed); }
