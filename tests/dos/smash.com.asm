; Breaks what a program must leave alone. "mcb": writes over its own memory
; control block, asks for memory (DOS answers error 7) and ends with that
; code. "vectors": hooks INT 21h and INT 2Fh into itself, scribbles over
; the vectors its PSP keeps, and ends without putting anything back.
; "handles": writes over the handle table in its PSP, every handle leading
; to the first entry of the system file table, and ends with code 3.
        org 100h
        cmp byte [82h], 'v'
        je vectors
        cmp byte [82h], 'h'
        je handles
        mov ax, cs
        dec ax
        mov es, ax
        mov byte [es:0], 'X'
        mov ah, 48h
        mov bx, 1
        int 21h
        mov ah, 4Ch
        int 21h
vectors:
        mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov ax, 2521h
        mov dx, hook
        int 21h
        mov ax, 252Fh
        int 21h
        push cs
        pop es
        mov di, 0Ah
        mov cx, 12
        mov al, 0EEh
        rep stosb
        mov ax, 4C00h
        int 21h
handles:
        push cs
        pop es
        mov di, 18h
        mov cx, 20
        xor al, al
        rep stosb
        mov ax, 4C03h
        int 21h
hook:   jmp far [cs:old]
old     dd 0
