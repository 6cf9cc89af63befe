; A CPU-bound benchmark: the sieve of Eratosthenes over the odd numbers up
; to 2 * 8190 + 3, run as many times as the argument says (a decimal
; number, 10 without one), then prints how many primes one pass found
; ("1899 primes") and ends with code 0. Calls DOS only to read its tail and
; to print, so it measures the processor.
        org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        xor bx, bx
digit:  cmp al, '0'
        jb got
        cmp al, '9'
        ja got
        sub al, '0'
        xor ah, ah
        xchg ax, bx
        mov cx, 10
        mul cx
        add bx, ax
        lodsb
        jmp digit
got:    test bx, bx
        jnz have
        mov bx, 10
have:   mov [passes], bx
pass:   mov di, flags
        mov cx, size / 2
        mov ax, 0101h
        rep stosw
        xor dx, dx              ; count
        xor si, si              ; i
outer:  cmp byte [flags + si], 0
        je next
        mov ax, si
        add ax, ax
        add ax, 3               ; prime = 2i + 3
        mov bx, si
        add bx, ax              ; k = i + prime
strike: cmp bx, size
        jae counted
        mov byte [flags + bx], 0
        add bx, ax
        jmp strike
counted:
        inc dx
next:   inc si
        cmp si, size
        jb outer
        dec word [passes]
        jnz pass
        mov ax, dx
        call number
        mov ah, 09h
        mov dx, said
        int 21h
        mov ax, 4C00h
        int 21h

%include "decimal.inc"

size    equ 8190
passes  dw 0
said    db ' primes', 13, 10, '$'
flags:
