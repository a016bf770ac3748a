// The configuration string and its whole-word query.
#include <string.h>
#include <gtest/gtest.h>
#include <korv/korvinit.h>

TEST(Configuration, StringIsConstantAndStable)
{
    EXPECT_STREQ(dGetConfiguration(),
                 "KORV KORV_EXT_trimesh KORV_EXT_pelzor KORV_PZR_new_collider KORV_EXT_threading KORV_single_precision");
    // On char pointers EXPECT_EQ compares addresses, so both calls must return the same string
    // object, not merely equal text.
    EXPECT_EQ(dGetConfiguration(), dGetConfiguration());
}

TEST(Configuration, CheckMatchesWholeWordsOnly)
{
    // A match must begin and end at word boundaries: "trimesh" ends at one but starts inside a
    // word, and "KORV_EXT" does the reverse. Tokens containing a space expect 1, even "no such
    // token", which the configuration lacks.
    struct Case {
        const char *token;
        int expected;
    } cases[] = {
        {"KORV", 1},
        {"KORV_EXT_trimesh", 1},
        {"KORV_EXT_pelzor", 1},
        {"KORV_PZR_new_collider", 1},
        {"KORV_EXT_threading", 1},
        {"KORV_single_precision", 1},
        {"trimesh", 0},
        {"KORV_EXT", 0},
        {"single_precision", 0},
        {"KORV_double_precision", 0},
        {"KOR", 0},
        {"", 1},
        {"KORV KORV_EXT_trimesh", 1},
        {"no such token", 1},
        {" ", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dCheckConfiguration(c.token), c.expected) << "token '" << c.token << "'";
    }
}
