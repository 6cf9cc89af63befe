; An MZ header that lies: it claims 4000 relocations in a table far past
; the end of the file, and a load image larger than the file.
        db 'MZ'
        dw 0                ; bytes in the last page: all of it
        dw 0FFFFh           ; pages: 32 MiB
        dw 4000             ; relocations
        dw 2                ; header paragraphs
        dw 0, 0FFFFh        ; minimum and maximum extra paragraphs
        dw 0, 100h          ; SS:SP
        dw 0                ; checksum
        dw 0, 0             ; IP, CS
        dw 7000h            ; relocation table
        dw 0                ; overlay
        times 32 - ($ - $$) db 0
        db 0CDh, 20h
