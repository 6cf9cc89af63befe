; Runs into what a program must not: "opcode" an instruction the CPU does
; not have, "nowhere" a far jump into the ROM where no service is.
        org 100h
        cmp byte [82h], 'n'
        je nowhere
        ud2
nowhere:
        jmp 0F000h:1234h
