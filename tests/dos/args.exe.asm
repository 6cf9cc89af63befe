; An MZ executable whose data lies in a segment of its own, reached
; through a relocation: prints its command tail from PSP:81h in brackets,
; then every environment string, then the program's own name behind the
; strings, each on a line of its own; ends with code 5.
        bits 16
        section header start=0
        db 'MZ'
        dw file_size % 512          ; bytes in the last page
        dw (file_size + 511) / 512  ; pages
        dw 1                        ; relocations
        dw 2                        ; header paragraphs
        dw 10h                      ; minimum extra paragraphs
        dw 0FFFFh                   ; maximum
        dw image_paragraphs         ; SS: just behind the image
        dw 100h                     ; SP
        dw 0                        ; checksum
        dw start - image            ; IP
        dw 0                        ; CS
        dw 1Ch                      ; relocation table
        dw 0                        ; overlay
        dw fix - image + 1, 0       ; the word to relocate
        times 32 - ($ - $$) db 0

        section image vstart=0 follows=header
image:
start:  mov bx, 1
fix:    mov ax, (data - image) / 16 ; the data segment, relocated
        mov ds, ax
        mov dx, open - data
        mov cx, 1
        mov ah, 40h
        int 21h
        push ds
        push es                     ; ES is the PSP at the start
        pop ds
        mov cl, [80h]
        xor ch, ch
        mov dx, 81h
        mov ah, 40h
        int 21h
        pop ds
        mov dx, close - data
        mov cx, 3
        mov ah, 40h
        int 21h
        mov ds, [es:2Ch]            ; the environment
        xor si, si
strings:
        cmp byte [si], 0
        je names
        call print_asciiz
        jmp strings
names:  add si, 3                   ; the empty string and the count word
        call print_asciiz
        mov ax, 4C05h
        int 21h

; Prints the string at DS:SI and a line end; SI moves behind its NUL.
print_asciiz:
        mov dx, si
find:   lodsb
        or al, al
        jnz find
        mov cx, si
        sub cx, dx
        dec cx
        mov ah, 40h
        int 21h
        push ds
        push cs
        pop ds
        mov dx, crlf - image
        mov cx, 2
        mov ah, 40h
        int 21h
        pop ds
        ret
crlf    db 13, 10
        align 16, db 0
data:
open    db '['
close   db ']', 13, 10
        align 16, db 0
image_end:

image_paragraphs equ (image_end - image) / 16
file_size equ 32 + (image_end - image)
