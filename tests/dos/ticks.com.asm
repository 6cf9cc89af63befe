; Waits for the BIOS tick count at 0040:006Ch to move twice without calling
; DOS or the BIOS (a delay loop as old programs write it), then checks
; that INT 1Ah AH=00h gives a count no smaller; prints "ticking" and ends
; with code 0, or "stuck" and code 1.
        org 100h
        mov ax, 0040h
        mov es, ax
        mov cx, 2
tick:   mov bx, [es:006Ch]
same:   cmp bx, [es:006Ch]
        je same
        loop tick
        mov si, [es:006Ch]
        mov di, [es:006Eh]
        mov ah, 00h
        int 1Ah
        cmp cx, di
        jb stuck
        ja fine
        cmp dx, si
        jb stuck
fine:   mov ah, 09h
        mov dx, said
        int 21h
        mov ax, 4C00h
        int 21h
stuck:  mov ah, 09h
        mov dx, said_stuck
        int 21h
        mov ax, 4C01h
        int 21h
said        db 'ticking', 13, 10, '$'
said_stuck  db 'stuck', 13, 10, '$'
