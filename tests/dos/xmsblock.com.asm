; The XMS driver's block calls beyond moving, as a program uses them
; through the driver's far entry; a line for each, "ok" for a call that
; worked or BL, the error code, for one that failed:
;   lock (0Ch) of two 4 KiB blocks: whether the addresses lie above the
;   HMA and 4 KiB apart; handle information (0Eh): lock count and size;
;   the locked block refused to reallocate (0Fh) and to be freed (0Ah);
;   unlock (0Dh) twice; grown to 64 KiB, its bytes kept; one larger than
;   all memory; 0Eh of a handle never given; the UMB calls (10h with DX,
;   11h, 12h); a freed handle counted free again; and after all is freed
;   the free memory (08h) as before.
        org 100h
%include "xms.inc"
        xms_entry entry
        mov ah, 08h
        call far [entry]
        mov [free_before], ax
        mov [free_before + 2], dx
        mov ah, 09h
        mov dx, 4
        call far [entry]
        test ax, ax
        jz failed
        mov [first], dx
        mov ah, 09h
        mov dx, 4
        call far [entry]
        test ax, ax
        jz failed
        mov [second], dx

        mov dx, [first]
        call lock_block
        mov [address1], bx
        mov [address1 + 2], dx
        mov dx, [second]
        call lock_block
        sub bx, [address1]
        sbb dx, [address1 + 2]
        mov si, said_apart
        cmp word [address1 + 2], 0011h
        jb .where
        test dx, dx
        jnz .where
        cmp bx, 1000h
        jne .where
        mov si, said_placed
.where: mov dx, si
        call say

        mov dx, said_info
        call say
        mov ah, 0Eh
        mov dx, [first]
        call far [entry]
        test ax, ax
        jz failed
        mov [handles], bl
        push dx
        mov al, bh
        call hex_byte
        pop ax
        call hex_word
        call line_end

        mov dx, said_locked
        call say
        mov ah, 0Fh
        mov bx, 8
        mov dx, [first]
        call report
        mov ah, 0Ah
        mov dx, [first]
        call report
        call line_end

        mov dx, said_unlock
        call say
        mov ah, 0Dh
        mov dx, [first]
        call report
        mov ah, 0Dh
        mov dx, [first]
        call report
        call line_end

        ; The text into the second block, which is then unlocked and
        ; grown, and back out of it.
        mov ah, 0Dh
        mov dx, [second]
        call far [entry]
        mov ax, [second]
        mov word [record + 4], 0
        mov [record + 6], word text
        mov [record + 8], ds
        mov [record + 10], ax
        mov word [record + 12], 0
        mov word [record + 14], 0
        mov si, record
        mov ah, 0Bh
        call far [entry]
        test ax, ax
        jz failed
        mov dx, said_grown
        call say
        mov ah, 0Fh
        mov bx, 64
        mov dx, [second]
        call report
        mov ax, [second]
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
        push ds
        pop es
        mov si, text
        mov di, back
        mov cx, text_length
        repe cmpsb
        mov dx, said_lost
        jne .kept
        mov dx, said_kept
.kept:  call say

        mov dx, said_large
        call say
        mov ah, 0Fh
        mov bx, 0FFFFh
        mov dx, [second]
        call report
        call line_end

        mov dx, said_bad
        call say
        mov ah, 0Eh
        mov dx, 7777h
        call report
        call line_end

        mov dx, said_umb
        call say
        mov ah, 10h
        mov dx, 0FFFFh
        call report
        mov ax, dx
        call hex_word
        mov ah, 11h
        mov dx, 0C800h
        call report
        mov ah, 12h
        mov dx, 0C800h
        mov bx, 1
        call report
        call line_end

        mov ah, 0Ah
        mov dx, [second]
        call far [entry]
        test ax, ax
        jz failed
        mov ah, 0Eh
        mov dx, [first]
        call far [entry]
        dec bl
        mov dx, said_uncounted
        cmp bl, [handles]
        jne .counted
        mov dx, said_counted
.counted:
        call say
        mov ah, 0Ah
        mov dx, [first]
        call far [entry]
        test ax, ax
        jz failed
        mov ah, 08h
        call far [entry]
        mov si, said_changed
        cmp ax, [free_before]
        jne .free
        cmp dx, [free_before + 2]
        jne .free
        mov si, said_same
.free:  mov dx, si
        call say
        mov ax, 4C00h
        int 21h

; 0Ch for the handle in DX: the address in DX:BX, or the program ends.
lock_block:
        mov ah, 0Ch
        call far [entry]
        test ax, ax
        jz failed
        ret

; The call in AH through the entry, then "ok" or BL in hex.
report: call far [entry]
        test ax, ax
        jz .error
        push dx
        mov dx, said_ok
        call say
        pop dx
        ret
.error: push dx
        mov al, bl
        call hex_byte
        pop dx
        ret

line_end:
        mov dx, crlf
        jmp say

failed: mov dx, said_failed
        call say
        mov ax, 4C01h
        int 21h

%include "hex.inc"

entry          dd 0
free_before    dd 0
first          dw 0
second         dw 0
address1       dd 0
handles        db 0
record         dd text_length + 1
               times 12 db 0
text           db 'kept in XMS'
text_length    equ $ - text
               db 0
back           times 16 db '?'
crlf           db 13, 10, '$'
said_ok        db 'ok $'
said_placed    db 'locked above the HMA, 4 KiB apart', 13, 10, '$'
said_apart     db 'locked elsewhere', 13, 10, '$'
said_info      db 'information: $'
said_locked    db 'locked: $'
said_unlock    db 'unlock: $'
said_grown     db 'grown: $'
said_kept      db 'kept', 13, 10, '$'
said_lost      db 'lost', 13, 10, '$'
said_large     db 'too large: $'
said_bad       db 'no such handle: $'
said_umb       db 'upper memory: $'
said_counted   db 'handle counted free', 13, 10, '$'
said_uncounted db 'handle not counted', 13, 10, '$'
said_same      db 'free memory as before', 13, 10, '$'
said_changed   db 'free memory changed', 13, 10, '$'
said_failed    db 'failed', 13, 10, '$'
