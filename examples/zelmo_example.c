/* Opens an environment, prints the library's version and closes it again. */
#include <stdio.h>

#include "zelmo/zelmo.h"

int main(void) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == NULL) {
        char text[ZLMMESSAGEBUFSIZE];
        if (ZLMgeterrorstring(NULL, status, text) != NULL) fputs(text, stderr);
        return 1;
    }
    int number = 0;
    ZLMversionnumber(env, &number);
    printf("Zelmo %s (%d)\n", ZLMversion(env), number);
    status = ZLMcloseZELMO(&env);
    return status == 0 ? 0 : 1;
}
