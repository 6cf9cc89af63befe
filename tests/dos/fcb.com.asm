; The file control block calls on the name the shell parsed readback the PSP's
; first FCB: creates the file (16h), writes two 128-byte records of "A"
; and "B" (15h), closes it (10h), opens it again (0Fh), prints its size in
; records (23h) and the first byte of record 1 read at random (21h),
; closes it, finds it by FCB (11h) and prints the name found, deletes it
; (13h) and ends with AL of the delete (0).
        org 100h
        mov si, 5Ch
        mov di, block
        mov cx, 16
        rep movsb
        mov ah, 1Ah
        mov dx, records
        int 21h
        mov ah, 16h
        mov dx, block
        int 21h
        test al, al
        jnz failed
        mov ah, 15h
        mov dx, block
        int 21h
        mov ah, 1Ah
        mov dx, records + 128
        int 21h
        mov ah, 15h
        mov dx, block
        int 21h
        mov ah, 10h
        mov dx, block
        int 21h
        mov ah, 0Fh
        mov dx, block
        int 21h
        test al, al
        jnz failed
        mov ah, 23h
        mov dx, block
        int 21h
        mov al, [block + 21h]
        add al, '0'
        mov [said_size + 5], al
        mov ah, 09h
        mov dx, said_size
        int 21h
        mov ah, 1Ah
        mov dx, readback
        int 21h
        mov word [block + 21h], 1
        mov word [block + 23h], 0
        mov ah, 21h
        mov dx, block
        int 21h
        mov al, [readback]
        mov [said_byte], al
        mov ah, 09h
        mov dx, said_byte
        int 21h
        mov ah, 10h
        mov dx, block
        int 21h
        mov ah, 1Ah
        mov dx, found
        int 21h
        mov ah, 11h
        mov dx, block
        int 21h
        test al, al
        jnz failed
        mov byte [found + 12], '$'
        mov ah, 09h
        mov dx, found + 1
        int 21h
        mov ah, 09h
        mov dx, crlf
        int 21h
        mov ah, 13h
        mov dx, block
        int 21h
        mov ah, 4Ch
        int 21h
failed: mov ax, 4CFFh
        int 21h

said_size   db 'size ?', 13, 10, '$'
said_byte   db '?', 13, 10, '$'
crlf        db 13, 10, '$'
block       times 37 db 0
records     times 128 db 'A'
            times 128 db 'B'
readback        times 128 db 0
found       times 40 db 0
