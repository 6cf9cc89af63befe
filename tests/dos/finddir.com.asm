; Directories, searches and the extended error: makes SUB and goes into it,
; creates A.TXT and B.TXT, lists *.TXT through its own disk transfer area
; (AH=1Ah, 4Eh, 4Fh), prints the current directory (AH=47h), fails to open
; a missing file and prints what AH=59h says of it ("error 2 class 8"),
; then removes what it made and ends with code 0.
        org 100h
        mov ah, 39h
        mov dx, subdir
        int 21h
        mov ah, 3Bh
        mov dx, subdir
        int 21h
        mov dx, file_a
        call make
        mov dx, file_b
        call make
        mov ah, 1Ah
        mov dx, area
        int 21h
        mov ah, 4Eh
        xor cx, cx
        mov dx, pattern
        int 21h
list:   jc listed
        mov si, area + 1Eh
        call line
        mov ah, 4Fh
        int 21h
        jmp list
listed: mov ah, 47h
        xor dl, dl
        mov si, here
        int 21h
        mov si, here
        call line
        mov ax, 3D00h
        mov dx, missing
        int 21h
        mov ah, 59h
        xor bx, bx
        int 21h
        push bx
        push ax
        mov si, said_error
        call text
        pop ax
        call number
        mov si, said_class
        call text
        pop ax
        mov al, ah
        xor ah, ah
        call number
        mov si, crlf
        call text
        mov ah, 41h
        mov dx, file_a
        int 21h
        mov ah, 41h
        mov dx, file_b
        int 21h
        mov ah, 3Bh
        mov dx, up
        int 21h
        mov ah, 3Ah
        mov dx, subdir
        int 21h
        mov ah, 4Ch
        int 21h         ; AL: 0 when SUB went

make:   mov ah, 3Ch
        xor cx, cx
        int 21h
        mov bx, ax
        mov ah, 3Eh
        int 21h
        ret
; The ASCIIZ text at SI and a line end.
line:   call text
        mov si, crlf
text:   lodsb
        test al, al
        jz .end
        mov dl, al
        mov ah, 02h
        int 21h
        jmp text
.end:   ret
%include "decimal.inc"

subdir      db 'SUB', 0
up          db '..', 0
file_a      db 'A.TXT', 0
file_b      db 'B.TXT', 0
pattern     db '*.TXT', 0
missing     db 'NONE.TXT', 0
said_error  db 'error ', 0
said_class  db ' class ', 0
crlf        db 13, 10, 0
here        times 64 db 0
area        times 43 db 0
