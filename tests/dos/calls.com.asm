; DOS and BIOS calls old and new programs use, one group per first letter
; of the argument; each line it prints says what a call gave back.
;   c  CALL 5 (function in CL): 09h and 02h print, 30h is refused with
;      AL=0, and the stack is as before
;   k  INT 16h AH=05h stores keys: AH=01h sees the first, INT 21h AH=08h
;      and INT 16h AH=00h read them in order; the buffer takes 15
;   s  stores a key (INT 16h AH=05h) and ends; p  says whether a key waits
;      in the BIOS (INT 16h AH=01h)
;   w  waits for a key with AH=08h, which sees a Ctrl-C, and says "key"
;   b  raises INT 23h itself, which DOS's own routine answers by ending
;      the program; says "not ended" if it goes on
;   r  FCB rename (17h) of "A?.TXT" to "B?.DAT", then one of a name
;      nothing matches
;   n  country calls: 6501h's country, 6502h's table, 6520h-6522h
;   i  IOCTL 440Bh, get-and-set break 3302h
;   v  AX=71A0h: the volume's file system name, flags, longest name and
;      path for C:\, then for a drive that does not exist (error 15)
;   t  AH=5Ah: two temporary files in the current folder, of different
;      eight-character names, written and deleted; then one in a folder
;      that does not exist (error 3)
        org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        cmp al, 'c'
        je call5
        cmp al, 'k'
        je keys
        cmp al, 'r'
        je rename
        cmp al, 's'
        je store
        cmp al, 'w'
        je wait_key
        cmp al, 'b'
        je raise_break
        cmp al, 'p'
        je peek
        cmp al, 'n'
        je country
        cmp al, 'i'
        je ioctl
        cmp al, 't'
        je temporary
        cmp al, 'v'
        je volume
        mov ax, 4C01h
        int 21h

call5:  mov bp, sp
        mov cl, 09h
        mov dx, said_call5
        call 5
        mov cl, 02h
        mov dl, '!'
        call 5
        mov dx, crlf
        mov ah, 09h
        int 21h
        mov cl, 30h
        mov al, 55h
        call 5
        mov dx, refused
        test al, al
        jz .said
        mov dx, not_refused
.said:  mov ah, 09h
        int 21h
        mov dx, stack_kept
        cmp sp, bp
        je .kept
        mov dx, stack_moved
.kept:  mov ah, 09h
        int 21h
        ; The word at PSP:06h: the bytes the segment offers, FEF0h or so.
        mov dx, size_wrong
        cmp word [6], 0FE00h
        jb .size
        mov dx, size_right
.size:  mov ah, 09h
        int 21h
        jmp ok

keys:   mov ah, 05h
        mov cx, 2D78h            ; x
        int 16h
        mov ah, 05h
        mov cx, 1579h            ; y
        int 16h
        mov ah, 01h
        int 16h
        jz .none
        mov [waiting], ax
        mov ax, [waiting]
        call hex_word
        mov ah, 08h
        int 21h
        mov dl, al
        mov ah, 02h
        int 21h
        mov ah, 00h
        int 16h
        mov dl, al
        mov ah, 02h
        int 21h
        mov dx, crlf
        mov ah, 09h
        int 21h
        ; Now fill it: 15 keys go in, the 16th does not.
        xor bx, bx
.fill:  mov ah, 05h
        mov cx, 1E61h
        int 16h
        test al, al
        jnz .full
        inc bx
        cmp bx, 20
        jb .fill
.full:  mov ax, bx
        call hex_word
        mov dx, crlf
        mov ah, 09h
        int 21h
        ; And AH=0Ch empties it.
        mov ax, 0C00h
        int 21h
        mov ah, 0Bh
        int 21h
        mov dx, emptied
        test al, al
        jz .said
        mov dx, not_emptied
.said:  mov ah, 09h
        int 21h
        jmp ok
.none:  mov dx, no_key
        mov ah, 09h
        int 21h
        jmp ok

raise_break:
        int 23h
        mov dx, not_ended
        mov ah, 09h
        int 21h
        jmp ok
wait_key:
        mov ah, 08h
        int 21h
        mov dx, said_key
        mov ah, 09h
        int 21h
        jmp ok
store:  mov ah, 05h
        mov cx, 2D78h
        int 16h
        jmp ok
peek:   mov ah, 01h
        int 16h
        mov dx, no_key
        jz .said
        call hex_word
        mov dx, crlf
.said:  mov ah, 09h
        int 21h
        jmp ok

rename: mov ah, 17h
        mov dx, rename_fcb
        int 21h
        call hex_byte
        mov ah, 17h
        mov dx, missing_fcb
        int 21h
        call hex_byte
        mov dx, crlf
        mov ah, 09h
        int 21h
        jmp ok

country:
        push ds
        pop es
        mov ax, 6501h
        mov bx, 0FFFFh
        mov dx, 0FFFFh
        mov cx, 41
        mov di, buffer
        int 21h
        jc failed
        mov ax, cx               ; bytes given
        call hex_word
        mov ax, [buffer + 3]     ; the country code
        call hex_word
        ; The country 38h names is the same.
        mov ax, 3800h
        mov dx, info38
        int 21h
        call hex_word
        mov dx, crlf
        mov ah, 09h
        int 21h
        ; The upper-case table: its number, then a far pointer to its
        ; size word (128 entries).
        mov ax, 6502h
        mov bx, 0FFFFh
        mov dx, 0FFFFh
        mov cx, 5
        mov di, buffer
        int 21h
        jc failed
        mov al, [buffer]
        call hex_byte
        push ds
        lds si, [buffer + 1]
        lodsw
        pop ds
        call hex_word
        mov dx, crlf
        mov ah, 09h
        int 21h
        ; A character, a counted string and an ASCIIZ one capitalised.
        mov ax, 6520h
        mov dl, 'q'
        int 21h
        mov ah, 02h
        int 21h
        mov ax, 6521h
        mov dx, counted
        mov cx, 3
        int 21h
        mov ax, 6522h
        mov dx, asciiz
        int 21h
        mov byte [asciiz + 2], '-'   ; where it stopped, the rest as it was
        mov dx, counted
        mov ah, 09h
        int 21h
        ; Another country than the current one is not there.
        mov ax, 6501h
        mov bx, 0FFFFh
        mov dx, 999
        mov cx, 41
        mov di, buffer
        int 21h
        mov dx, other_refused
        jc .said
        mov dx, other_given
