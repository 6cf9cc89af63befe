; Takes critical errors itself: its INT 24h routine prints "handler" and
; answers Fail. It opens a file on A:, a drive with no disk, and ends with
; the error code the open gave (83, failed on INT 24h), or 0 when it opened.
; With the argument "plain" it installs no routine: DOS's own answers.
; With "unwind" its routine goes back to the program itself, past DOS,
; with the registers DOS saved, carry set and AX=99: the program ends with
; code 99.
        org 100h
        cmp byte [82h], 'p'
        je open
        mov dx, handler
        cmp byte [82h], 'u'
        jne hook
        mov dx, unwind
hook:   mov ax, 2524h
        int 21h
open:   mov ax, 3D00h
        mov dx, name
        int 21h
        jnc opened
        mov ah, 4Ch
        int 21h
opened: mov ax, 4C00h
        int 21h
handler:
        push ax
        push dx
        push ds
        push cs
        pop ds
        mov ah, 09h
        mov dx, said
        int 21h
        pop ds
        pop dx
        pop ax
        mov al, 3
        iret
unwind: add sp, 6
        pop ax
        pop bx
        pop cx
        pop dx
        pop si
        pop di
        pop bp
        pop ds
        pop es
        mov ax, 99
        push bp
        mov bp, sp
        or word [bp + 6], 1
        pop bp
        iret
name    db 'A:\X.TXT', 0
said    db 'handler', 13, 10, '$'
