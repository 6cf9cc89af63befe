; Prints a greeting through INT 21h AH=09h and ends with AH=4Ch, code 0.
        org 100h
        mov ah, 09h
        mov dx, greeting
        int 21h
        mov ax, 4C00h
        int 21h
greeting db 'Hello from a DOS program', 13, 10, '$'
