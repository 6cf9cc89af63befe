; Hooks INT 21h (AH=35h, AH=25h), and its handler puts a mark before every
; AH=09h string and chains to the old entry; then prints through the hook,
; puts the old vector back and ends with code 3.
        org 100h
        mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov ax, 2521h
        mov dx, handler
        int 21h
        mov ah, 09h
        mov dx, text
        int 21h
        push ds
        lds dx, [old]
        mov ax, 2521h
        int 21h
        pop ds
        mov ah, 09h
        mov dx, after
        int 21h
        mov ax, 4C03h
        int 21h
handler:
        cmp ah, 09h
        jne chain
        push ax
        push dx
        mov ah, 02h
        mov dl, '>'
        pushf
        call far [cs:old]
        pop dx
        pop ax
chain:  jmp far [cs:old]
old     dd 0
text    db 'through the hook', 13, 10, '$'
after   db 'unhooked', 13, 10, '$'
