; Loads the program named by the first word of the tail with AX=4B01h,
; the rest of the tail its own, and says what DOS gave back: the child's
; IP, the AX waiting on its stack, and whether the child is the current
; process with its CS (a .COM's) or its DS (its PSP) there. Then it starts
; the child itself, as a debugger does; when the child ends, DOS goes on
; behind the load call, on this program's stack, and it prints the
; child's code, whether it is the current process again and whether the
; largest free block is what it was before the load. Before starting it,
; it says whether its PSP holds at 2Eh its stack as DOS keeps it on EXEC
; ("stack kept"): SS:SP at the registers of the call, AX first, below the
; call's return frame. "/n" first loads the
; child, makes itself the current process again (AH=50h) and ends without
; starting it. A failed load prints "error" and the
; DOS error code.
        org 100h
        mov sp, stack_top
        mov ah, 4Ah
        mov bx, (program_end - $$ + 100h + 15) / 16
        int 21h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        cmp al, '/'
        jne path_start
        mov byte [load_only], 1
        lodsb                    ; the n
        lodsb
        jmp skip
path_start:
        mov di, path
copy:   cmp al, ' '
        je copied
        cmp al, 13
        je copied
        stosb
        lodsb
        jmp copy
copied: mov byte [di], 0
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
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov [free_before], bx
        mov ax, 4B01h
        mov dx, path
        mov bx, block
        mov [sp_at_call], sp
        int 21h
after_call:
        ; Here twice: after the load, and when the child has ended.
        jnc here
        cmp byte [cs:started], 1
        jne failed
here:   cmp byte [cs:started], 1
        je child_ended
        ; Before anything else uses the stack, where the registers lie.
        mov dx, stack_lost
        mov bx, [2Eh]
        mov ax, [sp_at_call]
        sub ax, 6 + 18
        cmp bx, ax
        jne .stack
        mov ax, ss
        cmp [30h], ax
        jne .stack
        cmp word [bx], 4B01h     ; AX
        jne .stack
        cmp word [bx + 2], block ; BX
        jne .stack
        cmp word [bx + 18], after_call
        jne .stack
        mov dx, stack_kept
.stack: mov [stack_said], dx
        mov ax, [block + 18]     ; IP
        call hex_word
        mov es, [block + 16]     ; SS
        mov bx, [block + 14]     ; SP
        mov ax, [es:bx]
        call hex_word
        mov ah, 62h
        int 21h
        mov dx, not_current
        mov ax, cs
        cmp bx, ax
        je .said
        mov dx, is_current
.said:  mov ah, 09h
        int 21h
        mov dx, [stack_said]
        mov ah, 09h
        int 21h
        cmp byte [load_only], 1
        jne start
        ; Still the child's PSP: a program ends the current process, so
        ; it makes itself that again first, as debuggers do.
        mov ah, 50h
        mov bx, cs
        int 21h
        jmp ok
start:
        ; Start it: its stack, the AX DOS left on it, DS and ES its PSP.
        mov byte [started], 1
        mov ah, 62h
        int 21h
        mov ax, [block + 18]
        mov [child_start], ax
        mov ax, [block + 20]
        mov [child_start + 2], ax
        cli
        mov ss, [block + 16]
        mov sp, [block + 14]
        sti
        pop ax
        mov ds, bx
        mov es, bx
        jmp far [cs:child_start]

child_ended:
        push cs
        pop ds
        mov ah, 4Dh
        int 21h
        push ax
        mov dl, '['
        call putc
        pop ax
        call hex_word
        mov dl, ']'
        call putc
        mov dl, ' '
        call putc
        mov ah, 62h
        int 21h
        mov dx, back_current
        mov ax, cs
        cmp bx, ax
        je .said
        mov dx, not_back
.said:  mov ah, 09h
        int 21h
        mov ah, 48h
        mov bx, 0FFFFh
        int 21h
        mov dx, memory_back
        cmp bx, [free_before]
        je .memory
        mov dx, memory_kept
.memory:
        mov ah, 09h
        int 21h
ok:     mov ax, 4C00h
        int 21h

failed: push ax
        mov dx, said_error
        mov ah, 09h
        int 21h
        pop ax
        call hex_word
        mov ax, 4C01h
        int 21h

; AX in hex and a blank.
hex_word:
        push ax
        mov al, ah
        call hex_digits
        pop ax
        call hex_digits
        mov dl, ' '
putc:   mov ah, 02h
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
        jmp putc

is_current   db 'child current', 13, 10, '$'
not_current  db 'child not current', 13, 10, '$'
back_current db 'parent current', 13, 10, '$'
not_back     db 'parent not current', 13, 10, '$'
memory_back  db 'memory back', 13, 10, '$'
memory_kept  db 'memory kept', 13, 10, '$'
said_error   db 'error $'
stack_kept   db 'stack kept', 13, 10, '$'
stack_lost   db 'stack not kept', 13, 10, '$'
started      db 0
sp_at_call   dw 0
stack_said   dw 0
load_only    db 0
free_before  dw 0
child_start  dd 0
block   dw 0                     ; the environment: a copy of ours
        dw tail, 0
        dw 5Ch, 0
        dw 6Ch, 0
        dd 0                     ; the child's SS:SP, from DOS
        dd 0                     ; and its CS:IP
path    times 80 db 0
tail    times 130 db 0
        times 256 db 0
stack_top:
program_end:
