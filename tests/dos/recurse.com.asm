; Starts itself (C:\RECURSE.COM) again and again, each child nested in its
; parent, and ends with its child's code, or 1 when the EXEC failed: the
; machine stops the nesting somewhere, and the code that comes back up
; says how the deepest one ended.
        org 100h
        mov sp, stack_top
        mov ah, 4Ah
        mov bx, (program_end - $$ + 100h + 15) / 16
        int 21h
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs
        mov ax, 4B00h
        mov dx, name
        mov bx, block
        int 21h
        jc failed
        mov ah, 4Dh
        int 21h
        mov ah, 4Ch
        int 21h
failed: mov ax, 4C01h
        int 21h
name    db 'C:\RECURSE.COM', 0
tail    db 0, 13
block   dw 0, tail, 0, 5Ch, 0, 6Ch, 0
        times 128 db 0
stack_top:
program_end:
