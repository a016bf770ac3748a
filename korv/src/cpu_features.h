// What the processor offers beyond the baseline the library is compiled for (SSE2 on x86), for
// the few kernels that have a wider twin. The twins compute the same operations lane by lane in
// the same order, so which one runs never changes a result bit; only the speed differs.
#ifndef KORV_SRC_CPU_FEATURES_H
#define KORV_SRC_CPU_FEATURES_H

// Whether the eight-lane (AVX) kernels run: the processor has the instructions and the system
// saves their registers across thread switches (detected once), and no test has turned them off.
bool dxWideVectorKernels();

// Whether the processor and system could run them, whatever a test asked.
bool dxWideVectorKernelsAvailable();

// For tests: false runs the baseline kernels even where the wide ones could run, true lets the
// wide ones run again where available.
void dxAllowWideVectorKernels(bool allow);

#endif
