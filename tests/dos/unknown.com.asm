; Asks DOS twice for a service it does not provide (INT 21h AH=F0h): ends
; with code 10 when each call failed the documented way (carry, AX=1),
; else 20.
        org 100h
        mov cx, 2
again:  mov ah, 0F0h
        int 21h
        jnc wrong
        cmp ax, 1
        jne wrong
        loop again
        mov ax, 4C0Ah
        int 21h
wrong:  mov ax, 4C14h
        int 21h
