// The configuration string and its whole-word query.

#include <string.h>
#include <korv/korvinit.h>

static const char g_szConfiguration[] =
    "KORV KORV_EXT_trimesh KORV_EXT_pelzor KORV_PZR_new_collider KORV_EXT_threading KORV_single_precision";

extern "C" const char *dGetConfiguration()
{
    return g_szConfiguration;
}

// An occurrence counts when it starts at the search start or just after a space and ends at a
// space or at the end of the string; otherwise the search resumes right after it.
extern "C" int dCheckConfiguration(const char *token)
{
    if (token[0] == '\0' || strchr(token, ' ') != NULL) {
        return 1;
    }
    const size_t length = strlen(token);
    const char *start = g_szConfiguration;
    for (;;) {
        const char *where = strstr(start, token);
        if (where == NULL) {
            return 0;
        }
        const char *terminator = where + length;
        const bool startsWord = where == start || where[-1] == ' ';
        const bool endsWord = *terminator == ' ' || *terminator == '\0';
        if (startsWord && endsWord) {
            return 1;
        }
        start = terminator;
    }
}
