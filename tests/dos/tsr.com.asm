; Stays resident with a hook on INT 21h that answers AH=F1h with AX=1234h
; and passes every other call on to the old entry.
        org 100h
        jmp install
old     dd 0
handler:
        cmp ah, 0F1h
        jne chain
        mov ax, 1234h
        iret
chain:  jmp far [cs:old]
resident_end:

install:
        mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov ax, 2521h
        mov dx, handler
        int 21h
        mov ah, 09h
        mov dx, said
        int 21h
        mov dx, (resident_end - $$ + 100h + 15) / 16
        mov ax, 3107h
        int 21h
said    db 'resident', 13, 10, '$'
