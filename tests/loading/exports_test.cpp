// Loads the built shared library as a host would and looks up every interface function; for the
// DLLs, also that the export table holds nothing else.
#include <set>
#include <string>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Each entry of the .inc list expands to a quoted name and a comma, so the array follows that list
// without edits here.
const char *const g_interface[] = {
#define KORV_EXPORT(name) #name,
#include "korv_exports.inc"
#undef KORV_EXPORT
};

#ifdef _WIN32
// Walks the PE export directory of a loaded module.
std::set<std::string> exportedNames(HMODULE module)
{
    std::set<std::string> names;
    // A module handle is the address its image is mapped at, so every RVA in the headers becomes a
    // pointer by adding it to this base.
    const unsigned char *base = (const unsigned char *)module;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An RVA of zero means there is no export directory; going on would read the DOS header as
    // one.
    if (dir.VirtualAddress == 0) {
        return names;
    }
    const IMAGE_EXPORT_DIRECTORY *exp = (const IMAGE_EXPORT_DIRECTORY *)(base + dir.VirtualAddress);
    const DWORD *nameRvas = (const DWORD *)(base + exp->AddressOfNames);
    for (DWORD i = 0; i < exp->NumberOfNames; ++i) {
        // The table holds RVAs rather than pointers, so each entry needs the base added too. The
        // set copies the text and stays valid after the module is unloaded.
        names.insert((const char *)(base + nameRvas[i]));
    }
    // An export by ordinal alone never reaches the set, but it raises the function count: 3
    // functions with 2 names fails here.
    EXPECT_EQ(exp->NumberOfFunctions, exp->NumberOfNames) << "exports without a name";
    return names;
}
#endif

} // namespace

TEST(Loading, EveryInterfaceFunctionIsFound)
{
#ifdef _WIN32
    HMODULE lib = LoadLibraryA(KORV_SHARED_LIBRARY_NAME);
    ASSERT_NE(lib, nullptr) << "cannot load " << KORV_SHARED_LIBRARY_NAME;
    for (const char *name : g_interface) {
        EXPECT_NE((void *)GetProcAddress(lib, name), nullptr) << name;
    }
    // The walk reads the mapped image, so it has to come before FreeLibrary.
    std::set<std::string> exported = exportedNames(lib);
    std::set<std::string> listed(std::begin(g_interface), std::end(g_interface));
    // Equal sizes, together with the loop's check that each exported name is listed, make the two
    // sets identical.
    EXPECT_EQ(exported.size(), listed.size());
    for (const std::string &name : exported) {
        EXPECT_TRUE(listed.count(name)) << "exported but not in the interface list: " << name;
    }
    FreeLibrary(lib);
#else
    // RTLD_NOW resolves undefined functions during the load, so a missing one fails here and not
    // at a later call.
    void *lib = dlopen(KORV_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : g_interface) {
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    }
    dlclose(lib);
#endif
}

TEST(Loading, CallsThroughTheLoadedLibraryWork)
{
    // These are function types, not pointers, hence the added * in the casts below.
    typedef const char *GetConfigurationFn(void);
    typedef int CheckConfigurationFn(const char *);
#ifdef _WIN32
    HMODULE lib = LoadLibraryA(KORV_SHARED_LIBRARY_NAME);
    ASSERT_NE(lib, nullptr);
    auto get = (GetConfigurationFn *)(void *)GetProcAddress(lib, "dGetConfiguration");
    auto check = (CheckConfigurationFn *)(void *)GetProcAddress(lib, "dCheckConfiguration");
#else
    void *lib = dlopen(KORV_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto get = (GetConfigurationFn *)dlsym(lib, "dGetConfiguration");
    auto check = (CheckConfigurationFn *)dlsym(lib, "dCheckConfiguration");
#endif
    ASSERT_NE(get, nullptr);
    ASSERT_NE(check, nullptr);
    // Only the five-character prefix is compared, so the rest of the string may differ between
    // builds.
    EXPECT_EQ(std::string(get()).substr(0, 5), "KORV ");
    EXPECT_EQ(check("KORV_EXT_trimesh"), 1);
    EXPECT_EQ(check("trimesh"), 0);
#ifdef _WIN32
    FreeLibrary(lib);
#else
    dlclose(lib);
#endif
}
