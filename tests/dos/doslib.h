/* What bcc's DOS library declares or needs and lacks, for the C test
   programs: getenv (the environment block at PSP:2Ch), rename (INT 21h
   AH=56h), and rmdir (AH=3Ah), without which the library's own remove()
   does not link. Included once by a program, which is a single file. */
#ifndef DOSLIB_H
#define DOSLIB_H

#include <bios.h>
#include <dos.h>
#include <errno.h>
#include <string.h>

/* The value of NAME in the program's environment, in a buffer of its
   own that the next call overwrites; 0 when it is not there. */
char *getenv(name) char *name; {
    static char value[256];
    unsigned at = 0, n = strlen(name), i;
    __set_es(__envseg);
    while (__peek_es(at) != 0) {
        for (i = 0; i < n && (char)__peek_es(at + i) == name[i]; ++i) {
        }
        if (i == n && __peek_es(at + n) == '=') {
            at += n + 1;
            for (i = 0; i + 1 < sizeof value && __peek_es(at + i) != 0; ++i) {
                value[i] = (char)__peek_es(at + i);
            }
            value[i] = 0;
            return value;
        }
        while (__peek_es(at) != 0) ++at;
        ++at;
    }
    return 0;
}

/* An INT 21h call on one or two names in the data segment: 0, or -1
   with errno the DOS error. */
static int doslib_call(function, first, second) int function; char *first; char *second; {
    union REGS r;
    struct SREGS s;
    segread(&s);
    s.es = s.ds;
    r.h.ah = (unsigned char)function;
    r.x.dx = (unsigned)first;
    r.x.di = (unsigned)second;
    int86x(0x21, &r, &r, &s);
    if (r.x.cflag) {
        errno = r.x.ax;
        return -1;
    }
    return 0;
}

int rename(from, to) char *from; char *to; { return doslib_call(0x56, from, to); }
int rmdir(path) char *path; { return doslib_call(0x3A, path, path); }

#endif
