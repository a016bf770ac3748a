// The library's side of the utility component: while the library is initialised the component
// allocates through dAlloc, dRealloc and dFree and reports its failed checks as debug reports.
#ifndef KORV_SRC_KORVEK_H
#define KORV_SRC_KORVEK_H

class CKorvEk {
public:
    // Installs the memory procedures, then the assertion-failure procedure; cannot fail.
    static bool DoEKCustomizations();
    // Removes the assertion-failure procedure, then the memory procedures.
    static void UndoEKCustomizations();

    // korvek::InitializeAtomicAPI and korvek::FinalizeAtomicAPI.
    static bool InitializeAtomics();
    static void FinalizeAtomics();

private:
    CKorvEk() = delete;
};

#endif
