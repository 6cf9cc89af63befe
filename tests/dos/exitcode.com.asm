; Ends the way its argument says: a decimal number ends with AH=4Ch and
; that code; "ret" returns to the INT 20h at PSP:0; "int20" calls INT 20h;
; "ah0" calls INT 21h AH=00h.
        org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        cmp al, 'r'
        je by_return
        cmp al, 'i'
        je by_int20
        cmp al, 'a'
        je by_ah0
        xor bx, bx
digit:  cmp al, '0'
        jb done
        cmp al, '9'
        ja done
        sub al, '0'
        xchg ax, bx
        mov cl, 10
        mul cl
        add al, bl
        xchg ax, bx
        lodsb
        jmp digit
done:   mov al, bl
        mov ah, 4Ch
        int 21h
by_return:
        ret
by_int20:
        int 20h
by_ah0: mov ah, 00h
        int 21h
