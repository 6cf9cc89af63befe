; Never ends by itself and never calls DOS: only Ctrl-C stops it.
        org 100h
spin:   inc ax
        jmp spin