.said:  mov ah, 09h
        int 21h
        jmp ok

ioctl:  mov ax, 440Bh
        mov cx, 1
        mov dx, 3
        int 21h
        mov al, 'Y'
        jnc .retry
        mov al, 'N'
.retry: mov dl, al
        mov ah, 02h
        int 21h
        ; Break checking: on, then set off while asking what it was.
        mov ax, 3301h
        mov dl, 1
        int 21h
        mov ax, 3302h
        mov dl, 0
        int 21h
        mov al, dl
        call hex_byte
        mov ax, 3300h
        int 21h
        mov al, dl
        call hex_byte
        mov dx, crlf
        mov ah, 09h
        int 21h
        jmp ok

volume: push ds
        pop es
        mov ax, 71A0h
        mov dx, root_c
        mov di, buffer
        mov cx, 32
        int 21h
        jc failed
        push dx
        push cx
        push bx
        mov byte [buffer + 31], 0
        mov si, buffer
.name:  lodsb
        test al, al
        jz .named
        mov dl, al
        mov ah, 02h
        int 21h
        jmp .name
.named: mov dl, ' '
        mov ah, 02h
        int 21h
        pop ax
        call hex_word
        pop ax
        call hex_word
        pop ax
        call hex_word
        mov ax, 71A0h
        mov dx, root_q
        mov di, buffer
        mov cx, 32
        int 21h
        jnc failed
        call hex_word
        mov dx, crlf
        mov ah, 09h
        int 21h
        jmp ok

temporary:
        mov dx, temp1
        call make_temporary
        mov dx, temp2
        call make_temporary
        mov si, temp1
        mov di, temp2
        mov cx, 9
        repe cmpsb
        mov dx, names_differ
        jne .said
        mov dx, names_same
.said:  mov ah, 09h
        int 21h
        mov ah, 41h
        mov dx, temp1
        int 21h
        jc failed
        mov ah, 41h
        mov dx, temp2
        int 21h
        jc failed
        mov ah, 5Ah
        mov dx, temp_nowhere
        xor cx, cx
        int 21h
        jnc failed
        call hex_word
        mov dx, crlf
        mov ah, 09h
        int 21h
        jmp ok
; AH=5Ah into the buffer at DX, "x" written, closed; the name's length.
make_temporary:
        push dx
        mov ah, 5Ah
        xor cx, cx
        int 21h
        jc failed
        mov bx, ax
        mov ah, 40h
        mov cx, 1
        mov dx, said_call5 + 5
        int 21h
        mov ah, 3Eh
        int 21h
        pop di
        mov al, 0
        mov cx, 20
        repne scasb
        mov ax, 19
        sub ax, cx
        call hex_byte
        ret

failed: mov dx, said_failed
        mov ah, 09h
        int 21h
        mov ax, 4C01h
        int 21h
ok:     mov ax, 4C00h
        int 21h

; AX in hex and a blank.
hex_word:
        push ax
        mov al, ah
        call hex_digits
        pop ax
        call hex_digits
        jmp blank
; AL in hex and a blank.
hex_byte:
        call hex_digits
blank:  mov dl, ' '
        mov ah, 02h
        int 21h
        ret
hex_digits:
        push ax
        shr al, 4
        call hex_digit
        pop ax
        and al, 0Fh
hex_digit:
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 7
.put:   mov dl, al
        mov ah, 02h
        int 21h
        ret

said_call5    db 'call 5$'
refused       db 'refused', 13, 10, '$'
not_refused   db 'not refused', 13, 10, '$'
stack_kept    db 'stack kept', 13, 10, '$'
stack_moved   db 'stack moved', 13, 10, '$'
size_right    db 'size word', 13, 10, '$'
size_wrong    db 'no size word', 13, 10, '$'
no_key        db 'no key', 13, 10, '$'
said_key      db 'key', 13, 10, '$'
not_ended     db 'not ended', 13, 10, '$'
emptied       db 'emptied', 13, 10, '$'
not_emptied   db 'not emptied', 13, 10, '$'
other_refused db 'other country refused', 13, 10, '$'
other_given   db 'other country given', 13, 10, '$'
said_failed   db 'failed', 13, 10, '$'
crlf          db 13, 10, '$'
counted       db 'abc'
asciiz        db 'de', 0, 'f', 13, 10, '$'
waiting       dw 0
root_c        db 'C:\', 0
root_q        db 'Q:\', 0
names_differ  db 'differ', 13, 10, '$'
names_same    db 'same', 13, 10, '$'
temp1         times 20 db 0
temp2         times 20 db 0
temp_nowhere  db 'NOWHERE\', 0
              times 20 db 0
; A modified FCB: the old name at 01h, the new one at 11h.
rename_fcb    db 0, 'A?      TXT', 0, 0, 0, 0, 0, 'B?      DAT'
              times 20 db 0
missing_fcb   db 0, 'NOTHING TXT', 0, 0, 0, 0, 0, 'SOMEHOW TXT'
              times 20 db 0
info38        times 34 db 0
buffer        times 64 db 0
