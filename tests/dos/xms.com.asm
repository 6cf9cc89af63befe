; Uses the XMS driver as a program finds it: INT 2Fh AX=4300h, its far
; entry from AX=4310h, then version (00h), free memory (08h), a 1 KiB block
; (09h), a move of its text out to the block and back into another buffer
; (0Bh), and the block freed (0Ah). Prints the text as it came back and
; ends with code 0, or prints "no driver" / "failed" and ends with 1.
        org 100h
        mov ax, 4300h
        int 2Fh
        cmp al, 80h
        jne no_driver
        mov ax, 4310h
        int 2Fh
        mov [entry], bx
        mov [entry + 2], es
        mov ah, 00h
        call far [entry]
        cmp ax, 0300h
        jb failed
        mov ah, 08h
        call far [entry]
        test ax, ax
        jz failed
        mov ah, 09h
        mov dx, 1
        call far [entry]
        test ax, ax
        jz failed
        mov [handle], dx
        ; out: conventional (handle 0, far pointer) to the block at 0
        mov word [record + 4], 0
        mov [record + 6], word text
        mov [record + 8], ds
        mov ax, [handle]
        mov [record + 10], ax
        mov word [record + 12], 0
        mov word [record + 14], 0
        mov si, record
        mov ah, 0Bh
        call far [entry]
        test ax, ax
        jz failed
        ; back: the block at 0 to the second buffer
        mov ax, [handle]
        mov [record + 4], ax
        mov word [record + 6], 0
        mov word [record + 8], 0
        mov word [record + 10], 0
        mov [record + 12], word back
        mov [record + 14], ds
        mov si, record
        mov ah, 0Bh
        call far [entry]
        test ax, ax
        jz failed
        mov dx, [handle]
        mov ah, 0Ah
        call far [entry]
        test ax, ax
        jz failed
        mov ah, 09h
        mov dx, back
        int 21h
        mov ax, 4C00h
        int 21h
no_driver:
        mov dx, said_none
        jmp short say
failed: mov dx, said_failed
say:    mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h

entry       dd 0
handle      dw 0
record      dd 16
            times 12 db 0
text        db 'through XMS', 13, 10, '$', 0
back        times 16 db '?'
said_none   db 'no driver', 13, 10, '$'
said_failed db 'failed', 13, 10, '$'
