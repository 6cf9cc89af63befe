; Shrinks its own block (AH=4Ah), allocates a block (48h), grows it (4Ah),
; frees it (49h), and asks for more than there is (48h with FFFFh, which
; fails with error 8 and the largest block in BX). Prints one letter per
; step that went right; ends with code 0, or the number of the step that
; went wrong.
        org 100h
        mov sp, stack_top
        mov di, 1
        mov ah, 4Ah
        mov bx, 100h
        int 21h
        jc wrong
        call ok
        mov ah, 48h
        mov bx, 200h
        int 21h
        jc wrong
        mov es, ax
        call ok
        mov word [es:0], 1234h
        mov ah, 4Ah
        mov bx, 400h
        int 21h
        jc wrong
        cmp word [es:0], 1234h
        jne wrong
        call ok
        mov ah, 49h
        int 21h
        jc wrong
        call ok
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        jnc wrong
        cmp ax, 8
        jne wrong
        cmp bx, 1000h
        jb wrong
        call ok
        mov ax, 4C00h
        int 21h
wrong:  mov ax, di
        mov ah, 4Ch
        int 21h
; One more step done: its letter, and the number of the next.
ok:     mov ah, 02h
        mov dx, di
        add dl, 'a' - 1
        int 21h
        inc di
        ret
        times 256 db 0
stack_top:
