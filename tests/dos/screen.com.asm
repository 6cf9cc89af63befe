; Paints the text screen: clears it (INT 10h AH=00h, mode 3), stores "Hi"
; yellow on blue straight into the B800h buffer at row 1 column 2, writes
; three red-on-white "x" at row 3 through AH=09h, reads the "i" back with
; AH=08h and puts it at row 5 with the teletype, writes "ok" green at row
; 6 column 10 with AH=13h, scrolls rows 3-4 down by one (AH=07h), and ends
; with the cursor at row 8.
        org 100h
        mov ax, 0003h
        int 10h
        mov ax, 0B800h
        mov es, ax
        mov di, (1 * 80 + 2) * 2
        mov ax, 1E48h
        stosw
        mov ax, 1E69h
        stosw
        mov ah, 02h
        xor bh, bh
        mov dx, 0300h
        int 10h
        mov ax, 0978h
        mov bx, 004Fh
        mov cx, 3
        int 10h
        mov ah, 02h
        mov dx, 0103h
        int 10h
        mov ah, 08h
        int 10h
        mov [got], ax
        mov ah, 02h
        mov dx, 0500h
        int 10h
        mov al, [got]
        mov ah, 0Eh
        int 10h
        push cs
        pop es
        mov ax, 1300h
        mov bx, 002Ah
        mov cx, 2
        mov dx, 060Ah
        mov bp, ok
        int 10h
        mov ax, 0701h
        mov bh, 07h
        mov cx, 0300h
        mov dx, 044Fh
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, 0800h
        int 10h
        mov ax, 4C00h
        int 21h
got     dw 0
ok      db 'ok'
