; Runs another program: the first word of the tail is its path, the rest
; its tail. Gives back the memory it does not need first, prints the
; child's return code and termination type as [code type], and ends with
; the child's code; a failed EXEC prints "error" and ends with the DOS
; error code.
        org 100h
        mov sp, stack_top
        mov ah, 4Ah
        mov bx, (program_end - $$ + 100h + 15) / 16
        int 21h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        mov di, path
copy:   cmp al, ' '
        je copied
        cmp al, 13
        je copied
        stosb
        lodsb
        jmp copy
copied: mov byte [di], 0
        ; The child's tail: what follows the path, up to the CR.
        dec si
        mov di, tail + 1
        xor cx, cx
rest:   lodsb
        stosb
        cmp al, 13
        je counted
        inc cx
        jmp rest
counted:
        mov [tail], cl
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs
        mov ax, 4B00h
        mov dx, path
        mov bx, block
        int 21h
        jc failed
        mov ah, 4Dh
        int 21h
        mov [result], ax
        mov dl, '['
        call putc
        mov al, [result]
        xor ah, ah
        call number
        mov dl, ' '
        call putc
        mov al, [result + 1]
        xor ah, ah
        call number
        mov dl, ']'
        call putc
        mov dl, 13
        call putc
        mov dl, 10
        call putc
        mov al, [result]
        mov ah, 4Ch
        int 21h
failed: push ax
        mov ah, 09h
        mov dx, error
        int 21h
        pop ax
        mov ah, 4Ch
        int 21h

putc:   mov ah, 02h
        int 21h
        ret
%include "decimal.inc"

result  dw 0
error   db 'error', 13, 10, '$'
block   dw 0, tail, 0, 5Ch, 0, 6Ch, 0
path    times 80 db 0
tail    times 130 db 0
        times 256 db 0
stack_top:
program_end:
