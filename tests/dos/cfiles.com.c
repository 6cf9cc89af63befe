/* A C program built with bcc -Md using its C library as C programs do:
   a file written and read back through stdio, renamed and removed, a
   large block from malloc filled and freed, the time of day, the
   variable CFILES from the environment; prints what it got and ends with
   0, or 1 when the file cannot be made. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include "doslib.h"

int main(argc, argv) int argc; char **argv; {
    FILE *f;
    char line[80];
    char *p;
    long t;
    int i;
    f = fopen("CFILES.TXT", "w");
    if (!f) {
        printf("no fopen\n");
        return 1;
    }
    fprintf(f, "line %d\n", 42);
    fclose(f);
    f = fopen("CFILES.TXT", "r");
    fgets(line, sizeof line, f);
    fclose(f);
    printf("read: %s", line);
    p = malloc(20000);
    printf("malloc %s\n", p ? "ok" : "failed");
    if (p) {
        for (i = 0; i < 20000; ++i) p[i] = i;
        free(p);
    }
    t = time((long *)0);
    printf("time %s\n", t > 0 ? "set" : "zero");
    if (rename("CFILES.TXT", "CFILES.OLD") == 0) printf("renamed\n");
    i = rename("CFILES.TXT", "CFILES.OLD");
    printf("renamed again: %d, error %d\n", i, errno);
    if (remove("CFILES.OLD") == 0) printf("removed\n");
    p = getenv("CFILES");
    printf("CFILES=%s\n", p ? p : "(not set)");
    p = getenv("CFILE");
    printf("CFILE=%s\n", p ? p : "(not set)");
    return 0;
}
