; Takes Ctrl-C itself: its INT 23h routine notes the break and returns
; with IRET, so the program goes on. It computes without calling DOS until
; the break came, then prints "caught" and ends with code 5; with the
; argument "ignore" the routine notes nothing and the program never ends
; by itself.
        org 100h
        mov ax, 2523h
        mov dx, handler
        int 21h
spin:   cmp byte [caught], 0
        je spin
        mov ah, 09h
        mov dx, said
        int 21h
        mov ax, 4C05h
        int 21h
handler:
        cmp byte [cs:82h], 'i'
        je passed
        mov byte [cs:caught], 1
passed: iret
caught  db 0
said    db 'caught', 13, 10, '$'
