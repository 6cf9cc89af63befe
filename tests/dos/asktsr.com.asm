; Asks INT 21h AH=F1h, which only TSR.COM's hook answers: "found" and code
; 0 when it does, "none" and code 1 when DOS fails the call.
        org 100h
        mov ah, 0F1h
        int 21h
        cmp ax, 1234h
        jne none
        mov ah, 09h
        mov dx, found
        int 21h
        mov ax, 4C00h
        int 21h
none:   mov ah, 09h
        mov dx, absent
        int 21h
        mov ax, 4C01h
        int 21h
found   db 'found', 13, 10, '$'
absent  db 'none', 13, 10, '$'
