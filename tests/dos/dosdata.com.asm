; DOS's own data as programs find it, one group per first letter of the
; argument; each line it prints says what a call gave back.
;   i  AH=34h: the InDOS flag and the critical-error flag in the byte
;      before it (both 00 outside a call), and whether ES:BX lies in DOS's
;      memory, below the first MCB; then both as its own INT 24h routine
;      saw them, for an open on A: (a drive without a disk), and after
;   d  AX=6300h: the DBCS lead-byte table's first word, AL, and whether
;      DS:SI lies in DOS's memory
;   a  AH=1Bh, then AH=1Ch for drives 0 (the default), 3 (C:) and 26 (Z:):
;      whether AL, CX and DX are what AH=36h gives for the drive, the media
;      ID byte at DS:BX and whether it lies in DOS's memory; then AL of
;      AH=1Ch for drive 25 (Y:, not there)
;   y  AX=6523h for every character of the tail behind the letter: 1 yes,
;      0 no, 2 neither; then AX=6520h and 6522h capitalising letters of
;      the code page (Mazovia's "ąćęłńóśźż")
        org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        cmp al, 'i'
        je indos
        cmp al, 'd'
        je dbcs
        cmp al, 'a'
        je allocation
        cmp al, 'y'
        je yes_no
        mov ax, 4C01h
        int 21h

indos:  mov ah, 34h
        int 21h
        mov [flag], bx
        mov [flag + 2], es
        call show_flags
        mov ax, [flag + 2]
        mov bx, [flag]
        call in_dos_memory
        mov ax, 2524h
        mov dx, critical
        int 21h
        mov ax, 3D00h
        mov dx, on_a
        int 21h
        mov ax, [seen]           ; the critical-error flag in AL
        push ax
        call hex_byte
        pop ax
        mov al, ah
        call hex_byte
        mov dx, crlf
        call say
        call show_flags
        jmp ok

; The critical-error flag, then InDOS, and a line end.
show_flags:
        les bx, [flag]
        mov al, [es:bx - 1]
        call hex_byte
        les bx, [flag]
        mov al, [es:bx]
        call hex_byte
        mov dx, crlf
        jmp say

critical:
        push bx
        push es
        push ds
        push cs
        pop ds
        les bx, [flag]
        mov al, [es:bx - 1]
        mov ah, [es:bx]
        mov [seen], ax
        pop ds
        pop es
        pop bx
        mov al, 3                ; fail
        iret

dbcs:   push ds
        mov ax, 6300h
        int 21h
        mov bx, ds
        mov cx, [si]
        pop ds
        push ax
        push bx
        mov ax, cx
        call hex_word
        pop bx
        pop ax
        push bx
        call hex_byte
        pop ax
        mov bx, si
        call in_dos_memory
        jmp ok

allocation:
        mov ah, 1Bh
        mov dl, 0
        call compare
        mov dl, 0
        call given
        mov dl, 3
        call given
        mov dl, 26
        call given
        mov ah, 1Ch
        mov dl, 25
        int 21h
        call hex_byte
        mov dx, crlf
        call say
        jmp ok
given:  mov ah, 1Ch
; AH=1Bh or 1Ch for drive DL: "same" when AL, CX and DX are as AH=36h has
; them, the media ID byte and where it lies.
compare:
        mov [drive], dl
        push ds
        int 21h
        mov [cs:media], bx
        mov [cs:media + 2], ds
        pop ds
        mov [got_al], al
        mov [got_cx], cx
        mov [got_dx], dx
        mov ah, 36h
        mov dl, [drive]
        int 21h
        mov bx, same
        cmp al, [got_al]
        jne .differ
        cmp cx, [got_cx]
        jne .differ
        cmp dx, [got_dx]
        je .said
.differ:
        mov bx, differ
.said:  mov dx, bx
        call say
        les bx, [media]
        mov al, [es:bx]
        call hex_byte
        mov ax, es
        jmp in_dos_memory

yes_no: lodsb
        cmp al, 13
        je .capitals
        mov dl, al
        mov ax, 6523h
        int 21h
        jc failed
        add al, '0'
        mov dl, al
        call putc
        jmp yes_no
.capitals:
        mov dx, crlf
        call say
        mov ax, 6520h
        mov dl, 86h              ; ą
        int 21h
        call putc
        mov ax, 6522h
        mov dx, letters
        int 21h
        jc failed
        mov byte [letters + 9], '$'
        mov dx, letters
        call say
        mov dx, crlf
        call say
        jmp ok

; "DOS memory" when AX:BX lies above the BIOS data area and below the first
; MCB (the word before the list of lists), "elsewhere" when not.
in_dos_memory:
        mov cx, bx
        shr cx, 4
        add ax, cx               ; the paragraph it lies in
        push ax
        mov ah, 52h
        int 21h
        mov cx, [es:bx - 2]
        pop ax
        mov dx, elsewhere
        cmp ax, 50h
        jb .said
        cmp ax, cx
        jae .said
        mov dx, dos_memory
.said:  jmp say

ok:     mov ax, 4C00h
        int 21h
failed: mov ax, 4C02h
        int 21h

%include "hex.inc"

crlf       db 13, 10, '$'
same       db 'same $'
differ     db 'differ $'
dos_memory db 'DOS memory', 13, 10, '$'
elsewhere  db 'elsewhere', 13, 10, '$'
on_a       db 'A:\X.TXT', 0
letters    db 86h, 8Dh, 91h, 92h, 0A4h, 0A2h, 9Eh, 0A6h, 0A7h, 0
flag       dd 0
media      dd 0
seen       dw 0FFFFh
drive      db 0
got_al     db 0
got_cx     dw 0
got_dx     dw 0
