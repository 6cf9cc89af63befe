/* hd: a hex dump of the file named on the command line, sixteen bytes a
   line: the offset, the bytes in hex, and the printable ones as they are.
   "-s N" first skips N bytes. Usage or an unreadable file: a message on
   standard error and exit code 2. */
#include <stdio.h>
#include <stdlib.h>

int main(argc, argv)
int argc;
char **argv;
{
    FILE *f;
    unsigned char buf[16];
    long offset = 0;
    int n, i;
    char *name;
    if (argc == 4 && argv[1][0] == '-' && argv[1][1] == 's') {
        offset = atol(argv[2]);
        name = argv[3];
    } else if (argc == 2) {
        name = argv[1];
    } else {
        fprintf(stderr, "usage: hd [-s skip] file\n");
        return 2;
    }
    f = fopen(name, "rb");
    if (!f) {
        fprintf(stderr, "hd: %s: cannot open\n", name);
        return 2;
    }
    if (offset && fseek(f, offset, SEEK_SET) != 0) {
        fprintf(stderr, "hd: %s: cannot seek\n", name);
        return 2;
    }
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        printf("%08lx ", offset);
        for (i = 0; i < 16; ++i) {
            if (i < n)
                printf(" %02x", buf[i]);
            else
                printf("   ");
        }
        printf("  |");
        for (i = 0; i < n; ++i)
            putchar(buf[i] >= 32 && buf[i] < 127 ? buf[i] : '.');
        printf("|\n");
        offset += n;
    }
    printf("%08lx\n", offset);
    fclose(f);
    return 0;
}
