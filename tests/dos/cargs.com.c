/* A C program built with bcc -Md: prints how many arguments it got and
   each in brackets, as the C run-time split the command tail, and ends
   with the count plus one as its code. */
#include <stdio.h>
int main(argc, argv) int argc; char **argv; {
    int i;
    printf("C program with %d arguments:", argc - 1);
    for (i = 1; i < argc; ++i) printf(" [%s]", argv[i]);
    printf("\n");
    return argc;
}
