/* Runs the generated sweep: every dispatched export answers a NULL
 * environment, channel or problem with 1002 or a zero value, and every
 * export outside the tables survives NULL for each pointer argument. */
#include <stdio.h>

int zelmo_null_sweep(int *checked);

int main(void) {
    int checked = 0;
    int failures = zelmo_null_sweep(&checked);
    printf("%d exports checked, %d wrong\n", checked, failures);
    return failures == 0 && checked > 1000 ? 0 : 1;
}
