; A memory report from where the program stands: its PSP segment in
; hexadecimal and the largest block DOS could still give it (INT 21h
; AH=48h with BX=FFFFh, which fails and names it in BX) in bytes,
; "PSP=01D2 FREE=568704". Small on purpose: its header asks for 512 bytes
; beyond the image and no more, so it fits where LOADHIGH puts it.
        bits 16
        section header start=0
        db 'MZ'
        dw file_size % 512          ; bytes in the last page
        dw (file_size + 511) / 512  ; pages
        dw 0                        ; relocations
        dw 2                        ; header paragraphs
        dw 20h                      ; minimum extra paragraphs
        dw 20h                      ; maximum
        dw image_paragraphs         ; SS: just behind the image
        dw 200h                     ; SP
        dw 0                        ; checksum
        dw start - image            ; IP
        dw 0                        ; CS
        dw 1Ch                      ; relocation table
        dw 0                        ; overlay
        times 32 - ($ - $$) db 0

        section image vstart=0 follows=header
image:
start:  mov bp, es                  ; ES is the PSP at the start
        push cs
        pop ds
        mov dx, psp_text
        mov ah, 09h
        int 21h
        mov ax, bp
        call print_hex
        mov dx, free_text
        mov ah, 09h
        int 21h
        mov bx, 0FFFFh
        mov ah, 48h
        int 21h
        ; paragraphs x 16 as a 32-bit number in DX:AX
        mov ax, bx
        xor dx, dx
        mov cx, 4
shift:  shl ax, 1
        rcl dx, 1
        loop shift
        call print_decimal
        mov dx, line_end
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

; Prints AX as four hexadecimal digits.
print_hex:
        mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .show
        add al, 'A' - '9' - 1
.show:  mov dl, al
        mov ah, 02h
        int 21h
        pop ax
        loop .digit
        ret

; Prints DX:AX in decimal.
print_decimal:
        xor cx, cx                  ; digits on the stack
.next:  mov bx, 10
        push ax
        mov ax, dx
        xor dx, dx
        div bx                      ; high word / 10
        mov si, ax
        pop ax
        div bx                      ; (remainder:low word) / 10
        push dx                     ; the digit
        inc cx
        mov dx, si
        or si, ax
        jnz .next
.show:  pop dx
        add dl, '0'
        mov ah, 02h
        int 21h
        loop .show
        ret

psp_text:  db 'PSP=$'
free_text: db ' FREE=$'
line_end:  db 13, 10, '$'

image_size equ $ - image
image_paragraphs equ (image_size + 15) / 16
file_size equ 32 + image_size
