; The smallest program there is: ends at once with code 0.
        org 100h
        mov ax, 4C00h
        int 21h
