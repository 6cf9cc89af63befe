/* A C program built with bcc -Md using its C library as C programs do:
   a file written and read back through stdio, a large block from malloc
   filled and freed, the time of day; prints what it got and ends with 0,
   or 1 when the file cannot be made. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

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
    unlink("CFILES.TXT");
    return 0;
}
