; Takes critical errors itself: its INT 24h routine prints "handler" and
; answers Fail. It opens a file on A:, a drive with no disk, and ends with
; the error code the open gave (83, failed on INT 24h), or 0 when it opened.
; With the argument "plain" it installs no routine: DOS's own answers.
        org 100h
        cmp byte [82h], 'p'
        je open
        mov ax, 2524h
        mov dx, handler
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
name    db 'A:\X.TXT', 0
said    db 'handler', 13, 10, '$'
