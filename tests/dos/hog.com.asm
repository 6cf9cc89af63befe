; Exhausts memory: with the upper-memory link on and upper memory first,
; takes the largest free block again and again until DOS has none left,
; and prints how many blocks and kilobytes it got ("3 blocks, 612 KiB").
; With the argument "keep" it then stays resident holding all of it, so
; that nobody after it finds a block; otherwise it ends and DOS takes
; everything back.
        org 100h
        mov ax, 5803h
        mov bx, 1
        int 21h
        mov ax, 5801h
        mov bx, 80h
        int 21h
take:   mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        test bx, bx
        jz taken
        mov ah, 48h
        push bx
        int 21h
        pop bx
        jc taken
        inc word [blocks]
        add [paragraphs], bx
        adc word [paragraphs + 2], 0
        jmp take
taken:  mov ax, [blocks]
        call number
        mov ah, 09h
        mov dx, said_blocks
        int 21h
        ; paragraphs / 64 = KiB
        mov ax, [paragraphs]
        mov dx, [paragraphs + 2]
        mov cx, 6
shift:  shr dx, 1
        rcr ax, 1
        loop shift
        call number
        mov ah, 09h
        mov dx, said_kib
        int 21h
        cmp byte [82h], 'k'
        je keep
        mov ax, 4C00h
        int 21h
keep:   mov ax, 3100h
        mov dx, 0FFFFh
        int 21h

%include "decimal.inc"

blocks      dw 0
paragraphs  dd 0
said_blocks db ' blocks, $'
said_kib    db ' KiB', 13, 10, '$'
