; A runaway program: overwrites the signature of its own memory control
; block (the paragraph before its PSP), so that the chain no longer leads
; anywhere behind it, and ends with code 0.
        org 100h
        mov ax, cs
        dec ax
        mov es, ax
        mov byte [es:0], 'X'
        mov ax, 4C00h
        int 21h
