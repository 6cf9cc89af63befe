/* wc: counts the lines, words and characters of each file named on the
   command line, or of standard input when none is, and a total line when
   there are several. A file that cannot be opened is said on standard
   error and makes the exit code 1. */
#include <stdio.h>
#include <ctype.h>

long total_lines, total_words, total_chars;

void count(f, name)
FILE *f;
char *name;
{
    long lines = 0, words = 0, chars = 0;
    int c, in_word = 0;
    while ((c = getc(f)) != EOF) {
        ++chars;
        if (c == '\n')
            ++lines;
        if (isspace(c)) {
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            ++words;
        }
    }
    printf("%7ld %7ld %7ld", lines, words, chars);
    if (name)
        printf(" %s", name);
    printf("\n");
    total_lines += lines;
    total_words += words;
    total_chars += chars;
}

int main(argc, argv)
int argc;
char **argv;
{
    int i, status = 0;
    FILE *f;
    if (argc < 2) {
        count(stdin, (char *)0);
        return 0;
    }
    for (i = 1; i < argc; ++i) {
        f = fopen(argv[i], "r");
        if (!f) {
            fprintf(stderr, "wc: cannot open %s\n", argv[i]);
            status = 1;
            continue;
        }
        count(f, argv[i]);
        fclose(f);
    }
    if (argc > 2)
        printf("%7ld %7ld %7ld total\n", total_lines, total_words, total_chars);
    return status;
}
