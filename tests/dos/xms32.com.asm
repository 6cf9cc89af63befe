; The XMS driver's 32-bit calls, through its far entry: 88h against 08h
; (the same figures, the upper halves clear, the highest address above the
; HMA); 89h of 8 KiB in EDX; 8Eh's lock count, ECX's upper half (left be)
; and the size in EDX; 8Fh growing the block to 16 KiB from EBX; 89h of more than 64 MiB
; refused; and ESI's upper half, which no call touches, kept throughout.
; A line for each: "ok", or what came back.
        cpu 386
        org 100h
%include "xms.inc"
        xms_entry entry
        mov esi, 5A5A0000h

        mov ah, 08h
        call far [entry]
        mov [free16], ax
        mov [free16 + 2], dx
        mov eax, 0FFFF0000h     ; the driver must set the upper halves
        mov edx, eax
        mov ah, 88h
        call far [entry]
        cmp ax, [free16]
        jne .q_bad
        cmp dx, [free16 + 2]
        jne .q_bad
        shr eax, 16
        jnz .q_bad
        shr edx, 16
        jnz .q_bad
        cmp ecx, 110000h
        jbe .q_bad
        test bl, bl
        jnz .q_bad
        mov dx, said_query
        call say
        jmp .alloc
.q_bad: mov dx, said_query_bad
        call say

.alloc: mov ah, 89h
        mov edx, 8
        call far [entry]
        test ax, ax
        jz failed
        mov [handle], dx
        mov ah, 8Eh
        mov dx, [handle]
        mov ecx, 0FFFF0000h
        call far [entry]
        mov [size], edx
        mov [handles], ecx
        mov [locks], bh
        mov dx, said_info
        call say
        mov al, [locks]
        call hex_byte
        mov ax, [handles + 2]
        call hex_word
        mov ax, [size + 2]
        call hex_word
        mov ax, [size]
        call hex_word
        call newline

        mov ah, 8Fh
        mov ebx, 16
        mov dx, [handle]
        call far [entry]
        test ax, ax
        jz failed
        mov ah, 8Eh
        mov dx, [handle]
        call far [entry]
        cmp edx, 16
        mov dx, said_grown
        je .grown
        mov dx, said_not_grown
.grown: call say

        mov ah, 89h
        mov edx, 10000h
        call far [entry]
        mov dx, said_refused
        call say
        mov al, bl
        call hex_byte
        call newline

        mov ah, 0Ah
        mov dx, [handle]
        call far [entry]
        mov dx, said_kept
        cmp esi, 5A5A0000h
        je .kept
        mov dx, said_lost
.kept:  call say
        mov ax, 4C00h
        int 21h

failed: mov dx, said_failed
        call say
        mov ax, 4C01h
        int 21h

newline:
        mov dx, said_newline
        jmp say

%include "hex.inc"

entry   dd 0
free16  dd 0
handle  dw 0
size    dd 0
handles dd 0
locks   db 0
said_query      db 'query: ok', 13, 10, '$'
said_query_bad  db 'query: differs', 13, 10, '$'
said_info       db 'information: $'
said_grown      db 'grown: ok', 13, 10, '$'
said_not_grown  db 'grown: no', 13, 10, '$'
said_refused    db 'too large: $'
said_kept       db 'upper halves kept', 13, 10, '$'
said_lost       db 'upper halves lost', 13, 10, '$'
said_failed     db 'failed', 13, 10, '$'
said_newline    db 13, 10, '$'
