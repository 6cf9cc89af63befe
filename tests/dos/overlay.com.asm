; Loads HELLO.COM as an overlay (AX=4B03h) into a block of its own and
; checks that it came: "loaded" and code 0 when the block begins with
; HELLO.COM's first instruction (MOV AH,09h), else code 1. With the
; argument "rom" it then writes into the ROM at F000:0000, which ends it
; with a processor fault.
        org 100h
        mov sp, stack_top
        mov ah, 4Ah
        mov bx, (program_end - $$ + 100h + 15) / 16
        int 21h
        mov ah, 48h
        mov bx, 100h
        int 21h
        jc failed
        mov [block], ax
        mov [block + 2], ax
        mov ax, 4B03h
        mov dx, name
        push ds
        pop es
        mov bx, block
        int 21h
        jc failed
        mov es, [block]
        cmp word [es:0], 09B4h
        jne failed
        mov ah, 09h
        mov dx, said
        int 21h
        cmp byte [82h], 'r'
        jne done
        mov ax, 0F000h
        mov es, ax
        mov byte [es:0], 0
done:   mov ax, 4C00h
        int 21h
failed: mov ax, 4C01h
        int 21h
name    db 'HELLO.COM', 0
said    db 'loaded', 13, 10, '$'
block   dw 0, 0
        times 128 db 0
stack_top:
program_end:
