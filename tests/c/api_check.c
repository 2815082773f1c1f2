/* The public header compiles as C and the exported functions link from a C
 * program against the shared library. */
#include <stdio.h>
#include <string.h>

#include "zelmo/zelmo.h"

/* Calls a handful of exported functions and tables from plain C, counts each failed check and
   turns the count into the exit code. */
static int failures = 0;

/* A failed check is printed and counted but does not stop the run. The do-while wrapper makes the
   macro a single statement, so it also works under an unbraced if. */
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,     \
                    __LINE__, #cond);                                  \
            ++failures;                                                \
        }                                                              \
    } while (0)

int main(void) {
    int status = -1;
    ZLMENVptr env = ZLMopenZELMO(&status);
    CHECK(env != NULL);
    CHECK(status == 0);

    int number = 0;
    CHECK(ZLMversionnumber(env, &number) == 0);
    /* Packs the version's parts into one number: 12 * 1000000 + 7 * 10000. */
    CHECK(number == 12070000);
    CHECK(strcmp(ZLMversion(env), "12.7.0.0") == 0);
    CHECK(strcmp(ZLMSversion(env), "12.7.0.0") == 0);

    char buffer[ZLMMESSAGEBUFSIZE];
    CHECK(ZLMgeterrorstring(NULL, ZLMERR_NO_MEMORY, buffer) == buffer);
    CHECK(strcmp(buffer, "ZELMO Error  1001: Out of memory.\n") == 0);
    CHECK(ZLMLgeterrorstring(env, 1001, buffer) != NULL);
    /* Codes without a message return NULL instead of the buffer. */
    CHECK(ZLMgeterrorstring(NULL, 0, buffer) == NULL);
    CHECK(ZLMgeterrorstring(NULL, 100000, buffer) == NULL);

    CHECK(ZLMgetnumrows(NULL, NULL) == 0);
    CHECK(ZLMcloseZELMO(NULL) == 0);
    /* Closing takes the handle's address and clears it, which is why the repeated close below
       succeeds. */
    CHECK(ZLMcloseZELMO(&env) == 0);
    CHECK(env == NULL);
    CHECK(ZLMcloseZELMO(&env) == 0);

    CHECK(ZLMisdigitlookup['7'] && !ZLMisdigitlookup['x']);
    CHECK(ZLMtoupperlookup['q'] == 'Q' && ZLMtolowerlookup['Q'] == 'q');

    if (failures == 0) puts("C API check passed");
    return failures == 0 ? 0 : 1;
}
