; Writes a line to the file named by its argument (AH=3Ch, 40h, 3Eh),
; opens it again (3Dh), seeks to its start (42h), reads the line back (3Fh)
; and prints it on handle 1; any failure ends with the DOS error as code.
        org 100h
        mov si, 81h
        mov di, name
skip:   lodsb
        cmp al, ' '
        je skip
copy:   cmp al, 13
        je named
        stosb
        lodsb
        jmp copy
named:  mov byte [di], 0
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc failed
        mov bx, ax
        mov ah, 40h
        mov cx, line_end - line
        mov dx, line
        int 21h
        jc failed
        mov ah, 3Eh
        int 21h
        mov ax, 3D00h
        mov dx, name
        int 21h
        jc failed
        mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        cmp ax, line_end - line
        jne bad_size
        mov ax, 4200h
        xor dx, dx
        int 21h
        mov ah, 3Fh
        mov cx, 100
        mov dx, buffer
        int 21h
        jc failed
        mov cx, ax
        mov ah, 40h
        mov bx, 1
        mov dx, buffer
        int 21h
        mov ax, 4C00h
        int 21h
bad_size:
        mov al, 99
failed: mov ah, 4Ch
        int 21h
line    db 'written by a DOS program', 13, 10
line_end:
name    times 80 db 0
buffer  times 100 db 0
